// The profile-format reader and writer on real files.
#include "settings/inifile.h"
#include "settings/inivalue.h"
#include "support/inihelpers.h"
#include "support/testfiles.h"

#include <csignal>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace brindle;
using namespace brindle::test;

namespace {

// CR LF stands both inside the text and at its very end, so the round trip fails if the writer
// breaks the line or the reader trims the last line end.
QString initialMessage()
{
    return QStringLiteral("Hey , This is is  orrin. Sending you a \r\nmessage from my Brindle "
                          "Bot\r\nMade by: Orrin\r\n");
}

} // namespace

// Each `_data` function fills the table for the test of the same name, and Qt Test runs that test
// once per row. WriteIni and ReadIni are tested through a file on disk; the removal and index
// tests drive IniFile in memory and compare its bytes.
class TestSettingsIni : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this slot by its name and calls it before every test function and again before
    // every data row, so no row sees a file left by another.
    void init();

    void roundTrip_data();
    void roundTrip();
    void handWritten_data();
    void handWritten();
    void nameMatching_data();
    void nameMatching();
    void writeKeepsOtherLines_data();
    void writeKeepsOtherLines();
    void refusedNames_data();
    void refusedNames();
    void removeKeysAndSections_data();
    void removeKeysAndSections();
    void indexFollowsEveryChange_data();
    void indexFollowsEveryChange();
    void failedWriteKeepsOldFile();
    void unreadableFileIsNotReplaced();
    void createdOwnerOnly();

private:
    // Owns the folder on disk: replacing or destroying the object deletes the folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Lies inside dir_ and is only a name after init(): a test that needs an existing file has to
    // write it first.
    QString path_;
};

void TestSettingsIni::init()
{
    // The new folder is made before the assignment destroys the old one, so the two never share a
    // path.
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test skip the test function, so no test runs without a
    // folder.
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(QStringLiteral("Config.ini"));
}

void TestSettingsIni::roundTrip_data()
{
    QTest::addColumn<QString>("value");

    // A missing key reads as an empty string too, so the comparison of values alone would not show
    // that the key was written; the count of line ends in roundTrip() does.
    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("Your Bot Name");
    QTest::newRow("initial message, CR LF") << initialMessage();
    QTest::newRow("LF and lone CR") << QStringLiteral("one\ntwo\rthree\n");
    // The text holds \n as two characters and ends in a backslash. Inside quotes that last
    // backslash must not be taken as part of an escape with the closing quote.
    QTest::newRow("backslashes") << QStringLiteral("C:\\dir\\new\\\\n\\");
    // These are escape sequences as plain text: they must come back letter for letter, not as a
    // line break, a quote or the letter A.
    QTest::newRow("escape look-alikes") << QStringLiteral("\\n \\\" \\x41 \\u0041 \\");
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\" and \"");
    // Written bare, this value would lose its quotes, because the reader strips a surrounding pair
    // (see "quoted" in handWritten_data()).
    QTest::newRow("looks quoted") << QStringLiteral("\"x\"");
    // The reader trims blanks around a bare value, so these survive only if the writer protects
    // them.
    QTest::newRow("blanks at both ends") << QStringLiteral("  padded\t ");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("comment and equals signs") << QStringLiteral("; a=b # [General]");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße, Привет, 日本語, 🐕");
    // The length is given because the NUL would otherwise end the string after "a". The literal is
    // split before "c" because \x7fc would be read as one hex escape.
    QTest::newRow("control characters") << QString::fromUtf16(u"a\0b\x01\x1f\x7f"
                                                              "c",
        7);
    // Half of a surrogate pair has no UTF-8 form; plain encoding would put a replacement character
    // in its place and the value would be lost.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + QStringLiteral("x");
    QString longValue;
    for (int i = 0; i < 10000; ++i) {
        // The literal has seven characters before its end, so i % 7 walks through all of them: i =
        // 2 gives the line break, i = 6 the é, i = 7 the "a" again.
        longValue += QChar(u"ab\n\"\\ é"[i % 7]);
    }
    QTest::newRow("10,000 characters") << longValue;
}

void TestSettingsIni::roundTrip()
{
    QFETCH(QString, value);
    // [Other] has a key Msg as well, so a write or read that ignores the section shows up at once.
    const QByteArray before = "; kept\n[Other]\nMsg=other\n";
    QVERIFY(WriteFileBytes(path_, before));

    // The file has no [General] yet, so this write must append the section. The second write then
    // has to carry the encoded Msg line through unchanged.
    QVERIFY(WriteIni(QStringLiteral("General"), QStringLiteral("Msg"), value, path_));
    QVERIFY(
        WriteIni(QStringLiteral("General"), QStringLiteral("User"), QStringLiteral("bob"), path_));

    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("Msg"), path_), value);
    QCOMPARE(
        ReadIni(QStringLiteral("General"), QStringLiteral("User"), path_), QStringLiteral("bob"));
    QCOMPARE(
        ReadIni(QStringLiteral("Other"), QStringLiteral("Msg"), path_), QStringLiteral("other"));
    // One line per value, whatever the value holds.
    const QByteArray after = FileBytes(path_);
    // Nothing above the new section may change, not even the comment line.
    QVERIFY(after.startsWith(before));
    // `before` has three line ends, so each row must give seven, even the value with over a
    // thousand line breaks of its own.
    QCOMPARE(after.count('\n'), before.count('\n') + 4); // blank, header, two keys
    QVERIFY(!after.contains('\r'));
    QVERIFY(!after.contains('\0'));
    QVERIFY(QString::fromUtf8(after).isValidUtf16());
}

// The rules for lines typed by hand: blanks around name and value are dropped, a surrounding pair
// of quotes is removed, and escapes count only inside such a pair.
void TestSettingsIni::handWritten_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("Msg=hello there") << QStringLiteral("hello there");
    QTest::newRow("blanks around") << QByteArray("  Msg  =   hello  \t") << QStringLiteral("hello");
    QTest::newRow("quoted") << QByteArray("Msg=\"hello\"") << QStringLiteral("hello");
    QTest::newRow("quoted with blanks inside")
        << QByteArray("Msg = \"  hi  \" ") << QStringLiteral("  hi  ");
    // Without quotes a backslash is an ordinary character; otherwise the \n in \new would turn
    // into a line break.
    QTest::newRow("backslashes unquoted")
        << QByteArray("Msg=C:\\dir\\new") << QStringLiteral("C:\\dir\\new");
    // An escape the reader does not know keeps both its characters, the backslash included.
    QTest::newRow("unknown escape kept") << QByteArray("Msg=\"a\\qb\"") << QStringLiteral("a\\qb");
    QTest::newRow("half escape kept") << QByteArray("Msg=\"a\\x4\"") << QStringLiteral("a\\x4");
    QTest::newRow("trailing backslash kept") << QByteArray("Msg=\"a\\\"") << QStringLiteral("a\\");
    // With no closing quote the opening one is part of the value.
    QTest::newRow("opening quote only") << QByteArray("Msg=\"abc") << QStringLiteral("\"abc");
    // One character cannot be both the opening and the closing quote, so it is returned as it is.
    QTest::newRow("single quote character") << QByteArray("Msg=\"") << QStringLiteral("\"");
    // The name ends at the first equals sign; later ones belong to the value.
    QTest::newRow("equals sign in value") << QByteArray("Msg=a=b") << QStringLiteral("a=b");
    QTest::newRow("empty") << QByteArray("Msg=") << QString();
    QTest::newRow("empty quotes") << QByteArray("Msg=\"\"") << QString();
    QTest::newRow("UTF-8") << QByteArray("Msg=gr\xc3\xbc\xc3\x9f") << QStringLiteral("grüß");
    // handWritten() adds the LF, so the CR here becomes part of the line end and must not show in
    // the value.
    QTest::newRow("CR LF line end") << QByteArray("Msg=windows\r") << QStringLiteral("windows");
}

void TestSettingsIni::handWritten()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    // The key after the tested line shows that an odd line, such as one with an unclosed quote,
    // does not swallow the next.
    QVERIFY(WriteFileBytes(path_, "[General]\n" + line + "\nbot=x\n"));
    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("Msg"), path_), expected);
    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("bot"), path_), QStringLiteral("x"));
}

// The lookup is always made in "General"; an empty `expected` means that the key must not be found
// there.
void TestSettingsIni::nameMatching_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("key in capitals")
        << QByteArray("[General]\nBOT=a\n") << QStringLiteral("bot") << QStringLiteral("a");
    QTest::newRow("key in small letters")
        << QByteArray("[General]\npw=b\n") << QStringLiteral("PW") << QStringLiteral("b");
    QTest::newRow("section in small letters")
        << QByteArray("[general]\nbot=c\n") << QStringLiteral("bot") << QStringLiteral("c");
    QTest::newRow("section with blanks")
        << QByteArray("  [ GENERAL ]  \nbot=d\n") << QStringLiteral("bot") << QStringLiteral("d");
    QTest::newRow("CR LF file") << QByteArray("[General]\r\nbot=e\r\n") << QStringLiteral("bot")
                                << QStringLiteral("e");
    // The mark stands directly before the bracket; if it were not skipped, the first line would
    // not be seen as a section header.
    QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xef\xbb\xbf[General]\nbot=f\n")
                                           << QStringLiteral("bot") << QStringLiteral("f");
    QTest::newRow("first of two keys")
        << QByteArray("[General]\nbot=g\nbot=h\n") << QStringLiteral("bot") << QStringLiteral("g");
    // With a section name given twice, the key in the earlier section wins: i, not j.
    QTest::newRow("first of two sections") << QByteArray("[General]\nbot=i\n[General]\nbot=j\n")
                                           << QStringLiteral("bot") << QStringLiteral("i");
    QTest::newRow("other section")
        << QByteArray("[Other]\nbot=k\n") << QStringLiteral("bot") << QString();
    // The next header ends a section, so bot belongs to [Other] here.
    QTest::newRow("key after the section")
        << QByteArray("[General]\nUser=x\n[Other]\nbot=l\n") << QStringLiteral("bot") << QString();
    QTest::newRow("key before any section")
        << QByteArray("bot=m\n[General]\n") << QStringLiteral("bot") << QString();
    QTest::newRow("comment with ;")
        << QByteArray("[General]\n;bot=n\n") << QStringLiteral("bot") << QString();
    QTest::newRow("comment with #")
        << QByteArray("[General]\n  #bot=o\n") << QStringLiteral("bot") << QString();
    // Names are compared whole: "botname" only begins with "bot".
    QTest::newRow("prefix of a longer key")
        << QByteArray("[General]\nbotname=p\n") << QStringLiteral("bot") << QString();
    QTest::newRow("no line end at the end")
        << QByteArray("[General]\nbot=q") << QStringLiteral("bot") << QStringLiteral("q");
    // \xc3 starts a two-byte UTF-8 character but \x28 cannot continue it. Such broken lines must
    // not hide the keys around them.
    QTest::newRow("binary junk around") << QByteArray("\x01\xff\xfe\n[General]\n\xc3\x28\nbot=r\n")
                                        << QStringLiteral("bot") << QStringLiteral("r");
}

void TestSettingsIni::nameMatching()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QVERIFY(WriteFileBytes(path_, content));
    QCOMPARE(ReadIni(QStringLiteral("General"), key, path_), expected);
}

void TestSettingsIni::writeKeepsOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The null byte array tells writeKeepsOtherLines() to create no file at all, so the write has
    // to start from nothing.
    QTest::newRow("no file yet") << QByteArray() << QStringLiteral("General")
                                 << QStringLiteral("bot") << QStringLiteral("a")
                                 << QByteArray("[General]\nbot=a\n");
    QTest::newRow("replaced in place")
        << QByteArray("; head\n[General]\nbot=old\n; note\nUser=u\n\n[Other]\nbot=o\n")
        << QStringLiteral("General") << QStringLiteral("bot") << QStringLiteral("new")
        << QByteArray("; head\n[General]\nbot=new\n; note\nUser=u\n\n[Other]\nbot=o\n");
    // Only the spelling of the name is kept: the blanks around name and value go, so "  BOT = old
    // " becomes "BOT=new".
    QTest::newRow("spelling of the key kept")
        << QByteArray("[general]\n  BOT = old  \n") << QStringLiteral("General")
        << QStringLiteral("bot") << QStringLiteral("new") << QByteArray("[general]\nBOT=new\n");
    // The place is after the last line that holds a key, not at the section's end, so the line
    // without an equals sign and the comment move down by one.
    QTest::newRow("added after the last key line")
        << QByteArray("[General]\nbot=b\nno equals sign\n; trailing comment\n\n[Other]\nx=1\n")
        << QStringLiteral("General") << QStringLiteral("Msg") << QStringLiteral("m")
        << QByteArray(
               "[General]\nbot=b\nMsg=m\nno equals sign\n; trailing comment\n\n[Other]\nx=1\n");
    // Without a key line to follow, the new key goes directly under the header, above the comment.
    QTest::newRow("added to an empty section")
        << QByteArray("[General]\n; only a comment\n[Other]\n") << QStringLiteral("General")
        << QStringLiteral("Msg") << QStringLiteral("m")
        << QByteArray("[General]\nMsg=m\n; only a comment\n[Other]\n");
    // The last line has no line end, so one is added first; otherwise the new text would run on
    // from x=1. Then come a blank line and the header.
    QTest::newRow("section appended")
        << QByteArray("[Other]\nx=1") << QStringLiteral("General") << QStringLiteral("bot")
        << QStringLiteral("a") << QByteArray("[Other]\nx=1\n\n[General]\nbot=a\n");
    // The added line takes the file's own CR LF line end rather than a bare LF.
    QTest::newRow("CR LF kept and used")
        << QByteArray("[General]\r\nbot=b\r\n; c\r\n") << QStringLiteral("General")
        << QStringLiteral("User") << QStringLiteral("u")
        << QByteArray("[General]\r\nbot=b\r\nUser=u\r\n; c\r\n");
    // \xff\xfe is not valid UTF-8. Decoding and encoding the whole file again would alter it, so
    // untouched lines must be kept as bytes.
    QTest::newRow("byte-order mark and junk kept")
        << QByteArray("\xef\xbb\xbf\xff\xfe junk\n[General]\nbot=b\n") << QStringLiteral("General")
        << QStringLiteral("bot") << QStringLiteral("c")
        << QByteArray("\xef\xbb\xbf\xff\xfe junk\n[General]\nbot=c\n");
    // The leading blank alone calls for quotes. Inside them the quote, the backslash, CR and LF
    // are each written as a two-character escape, which keeps the value on one line.
    QTest::newRow("value needing quotes")
        << QByteArray("[General]\n") << QStringLiteral("General") << QStringLiteral("Msg")
        << QStringLiteral(" a\"b\\c\r\n") << QByteArray("[General]\nMsg=\" a\\\"b\\\\c\\r\\n\"\n");
}

void TestSettingsIni::writeKeepsOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    // Tests for null, not for empty: only the row "no file yet" skips the write.
    if (!before.isNull()) {
        QVERIFY(WriteFileBytes(path_, before));
    }
    QVERIFY(WriteIni(section, key, value, path_));
    QCOMPARE(FileBytes(path_), after);
    // Exact bytes alone would not show that the reader understands them, so the value is read back
    // as well.
    QCOMPARE(ReadIni(section, key, path_), value);
}

// Each name would read back as something else if written. Key a=b with value v would give a=b=v,
// which is key a with value b=v; ;a would become a comment, [a] a header, and " a" would lose its
// blank.
void TestSettingsIni::refusedNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty key") << QStringLiteral("General") << QString();
    QTest::newRow("key with equals sign") << QStringLiteral("General") << QStringLiteral("a=b");
    QTest::newRow("key with line break") << QStringLiteral("General") << QStringLiteral("a\nb");
    QTest::newRow("key like a comment") << QStringLiteral("General") << QStringLiteral(";a");
    QTest::newRow("key like a section") << QStringLiteral("General") << QStringLiteral("[a]");
    QTest::newRow("key with blanks") << QStringLiteral("General") << QStringLiteral(" a");
    QTest::newRow("section with bracket") << QStringLiteral("Gen]eral") << QStringLiteral("a");
    QTest::newRow("section with line break") << QStringLiteral("Gen\neral") << QStringLiteral("a");
    QTest::newRow("empty section") << QString() << QStringLiteral("a");
}

void TestSettingsIni::refusedNames()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    const QByteArray before = "[General]\nbot=b\n";
    QVERIFY(WriteFileBytes(path_, before));
    // A refusal has two parts: the call returns false, and the file keeps its bytes.
    QVERIFY(!WriteIni(section, key, QStringLiteral("v"), path_));
    QCOMPARE(FileBytes(path_), before);
}

void TestSettingsIni::removeKeysAndSections_data()
{
    // Each row: the file, what is removed ("key" in section, or the whole
    // section when key is empty), whether anything was, and the bytes left.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArray>("after");

    const QByteArray three = "[General]\nbot=b\n\n[Buddy Bob]\nNotify=none\nUser=u\n\n"
                             "[Other]\nx=1\n";
    // Section and key are given in small letters while the file has capitals, so removal must
    // match names as reading does, ignoring case.
    QTest::newRow("a key, the others kept")
        << three << QStringLiteral("buddy bob") << QStringLiteral("notify") << true
        << QByteArray("[General]\nbot=b\n\n[Buddy Bob]\nUser=u\n\n[Other]\nx=1\n");
    QTest::newRow("a key the section has not")
        << three << QStringLiteral("Buddy Bob") << QStringLiteral("Msg") << false << three;
    QTest::newRow("a key of a section the file has not")
        << three << QStringLiteral("Buddy Carol") << QStringLiteral("User") << false << three;
    // The blank line after the section goes with it, so one blank line, not two, is left between
    // its neighbours.
    QTest::newRow("a section between others, with its blank line")
        << three << QStringLiteral("Buddy Bob") << QString() << true
        << QByteArray("[General]\nbot=b\n\n[Other]\nx=1\n");
    // No blank line follows the last section, so the one before it is taken instead and the file
    // does not end in an empty line.
    QTest::newRow("the last section, with the blank line before it")
        << QByteArray("[General]\nbot=b\n\n[Group Work]\nNotify=none\n")
        << QStringLiteral("Group Work") << QString() << true << QByteArray("[General]\nbot=b\n");
    // [a] matches "A" too, but one call removes one section, so the second stays with its key.
    QTest::newRow("the first of two of that name")
        << QByteArray("[A]\nx=1\n[a]\ny=2\n") << QStringLiteral("A") << QString() << true
        << QByteArray("[a]\ny=2\n");
    QTest::newRow("a section the file has not")
        << three << QStringLiteral("Buddy Carol") << QString() << false << three;
}

void TestSettingsIni::removeKeysAndSections()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, removed);
    QFETCH(QByteArray, after);
    IniFile ini = IniFile::parse(before);
    // An empty key selects the removal of the whole section. The call changes `ini`, so the bytes
    // are compared only afterwards.
    QCOMPARE(key.isEmpty() ? ini.removeSection(section) : ini.removeKey(section, key), removed);
    QCOMPARE(ini.toBytes(), after);
}

void TestSettingsIni::indexFollowsEveryChange_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("no file") << QByteArray();
    // Has the cases where an index can go wrong: names repeated in another case, a key before any
    // header, a header without its closing bracket, and a last line without a line end.
    QTest::newRow("keys and sections of one name twice, comments, junk")
        << QByteArray("bot=before any section\n[General]\nbot=a\n; c\nBOT=b\n\n[buddy bob]\n"
                      "Notify=none\n[Buddy Bob]\nUser=u\n[broken\nx=1\n[GENERAL]\nMsg=m");
    QTest::newRow("CR LF, a byte-order mark, no keys")
        << QByteArray("\xef\xbb\xbf[Group Work]\r\n\r\n[Other]\r\n; only this\r\n");
}

// Every change keeps the index as a fresh read of the changed file would
// build it: the same answers to every look-up, and the same bytes after the
// next change, over two thousand changes in any order.
void TestSettingsIni::indexFollowsEveryChange()
{
    // `ini` lives through all the steps and keeps its index up to date by itself, while `fresh`
    // and `reread` are parsed anew in each step and serve as the reference.
    QFETCH(QByteArray, start);
    // Pairs that differ only in case should meet in one section. The ß and the unpaired surrogate
    // try names beyond ASCII; whether such a name is accepted or refused, both copies must agree.
    const QStringList sections { QStringLiteral("General"), QStringLiteral("general"),
        QStringLiteral("Buddy Bob"), QStringLiteral("BUDDY BOB"), QStringLiteral("Group Work"),
        QStringLiteral("Other"), QStringLiteral("Stra\u00dfe"), QStringLiteral("STRA\u00dfE"),
        QStringLiteral("broken"), QStringView(u"half \xd800 a pair").toString() };
    const QStringList keys { QStringLiteral("bot"), QStringLiteral("BOT"), QStringLiteral("Notify"),
        QStringLiteral("User"), QStringLiteral("Msg"), QStringLiteral("x"),
        QStringLiteral("\u00c4rger"), QStringView(u"k\xdc00").toString() };
    // The fixed seed gives the same changes on every run, so a failure reported at one step can be
    // reproduced.
    QRandomGenerator random(20261218);
    // bounded(n) gives 0 to n - 1, a valid index as long as the list is not empty. The generator
    // is captured by reference so that its state moves on between calls.
    const auto any = [&random](const QStringList& names) {
        return names.at(random.bounded(int(names.size())));
    };
    IniFile ini = IniFile::parse(start);
    for (int step = 0; step < 2000; ++step) {
        // Parsed before the change, so both objects start the step with equal bytes and only the
        // history of their indexes differs.
        IniFile fresh = IniFile::parse(ini.toBytes());
        const QString section = any(sections);
        const QString key = any(keys);
        // The step number makes each written value different, so an index entry that points to an
        // older line gives a visibly wrong answer.
        const QString value = QString::number(step);
        // 0 to 5 sets a value, 6 to 8 removes a key and 9 removes a section: with 6 in 10 changes
        // writing, the file keeps getting content to remove.
        const int what = random.bounded(10);
        bool changed = false;
        bool changedFresh = false;
        if (what < 6) {
            changed = ini.setValue(section, key, value);
            changedFresh = fresh.setValue(section, key, value);
        } else if (what < 9) {
            changed = ini.removeKey(section, key);
            changedFresh = fresh.removeKey(section, key);
        } else {
            changed = ini.removeSection(section);
            changedFresh = fresh.removeSection(section);
        }
        // Passed to each check because a failed one leaves the function at once, and the step
        // number is what leads back to the change at fault.
        const QString where = QStringLiteral("step %1").arg(step);
        QVERIFY2(changed == changedFresh, qPrintable(where));
        QVERIFY2(ini.toBytes() == fresh.toBytes(), qPrintable(where));
        // Parsed after the change: `fresh` has gone through the same update code as `ini`, so its
        // look-ups could share an error that a new parse does not have.
        const IniFile reread = IniFile::parse(ini.toBytes());
        QVERIFY2(ini.sectionNames() == reread.sectionNames(), qPrintable(where));
        // Asks for all 10 × 8 pairs of section and key, not just the changed one, since a change
        // that moves lines can spoil entries elsewhere.
        for (const QString& s : sections) {
            QVERIFY2(ini.hasKeys(s) == reread.hasKeys(s), qPrintable(where + u' ' + s));
            for (const QString& k : keys) {
                QVERIFY2(ini.contains(s, k) == reread.contains(s, k),
                    qPrintable(where + u' ' + s + u' ' + k));
                QVERIFY2(
                    ini.value(s, k) == reread.value(s, k), qPrintable(where + u' ' + s + u' ' + k));
            }
        }
    }
    // The changes made the file grow and shrink: sections came and went.
    QVERIFY(!ini.sectionNames().isEmpty());
}

void TestSettingsIni::failedWriteKeepsOldFile()
{
    // 43 bytes with mixed line ends and a quoted value: a file that was rewritten, even with the
    // same meaning, would hardly match byte for byte.
    const QByteArray before = "; hand-written\n[General]\r\nbot=old\r\nMsg=\"x\"\n";
    QVERIFY(WriteFileBytes(path_, before));
    {
        // The old file fits under 256 bytes but the new value of 1000 characters does not, so the
        // write fails on size. The block ends the limit before the checks below, and also when a
        // check inside it fails.
        FileSizeLimit limit(256);
        // Without this check a cap that was not set would look like a fault in WriteIni.
        QVERIFY(limit.active());
        QVERIFY(!WriteIni(QStringLiteral("General"), QStringLiteral("Msg"),
            QString(1000, QLatin1Char('m')), path_));
    }
    QCOMPARE(FileBytes(path_), before);
    // No temporary file is left behind either.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Config.ini") });

    // A folder that does not exist takes nothing and gets created by nobody.
    const QString nowhere = dir_->filePath(QStringLiteral("missing/Config.ini"));
    QVERIFY(
        !WriteIni(QStringLiteral("General"), QStringLiteral("bot"), QStringLiteral("a"), nowhere));
    // The missing parent folder must still be missing after the refused write.
    QVERIFY(!QFileInfo::exists(QFileInfo(nowhere).path()));
}

void TestSettingsIni::unreadableFileIsNotReplaced()
{
    // Something that is not a readable file stands where the file should be.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Config.ini")));
    // A folder of that name exists but cannot be read as a file. Unlike removed permissions, this
    // also holds when the test runs as root.
    QVERIFY(
        !WriteIni(QStringLiteral("General"), QStringLiteral("bot"), QStringLiteral("a"), path_));
    QVERIFY(QFileInfo(path_).isDir());
    // Reading reports no error here: the result is the same empty string as for a missing key.
    QCOMPARE(ReadIni(QStringLiteral("General"), QStringLiteral("bot"), path_), QString());
}

void TestSettingsIni::createdOwnerOnly()
{
    // With the mask at 0 the mode comes from the writer alone. Under a mask such as 077 a file
    // requested with 0666 would end up as 0600 and pass by luck.
    const mode_t oldMask = ::umask(0);
    // The result is kept rather than checked here: a failed QVERIFY would return before the mask
    // is restored, and the mask applies to the whole process.
    const bool created
        = WriteIni(QStringLiteral("General"), QStringLiteral("bot"), QStringLiteral("a"), path_);
    ::umask(oldMask);
    QVERIFY(created);
    QCOMPARE(ModeOf(path_), mode_t(0600));

    // A file someone opened up is closed again by the next write.
    QVERIFY(QFile::setPermissions(
        path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Makes sure that the file really was open to others; otherwise the last check would prove
    // nothing.
    QCOMPARE(ModeOf(path_), mode_t(0644));
    QVERIFY(WriteIni(QStringLiteral("General"), QStringLiteral("bot"), QStringLiteral("b"), path_));
    QCOMPARE(ModeOf(path_), mode_t(0600));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSettingsIni)
#include "tst_settings_ini.moc"
