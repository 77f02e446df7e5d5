#include "toc/outbox.h"

#include "protocol/toccommands.h"
#include "toc/pacer.h"

#include <algorithm>
#include <vector>

namespace brindle {

Outbox::Outbox(MessagePacer& pacer, QObject* parent)
    : QObject(parent)
    , pacer_(pacer)
{
    pacer_.setDigester([this](const QString& recipient, const QStringList& lines) {
        return digest(recipient, lines);
    });
}

qint64 Outbox::now() const
{
    return clock_ ? clock_() : 0;
}

QString Outbox::DigestHead(int count)
{
    return QStringLiteral("%1 events:").arg(count);
}

QByteArray Outbox::command(const QString& recipient, const QString& text)
{
    if (text != builtImText_ || builtIms_.size() >= BuiltImsKept) {
        builtImText_ = text;
        builtIms_.clear();
    }
    BuiltIm im = builtIms_.value(recipient);
    if (im.command.isEmpty()) {
        im.command = TocCommand::SendIm(recipient, text, &im.cut);
        builtIms_.insert(recipient, im);
    }
    if (im.cut)
        Q_EMIT messageCut();
    return im.command;
}

QList<QByteArray> Outbox::digest(const QString& recipient, const QStringList& lines)
{
    bool cut = false;
    const QList<QByteArray> ims = TocCommand::LinesAsIms(
        recipient, QStringList { DigestHead(int(lines.size())) } + lines, false, &cut);
    if (cut)
        Q_EMIT messageCut();
    Q_EMIT digestQueued(recipient, int(lines.size()), int(ims.size()));
    return ims;
}

bool Outbox::notify(const QString& recipient, const QString& text, qint64 windowMs)
{
    // With no window open and none to open, the message goes as it did
    // before there were digests: no key made, nothing looked up.
    if (windows_.isEmpty() && windowMs <= 0) {
        sendAutomatic(recipient, text);
        return false;
    }
    const NameKey key = NameKey::of(recipient);
    if (const auto open = windows_.find(key); open != windows_.end()) {
        open->lines.append(text);
        return true;
    }
    if (windowMs <= 0) {
        sendAutomatic(recipient, text);
        return false;
    }
    windows_.insert(key, Window { recipient, now() + windowMs, { text } });
    schedule();
    return false;
}

void Outbox::sendAutomatic(const QString& recipient, const QString& text)
{
    pacer_.submitMessage(command(recipient, text), recipient, text);
}

void Outbox::sendAsked(const QString& recipient, const QString& text)
{
    pacer_.submitAsked(command(recipient, text));
}

void Outbox::sendAutomaticLines(
    const QString& recipient, const QString& firstLine, const QStringList& lines)
{
    bool cut = false;
    for (const QByteArray& im :
        TocCommand::LinesAsIms(recipient, QStringList { firstLine } + lines, false, &cut))
        pacer_.submit(im);
    if (cut)
        Q_EMIT messageCut();
}

void Outbox::reply(const QList<QByteArray>& ims)
{
    for (const QByteArray& im : ims)
        pacer_.submitReply(im);
}

void Outbox::closeDue()
{
    const qint64 time = now();
    std::vector<Window> due;
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->closesAt <= time) {
            due.push_back(std::move(*it));
            it = windows_.erase(it);
        } else {
            ++it;
        }
    }
    // The windows that opened first leave first.
    std::stable_sort(due.begin(), due.end(),
        [](const Window& a, const Window& b) { return a.closesAt < b.closesAt; });
    for (const Window& window : due) {
        if (window.lines.size() == 1 && pacer_.waitingFor(window.recipient) == 0)
            sendAutomatic(window.recipient, window.lines.first());
        else
            pacer_.fold(window.recipient, window.lines);
    }
    schedule();
}

int Outbox::dropWaiting()
{
    const int gathered = gathering();
    windows_.clear();
    schedule();
    return gathered + pacer_.dropWaiting();
}

int Outbox::gathering() const
{
    int count = 0;
    for (const Window& window : windows_)
        count += int(window.lines.size());
    return count;
}

void Outbox::schedule()
{
    if (!scheduler_)
        return;
    if (windows_.isEmpty()) {
        scheduler_(-1);
        return;
    }
    qint64 first = windows_.cbegin()->closesAt;
    for (const Window& window : windows_)
        first = std::min(first, window.closesAt);
    scheduler_(std::max<qint64>(0, first - now()));
}

} // namespace brindle
