/*
 * Checks the text functions that command lines are made from: escaping, password roasting, the
 * forms of a name, references for characters outside Latin-1, and the change between QString and
 * wire bytes. Nearly all slots compare with an exact expected result from their table;
 * roastShape() checks rules that hold for every row, among them that roasting twice gives the
 * password back. Non-ASCII input is mostly written as UTF-8 bytes and decoded, so the rows do not
 * depend on the encoding of the source. The slots share no state and need no order.
 */
#include "facts/namekey.h"
#include "protocol/toctext.h"

#include <QTest>

using namespace brindle;

class TestTocText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escape_data();
    void escape();
    void roast_data();
    void roast();
    void roastShape_data();
    void roastShape();
    void names_data();
    void names();
    void latin1_data();
    void latin1();
    void freeText_data();
    void freeText();
    void wire_data();
    void wire();
};

void TestTocText::escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    auto row = [](const char* name, const char* in, const char* out) {
        QTest::newRow(name) << QString::fromUtf8(in) << QString::fromUtf8(out);
    };
    row("plain text unchanged", "Hello there, buddy!", "Hello there, buddy!");
    row("empty", "", "");
    // The text is a backslash followed by the letter n, not a line end: the backslash is doubled
    // and the n stays.
    row("backslash n", "a\\nb", "a\\\\nb");
    row("dollar", "$5", "\\$5");
    row("quote", "say \"hi\"", "say \\\"hi\\\"");
    row("backslash then quote", "\\\"", "\\\\\\\"");
    row("parentheses", "(x)", "\\(x\\)");
    row("brackets", "[x]", "\\[x\\]");
    row("braces", "{x}", "\\{x\\}");
    row("all nine", "\\$\"()[]{}", "\\\\\\$\\\"\\(\\)\\[\\]\\{\\}");
    // The characters have to be escaped in one pass or with the backslash first. Escaping the
    // dollar first and the backslash after it would double the backslash just added, giving five
    // characters instead of four.
    row("backslash before dollar", "\\$", "\\\\\\$");
    row("other punctuation untouched", "'<b>&amp;</b>' % # ! :", "'<b>&amp;</b>' % # ! :");
    row("latin-1 untouched", "caf\xC3\xA9", "caf\xC3\xA9");
}

void TestTocText::escape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(EscapeTocArg(text), escaped);
}

void TestTocText::roast_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("roasted");
    // Worked out by hand: each code XOR the matching roasting character
    // T(84) i(105) c(99) /(47) T(84) o(111) c(99).
    QTest::newRow("empty") << QString() << QStringLiteral("0x");
    // 97 XOR 84 is 53, hex 35.
    QTest::newRow("one character") << QStringLiteral("a") << QStringLiteral("0x35");
    QTest::newRow("same as the key gives zeros")
        << QStringLiteral("Tic/Toc") << QStringLiteral("0x00000000000000");
    QTest::newRow("eighth wraps to the first")
        << QStringLiteral("Tic/TocT") << QStringLiteral("0x0000000000000000");
    // The x is the eighth character and meets T again: 78 XOR 54 is 2c in hex. The i meets i and
    // gives 00.
    QTest::newRow("ninth wraps to the second")
        << QStringLiteral("Tic/Tocxi") << QStringLiteral("0x000000000000002c00");
    QTest::newRow("password") << QStringLiteral("password") << QStringLiteral("0x6d7325bcbbcc79e0");
    // 85 XOR 84 is 1, which must be written "01". A single digit would shift every pair after it.
    QTest::newRow("below 16 gets a leading zero") << QStringLiteral("U") << QStringLiteral("0x01");
    QTest::newRow("high latin-1") << QString(QChar(0xFF)) << QStringLiteral("0xab");
}

void TestTocText::roast()
{
    QFETCH(QString, password);
    QFETCH(QString, roasted);
    QCOMPARE(RoastPassword(password), roasted);
}

void TestTocText::roastShape_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("short") << QStringLiteral("x");
    QTest::newRow("seven") << QStringLiteral("ABCDEFG");
    QTest::newRow("long") << QStringLiteral("A very long password, 40 characters long");
    // Covers the codes 0 to 255. The NUL comes first, so treating the password as a C string would
    // yield no digits and fail the size check.
    QTest::newRow("all bytes") << [] {
        QString s;
        for (int c = 0; c < 256; ++c) {
            s.append(QChar(c));
        }
        return s;
    }();
}

void TestTocText::roastShape()
{
    QFETCH(QString, password);
    const QString roasted = RoastPassword(password);
    QCOMPARE(roasted.size(), 2 + 2 * password.size());
    QVERIFY(roasted.startsWith(QStringLiteral("0x")));
    // Only lower-case hex digits are accepted after the prefix.
    for (QChar c : roasted.mid(2)) {
        QVERIFY2((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f')),
            qPrintable(roasted));
    }
    // Roasting is an XOR: roasting the roasted bytes gives the password's
    // own codes back.
    QString roastedBytes;
    QString plainHex = QStringLiteral("0x");
    for (qsizetype i = 0; i < password.size(); ++i) {
        // Character i has its two digits at 2 + 2 * i, behind the "0x".
        roastedBytes.append(QChar(roasted.mid(2 + 2 * i, 2).toUInt(nullptr, 16)));
        plainHex.append(
            QStringLiteral("%1").arg(password.at(i).unicode(), 2, 16, QLatin1Char('0')));
    }
    // This works because character i meets the same roasting character both times, so the two XORs
    // cancel out.
    QCOMPARE(RoastPassword(roastedBytes), plainHex);
}

void TestTocText::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("commandName");
    // command is given only where the name in a buddy command differs from the compact one; left
    // out, comp is expected for both.
    auto row = [](const char* label, const char* in, const char* norm, const char* comp,
                   const char* command = nullptr) {
        QTest::newRow(label) << QString::fromUtf8(in) << QString::fromUtf8(norm)
                             << QString::fromUtf8(comp)
                             << QString::fromUtf8(command ? command : comp);
    };
    row("My Bot 7", "My Bot 7", "mybot7", "MyBot7");
    row("blanks only", "   ", "", "");
    row("empty", "", "", "");
    row("already normal", "amy", "amy", "amy");
    row("leading and trailing", "  John Doe  ", "johndoe", "JohnDoe");
    // Only the blank is removed from a name; other white space such as a tab stays in all three
    // forms.
    row("tab is not a blank", "a\tb", "a\tb", "a\tb");
    // Lower-casing reaches beyond ASCII, and only the normalized form has it: the other two keep
    // the capital letter.
    row("latin-1 letters lower-cased", "\xC3\x89LAN", "\xC3\xA9lan", "\xC3\x89LAN");
    row("latin-1 after ascii", "My \xC3\x89LAN", "my\xC3\xA9lan", "My\xC3\x89LAN");
    row("cyrillic lower-cased", "\xD0\x96 \xD0\xAF", "\xD0\xB6\xD1\x8F", "\xD0\x96\xD0\xAF");
    // A name from the server must not split or end a buddy command.
    row("quote and backslash", "a\" \"b\\", "a\"\"b\\", "a\"\"b\\", "ab");
    // The row helper takes C strings, which end at a NUL, so this row is built by hand. The NUL
    // stays in the normalized and compact names and is dropped only from the command name.
    const QString nul(QChar(0));
    QTest::newRow("NUL") << QStringLiteral("x") + nul + QStringLiteral("y z")
                         << QStringLiteral("x") + nul + QStringLiteral("yz")
                         << QStringLiteral("x") + nul + QStringLiteral("yz")
                         << QStringLiteral("xyz");
}

void TestTocText::names()
{
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QFETCH(QString, compact);
    QCOMPARE(NameKey::of(name).text(), normalized);
    QCOMPARE(CompactName(name), compact);
    QFETCH(QString, commandName);
    QCOMPARE(BuddyCommandName(name), commandName);
}

void TestTocText::latin1_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("latin1");
    QTest::newRow("ascii") << QStringLiteral("hello") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("e acute") << QString::fromUtf8("caf\xC3\xA9") << true;
    // 255 is the last code of Latin-1, so this row marks the upper edge.
    QTest::newRow("y diaeresis (255)") << QString(QChar(0xFF)) << true;
    QTest::newRow("euro sign") << QString::fromUtf8("5\xE2\x82\xAC") << false;
    QTest::newRow("cyrillic") << QString::fromUtf8("\xD0\x96") << false;
    QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80") << false;
}

void TestTocText::latin1()
{
    QFETCH(QString, text);
    QFETCH(bool, latin1);
    QCOMPARE(IsLatin1(text), latin1);
}

void TestTocText::freeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    auto row = [](const char* label, const char* in, const char* out) {
        QTest::newRow(label) << QString::fromUtf8(in) << QString::fromUtf8(out);
    };
    row("latin-1 unchanged", "caf\xC3\xA9 (ok)", "caf\xC3\xA9 (ok)");
    row("euro", "5\xE2\x82\xAC", "5&#8364;");
    // Code 256 is the first that needs a reference, the other side of that edge.
    row("first above latin-1", "\xC4\x80", "&#256;");
    // The surrogates must be joined before the number is written: one reference, 128512, not one
    // for each half.
    row("pair combined", "hi \xF0\x9F\x98\x80!", "hi &#128512;!");
    row("two in a row", "\xD0\x96\xD0\x96", "&#1046;&#1046;");
}

void TestTocText::freeText()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeFreeText(text), encoded);
    // With only Latin-1 left, ToWire() has nothing to replace by a ?.
    QVERIFY(IsLatin1(EncodeFreeText(text)));
}

void TestTocText::wire_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // 13 letters and the NUL are 14 bytes; the NUL must pass through like any other character.
    QTest::newRow("ascii with nul")
        << QStringLiteral("toc_init_done") + QChar(0) << QByteArray("toc_init_done\0", 14);
    QTest::newRow("latin-1 one byte each")
        << QString::fromUtf8("caf\xC3\xA9\xC3\xBF") << QByteArray("caf\xE9\xFF");
    QTest::newRow("euro becomes ?") << QString::fromUtf8("5\xE2\x82\xAC") << QByteArray("5?");
    QTest::newRow("pair is one ?") << QString::fromUtf8("a\xF0\x9F\x98\x80z") << QByteArray("a?z");
}

void TestTocText::wire()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ToWire(text), bytes);
    // The way back is checked only for Latin-1 text. The euro sign went out as a ?, and no reading
    // can restore it.
    if (IsLatin1(text)) {
        QCOMPARE(FromWire(bytes), text);
    }
}

// Creates a QCoreApplication but no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTocText)
#include "tst_toctext.moc"
