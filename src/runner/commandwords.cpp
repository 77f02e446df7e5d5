#include "runner/commandwords.h"

#include <utility>

namespace brindle {

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The characters a backslash escapes inside double quotes; before any other
// the backslash stays.
bool EscapedInDoubleQuotes(QChar c)
{
    return c == u'$' || c == u'`' || c == u'"' || c == u'\\' || c == u'\n';
}

} // namespace

CommandWords ParseCommandLine(const QString& text)
{
    CommandWords result;
    QString word;
    // Quotes make a word even when nothing is between them.
    bool inWord = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (IsBlank(c)) {
            if (inWord)
                result.words.append(std::exchange(word, QString()));
            inWord = false;
            continue;
        }
        if (c == u'\\') {
            if (i + 1 == size)
                return { {}, QStringLiteral("ends with a backslash") };
            const QChar next = text.at(++i);
            // A backslash before a newline adds nothing and leaves inWord alone, so standing
            // between blanks it makes no empty argument.
            if (next != u'\n') {
                word.append(next);
                inWord = true;
            }
            continue;
        }
        inWord = true;
        if (c == u'\'') {
            const qsizetype close = text.indexOf(u'\'', i + 1);
            if (close < 0)
                return { {}, QStringLiteral("a single quote is not closed") };
            word.append(QStringView(text).sliced(i + 1, close - i - 1));
            // The loop's own ++i then steps over the closing quote. The word stays open: 'a b'c
            // gives the one word a bc.
            i = close;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i == size)
                    return { {}, QStringLiteral("a double quote is not closed") };
                const QChar q = text.at(i);
                if (q == u'"')
                    break;
                // A backslash that ends the text is kept as a character here; the next round then
                // reports the open quote.
                if (q == u'\\' && i + 1 < size && EscapedInDoubleQuotes(text.at(i + 1))) {
                    if (text.at(++i) != u'\n')
                        word.append(text.at(i));
                } else {
                    word.append(q);
                }
            }
        } else {
            word.append(c);
        }
    }
    if (inWord)
        result.words.append(word);
    return result;
}

QString RelativeProgramError(const QString& program)
{
    if (program.startsWith(u'/') || !program.contains(u'/'))
        return {};
    return QStringLiteral("the program \"%1\" is a relative path (a bare name is looked up in "
                          "PATH; any other path must start with /)")
        .arg(program);
}

} // namespace brindle
