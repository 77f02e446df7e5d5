// libFuzzer target for the owner's commands: an IM_IN payload read, its
// message read as a command, answered and cut into reply IMs.
//
// Built and run by fuzz/run.sh (clang, libFuzzer, ASan + UBSan); see
// fuzz/README.md for a longer run.
//
// The input is what follows "IM_IN:" in the server's frame: sender, flag
// and message. Checks: it reads as an instant message; the command word is
// lower-case and holds no blank, the argument is trimmed with single
// blanks, and both read the same again from their own HTML; an answer has
// lines exactly when there is a word, a pause change only for pause and
// resume, within the allowed minutes; an owner is one of the names given;
// each reply IM is one command line to the sender, ending in its one NUL,
// within the frame limit when the sender's name leaves room.
#include "commands/ownercommands.h"
#include "invariants.h"
#include "notify/notification.h"
#include "protocol/servermessage.h"
#include "protocol/toccommands.h"
#include "protocol/toctext.h"

#include <cstdint>
#include <variant>

#include <QByteArray>
#include <QString>

using namespace brindle;
using brindle::fuzz::Check;

namespace {

constexpr qint64 Now = 1'797'000'000'000; // December 2026
constexpr qint64 MinuteMs = 60 * 1000;

const CommandFacts& Facts()
{
    static const CommandFacts facts = [] {
        CommandFacts made;
        made.nowMs = Now;
        made.online = { { QStringLiteral("Bob Smith"), QStringLiteral("Friends"),
                            Now - 13 * MinuteMs, false, 0, NameKey::of(u"Bob Smith") },
            { QStringLiteral("Carol"), QStringLiteral("Work"), Now - 3 * 24 * 60 * MinuteMs, true,
                12, NameKey::of(u"Carol") },
            { QStringLiteral("Dave"), QStringLiteral("Friends"), std::nullopt, false, 3,
                NameKey::of(u"Dave") } };
        made.historyOn = true;
        made.lastSeen = [](const NameKey& name) -> std::optional<Sighting> {
            if (name.text().startsWith(QLatin1Char('a')))
                return Sighting { name.text(), Now - 30 * 60 * MinuteMs };
            return std::nullopt;
        };
        made.pausedUntilMs = Now + 5 * MinuteMs;
        made.botName = QStringLiteral("mybot7");
        made.signedOnMs = Now - 20 * MinuteMs;
        made.messagesSent = 12;
        made.version = QStringLiteral("1.1.0");
        return made;
    }();
    return facts;
}

QString AsTypedHtml(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1StringView("&amp;"))
        .replace(QLatin1Char('<'), QLatin1StringView("&lt;"))
        .replace(QLatin1Char('>'), QLatin1StringView("&gt;"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload = QByteArray("IM_IN:")
        + QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ServerMessage message = ParseServerMessage(payload);
    const auto* im = std::get_if<server::InstantMessage>(&message);
    Check(im != nullptr);

    const OwnerCommand read = ReadCommand(im->text);
    Check(read.word == read.word.toLower());
    Check(read.word == read.word.simplified() && !read.word.contains(QLatin1Char(' ')));
    Check(read.argument == read.argument.simplified());
    Check(!read.word.isEmpty() || read.argument.isEmpty());
    const QString plain
        = read.argument.isEmpty() ? read.word : read.word + QLatin1Char(' ') + read.argument;
    Check(ReadCommand(AsTypedHtml(plain)) == read);

    const CommandAnswer answer = AnswerCommand(read, Facts());
    Check(answer.lines.isEmpty() == read.word.isEmpty());
    if (answer.pause) {
        Check(read.word == u"pause" || read.word == u"resume");
        if (answer.pause->untilMs) {
            Check(*answer.pause->untilMs >= Now + MinuteMs);
            Check(*answer.pause->untilMs <= Now + MaxPauseMinutes * MinuteMs);
        }
    }

    static const QList<NameKey> owners
        = ParseRecipients(QStringLiteral("alice, Bob Smith, {buddy}")).keys;
    if (IsOwner(im->senderKey, owners)) {
        const QString& key = im->senderKey.text();
        Check(key == u"alice" || key == u"bobsmith");
    }

    const QList<QByteArray> ims = ReplyIms(im->sender, answer.lines);
    Check(ims.isEmpty() == answer.lines.isEmpty());
    const QByteArray head = "toc_send_im " + ToWire(EscapeTocArg(RecipientName(im->sender)));
    for (const QByteArray& reply : ims) {
        Check(reply.startsWith(head + " \"<HTML>"));
        Check(reply.endsWith(QByteArray("</HTML>\" auto") + '\0'));
        Check(reply.count('\0') == 1);
        if (head.size() < 1000)
            Check(reply.size() <= TocCommand::MaxCommandSize);
    }
    return 0;
}
