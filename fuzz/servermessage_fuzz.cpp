// libFuzzer target for the reader of the server's data frames: any payload
// becomes one typed message, and the user-class rule reads any class.
//
// Built and run by fuzz/run.sh (clang, libFuzzer, ASan + UBSan); see
// fuzz/README.md for a longer run.
//
// The input is a data frame's payload as it comes off the wire. Checks: the
// message's kind is the payload's first word; no field that ends at a colon
// holds one; a config text and an error read again from their own rendering
// are the same message; a buddy's name and class are read back from the
// text they came from, no field keeps the NULs that end it; the user class
// gives one of the three answers; an instant message's sender and flag are
// the second and third fields, its text everything after the third colon,
// and it reads again from its own rendering.
#include "invariants.h"
#include "protocol/servermessage.h"
#include "protocol/toctext.h"

#include <cstdint>
#include <variant>

#include <QByteArray>
#include <QString>

using namespace brindle;
using brindle::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ServerMessage message = ParseServerMessage(payload);
    // NULs that end the payload or a field belong to no value.
    const auto withoutTrailingNuls = [](QString field) {
        while (field.endsWith(QChar(0)))
            field.chop(1);
        return field;
    };
    const QString text = withoutTrailingNuls(FromWire(payload));
    const QString word = text.section(QLatin1Char(':'), 0, 0).toUpper();
    const QLatin1Char colon(':');
    const auto field = [&](int i) { return withoutTrailingNuls(text.section(colon, i, i)); };

    if (const auto* config = std::get_if<server::Config>(&message)) {
        Check(word == QLatin1StringView("CONFIG"));
        const QByteArray again = "CONFIG:" + ToWire(config->text);
        Check(ParseServerMessage(again) == message);
    } else if (const auto* signOn = std::get_if<server::SignOn>(&message)) {
        Check(word == QLatin1StringView("SIGN_ON"));
        Check(text.endsWith(signOn->version));
    } else if (const auto* update = std::get_if<server::BuddyUpdate>(&message)) {
        Check(word == QLatin1StringView("UPDATE_BUDDY"));
        Check(!update->name.contains(colon) && !update->userClass.contains(colon));
        Check(field(1) == update->name);
        Check(field(6) == update->userClass);
        Check(!update->name.endsWith(QChar(0)) && !update->userClass.endsWith(QChar(0)));
        Check(update->online == (text.count(colon) < 2 || field(2) == u"T"));
        const ClassPresence presence = PresenceOfClass(update->userClass);
        Check(presence == ClassPresence::Unknown || presence == ClassPresence::Present
            || presence == ClassPresence::Away);
    } else if (const auto* error = std::get_if<server::Error>(&message)) {
        Check(word == QLatin1StringView("ERROR"));
        QString rendered = QStringLiteral("ERROR:") + QString::number(error->code);
        for (const QString& arg : error->args)
            rendered += colon + arg;
        Check(ParseServerMessage(ToWire(rendered)) == message);
        for (const QString& arg : error->args)
            Check(!arg.endsWith(QChar(0)));
    } else if (const auto* im = std::get_if<server::InstantMessage>(&message)) {
        Check(word == QLatin1StringView("IM_IN"));
        Check(!im->sender.contains(colon) && field(1) == im->sender);
        Check(im->autoResponse == (field(2).compare(u"T", Qt::CaseInsensitive) == 0));
        const qsizetype third = text.count(colon) < 3 ? -1 : text.section(colon, 0, 2).size();
        Check(im->text == (third < 0 ? QString() : withoutTrailingNuls(text.mid(third + 1))));
        const QString rendered = QStringLiteral("IM_IN:") + im->sender
            + (im->autoResponse ? QStringLiteral(":T:") : QStringLiteral(":F:")) + im->text;
        Check(ParseServerMessage(ToWire(rendered)) == message);
    } else {
        const auto& other = std::get<server::Other>(message);
        Check(other.word == word);
    }
    return 0;
}
