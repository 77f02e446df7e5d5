/*
 * Turns server error codes and raw server text into words that can be shown. ServerErrorText puts
 * the arguments in as they come, so a caller with raw server text passes them through VisibleText
 * first.
 */
#include "session/serverstatus.h"

namespace brindle {

namespace {

struct ErrorEntry {
    int code;
    const char* text;
};

// The protocol's table of error texts; "$1" stands for the first argument.
constexpr ErrorEntry ErrorTexts[] = {
    { 901, "$1 not currently available" },
    { 902, "Warning of $1 not currently available" },
    { 903, "A message has been dropped, you are exceeding the server speed limit" },
    { 960, "You are sending messages too fast to $1" },
    { 961, "You missed a message from $1 because it was too big" },
    { 962, "You missed a message from $1 because it was sent too fast" },
    { 980, "Incorrect nickname or password" },
    { 981, "The service is temporarily unavailable" },
    { 982, "Your warning level is currently too high to sign on" },
    { 983,
        "You have been connecting and disconnecting too frequently. Wait 10 minutes "
        "and try again." },
    { 989, "An unknown signon error has occurred" },
};

} // namespace

QString ServerErrorText(int code, const QStringList& args)
{
    for (const ErrorEntry& entry : ErrorTexts) {
        if (entry.code != code)
            continue;
        QString text = QLatin1StringView(entry.text);
        // An empty argument counts as a missing one, so the sentence never starts or ends with a
        // gap.
        const QString first
            = args.isEmpty() || args.first().isEmpty() ? QStringLiteral("(unknown)") : args.first();
        text.replace(QLatin1StringView("$1"), first);
        return text;
    }
    if (args.isEmpty())
        return QStringLiteral("The server reported an error");
    // The code itself is not in this text; arguments "a" and "b" give "The server reported an
    // error (a:b)".
    return QStringLiteral("The server reported an error (") + args.join(QLatin1Char(':'))
        + QLatin1Char(')');
}

QString VisibleText(const QString& text)
{
    // Only NULs at the very end go; one with other text after it is shown as "\x00".
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() == 0)
        --end;
    QString out;
    out.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        // Tab and line feed are escaped too, which keeps the result on one line. The padding makes
        // a bell "\x07" rather than "\x7".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += QStringLiteral("\\x")
                + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace brindle
