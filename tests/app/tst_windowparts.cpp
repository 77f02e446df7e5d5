// Parts of the window a person meets besides its boxes, on the offscreen
// platform: the menus' access keys and shortcuts, the pause item's end, the
// manual's viewer (the README of a build tree, the installed page) and the
// tray icon greyed while the bot is not signed on. The same by keyboard on a
// real display: xvfb/tst_keys_x11.cpp.
#include "app/frmaim.h"
#include "app/manualviewer.h"
#include "app/menuitems.h"
#include "app/tray.h"
#include "buddylist/buddylists.h"
#include "commands/ownercommands.h"
#include "session/botsession.h"
#include "support/canned.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

using namespace brindle;
using namespace brindle::test;

namespace {

// A window on a scratch program folder, without a tray.
struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<frmAIM> window;

    QString programFolder() const { return folder.filePath(QStringLiteral("program")); }

    Fixture() { QDir().mkpath(programFolder()); }
    frmAIM& open()
    {
        WindowOptions options;
        options.programFolder = programFolder();
        options.configFolder = folder.filePath(QStringLiteral("config"));
        options.historyFile = folder.filePath(QStringLiteral("history.sqlite"));
        options.trayAvailable = [] { return false; };
        window = std::make_unique<frmAIM>(options);
        return *window;
    }
    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QLatin1StringView(name));
    }
};

// The texts of the document's headings, in order.
QStringList Headings(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0)
            texts << block.text().trimmed();
    }
    return texts;
}

// The headings of a Markdown file: its lines that begin with "#", outside
// code blocks.
QStringList MarkdownHeadings(const QString& path)
{
    QStringList texts;
    bool code = false;
    const QString text = QString::fromUtf8(FileBytes(path));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("```")))
            code = !code;
        else if (!code && line.startsWith(QLatin1Char('#')))
            texts << line.section(QLatin1Char(' '), 1).trimmed();
    }
    return texts;
}

// The section names of a manual page's source (.SH NAME, .SH "TWO WORDS").
QStringList ManSections(const QString& path)
{
    QStringList names;
    const QString text = QString::fromUtf8(FileBytes(path));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral(".SH ")))
            names << line.mid(4).remove(QLatin1Char('"')).trimmed();
    }
    return names;
}

// The icon the tray shows now, as 22 x 22 pixels.
QImage TrayPicture(frmAIM& w)
{
    return w.tray()
        .icon()
        ->icon()
        .pixmap(QSize(22, 22))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Whether every pixel that shows is grey; and whether any pixel shows.
bool AllGrey(const QImage& image)
{
    bool shows = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            shows = true;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                return false;
        }
    }
    return shows;
}

} // namespace

class tst_WindowParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void giveAccessKeys_data();
    void giveAccessKeys();
    void everyMenuItemHasItsOwnKey();
    void shortcutsDoNotClash();
    void undoInABoxStaysInTheBox();
    void pauseItemSaysUntilWhen();

    void manPageHtml();
    void manualFromTheBuildTree();
    void manualFromTheInstalledPage();

    void greyedIcon();
    void trayIconGreyedUntilSignedOn();

private:
    QTemporaryDir home_;
};

void tst_WindowParts::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_STATE_HOME", home_.filePath(QStringLiteral("xdg-state")).toUtf8());
    qputenv("HOME", home_.path().toUtf8());
}

void tst_WindowParts::cleanup()
{
    qunsetenv("MANPATH");
}

void tst_WindowParts::giveAccessKeys_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("first letters of words first")
        << QStringList { QStringLiteral("Signs on"), QStringLiteral("Signs off"),
               QStringLiteral("Goes away"), QStringLiteral("Goes idle") }
        << QStringList { QStringLiteral("&Signs on"), QStringLiteral("Signs &off"),
               QStringLiteral("&Goes away"), QStringLiteral("Goes &idle") };
    QTest::newRow("keys written in are kept and taken first")
        << QStringList { QStringLiteral("Resume now"), QStringLiteral("&Run"),
               QStringLiteral("&Now") }
        << QStringList { QStringLiteral("R&esume now"), QStringLiteral("&Run"),
               QStringLiteral("&Now") };
    QTest::newRow("case does not make another key") << QStringList { QStringLiteral("apple"),
        QStringLiteral("Art") } << QStringList { QStringLiteral("&apple"), QStringLiteral("A&rt") };
    QTest::newRow("a plain ampersand is no key and stays")
        << QStringList { QStringLiteral("Q&&A"), QStringLiteral("Quit") }
        << QStringList { QStringLiteral("&Q&&A"), QStringLiteral("Q&uit") };
    QTest::newRow("no letter left: no key")
        << QStringList { QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("a b") }
        << QStringList { QStringLiteral("&ab"), QStringLiteral("&ba"), QStringLiteral("a b") };
}

void tst_WindowParts::giveAccessKeys()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, marked);
    QMenu menu;
    for (const QString& text : texts)
        menu.addAction(text);
    menu.addSeparator();
    GiveAccessKeys(menu.actions());
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator())
            result << action->text();
    }
    QCOMPARE(result, marked);
}

void tst_WindowParts::everyMenuItemHasItsOwnKey()
{
    Fixture f;
    frmAIM& w = f.open();
    QMenuBar* bar = f.child<QMenuBar>("MenuBar");
    QVERIFY(bar);
    const auto checkKeys = [](const QList<QAction*>& actions, const QString& where) {
        QString keys;
        for (const QAction* action : actions) {
            if (action->isSeparator())
                continue;
            const QChar key = AccessKey(action->text());
            QVERIFY2(!key.isNull(), qPrintable(where + QStringLiteral(": ") + action->text()));
            QVERIFY2(!keys.contains(key),
                qPrintable(where + QStringLiteral(": ") + action->text()
                    + QStringLiteral(" has a key taken")));
            keys += key;
        }
    };
    checkKeys(bar->actions(), QStringLiteral("menu bar"));
    QCOMPARE(bar->actions().size(), 4);
    for (QAction* title : bar->actions()) {
        QVERIFY(title->menu());
        checkKeys(title->menu()->actions(), title->text());
        if (QTest::currentTestFailed())
            return;
    }
    // The keys the manual names.
    QCOMPARE(AccessKey(bar->actions().at(0)->text()), QLatin1Char('n'));
    QCOMPARE(AccessKey(f.child<QAction>("PauseHour")->text()), QLatin1Char('p'));
    QCOMPARE(AccessKey(f.child<QAction>("ShowHistory")->text()), QLatin1Char('s'));
    QCOMPARE(AccessKey(f.child<QAction>("Manual")->text()), QLatin1Char('m'));
    // The key stays while the item says until when.
    w.session().pause(5);
    QCOMPARE(AccessKey(f.child<QAction>("PauseHour")->text()), QLatin1Char('p'));
    checkKeys(f.child<QMenu>("NotifyMenu")->actions(), QStringLiteral("Notify, paused"));
}

void tst_WindowParts::shortcutsDoNotClash()
{
    Fixture f;
    f.open();
    QCOMPARE(f.child<QAction>("ShowHistory")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    QCOMPARE(f.child<QAction>("Manual")->shortcut(), QKeySequence(QKeySequence::HelpContents));
    // No two of the window's items share one, nor does an item take a key
    // the text boxes edit with.
    QList<QKeySequence> seen;
    for (const QAction* action : f.window->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty())
            continue;
        QVERIFY2(!seen.contains(action->shortcut()), qPrintable(action->text()));
        seen << action->shortcut();
    }
    QCOMPARE(seen.size(), 3);
    // Undo is the one the list's Undo shares with the boxes: a box with the
    // keyboard keeps it for its own typing, and the list is left alone.
    QCOMPARE(f.child<QAction>("Undo")->shortcut(), QKeySequence(QKeySequence::Undo));
    seen.removeOne(QKeySequence(QKeySequence::Undo));
    for (const QKeySequence::StandardKey edit : { QKeySequence::Copy, QKeySequence::Cut,
             QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
             QKeySequence::Delete, QKeySequence::DeleteStartOfWord }) {
        for (const QKeySequence& keys : QKeySequence::keyBindings(edit))
            QVERIFY2(!seen.contains(keys), qPrintable(keys.toString()));
    }
}

// With a deletion to take back, Ctrl+Z in a text box undoes the typing
// there, not the deletion.
void tst_WindowParts::undoInABoxStaysInTheBox()
{
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    BuddyTree& setup = w.session().lists().storedList();
    BuddyTree::Node* group
        = setup.addTopLevel(QStringLiteral("Friends"), PictureCollapsed, PictureCollapsed);
    w.session().lists().storedSelection().select(group);
    QTest::mouseClick(f.child<QPushButton>("Command5"), Qt::LeftButton);
    QTRY_COMPARE(setup.count(), 0);
    QVERIFY(f.child<QAction>("Undo")->isEnabled());
    auto* recipient = f.child<QLineEdit>("Text3");
    recipient->setFocus(Qt::OtherFocusReason);
    recipient->clear();
    QTest::keyClicks(recipient, QStringLiteral("ann"));
    QTest::keySequence(recipient, QKeySequence::Undo);
    QVERIFY(recipient->text() != QStringLiteral("ann"));
    QCOMPARE(setup.count(), 0);
    QVERIFY(f.child<QAction>("Undo")->isEnabled());
}

void tst_WindowParts::pauseItemSaysUntilWhen()
{
    Fixture f;
    frmAIM& w = f.open();
    QAction* pause = f.child<QAction>("PauseHour");
    QAction* resume = f.child<QAction>("ResumeNotifications");
    QCOMPARE(pause->text(), QStringLiteral("&Pause for an hour"));
    QVERIFY(pause->isCheckable());
    QVERIFY(!pause->isChecked());
    const auto until = [&w]() -> QString {
        return QStringLiteral("&Paused until ")
            + CommandTime(*w.session().config().rules.pausedUntil(), w.session().wallClockMs());
    };

    pause->trigger();
    QVERIFY(w.session().config().rules.pausedUntil().has_value());
    QCOMPARE(pause->text(), until());
    QVERIFY(
        QRegularExpression(QStringLiteral("^&Paused until (\\d{4}-\\d\\d-\\d\\d )?\\d\\d:\\d\\d$"))
            .match(pause->text())
            .hasMatch());
    QVERIFY(pause->isChecked());
    // Chosen again (the check would go off): the hour starts over, and the
    // item stays checked with the new end.
    pause->trigger();
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), until());

    resume->trigger();
    QCOMPARE(pause->text(), QStringLiteral("&Pause for an hour"));
    QVERIFY(!pause->isChecked());

    // The owner over IM: the item follows, with the end the owner asked for.
    w.session().pause(90, QStringLiteral("alice"));
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), until());
    const qint64 end = *w.session().config().rules.pausedUntil();
    QVERIFY(pause->text().endsWith(QDateTime::fromMSecsSinceEpoch(end).toString(u"HH:mm")));
    w.session().resume(QStringLiteral("alice"));
    QVERIFY(!pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("&Pause for an hour"));

    // An end on another day is said with its date.
    QCOMPARE(PauseItemText(QDateTime(QDate(2026, 12, 19), QTime(0, 30)).toMSecsSinceEpoch(),
                 QDateTime(QDate(2026, 12, 18), QTime(23, 45)).toMSecsSinceEpoch()),
        QStringLiteral("&Paused until 2026-12-19 00:30"));
}

void tst_WindowParts::manPageHtml()
{
    // As man prints to a pipe with the formatting kept: a section name in
    // bold, a subsection, bold words and italic ones in the text.
    const QString typewritten
        = QStringLiteral("BRINDLE(1)          User Commands          BRINDLE(1)\n"
                         "\n"
                         "N\bNA\bAM\bME\bE\n"
                         "       b\bbr\bri\bin\bnd\bdl\ble\be - a bot <&>\n"
                         "\n"
                         "   S\bSu\bub\bb\n"
                         "       -\b--\b-s\bse\bet\btt\bti\bin\bng\bgs\bs _\bf_\bi_\bl_\be\n"
                         "S\bSE\bEE\bE A\bAL\bLS\bSO\bO\n"
                         "       man(1)\n");
    QTextDocument document;
    document.setHtml(ManPageHtml(typewritten));
    QCOMPARE(Headings(&document),
        (QStringList {
            QStringLiteral("NAME"), QStringLiteral("Sub"), QStringLiteral("SEE ALSO") }));
    const QString text = document.toPlainText();
    QVERIFY2(!text.contains(QLatin1Char('\b')), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("brindle - a bot <&>")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("--settings file")), qPrintable(text));
    // The styles of the words: found by their first letters.
    const auto formatAt = [&document](const QString& word) {
        QTextCursor cursor = document.find(word, 0, QTextDocument::FindCaseSensitively);
        return cursor.charFormat();
    };
    QVERIFY(formatAt(QStringLiteral("brindle")).fontWeight() >= QFont::Bold);
    QVERIFY(formatAt(QStringLiteral("--settings")).fontWeight() >= QFont::Bold);
    QVERIFY(formatAt(QStringLiteral("file")).fontItalic());
    QVERIFY(formatAt(QStringLiteral("file")).fontWeight() < QFont::Bold);
    QVERIFY(formatAt(QStringLiteral("a bot")).fontWeight() < QFont::Bold);
    QCOMPARE(HeadingAnchor(QStringLiteral("Where the settings live")),
        QStringLiteral("where-the-settings-live"));
    QCOMPARE(HeadingAnchor(QStringLiteral("Run it (as a service), v2")),
        QStringLiteral("run-it-as-a-service-v2"));
}

void tst_WindowParts::manualFromTheBuildTree()
{
    // The build tree links the README beside the program, as here.
    QVERIFY(QFileInfo(QStringLiteral(BRINDLE_BUILD_PROGRAM_DIR "/README.md")).isFile());
    Fixture f;
    const QString source = QStringLiteral(BRINDLE_SOURCE_DIR "/README.md");
    QVERIFY(QFile::link(source, f.programFolder() + QStringLiteral("/README.md")));
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QAction* manual = f.child<QAction>("Manual");
    QVERIFY(manual);
    manual->trigger();
    auto* viewer = w.findChild<ManualViewer*>();
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Brindle manual"));
    // Not a box: a window that scrolls, the README rendered, every heading
    // a heading.
    QTextBrowser* browser = viewer->findChild<QTextBrowser*>(QStringLiteral("ManualText"));
    QVERIFY(browser);
    const QStringList headings = MarkdownHeadings(source);
    QVERIFY(headings.contains(QStringLiteral("Presence history")));
    QCOMPARE(Headings(browser->document()), headings);
    QVERIFY(!browser->toPlainText().contains(QStringLiteral("## ")));
    QVERIFY(browser->verticalScrollBar()->maximum() > 0);
    // Its pictures are found beside the source's README the link leads to.
    QVERIFY(
        browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("docs/window.png")))
            .isValid());

    // A link to a heading of the README scrolls there.
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#presence-history")));
    QCOMPARE(browser->textCursor().block().text(), QStringLiteral("Presence history"));
    const int top = int(browser->document()
                            ->documentLayout()
                            ->blockBoundingRect(browser->textCursor().block())
                            .top());
    QCOMPARE(browser->verticalScrollBar()->value(),
        std::min(top, browser->verticalScrollBar()->maximum()));
    QVERIFY(browser->verticalScrollBar()->value() > 0);

    // Chosen again, the same viewer comes to the front; closed, it goes.
    manual->trigger();
    QCOMPARE(w.findChildren<ManualViewer*>().size(), 1);
    viewer->close();
    QTRY_COMPARE(w.findChildren<ManualViewer*>().size(), 0);
}

void tst_WindowParts::manualFromTheInstalledPage()
{
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        SKIP_UNLESS_REQUIRED("man is not installed (man-db)");
    // An installed page: the one the build made, in a folder of pages of
    // its own.
    QTemporaryDir pages;
    QVERIFY(QDir().mkpath(pages.filePath(QStringLiteral("man1"))));
    QVERIFY(QFile::copy(
        QStringLiteral(BRINDLE_MAN_PAGE), pages.filePath(QStringLiteral("man1/brindle.1"))));
    qputenv("MANPATH", pages.path().toUtf8());

    Fixture f;
    frmAIM& w = f.open();
    f.child<QAction>("Manual")->trigger();
    QTRY_VERIFY(w.findChild<ManualViewer*>());
    auto* viewer = w.findChild<ManualViewer*>();
    QTextBrowser* browser = viewer->findChild<QTextBrowser*>(QStringLiteral("ManualText"));
    QVERIFY(browser);
    const QStringList sections = ManSections(QStringLiteral(BRINDLE_MAN_PAGE));
    QVERIFY(sections.contains(QStringLiteral("PRESENCE HISTORY")));
    // Every section a heading, in order, and the subsections between them.
    QStringList shown = Headings(browser->document());
    shown.removeIf([&sections](const QString& h) { return !sections.contains(h); });
    QCOMPARE(shown, sections);
    QVERIFY(!browser->toPlainText().contains(QLatin1Char('\b')));
    QVERIFY(browser->document()->find(QStringLiteral("--history-file")).charFormat().fontWeight()
        >= QFont::Bold);
    viewer->close();
    QTRY_VERIFY(!w.findChild<ManualViewer*>());

    // No page installed and no README: the status line says so, and no
    // window opens.
    qputenv("MANPATH", pages.filePath(QStringLiteral("none")).toUtf8());
    w.setStatus(QString());
    f.child<QAction>("Manual")->trigger();
    QTRY_COMPARE(w.statusText(), QStringLiteral("No manual page for brindle is installed"));
    QVERIFY(!w.findChild<ManualViewer*>());
}

void tst_WindowParts::greyedIcon()
{
    const QIcon colours = ProgramIcon();
    const QIcon greyed = GreyedIcon(colours);
    QCOMPARE(greyed.availableSizes(), colours.availableSizes());
    for (const QSize& size : colours.availableSizes()) {
        const QImage a = colours.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = greyed.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(b.size(), a.size());
        QVERIFY(!AllGrey(a));
        QVERIFY(AllGrey(b));
        // The same shape: what is clear stays clear.
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                QCOMPARE(qAlpha(b.pixel(x, y)) == 0, qAlpha(a.pixel(x, y)) == 0);
        }
    }
}

void tst_WindowParts::trayIconGreyedUntilSignedOn()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(test::canned::ConfigFriends().mid(7));
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Filled by the load sequence, greyed: not signed on yet.
    QVERIFY(!w.tray().icon()->icon().isNull());
    const QImage before = TrayPicture(w);
    QVERIFY(AllGrey(before));
    QVERIFY(!w.tray().showsSignedOn());

    // Connected is not yet signed on: the picture as it is then.
    QList<QImage> whenConnected;
    connect(&w.session(), &BotSession::eventOccurred, this, [&](const SessionEvent& event) {
        const auto* changed = std::get_if<event::StateChanged>(&event);
        if (changed && changed->state == ConnectionState::Connected)
            whenConnected << TrayPicture(w);
    });
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(w.session().isSignedOn());
    QCOMPARE(whenConnected, QList<QImage> { before });
    QVERIFY(w.tray().showsSignedOn());
    const QImage signedOn = TrayPicture(w);
    QVERIFY(signedOn != before);
    QVERIFY(!AllGrey(signedOn));
    QCOMPARE(signedOn,
        ProgramIcon().pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32));

    // Logged out: greyed again.
    QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(server.waitForEvent(TestTocServer::EventKind::Closed, 1));
    QTRY_COMPARE(TrayPicture(w), before);

    // Signed on again, then the server drops the connection: greyed while
    // the bot tries again.
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(w.session().isSignedOn());
    QCOMPARE(TrayPicture(w), signedOn);
    server.closeClient();
    QTRY_COMPARE(TrayPicture(w), before);
}

QTEST_MAIN(tst_WindowParts)
#include "tst_windowparts.moc"
