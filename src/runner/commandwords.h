// A program and its arguments as the user writes them in the Run key, split
// into words the way a POSIX shell splits them, so what works typed at a
// prompt works here too.
#pragma once

#include <QString>
#include <QStringList>

namespace brindle {

struct CommandWords {
    QStringList words; // the program first, then its arguments
    QString error; // why the text cannot be split; empty when it can
    bool ok() const { return error.isEmpty(); }
};

// Blanks (space, tab, newline) separate words. Single quotes keep everything
// up to the next single quote literally; double quotes keep blanks, and a
// backslash inside them escapes only $ ` " \ and a newline; outside quotes a
// backslash escapes the next character. A backslash before a newline joins
// the lines, as in a shell. Quotes that open and close at once make an empty
// argument. A quote left open, or a backslash at the very end, is an error.
//
// Only the splitting: the program is run without a shell, so nothing is
// expanded ($VAR, `...`, *, ~ stay as they are) and | ; & < > # are ordinary
// characters.
CommandWords ParseCommandLine(const QString& text);

// Why the first word cannot name the program: a path that holds a slash but
// does not start with one would be found from whatever folder the bot runs
// in (/ under the service's unit). A bare name is looked up in PATH, a path
// from / is taken as it is; for those the text is empty.
QString RelativeProgramError(const QString& program);

} // namespace brindle
