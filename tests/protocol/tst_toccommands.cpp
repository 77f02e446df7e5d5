// Every command line the client sends, byte for byte: the one place they are
// built.
#include "protocol/toccommands.h"
#include "protocol/toctext.h"
#include "support/initialboxes.h"
#include "support/livingpeer.h"

#include <QtTest>

using namespace brindle;

// The slots test in two ways. Some compare exact bytes; the delivered ones read the command back
// as a server would and compare what is shown, so they hold for whatever form a quote travels in.
class TestTocCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void signOnFrame();
    void imCutToFit_data();
    void imCutToFit();
    void deliveredAsWritten_data();
    void deliveredAsWritten();
    void profileDeliveredWhole();
};

void TestTocCommands::lines_data()
{
    // The builders run while the table is filled, so lines() itself has only two byte arrays to
    // compare.
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("wire");

    // Each command line ends in one NUL. The return type is spelled out so that the lambda returns
    // a finished QByteArray even where + yields a lazy string-builder expression that refers to
    // its operands.
    const auto nul = [](const QByteArray& text) -> QByteArray { return text + '\0'; };
    // The 7 passed in is put before 234 and gives port 7234. The last argument is already roasted
    // and goes out unchanged.
    QTest::newRow("sign-on: two blanks before the name, port ending in 234")
        << TocCommand::SignOn(QStringLiteral("login.oscar.aol.com"), 7, QStringLiteral("mybot"),
               QStringLiteral("0x2a"))
        << nul("toc_signon login.oscar.aol.com 7234  mybot 0x2a english \"AOLInstantMessenger\"");
    QTest::newRow("add buddies: quoted, blanks out, case kept")
        << TocCommand::AddBuddies({ QStringLiteral("Bob Smith"), QStringLiteral(" amy ") })
        << nul("toc_add_buddy \"BobSmith\" \"amy\"");
    // In a buddy command a quote or backslash is dropped, whereas the recipient of an instant
    // message, further down, has it escaped.
    QTest::newRow("add buddies: quotes and backslashes left out")
        << TocCommand::AddBuddies({ QStringLiteral("a\"b\\c") }) << nul("toc_add_buddy \"abc\"");
    QTest::newRow("add one buddy: not quoted")
        << TocCommand::AddBuddy(QStringLiteral("Bob Smith")) << nul("toc_add_buddy BobSmith");
    QTest::newRow("remove buddy: quoted") << TocCommand::RemoveBuddy(QStringLiteral("Bob Smith"))
                                          << nul("toc_remove_buddy \"BobSmith\"");
    QTest::newRow("caps: none offered") << TocCommand::SetCaps() << nul("toc_set_caps");
    QTest::newRow("init done") << TocCommand::InitDone() << nul("toc_init_done");
    QTest::newRow("info: escaped and quoted") << TocCommand::SetInfo(
        QStringLiteral("<b>\"x\"($1)</b>")) << nul("toc_set_info \"<b>\\\"x\\\"\\(\\$1\\)</b>\"");
    // What follows a quote decides its form. The first one stands before x and becomes \", the
    // second stands before a blank and becomes &quot;.
    QTest::newRow("info: a quote before a blank as a reference") << TocCommand::SetInfo(
        QStringLiteral("<b>\"x\" y</b>")) << nul("toc_set_info \"<b>\\\"x&quot; y</b>\"");
    // Inside a tag the same case is solved by changing the delimiters. The face value is followed
    // by a blank, so it goes between single quotes and its own apostrophe becomes &#39;. The color
    // value is followed by > and keeps its escaped double quotes.
    QTest::newRow("info: an attribute before a blank between single quotes")
        << TocCommand::SetInfo(QStringLiteral("<font face=\"Ta'homa\" color=\"red\">x</font>"))
        << nul("toc_set_info \"<font face='Ta&#39;homa' color=\\\"red\\\">x</font>\"");
    // The e acute is within Latin-1 and travels as the single byte E9; the euro sign is not and
    // becomes a reference.
    QTest::newRow("info: outside Latin-1 as references") << TocCommand::SetInfo(
        QStringLiteral("caf\u00e9 \u20ac")) << nul("toc_set_info \"caf\xe9 &#8364;\"");
    QTest::newRow("instant message: compact recipient, the message in HTML")
        << TocCommand::SendIm(QStringLiteral("Alice B"), QStringLiteral("hi {x}"))
        << nul("toc_send_im AliceB \"<HTML>hi \\{x\\}</HTML>\"");
    QTest::newRow("instant message: a recipient's quote and backslash escaped")
        << TocCommand::SendIm(QStringLiteral("a\"b\\c d"), QStringLiteral("hi"))
        << nul("toc_send_im a\\\"b\\\\cd \"<HTML>hi</HTML>\"");
    // QStringLiteral takes its length from the array, so both NULs really are in the recipient
    // passed in.
    QTest::newRow("instant message: a recipient's NULs left out")
        << TocCommand::SendIm(QStringLiteral("bo\0b\0"), QStringLiteral("hi"))
        << nul("toc_send_im bob \"<HTML>hi</HTML>\"");
    // The 34 bytes are everything but the message: 25 up to and including <HTML>, 8 for </HTML>
    // and the closing quote, 1 for the NUL. With 2014 letters the command is exactly 2048 bytes.
    QTest::newRow("instant message: the largest that fits is not cut")
        << TocCommand::SendIm(QStringLiteral("alice"), QString(2048 - 34, QLatin1Char('x')))
        << nul("toc_send_im alice \"<HTML>" + QByteArray(2048 - 34, 'x') + "</HTML>\"");
    QTest::newRow("auto-response: \"auto\" after the quoted message")
        << TocCommand::SendAutoResponse(QStringLiteral("Alice B"), QStringLiteral("hi \"x\""))
        << nul("toc_send_im AliceB \"<HTML>hi \\\"x\\\"</HTML>\" auto");
    // The blank and "auto" take 5 more bytes, which makes 34 into 39.
    QTest::newRow("auto-response: the largest that fits is not cut")
        << TocCommand::SendAutoResponse(
               QStringLiteral("alice"), QString(2048 - 39, QLatin1Char('x')))
        << nul("toc_send_im alice \"<HTML>" + QByteArray(2048 - 39, 'x') + "</HTML>\" auto");
    // One letter above the limit costs more than one letter, since "..." needs room: 2006 letters
    // and 3 dots fill the same 2009 bytes as the row before.
    QTest::newRow("auto-response: a byte more is cut, with room for \"auto\"")
        << TocCommand::SendAutoResponse(
               QStringLiteral("alice"), QString(2048 - 38, QLatin1Char('x')))
        << nul("toc_send_im alice \"<HTML>" + QByteArray(2048 - 42, 'x') + "...</HTML>\" auto");
    // The braces, parentheses and line ends go out as they are. The escaping used for messages
    // would change the list that is stored.
    QTest::newRow("store list: neither escaped nor quoted") << TocCommand::SetConfig(
        QStringLiteral("{m 1\ng A\nb x(y)\n}")) << nul("toc_set_config {m 1\ng A\nb x(y)\n}");
    // The character is a surrogate pair in the QString, yet it must give one ?, not two. Unlike a
    // profile, a list gets no reference for it.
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
    // The last two of the eight bytes are the length of the name, 10 for "brindlebot" and 0 for an
    // empty name. The size is passed because the literal contains NULs, and no NUL follows the
    // name.
    QCOMPARE(TocCommand::SignOnFrame(QStringLiteral("brindlebot")),
        QByteArray("\x00\x00\x00\x01\x00\x01\x00\x0a", 8) + "brindlebot");
    QCOMPARE(TocCommand::SignOnFrame(QString()), QByteArray("\x00\x00\x00\x01\x00\x01\x00\x00", 8));
}

void TestTocCommands::imCutToFit_data()
{
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cut");

    const auto times = [](const QString& text, int n) { return text.repeated(n); };
    // 2014 letters fit for alice, so 2015 must be cut. An auto-response holds 2009 and is 6 over.
    QTest::newRow("one byte over")
        << QStringLiteral("alice") << QString(2048 - 33, QLatin1Char('x')) << true;
    QTest::newRow("plain, long") << QStringLiteral("alice") << QString(3000, QLatin1Char('x'))
                                 << true;
    QTest::newRow("escapes counted")
        << QStringLiteral("alice") << times(QStringLiteral("a$"), 1500) << true;
    // 1100 characters would fit, but each is escaped to two bytes, 2200 in all. A cut between the
    // two would leave a lone backslash that escapes the next character.
    QTest::newRow("escapes only: never half an escape")
        << QStringLiteral("alice") << times(QStringLiteral("\\"), 1100) << true;
    // Each euro sign takes the 7 bytes of &#8364;, so 400 of them need 2800.
    QTest::newRow("references whole")
        << QStringLiteral("alice") << times(QStringLiteral("\u20ac"), 400) << true;
    QTest::newRow("a surrogate pair whole")
        << QStringLiteral("alice") << times(QStringLiteral("a\U0001F600"), 300) << true;
    // 1800 letters would fit for alice. With a recipient of 500 characters only 1519 bytes are
    // left for the message.
    QTest::newRow("a long recipient leaves less room")
        << QString(500, QLatin1Char('r')) << QString(1800, QLatin1Char('x')) << true;
    QTest::newRow("short: untouched")
        << QStringLiteral("alice") << QStringLiteral("hi $1") << false;
}

void TestTocCommands::imCutToFit()
{
    QFETCH(QString, recipient);
    QFETCH(QString, message);
    QFETCH(bool, cut);
    using Builder = QByteArray (*)(const QString&, const QString&, bool*);
    // A message and an auto-response, whose " auto" takes room of its own.
    const std::pair<Builder, QByteArray> kinds[] = {
        { &TocCommand::SendIm, QByteArray("...</HTML>\"\0", 12) },
        { &TocCommand::SendAutoResponse, QByteArray("...</HTML>\" auto\0", 17) },
    };
    for (const auto& [send, cutEnd] : kinds) {
        // Starts as the opposite of the expected value, so a builder that never sets the flag
        // fails the comparison.
        bool wasCut = !cut;
        const QByteArray command = send(recipient, message, &wasCut);
        QCOMPARE(wasCut, cut);
        QVERIFY(command.size() <= TocCommand::MaxCommandSize);
        if (!cut) {
            // The flag is optional: passing null must give the same bytes.
            QCOMPARE(command, send(recipient, message, nullptr));
            continue;
        }
        // The command carries a whole-character start of the message and
        // "...", and the next character would not have fitted.
        const auto build = [&](qsizetype length) {
            return send(recipient, message.left(length) + QStringLiteral("..."), nullptr);
        };
        qsizetype kept = -1;
        // The search goes upward and stops at the first match. Longer starts overflow and are cut
        // by the builder itself, so they can give the same command again and would hide where the
        // cut really was.
        for (qsizetype length = 0; length <= message.size(); ++length) {
            if (build(length) == command) {
                kept = length;
                break;
            }
        }
        QVERIFY2(kept >= 0, command.right(60).constData());
        // cutEnd includes the final NUL: 3 dots, 7 for </HTML>, the quote and the NUL make 12
        // bytes, and " auto" makes 17.
        QVERIFY(command.endsWith(cutEnd));
        // kept is the index of the first character left out. A low surrogate there would mean that
        // its other half was sent alone.
        QVERIFY(!message.at(kept).isLowSurrogate());
        // A pair is one character of two units, so the next longer start must take both.
        const qsizetype next = message.at(kept).isHighSurrogate() ? kept + 2 : kept + 1;
        bool over = false;
        send(recipient, message.left(next) + QStringLiteral("..."), &over);
        QVERIFY(over);
    }
}

// Every text reaches the recipient as the user wrote it, read the way the
// living server reads the command and shown the way a TOC client shows HTML:
// a quote the server would end the argument at travels in another form.
void TestTocCommands::deliveredAsWritten_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cut");

    QTest::newRow("a quote before a blank") << QStringLiteral("She said \"hi\" and left") << false;
    QTest::newRow("quoted at the start") << QStringLiteral("\"Quoted\" at the start") << false;
    QTest::newRow("a quote at the end") << QStringLiteral("ends with \"quote\"") << false;
    QTest::newRow("a lone quote between blanks") << QStringLiteral("a \" b") << false;
    QTest::newRow("two quotes") << QStringLiteral("\"\"") << false;
    QTest::newRow("two quotes between blanks") << QStringLiteral("x \"\" y") << false;
    QTest::newRow("a quote before a line end")
        << QStringLiteral("line one \"x\"\r\nline two \"y\"\n") << false;
    QTest::newRow("backslashes") << QStringLiteral("back\\slash \\\"and\\\" \\n \\") << false;
    QTest::newRow("dollars and parentheses") << QStringLiteral("costs $5 (or $6) $") << false;
    QTest::newRow("braces and brackets") << QStringLiteral("{buddy} [x] {{y}} ]{") << false;
    QTest::newRow("ampersands") << QStringLiteral("fish & chips &amp; more &") << false;
    QTest::newRow("tags with attributes") << QStringLiteral(
        "<font face=\"Arial Black\" color=\"red\">red</font> "
        "<a href=\"http://x/?a=1&b=2\" title='it \"is\"' alt='say \"hi\" now'>link</a> "
        "<font face=\"it's\" size=2>x</font>")
                                          << false;
    QTest::newRow("Latin-1") << QStringLiteral("caf\u00e9 na\u00efve \u00ff \u00a3") << false;
    QTest::newRow("outside Latin-1")
        << QStringLiteral("\u20ac 5 \U0001F600 \u03a9 \"\u4e2d\" x") << false;
    // 68 copies of 22 characters are 1496, and with their quotes escaped they must still go out
    // uncut.
    QTest::newRow("1,500 characters")
        << QStringLiteral("Word \"quoted\" & more. ").repeated(68) << false;
    QTest::newRow("a long one, cut")
        << QStringLiteral("Say \"hi\" (now) $ &amp; {x} \u20ac ").repeated(100) << true;
}

void TestTocCommands::deliveredAsWritten()
{
    QFETCH(QString, message);
    QFETCH(bool, cut);
    bool wasCut = !cut;
    const QByteArray command = TocCommand::SendIm(QStringLiteral("Alice B"), message, &wasCut);
    QCOMPARE(wasCut, cut);
    const test::DeliveredIm im = test::DeliveredMessage(command);
    QCOMPARE(im.to, QStringLiteral("AliceB"));
    QVERIFY(!im.autoResponse);
    const QString written = QStringLiteral("<HTML>") + message + QStringLiteral("</HTML>");
    if (!cut) {
        // The two texts are compared as rendered, because quotes and characters outside Latin-1
        // may travel in another form than they were written in.
        QCOMPARE(test::RenderedHtml(im.text), test::RenderedHtml(written));
        return;
    }
    const QString tail = QStringLiteral("...</HTML>");
    QVERIFY2(im.text.startsWith(QStringLiteral("<HTML>")) && im.text.endsWith(tail),
        qPrintable(im.text.right(40)));
    // Takes off <HTML>, 6 characters, and the tail, which leaves just the part of the message that
    // was kept.
    const QString kept = test::RenderedHtml(im.text.mid(6, im.text.size() - 6 - tail.size()));
    // An empty string is the start of every text, so without this a message cut down to nothing
    // would pass the next check.
    QVERIFY(kept.size() > 1000);
    // A reference or tag cut in half would render as something the full message does not begin
    // with.
    QVERIFY2(test::RenderedHtml(message).startsWith(kept), qPrintable(kept.right(40)));
}

void TestTocCommands::profileDeliveredWhole()
{
    const test::ServerReading reading
        = test::ReadLikeLivingServer(TocCommand::SetInfo(test::initial::Profile));
    QCOMPARE(reading.word, QByteArray("toc_set_info"));
    // A quote that ended the argument early would split the profile into several arguments.
    QCOMPARE(reading.args.size(), 1);
    const QString stored = FromWire(reading.args.first());
    QCOMPARE(test::RenderedHtml(stored), test::RenderedHtml(test::initial::Profile));
    // Two empty renderings would compare equal, so a phrase known to be in the profile must be
    // found as well.
    QVERIFY(stored.contains(QStringLiteral("Made By: Orrin")));
}

QTEST_GUILESS_MAIN(TestTocCommands)
#include "tst_toccommands.moc"
