// Every command line the client sends, byte for byte: the one place they are
// built.
#include "protocol/toccommands.h"

#include <QtTest>

using namespace brindle;

class TestTocCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void signOnFrame();
};

void TestTocCommands::lines_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");

    const auto nul = [](const char* text) -> QByteArray { return QByteArray(text) + '\0'; };
    QTest::newRow("sign-on: two blanks before the name, port ending in 234")
        << TocCommand::SignOn(QStringLiteral("login.oscar.aol.com"), 7, QStringLiteral("mybot"),
               QStringLiteral("0x2a"))
        << nul("toc_signon login.oscar.aol.com 7234  mybot 0x2a english \"AOLInstantMessenger\"");
    QTest::newRow("add buddies: quoted, blanks out, case kept")
        << TocCommand::AddBuddies({ QStringLiteral("Bob Smith"), QStringLiteral(" amy ") })
        << nul("toc_add_buddy \"BobSmith\" \"amy\"");
    QTest::newRow("add buddies: quotes and backslashes left out")
        << TocCommand::AddBuddies({ QStringLiteral("a\"b\\c") }) << nul("toc_add_buddy \"abc\"");
    QTest::newRow("add one buddy: not quoted")
        << TocCommand::AddBuddy(QStringLiteral("Bob Smith")) << nul("toc_add_buddy BobSmith");
    QTest::newRow("remove buddy: quoted") << TocCommand::RemoveBuddy(QStringLiteral("Bob Smith"))
                                          << nul("toc_remove_buddy \"BobSmith\"");
    QTest::newRow("caps") << TocCommand::SetCaps() << nul("toc_set_caps 0x003");
    QTest::newRow("init done") << TocCommand::InitDone() << nul("toc_init_done");
    QTest::newRow("info: escaped and quoted") << TocCommand::SetInfo(
        QStringLiteral("<b>\"x\" ($1)</b>")) << nul("toc_set_info \"<b>\\\"x\\\" \\(\\$1\\)</b>\"");
    QTest::newRow("info: outside Latin-1 as references") << TocCommand::SetInfo(
        QStringLiteral("caf\u00e9 \u20ac")) << nul("toc_set_info \"caf\xe9 &#8364;\"");
    QTest::newRow("instant message: compact recipient")
        << TocCommand::SendIm(QStringLiteral("Alice B"), QStringLiteral("<HTML>hi {x}</HTML>"))
        << nul("toc_send_im AliceB \"<HTML>hi \\{x\\}</HTML>\"");
    QTest::newRow("instant message: empty recipient keeps both blanks")
        << TocCommand::SendIm(QString(), QStringLiteral("hi")) << nul("toc_send_im  \"hi\"");
    QTest::newRow("store list: neither escaped nor quoted") << TocCommand::SetConfig(
        QStringLiteral("{m 1\ng A\nb x(y)\n}")) << nul("toc_set_config {m 1\ng A\nb x(y)\n}");
    QTest::newRow("store list: a character outside Latin-1 is one ?")
        << TocCommand::SetConfig(QStringLiteral("g \U0001F600")) << nul("toc_set_config g ?");
}

void TestTocCommands::lines()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, wire);
    QCOMPARE(built, wire);
}

void TestTocCommands::signOnFrame()
{
    QCOMPARE(TocCommand::SignOnFrame(QStringLiteral("brindlebot")),
        QByteArray("\x00\x00\x00\x01\x00\x01\x00\x0a", 8) + "brindlebot");
    QCOMPARE(TocCommand::SignOnFrame(QString()), QByteArray("\x00\x00\x00\x01\x00\x01\x00\x00", 8));
}

QTEST_GUILESS_MAIN(TestTocCommands)
#include "tst_toccommands.moc"
