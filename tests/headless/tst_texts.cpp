// The words a user reads about the events and keys agree wherever they are
// written: both programs' --help, the manual page and the README list the
// same six events, in the words of the one table, and the same keys; they and
// the window's "Message placeholders" box name every placeholder the message
// may hold.
#include "facts/presenceevent.h"
#include "notify/notification.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace brindle;

namespace {

QString ReadSource(const char* relative)
{
    QFile file(qEnvironmentVariable("BRINDLE_SOURCE_DIR") + QLatin1Char('/')
        + QLatin1StringView(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The text from the line that starts with heading to the next line that
// starts with next (the end when none).
QString Section(const QString& text, const QString& heading, const QString& next)
{
    const qsizetype start = text.indexOf(heading);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(next, start + heading.size());
    return text.mid(start, end < 0 ? -1 : end - start);
}

QString Help(const QString& variable)
{
    QProcess process;
    process.start(qEnvironmentVariable(qPrintable(variable)), { QStringLiteral("--help") });
    if (!process.waitForFinished(30'000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool HasWord(const QString& text, const QString& word)
{
    return text.contains(QRegularExpression(QStringLiteral("(^|[^a-z])")
        + QRegularExpression::escape(word) + QStringLiteral("([^a-z]|$)")));
}

// The rows of the texts that describe the events; FILES only with files.
void TextRows(bool files)
{
    QTest::addColumn<QString>("text");
    const QString manual = ReadSource("docs/brindle.1.in");
    const QString readme = ReadSource("README.md");
    QTest::newRow("brindle --help") << Help(QStringLiteral("BRINDLE_PROGRAM"));
    QTest::newRow("brindled --help") << Help(QStringLiteral("BRINDLED_PROGRAM"));
    QTest::newRow("man page: NOTIFICATIONS")
        << Section(manual, QStringLiteral(".SH NOTIFICATIONS"), QStringLiteral("\n.SH "));
    if (files) {
        QTest::newRow("man page: FILES")
            << Section(manual, QStringLiteral(".SH FILES"), QStringLiteral("\n.SH "));
    }
    QTest::newRow("README: what the bot tells")
        << Section(readme, QStringLiteral("### What the bot tells"), QStringLiteral("\n### "));
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventsAndKeys_data();
    void eventsAndKeys();
    void placeholders_data();
    void placeholders();
    void serviceHelpHasNoWindowOptions();
};

void TestTexts::eventsAndKeys_data()
{
    TextRows(true);
}

void TestTexts::eventsAndKeys()
{
    QFETCH(QString, text);
    QVERIFY(!text.isEmpty());
    const bool files = QByteArray(QTest::currentDataTag()).contains("FILES");
    for (const PresenceEvent event : AllPresenceEvents) {
        QVERIFY2(HasWord(text, PresenceWord(event)), qPrintable(PresenceWord(event)));
        // FILES names the events by their words and points to NOTIFICATIONS
        // for the rest.
        if (!files) {
            QVERIFY2(text.contains(QLatin1Char('"') + PresenceText(event) + QLatin1Char('"')),
                qPrintable(PresenceText(event)));
        }
    }
    for (const char* key : { "Notify", "Msg", "User", "Popup", "Run", "Digest", "QuietHours" }) {
        QVERIFY2(HasWord(text, QLatin1StringView(key)), key);
    }
    // The keys only the settings file's description names, and the rule
    // sections, which the README describes beside it.
    if (!QByteArray(QTest::currentDataTag()).contains("NOTIFICATIONS")
        && !QByteArray(QTest::currentDataTag()).contains("README")) {
        for (const char* key : { "start", "Commands", "History", "HistoryDays" })
            QVERIFY2(HasWord(text, QLatin1StringView(key)), key);
    }
    QVERIFY2(text.contains(QLatin1StringView("Group")) && text.contains(QLatin1StringView("Buddy")),
        "the rule sections");
}

void TestTexts::placeholders_data()
{
    TextRows(false);
    QTest::newRow("Message placeholders box") << PlaceholdersHelp();
}

// Every placeholder the message may hold is named, and what {event} reads
// is given for each of the six events.
void TestTexts::placeholders()
{
    QFETCH(QString, text);
    QVERIFY(!text.isEmpty());
    QCOMPARE(TemplatePlaceholders().size(), 4);
    for (const Placeholder& placeholder : TemplatePlaceholders()) {
        const QString written = QLatin1Char('{') + placeholder.word + QLatin1Char('}');
        QVERIFY2(text.contains(written), qPrintable(written));
    }
    for (const PresenceEvent event : AllPresenceEvents) {
        QVERIFY2(text.contains(QLatin1Char('"') + PresenceText(event) + QLatin1Char('"')),
            qPrintable(PresenceText(event)));
    }
    QVERIFY(text.contains(QLatin1StringView("{{")) && text.contains(QLatin1StringView("}}")));
    QVERIFY2(text.contains(QString::number(MaxRecipients)), "the recipients' limit");
}

void TestTexts::serviceHelpHasNoWindowOptions()
{
    const QString help = Help(QStringLiteral("BRINDLED_PROGRAM"));
    QVERIFY(help.contains(QLatin1StringView("--password-file")));
    QVERIFY(!help.contains(QLatin1StringView("--login")));
    QVERIFY(!help.contains(QLatin1StringView("--headless")));
    QVERIFY(!help.contains(QLatin1StringView("With --headless")));
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
