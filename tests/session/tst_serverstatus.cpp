// The texts of the status line: control characters in server text.
#include "session/serverstatus.h"

#include <QTest>

using namespace brindle;

// Checks how VisibleText makes server text fit to show: trailing NULs go, and other control
// characters turn into a backslash, an x and two upper-case hex digits. The data function pairs
// each input with its expected text, and visibleText() runs once per pair. It also feeds the
// result back in, so text that was already converted must come out unchanged.
class TestServerStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visibleText_data();
    void visibleText();
};

void TestServerStatus::visibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Built from code units, so NULs and other controls stand as they are.
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t c : list)
            text.append(QChar(c));
        return text;
    };
    QTest::newRow("plain text unchanged")
        << QStringLiteral("Error 980: Incorrect nickname or password")
        << QStringLiteral("Error 980: Incorrect nickname or password");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("trailing NULs dropped") << units({ u'a', u'b', 0, 0 }) << QStringLiteral("ab");
    QTest::newRow("only NULs") << units({ 0, 0, 0 }) << QString();
    // Only the run of NULs at the end is dropped: the one between a and b is shown, the last one
    // is not.
    QTest::newRow("NUL inside shown") << units({ u'a', 0, u'b', 0 }) << QStringLiteral("a\\x00b");
    QTest::newRow("C0 controls") << units({ 0x01, u'x', 0x1B, 0x1F })
                                 << QStringLiteral("\\x01x\\x1B\\x1F");
    QTest::newRow("tab and line breaks")
        << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\\x09b\\x0D\\x0Ac");
    QTest::newRow("DEL") << units({ u'a', 0x7F }) << QStringLiteral("a\\x7F");
    QTest::newRow("C1 controls") << units({ 0x80, 0x85, 0x9F })
                                 << QStringLiteral("\\x80\\x85\\x9F");
    QTest::newRow("control before the trailing NULs")
        << units({ u'a', 0x01, 0 }) << QStringLiteral("a\\x01");
    // The neighbours of the control ranges: ~ (0x7E) comes just before DEL, U+00A0 just after the
    // last C1 control, 0x9F. A backslash in the input is not escaped, otherwise a second pass
    // would change the text.
    QTest::newRow("printable Latin-1 and beyond stay") << QStringLiteral(
        "\u00A0\u00E9\u00FF \u20AC ~ \\x41") << QStringLiteral("\u00A0\u00E9\u00FF \u20AC ~ \\x41");
}

void TestServerStatus::visibleText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(VisibleText(text), shown);
    // Shown once, it stays as it is.
    QCOMPARE(VisibleText(shown), shown);
}

QTEST_APPLESS_MAIN(TestServerStatus)
#include "tst_serverstatus.moc"
