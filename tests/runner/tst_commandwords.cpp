// The Run key split into a program and its arguments as a POSIX shell splits
// words, with nothing expanded.
#include "runner/commandwords.h"

#include <QtTest>

using namespace brindle;

// QtTest calls split_data() once to fill a table and then split() once for each row of it. A row
// pairs a command line with the words ParseCommandLine must return and with whether it succeeds.
// The texts are C++ literals, so the parser sees one backslash where the source shows two.
class TestCommandWords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data();
    void split();
};

void TestCommandWords::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("ok");

    const auto row = [](const char* name, const QString& text, const QStringList& words) {
        QTest::newRow(name) << text << words << true;
    };
    // A row that must fail expects no words at all, so "p 'abc" may not hand back the "p" read
    // before the mistake.
    const auto error = [](const char* name, const QString& text) {
        QTest::newRow(name) << text << QStringList() << false;
    };
    // A line without words is a success with an empty list, so ok() alone does not promise that
    // there is a program to start.
    row("empty", QStringLiteral(""), {});
    row("blanks only", QStringLiteral(" \t\n "), {});
    row("one word", QStringLiteral("notify-send"), { QStringLiteral("notify-send") });
    row("blanks separate", QStringLiteral("  curl\t-s \n https://x/y  "),
        { QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("https://x/y") });
    row("single-quoted blank", QStringLiteral("say 'Bob is here' now"),
        { QStringLiteral("say"), QStringLiteral("Bob is here"), QStringLiteral("now") });
    row("double-quoted blank", QStringLiteral("say \"Bob is here\""),
        { QStringLiteral("say"), QStringLiteral("Bob is here") });
    // Only an unquoted blank ends a word: a, 'b c', "d e" and f touch each other and make the one
    // word "ab cd ef".
    row("quotes join a word", QStringLiteral("a'b c'\"d e\"f"), { QStringLiteral("ab cd ef") });
    // Quotes with nothing in them still make a word, so having begun a word must be told apart
    // from having read characters for it.
    row("empty single quotes", QStringLiteral("prog '' x"),
        { QStringLiteral("prog"), QStringLiteral(""), QStringLiteral("x") });
    row("empty double quotes", QStringLiteral("prog \"\""),
        { QStringLiteral("prog"), QStringLiteral("") });
    row("single quotes keep backslash", QStringLiteral("p 'a\\b\\'"),
        { QStringLiteral("p"), QStringLiteral("a\\b\\") });
    row("single quotes keep double", QStringLiteral("p '\"$HOME\"'"),
        { QStringLiteral("p"), QStringLiteral("\"$HOME\"") });
    row("double quotes keep single", QStringLiteral("p \"it's\""),
        { QStringLiteral("p"), QStringLiteral("it's") });
    row("backslash escapes blank", QStringLiteral("p a\\ b"),
        { QStringLiteral("p"), QStringLiteral("a b") });
    row("backslash escapes quote", QStringLiteral("p \\'x\\\""),
        { QStringLiteral("p"), QStringLiteral("'x\"") });
    row("backslash escapes any", QStringLiteral("p \\a\\\\"),
        { QStringLiteral("p"), QStringLiteral("a\\") });
    row("backslash-newline joins", QStringLiteral("p a\\\nb"),
        { QStringLiteral("p"), QStringLiteral("ab") });
    // The escaped newline vanishes without starting a word, so no empty word appears between p and
    // b.
    row("backslash-newline between words", QStringLiteral("p \\\n b"),
        { QStringLiteral("p"), QStringLiteral("b") });
    row("escaped backslash alone", QStringLiteral("p \\\\"),
        { QStringLiteral("p"), QStringLiteral("\\") });
    // Four of the five are here: dollar, backquote, double quote and backslash. The fifth, the
    // newline, has its own row, "double quotes join lines".
    row("double quotes escape five", QStringLiteral("p \"\\$ \\` \\\" \\\\\""),
        { QStringLiteral("p"), QStringLiteral("$ ` \" \\") });
    // Before any other character the backslash stays: \b and \n are two characters each, not
    // control characters.
    row("double quotes keep other backslash", QStringLiteral("p \"a\\b\\n\""),
        { QStringLiteral("p"), QStringLiteral("a\\b\\n") });
    row("double quotes join lines", QStringLiteral("p \"a\\\nb\""),
        { QStringLiteral("p"), QStringLiteral("ab") });
    row("double quotes keep newline", QStringLiteral("p \"a\nb\""),
        { QStringLiteral("p"), QStringLiteral("a\nb") });
    row("nothing expanded", QStringLiteral("p $HOME ~ * `id` $(id)"),
        { QStringLiteral("p"), QStringLiteral("$HOME"), QStringLiteral("~"), QStringLiteral("*"),
            QStringLiteral("`id`"), QStringLiteral("$(id)") });
    // Operators neither split a word nor end the command, and # starts no comment.
    row("no operators", QStringLiteral("p a|b;c&d>e #f"),
        { QStringLiteral("p"), QStringLiteral("a|b;c&d>e"), QStringLiteral("#f") });
    row("non-Latin text", QStringLiteral("p 'Grüße 你好'"),
        { QStringLiteral("p"), QStringLiteral("Grüße 你好") });
    row("curl example",
        QStringLiteral("curl -s -d \"$BRINDLE_BUDDY: event\" 'https://ntfy.sh/my topic'"),
        { QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-d"),
            QStringLiteral("$BRINDLE_BUDDY: event"), QStringLiteral("https://ntfy.sh/my topic") });
    error("unterminated single quote", QStringLiteral("p 'abc"));
    error("unterminated double quote", QStringLiteral("p \"abc"));
    // The backslash makes the last quote part of the text, so the opening quote is never closed.
    error("escaped closing double quote", QStringLiteral("p \"abc\\\""));
    error("lone single quote", QStringLiteral("'"));
    // The first double quote is plain text inside the single quotes; the second opens a quotation
    // that never ends.
    error("double quote inside single", QStringLiteral("p '\"' \""));
    error("trailing backslash", QStringLiteral("p a\\"));
}

void TestCommandWords::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(bool, ok);

    const CommandWords result = ParseCommandLine(text);
    QCOMPARE(result.ok(), ok);
    QCOMPARE(result.words, words);
    // The wording of the error is left open; a failure only has to say something.
    if (!ok)
        QVERIFY(!result.error.isEmpty());
}

QTEST_APPLESS_MAIN(TestCommandWords)
#include "tst_commandwords.moc"
