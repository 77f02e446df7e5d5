// The window on a real X display under a window manager, driven like a user
// with xdotool: minimizing into a real tray host, clicks on the embedded
// icon, the tip after a real sign-on, the icon greyed until the sign-on, the
// tray host going away, a desktop without a tray, the menus and shortcuts by
// keyboard, and the timeline's tip under the pointer. Run by x11.sh, which
// starts the display.
#include "app/frmaim.h"
#include "app/historydialog.h"
#include "app/historytimeline.h"
#include "app/manualviewer.h"
#include "app/tray.h"
#include "buddylist/buddylists.h"
#include "history/historystore.h"
#include "support/testserver.h"

#include <csignal>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolTip>
#include <QTreeView>

#include <sys/types.h>

using namespace brindle;

namespace {

QString Tip(const QString& counter)
{
    return QStringLiteral(" Brindle 1.0 - Msg's Sent: ") + counter;
}

// Runs a tool of the X display and returns what it printed.
QString X(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString WindowId(const QWidget& w)
{
    return QString::number(w.winId());
}

// The window's state as the window manager recorded it (Normal, Iconic),
// empty once the window is withdrawn (hidden).
QString WmState(const QWidget& w)
{
    const QString out = X(QStringLiteral("xprop"),
        { QStringLiteral("-id"), WindowId(w), QStringLiteral("WM_STATE") });
    const qsizetype at = out.indexOf(QStringLiteral("window state: "));
    return at < 0 ? QString() : out.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Whether the window and every box of it that is up are shown in the normal
// state; until the window manager is done with all of them, a request to
// minimize can be undone by a box it maps afterwards.
bool AllNormal(const QWidget& w)
{
    if (WmState(w) != QLatin1StringView("Normal")) {
        return false;
    }
    const QList<QWidget*> children = w.findChildren<QWidget*>();
    for (const QWidget* child : children) {
        if (child->isWindow() && child->isVisible()
            && WmState(*child) != QLatin1StringView("Normal")) {
            return false;
        }
    }
    return true;
}

// The window the window manager made active.
QString ActiveWindow()
{
    return X(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }).trimmed();
}

// The windows on the task bar.
bool OnTaskBar(const QWidget& w)
{
    const QString list = X(QStringLiteral("xprop"),
        { QStringLiteral("-root"), QStringLiteral("-notype"), QStringLiteral("_NET_CLIENT_LIST") });
    const QString hex = QStringLiteral("0x") + QString::number(w.winId(), 16);
    return list.contains(hex + QLatin1Char(',')) || list.trimmed().endsWith(hex);
}

void Minimize(const QWidget& w)
{
    X(QStringLiteral("xdotool"), { QStringLiteral("windowminimize"), WindowId(w) });
}

// The window the tray host embedded for the icon, once it is embedded (its
// parent is no longer the screen's root). The icon's own geometry() cannot
// be used: the toolkit does not know where the host placed it.
QWidget* IconWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != QLatin1StringView("QSystemTrayIconSys") || !top->isVisible()) {
            continue;
        }
        const QString tree = X(QStringLiteral("xwininfo"),
            { QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(top->winId()) });
        const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
        const QString root = X(QStringLiteral("xwininfo"), { QStringLiteral("-root") })
                                 .section(QStringLiteral("Window id: "), 1)
                                 .section(QLatin1Char(' '), 0, 0);
        const QString embeddedIn = parent.match(tree).captured(1);
        if (!embeddedIn.isEmpty() && embeddedIn != root) {
            return top;
        }
    }
    return nullptr;
}

// Puts the pointer on the middle of the tray icon, then the buttons as
// xdotool arguments: {"click", "1"}, {"click", "--repeat", "2", "1"}...
bool PointAtIcon(const QStringList& buttons = {})
{
    const QWidget* icon = IconWindow();
    if (!icon) {
        return false;
    }
    // Two steps on the icon: the toolkit ignores a move to the place where it
    // last saw the pointer, which an earlier click may have left there.
    const QString window = QString::number(icon->winId());
    X(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(icon->width() / 2 - 4), QString::number(icon->height() / 2 - 4) });
    X(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0") });
    X(QStringLiteral("xdotool"),
        QStringList { QStringLiteral("mousemove"), QStringLiteral("--window"), window,
            QString::number(icon->width() / 2), QString::number(icon->height() / 2) }
            + buttons);
    return true;
}

// Records the text of every tip that comes up. A tip over an icon at the
// screen's edge can cover the pointer and go again at once, so its showing
// is caught as it happens rather than polled.
class TipWatcher : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show
            && object->objectName() == QLatin1StringView("qtooltip_label")) {
            if (auto* label = qobject_cast<QLabel*>(object)) {
                shown << label->text();
            }
        }
        return false;
    }
};

} // namespace

class tst_WindowX11 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    std::unique_ptr<frmAIM> window_;

    frmAIM& open(WindowOptions options = {})
    {
        options.programFolder = folder_.filePath(QStringLiteral("program"));
        options.configFolder = folder_.filePath(QStringLiteral("config"));
        QDir().mkpath(options.programFolder);
        window_ = std::make_unique<frmAIM>(options);
        window_->show();
        return *window_;
    }
    // The window shown and in front, the keyboard in the screen name box.
    static void takeKeys(frmAIM& w)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        X(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), WindowId(w) });
        QTRY_COMPARE(ActiveWindow(), WindowId(w));
        w.findChild<QLineEdit*>(QStringLiteral("Text1"))->setFocus();
    }

    // Minimizes like the user and waits until the window is in the tray.
    void minimizeIntoTray(frmAIM& w)
    {
        QSignalSpy hidden(&w.tray(), &TrayKeeper::hiddenToTray);
        // Openbox can still be busy with the activation the last restore
        // asked for, and then puts a freshly minimized window straight back.
        // The window must then stay on screen; the user minimizes again.
        for (int attempt = 0; attempt < 3 && hidden.isEmpty(); ++attempt) {
            Minimize(w);
            if (!hidden.wait(2000)) {
                QVERIFY(w.isVisible());
                QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
            }
        }
        QCOMPARE(hidden.count(), 1);
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(IconWindow());
        // Withdrawn: neither on screen nor on the task bar.
        QTRY_COMPARE(WmState(w), QString());
        QVERIFY(!OnTaskBar(w));
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void trayClicks_data();
    void trayClicks();
    void tipAfterThreeMessages();
    void trayHostQuits();
    void noTrayKeepsWindowOnTaskBar();
    void reconnectLeavesFocus();
    void trayIconGreyedOnScreen();
    void menusByKeyboard();
    void tabAndTreeKeys();
    void historyAndManualByKeys();
    void timelineTipUnderPointer();
};

void tst_WindowX11::init()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void tst_WindowX11::cleanup()
{
    window_.reset();
}

void tst_WindowX11::trayClicks_data()
{
    QTest::addColumn<QStringList>("click");
    QTest::addColumn<bool>("restores");
    QTest::newRow("left click") << QStringList { QStringLiteral("click"), QStringLiteral("1") }
                                << true;
    QTest::newRow("right click") << QStringList { QStringLiteral("click"), QStringLiteral("3") }
                                 << true;
    QTest::newRow("double click") << QStringList { QStringLiteral("click"),
        QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
        QStringLiteral("60"), QStringLiteral("1") }
                                  << true;
    QTest::newRow("middle click") << QStringList { QStringLiteral("click"), QStringLiteral("2") }
                                  << false;
}

void tst_WindowX11::trayClicks()
{
    QFETCH(QStringList, click);
    QFETCH(bool, restores);
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "this test needs a tray host");

    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));

    // Twice in a row: the window must come back every time, not only once.
    for (int round = 0; round < 2; ++round) {
        minimizeIntoTray(w);
        QSystemTrayIcon* icon = w.tray().icon();
        QSignalSpy clicked(icon, &QSystemTrayIcon::activated);
        QSignalSpy restored(&w.tray(), &TrayKeeper::restored);
        QVERIFY(PointAtIcon(click));
        QVERIFY(clicked.wait(5000));
        QCoreApplication::sendPostedEvents(&w.tray(), QEvent::MetaCall);
        if (!restores) {
            QCOMPARE(restored.count(), 0);
            QVERIFY(!w.isVisible());
            QVERIFY(icon->isVisible());
            QCOMPARE(WmState(w), QString());
            return;
        }
        QTRY_COMPARE(restored.count(), 1);
        QTRY_VERIFY(!icon->isVisible());
        QTRY_VERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
        QTRY_VERIFY(OnTaskBar(w));
        QTRY_VERIFY(QTest::qWaitForWindowExposed(&w));
        // In front: the window manager made it the active window.
        QTRY_COMPARE(ActiveWindow(), WindowId(w));
    }
}

void tst_WindowX11::tipAfterThreeMessages()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "this test needs a tray host");
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSplitWrites(true);
    server.setSignOnReply(QByteArrayLiteral("{m 1\ng Friends\nb b1\nb b2\nb b3\nb b4\n}"));

    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("tipbot"));
    w.findChild<QLineEdit*>(QStringLiteral("Text3"))->setText(QStringLiteral("alice"));
    w.findChild<QCheckBox*>(QStringLiteral("Check1"))->setChecked(true);
    w.findChild<QComboBox*>(QStringLiteral("Combo2"))->setEditText(server.address());
    w.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QVERIFY(server.waitForFrame("toc_init_done").has_value());

    // Three buddies sign on: three messages go out.
    for (const char* name : { "b1", "b2", "b3" }) {
        QVERIFY(server.sendData(QByteArray("UPDATE_BUDDY:") + name + ":T:0:1700000000:0: O "));
    }
    const auto messagesSent = [&server] {
        int count = 0;
        for (const TestTocServer::Frame& frame : server.frames()) {
            count += frame.payload.startsWith("toc_send_im alice ");
        }
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(messagesSent(), 3, 5000);
    QTRY_COMPARE(w.findChild<QLabel*>(QStringLiteral("Label6"))->text(), QStringLiteral("3"));

    minimizeIntoTray(w);
    QSystemTrayIcon* icon = w.tray().icon();
    QCOMPARE(icon->toolTip(), Tip(QStringLiteral("3")));

    // The tip shows when the pointer rests on the icon.
    TipWatcher tips;
    qApp->installEventFilter(&tips);
    // No tip of earlier icons is left up, so the icon's own comes up anew.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QVERIFY(PointAtIcon());
    QTRY_VERIFY_WITH_TIMEOUT(!tips.shown.isEmpty(), 5000);
    QCOMPARE(tips.shown.first(), Tip(QStringLiteral("3")));

    // A fourth message while hidden leaves the tip as it was.
    QVERIFY(server.sendData(QByteArrayLiteral("UPDATE_BUDDY:b4:T:0:1700000000:0: O ")));
    QTRY_COMPARE(w.findChild<QLabel*>(QStringLiteral("Label6"))->text(), QStringLiteral("4"));
    QCOMPARE(icon->toolTip(), Tip(QStringLiteral("3")));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    tips.shown.clear();
    QVERIFY(PointAtIcon());
    QTRY_VERIFY_WITH_TIMEOUT(!tips.shown.isEmpty(), 5000);
    QCOMPARE(tips.shown.first(), Tip(QStringLiteral("3")));
    qApp->removeEventFilter(&tips);

    // Back and minimized again, the tip counts four.
    QSignalSpy restored(&w.tray(), &TrayKeeper::restored);
    QVERIFY(PointAtIcon({ QStringLiteral("click"), QStringLiteral("1") }));
    QVERIFY(restored.wait(5000));
    // The logged-in notice, minimized with the window, came back with it.
    QTRY_VERIFY(AllNormal(w));
    const QList<QMessageBox*> boxes = w.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("Brindle Bot Logged In"));
    boxes.first()->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(ActiveWindow(), WindowId(w));
    minimizeIntoTray(w);
    QCOMPARE(icon->toolTip(), Tip(QStringLiteral("4")));
}

void tst_WindowX11::trayHostQuits()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "this test needs a tray host");
    bool ok = false;
    const pid_t trayer = qEnvironmentVariableIntValue("BRINDLE_TRAYER_PID", &ok);
    QVERIFY2(ok && trayer > 0, "x11.sh passes the tray host's PID");

    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
    minimizeIntoTray(w);

    QSignalSpy restored(&w.tray(), &TrayKeeper::restored);
    QCOMPARE(::kill(trayer, SIGTERM), 0);
    QVERIFY(restored.wait(5000));
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
    QVERIFY(OnTaskBar(w));
}

void tst_WindowX11::noTrayKeepsWindowOnTaskBar()
{
    QVERIFY2(!QSystemTrayIcon::isSystemTrayAvailable(), "this test needs a desktop without tray");
    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));

    QSignalSpy kept(&w.tray(), &TrayKeeper::keptOnTaskBar);
    Minimize(w);
    QVERIFY(kept.wait(5000));
    // Minimized, not hidden: iconified by the manager and still listed.
    QVERIFY(w.isMinimized());
    QVERIFY(w.isVisible());
    QVERIFY(!w.tray().isIconShown());
    QCOMPARE(WmState(w), QStringLiteral("Iconic"));
    QVERIFY(OnTaskBar(w));

    // The task bar brings it back.
    X(QStringLiteral("xdotool"), { QStringLiteral("windowactivate"), WindowId(w) });
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
    QTRY_VERIFY(!w.isMinimized());
}

QTEST_MAIN(tst_WindowX11)
#include "tst_window_x11.moc"

// The user types into the message box while the bot signs on again: the
// list that comes with each sign-on fills both trees without taking the
// keyboard away.
void tst_WindowX11::reconnectLeavesFocus()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(QByteArrayLiteral("{m 1\ng Friends\nb bob\ng Work\nb carol\n}"));

    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("focusbot"));
    w.findChild<QComboBox*>(QStringLiteral("Combo2"))->setEditText(server.address());
    w.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QVERIFY(server.waitForFrame("toc_init_done").has_value());
    // The logged-in notice of the log-in the user started goes first.
    QTRY_COMPARE(w.findChildren<QMessageBox*>().size(), 1);
    w.findChildren<QMessageBox*>().first()->button(QMessageBox::Ok)->click();

    auto* message = w.findChild<QPlainTextEdit*>(QStringLiteral("Text4"));
    w.activateWindow();
    QTRY_COMPARE(ActiveWindow(), WindowId(w));
    message->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), message);

    // The server drops the bot; the retry signs on and loads the list again.
    const qsizetype before = server.frames().size();
    server.closeClient();
    QVERIFY(server.waitForFrame("toc_init_done", 15000, int(before)).has_value());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), message);

    // What the user types goes on landing in the message box.
    message->clear();
    X(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("hello") });
    QTRY_COMPARE(message->toPlainText(), QStringLiteral("hello"));
}

// Keys as xdotool sends them to the window in front: "alt+n", "p".
void Keys(const QStringList& keys)
{
    X(QStringLiteral("xdotool"),
        QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80") }
            + keys);
}

// The pixels of the icon the tray host shows, as on the screen.
QImage IconOnScreen()
{
    const QWidget* icon = IconWindow();
    if (!icon)
        return {};
    return QGuiApplication::primaryScreen()
        ->grabWindow(icon->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How many pixels have colour (not grey, not the tray's own background).
int ColouredPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            count += c.hsvSaturation() > 60 && c.value() > 40;
        }
    }
    return count;
}

// In the tray host the icon is grey until the bot signs on, in colour while
// it is, and grey again after the log-out.
void tst_WindowX11::trayIconGreyedOnScreen()
{
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "this test needs a tray host");
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(QByteArrayLiteral("{m 1\ng Friends\nb bob\n}"));
    frmAIM& w = open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(WmState(w), QStringLiteral("Normal"));
    minimizeIntoTray(w);
    // Drawn (the host shows its own background first), and settled: the
    // same picture twice.
    const auto drawn = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != image.pixel(0, 0);
        }
        return count > 30;
    };
    QImage greyed;
    QTRY_VERIFY(drawn(greyed = IconOnScreen()) && IconOnScreen() == greyed);
    QCOMPARE(ColouredPixels(greyed), 0);

    // Signed on while hidden in the tray: the same icon in colour.
    QVERIFY(w.session().login(QStringLiteral("greybot"), QStringLiteral("pw"), server.address()));
    QTRY_VERIFY(w.session().isSignedOn());
    QTRY_VERIFY(ColouredPixels(IconOnScreen()) > 30);
    QCOMPARE(IconOnScreen().size(), greyed.size());

    w.session().logout();
    QTRY_COMPARE(IconOnScreen(), greyed);
}

// The menus by their access keys from the screen name box: Alt+N, P pauses
// and the item then says until when; Alt+N, E resumes.
void tst_WindowX11::menusByKeyboard()
{
    frmAIM& w = open();
    takeKeys(w);
    QVERIFY(!QTest::currentTestFailed());
    auto* notify = w.findChild<QMenu*>(QStringLiteral("NotifyMenu"));
    QAction* pause = w.findChild<QAction*>(QStringLiteral("PauseHour"));
    QVERIFY(notify && pause);
    const QString typed = w.findChild<QLineEdit*>(QStringLiteral("Text1"))->text();

    Keys({ QStringLiteral("alt+n") });
    QTRY_VERIFY(notify->isVisible());
    Keys({ QStringLiteral("p") });
    QTRY_VERIFY(w.session().config().rules.pausedUntil().has_value());
    QTRY_VERIFY(!notify->isVisible());
    QVERIFY2(pause->text().startsWith(QStringLiteral("&Paused until ")), qPrintable(pause->text()));
    QVERIFY(pause->isChecked());
    // What the user typed into the box is untouched: the keys went to the
    // menu.
    QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), typed);

    Keys({ QStringLiteral("alt+n") });
    QTRY_VERIFY(notify->isVisible());
    Keys({ QStringLiteral("e") });
    QTRY_VERIFY(!w.session().config().rules.pausedUntil().has_value());
    QCOMPARE(pause->text(), QStringLiteral("&Pause for an hour"));
    QVERIFY(!pause->isChecked());

    // Alt+N, then an event's key: the check item turns.
    QAction* signOff = w.findChild<QAction*>(QStringLiteral("Notify_signoff"));
    QVERIFY(!signOff->isChecked());
    Keys({ QStringLiteral("alt+n"), QStringLiteral("o") });
    QTRY_VERIFY(signOff->isChecked());
}

// Real keys: Tab leaves the message box for the online tree and Shift+Tab
// comes back, Ctrl+Tab types a tab; in the Set Up tree Shift+F10 opens one
// menu, Escape closes it, Delete deletes and Ctrl+Z puts it back.
void tst_WindowX11::tabAndTreeKeys()
{
    frmAIM& w = open();
    BuddyTree& setup = w.session().lists().storedList();
    setup.addTopLevel(QStringLiteral("Friends"), PictureCollapsed, PictureCollapsed);
    takeKeys(w);
    QVERIFY(!QTest::currentTestFailed());
    auto* message = w.findChild<QPlainTextEdit*>(QStringLiteral("Text4"));
    auto* online = w.findChild<QTreeView*>(QStringLiteral("tvwBuddies"));
    auto* tree = w.findChild<QTreeView*>(QStringLiteral("tvwSetup"));
    message->setPlainText(QStringLiteral("hi"));
    message->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), message);

    Keys({ QStringLiteral("Tab") });
    QTRY_COMPARE(QApplication::focusWidget(), online);
    QCOMPARE(message->toPlainText(), QStringLiteral("hi"));
    Keys({ QStringLiteral("shift+Tab") });
    QTRY_COMPARE(QApplication::focusWidget(), message);
    message->moveCursor(QTextCursor::End);
    Keys({ QStringLiteral("ctrl+Tab") });
    QTRY_COMPARE(message->toPlainText(), QStringLiteral("hi\t"));
    QCOMPARE(QApplication::focusWidget(), message);

    tree->setFocus();
    tree->setCurrentIndex(setup.modelIndex(setup.nodeAt(1)));
    QTRY_COMPARE(QApplication::focusWidget(), tree);
    Keys({ QStringLiteral("shift+F10") });
    QTRY_VERIFY(w.findChild<QMenu*>(QStringLiteral("TreeMenu"))
        && w.findChild<QMenu*>(QStringLiteral("TreeMenu"))->isVisible());
    QCOMPARE(w.findChildren<QMenu*>(QStringLiteral("TreeMenu")).size(), 1);
    Keys({ QStringLiteral("Escape") });
    QTRY_VERIFY(!w.findChild<QMenu*>(QStringLiteral("TreeMenu"))
        || !w.findChild<QMenu*>(QStringLiteral("TreeMenu"))->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), tree);
    Keys({ QStringLiteral("Delete") });
    QTRY_COMPARE(setup.count(), 0);
    Keys({ QStringLiteral("ctrl+z") });
    QTRY_COMPARE(setup.count(), 1);
    QCOMPARE(setup.nodeAt(1)->label(), QStringLiteral("Friends"));
}

// Ctrl+H opens the history from a text box (which keeps the key from no
// shortcut), Escape closes it; F1 opens the manual, Page Down scrolls it,
// Escape closes it.
void tst_WindowX11::historyAndManualByKeys()
{
    QTemporaryDir history;
    QVERIFY(history.isValid());
    WindowOptions options;
    options.historyFile = history.filePath(QStringLiteral("history.sqlite"));
    QDir().mkpath(folder_.filePath(QStringLiteral("program")));
    QVERIFY(QFile::link(QStringLiteral(BRINDLE_SOURCE_DIR "/README.md"),
        folder_.filePath(QStringLiteral("program/README.md"))));
    frmAIM& w = open(options);
    takeKeys(w);
    QVERIFY(!QTest::currentTestFailed());

    for (const char* box : { "Text1", "Text4" }) {
        QWidget* focus = w.findChild<QWidget*>(QLatin1StringView(box));
        focus->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        Keys({ QStringLiteral("ctrl+h") });
        QTRY_VERIFY(w.findChild<HistoryDialog*>() && w.findChild<HistoryDialog*>()->isVisible());
        HistoryDialog* dialog = w.findChild<HistoryDialog*>();
        QTRY_COMPARE(ActiveWindow(), WindowId(*dialog));
        Keys({ QStringLiteral("Escape") });
        QTRY_VERIFY(!dialog->isVisible());
        QTRY_COMPARE(ActiveWindow(), WindowId(w));
    }

    Keys({ QStringLiteral("F1") });
    QTRY_VERIFY(w.findChild<ManualViewer*>());
    ManualViewer* viewer = w.findChild<ManualViewer*>();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QTRY_COMPARE(ActiveWindow(), WindowId(*viewer));
    QTextBrowser* browser = viewer->browser();
    QTRY_COMPARE(QApplication::focusWidget(), browser);
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
    Keys({ QStringLiteral("Next"), QStringLiteral("Next") });
    QTRY_VERIFY(browser->verticalScrollBar()->value() > 0);
    Keys({ QStringLiteral("Escape") });
    QTRY_VERIFY(!w.findChild<ManualViewer*>());
}

// The pointer resting on the timeline's bars brings up the state at that
// moment.
void tst_WindowX11::timelineTipUnderPointer()
{
    QTemporaryDir history;
    QVERIFY(history.isValid());
    const QString path = history.filePath(QStringLiteral("history.sqlite"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    constexpr qint64 Hour = 3600 * 1000;
    {
        HistoryStore store;
        QVERIFY(store.open(path, HistoryStore::Access::Write));
        // Alice signs on already away six hours ago.
        QVERIFY(store.append(
            { HistoryEvent::forBot(BotEvent::SignOn, now - 10 * Hour, QStringLiteral("tipbot")),
                HistoryEvent::forBuddy(PresenceEvent::SignOn, now - 6 * Hour,
                    QStringLiteral("tipbot"), QStringLiteral("Alice"), NameKey::of(u"Alice"),
                    QStringLiteral("Friends"), 0, 0, QStringLiteral(" OU"), 0) }));
    }
    WindowOptions options;
    options.historyFile = path;
    frmAIM& w = open(options);
    takeKeys(w);
    QVERIFY(!QTest::currentTestFailed());
    Keys({ QStringLiteral("ctrl+h") });
    QTRY_VERIFY(w.findChild<HistoryDialog*>() && w.findChild<HistoryDialog*>()->isVisible());
    HistoryTimeline* timeline = w.findChild<HistoryDialog*>()->timeline();
    QTRY_COMPARE(timeline->data().rows.size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(timeline->window()));

    TipWatcher tips;
    qApp->installEventFilter(&tips);
    const int y = TimelineHeaderHeight + TimelineRowHeight / 2;
    const int x = TimelineX(timeline->rect(), timeline->data(), now - 3 * Hour);
    const QString window = QString::number(timeline->winId());
    // Two steps: the toolkit ignores a move to where it last saw the pointer.
    X(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x - 5),
            QString::number(y) });
    X(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y) });
    QTRY_VERIFY_WITH_TIMEOUT(!tips.shown.isEmpty(), 5000);
    qApp->removeEventFilter(&tips);
    QVERIFY2(
        tips.shown.last().startsWith(QStringLiteral("Alice at ")), qPrintable(tips.shown.last()));
    QVERIFY2(tips.shown.last().contains(QStringLiteral(": away")), qPrintable(tips.shown.last()));
}
