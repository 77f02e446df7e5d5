// The main window on the offscreen platform: its controls and texts, the
// load and exit sequences with real settings files, the tray decisions, the
// boxes, and the wiring of a whole sign-on against the test server.
#include "app/frmaim.h"
#include "app/tray.h"
#include "app/windowlayout.h"
#include "buddylist/buddylists.h"
#include "commandline/commandline.h"
#include "session/botsession.h"
#include "session/sessionparts.h"
#include "settings/inifile.h"
#include "support/canned.h"
#include "support/flapframe.h"
#include "support/inihelpers.h"
#include "support/initialboxes.h"
#include "support/manualtimeline.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>

using namespace brindle;
using namespace brindle::test;

// Drives a real frmAIM window the way a user would and checks its controls, settings file, tray
// behaviour, dialogs and sign-on. Tests build a Fixture, whose open() makes the window on a
// temporary program folder; controls are then found by object name, clicked or typed into, and the
// outcome is read from the window, from the session's config and from the file left on disk. A
// slot ending in _data supplies the rows for the slot of the same name. A settings file has to be
// written before open(), because it is read while the window is being set up, and saved values are
// looked for after close(). Sign-on tests run a TestTocServer and wait for its frames, since the
// network work needs the event loop.
Q_DECLARE_METATYPE(brindle::TrayAction)

namespace {

// Builds the expected tip without the 63-character limit that trayTip() checks. The fixed part is
// 27 characters long, so this is right for counters of up to 36 digits.
QString Tip(const QString& counter)
{
    return QStringLiteral(" Brindle 1.0 - Msg's Sent: ") + counter;
}

// Every box of the window that shows a text, as the user sees it.
QString ShownText(const QWidget* w)
{
    // The casts run from specific classes to a shared base: push buttons and check boxes are both
    // QAbstractButton, so one branch serves both.
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        return c->currentText();
    }
    // Text areas, trees and plain frames end here. controls() compares this result with the
    // layout's caption, so a control of such a kind has to have an empty caption in the table.
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from initTestCase(), which
// it calls first, and cleanup(), which it calls after each test and after each data row. The tests
// share nothing but home_; windows and settings files belong to the Fixture of the running test.
class tst_Window : public QObject {
    Q_OBJECT

private:
    // Group Friends holding Bob Smith and Carol, in both trees, shown open;
    // the window shown so the rows have their places.
    static void fillTrees(frmAIM& w)
    {
        // The trees are filled directly, without a sign-on, so both views have rows while the bot
        // stays unconnected. The nodes are added to whatever is there already; call it once per
        // window, or labels are doubled and row() finds the first of each.
        for (BuddyTree* tree :
            { &w.session().lists().storedList(), &w.session().lists().onlineList() }) {
            BuddyTree::Node* friends
                = tree->addTopLevel(QStringLiteral("Friends"), PictureExpanded, PictureExpanded);
            BuddyTree::Node* bob = tree->add(friends, BuddyTree::Relation::Child,
                QStringLiteral("Bob Smith"), NoPicture, NoPicture);
            // Relation::Next puts Carol behind the first buddy on the same level, not below him.
            // Each tree then holds three nodes, the number setupTreeKeys() starts from.
            tree->add(
                bob, BuddyTree::Relation::Next, QStringLiteral("Carol"), NoPicture, NoPicture);
        }
        w.show();
        // QVERIFY returns from the function it stands in. A failure here marks the test as failed
        // but leaves just this helper, and the caller continues.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const char* name : { "tvwSetup", "tvwBuddies" })
            w.findChild<QTreeView*>(QLatin1StringView(name))->expandAll();
    }
    static QModelIndex row(QTreeView* view, const QString& label)
    {
        // The cast works because the view sits directly on the BuddyTree, with no proxy model
        // between them. A label that is not found gives an invalid index, whose data() is an
        // invalid QVariant too, so a check that some role is unset proves something only for a
        // label that exists.
        auto* tree = qobject_cast<BuddyTree*>(view->model());
        const std::vector<BuddyTree::Node*> found = tree->findByLabel(label);
        return found.empty() ? QModelIndex() : tree->modelIndex(found.front());
    }
    // Opens the context menu on label's row by a right click, and triggers
    // the item of that object name.
    static void triggerTreeItem(frmAIM& w, QTreeView* view, const QString& label, const char* item)
    {
        // visualRect() is in viewport coordinates, so the event goes to the viewport and its
        // global point is mapped from there. An event sent to the view itself would be off by the
        // frame.
        const QPoint at = view->visualRect(row(view, label)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        // sendEvent() delivers before it returns, and the menu opens without holding the caller.
        // That is why the menu can be looked up on the next line, with no wait.
        QApplication::sendEvent(view->viewport(), &click);
        auto* menu = w.findChild<QMenu*>(QStringLiteral("TreeMenu"));
        QVERIFY(menu);
        QAction* action = menu->findChild<QAction*>(QLatin1StringView(item));
        QVERIFY(action);
        // trigger() runs the item's handler but does not take the popup down as a mouse click
        // would, so the menu is closed by hand afterwards. The texts and the dialog it opens are
        // then left for the caller to check.
        action->trigger();
        menu->close();
    }

    // A window on a fresh program folder of its own.
    struct Fixture {
        // Declared before window on purpose: members are destroyed in reverse order, so the window
        // goes first, while its program folder still exists.
        QTemporaryDir folder;
        std::unique_ptr<frmAIM> window;
        // Read through the lambda given to the window each time it asks, so a test can make the
        // tray vanish after open(), as trayGoneBringsWindowBack() does.
        bool trayUp = true;

        QString programFolder() const { return folder.filePath(QStringLiteral("program")); }
        // Kept apart from the program folder and not created here. Tests look into it to make sure
        // that no Config.ini was written there when the program folder was usable.
        QString configFolder() const { return folder.filePath(QStringLiteral("config")); }
        QString settingsFile() const { return programFolder() + QStringLiteral("/Config.ini"); }

        // Making the program folder at once lets a test put a settings file in it before there is
        // a window. QTemporaryDir creates just the outer folder.
        Fixture() { QDir().mkpath(programFolder()); }
        // The window's own options, its folders and tray set to this fixture's.
        frmAIM& open(bool withTray = true, WindowOptions options = {})
        {
            trayUp = withTray;
            // The folders and the tray check are overwritten whatever the caller passed, while
            // other options, such as a settings file or a timeline, are kept. A test can therefore
            // hand in parsed command line options without touching the user's own folders.
            options.programFolder = programFolder();
            options.configFolder = configFolder();
            options.trayAvailable = [this] { return trayUp; };
            // On a second call the new window is built before the old one is destroyed. References
            // to the earlier window are invalid from here on; a test that needs the old one gone
            // first calls window.reset() itself.
            window = std::make_unique<frmAIM>(options);
            return *window;
        }
        template <typename T> T* child(const char* name) const
        {
            // Searches the whole window by object name, at any depth, and gives null when nothing
            // of that type has the name. Since it goes through QObject, it finds actions as well
            // as widgets. Needs open() first.
            return window->findChild<T*>(QLatin1StringView(name));
        }
    };

    // Lives as long as the test object, so the folder behind HOME and XDG_CONFIG_HOME is there for
    // the whole run and is removed after the last test.
    QTemporaryDir home_;

private Q_SLOTS:
    void soundLookup();
    void initTestCase();
    void cleanup();

    void controls_data();
    void controls();
    void controlsNamedForScreenReaders_data();
    void controlsNamedForScreenReaders();
    void window();
    void menus();
    void linesFramePanel();
    void initialTexts();
    void messageBoxKeepsCrLf_data();
    void messageBoxKeepsCrLf();
    void checkValues_data();
    void checkValues();
    void grayedBoxTurnsPlainOnClick();
    void serverBox();
    void pictures();

    void loadWithoutSettingsFile();
    void loadFromSettingsFile_data();
    void loadFromSettingsFile();
    void exitSequence_data();
    void exitSequence();
    void commandLineOptions_data();
    void commandLineOptions();

    void decodeTrayReason_data();
    void decodeTrayReason();
    void trayTip_data();
    void trayTip();
    void minimizeHidesIntoTray_data();
    void minimizeHidesIntoTray();
    void tipKeepsCountOfWhenAdded();
    void noTrayKeepsWindowMinimized();
    void trayGoneBringsWindowBack();

    void boxesShowPlainText();
    void modalErrorHoldsCaller();
    void editButtonsReachTheList();
    void rejectedLabelEditShowsWhy_data();
    void rejectedLabelEditShowsWhy();

    void signOnThroughTheWindow();
    void exitDropsConnectionWithoutAWord();
    void failedConnectionShownInStatusLine();
    void signingOnAndRetryCountdown();
    void onlineTreeAfterSignOnBurst();
    void serverTextWithControlCharacters();

    void tabGoesThroughEveryControl();
    void ctrlTabTypesATab();
    void setupTreeKeys_data();
    void setupTreeKeys();
    void undoPutsBackTheDeletion_data();
    void undoPutsBackTheDeletion();
    void treeMenuByMouseAndKeyboard_data();
    void treeMenuByMouseAndKeyboard();
    void ruleDialogSetsTheRule_data();
    void ruleDialogSetsTheRule();
    void ruleDialogKeepsTheDigest();
    void quietToggleKeepsTheOtherKeys();
    void savingKeepsOtherSections();
    void refusedRunSaidAndNotRun_data();
    void refusedRunSaidAndNotRun();
    void runDialogTestShowsExitStatus();
    void commandsItemKeptInSettings();
    void quietHoursDialog();
    void commandsValueNotZeroOrOne();
    void pauseAndResumeFromTheMenu();

    void unsavedChangeSaid_data();
    void unsavedChangeSaid();
    void dialogTurnsSaveSettingsOn_data();
    void dialogTurnsSaveSettingsOn();
    void untouchedPopupKeepsFollowing_data();
    void untouchedPopupKeepsFollowing();
    void ruleTipInTheDialogsWords_data();
    void ruleTipInTheDialogsWords();
    void signOnWithStartOffSaysWhyOnce();
    void recipientsBoxesHaveTheirTip();
};

void tst_Window::initTestCase()
{
    // A temporary folder that could not be made has an empty path, and the two variables below
    // would then no longer lead to a scratch folder. Checking first stops the run before a window
    // is created.
    QVERIFY(home_.isValid());
    // The password key and any fallback settings land in a scratch folder.
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("HOME", home_.path().toUtf8());
}

void tst_Window::cleanup()
{
    // Boxes left open by a test go with it.
    const QWidgetList tops = QApplication::topLevelWidgets();
    // topLevelWidgets() returns a list of its own, so deleting boxes while walking it does not
    // disturb the loop. A box with a parent window is a top-level widget too, but those have
    // usually gone with their Fixture by now.
    for (QWidget* w : tops) {
        if (qobject_cast<QMessageBox*>(w)) {
            delete w;
        }
    }
}

void tst_Window::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // Places are given in twips, fifteen to the pixel. controls() converts them before comparing.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");

    // Names the Qt class that stands for each kind of control. The test asks with inherits(),
    // which accepts subclasses, so the window may use a class derived from the one named here.
    const auto className = [](ControlKind kind) -> QString {
        switch (kind) {
        case ControlKind::Panel:
        case ControlKind::Picture:
        case ControlKind::Label:
            return QStringLiteral("QLabel");
        case ControlKind::HorizontalLine:
        case ControlKind::VerticalLine:
            return QStringLiteral("QFrame");
        case ControlKind::LineEdit:
            return QStringLiteral("QLineEdit");
        case ControlKind::ComboBox:
            return QStringLiteral("QComboBox");
        case ControlKind::Button:
            return QStringLiteral("QPushButton");
        case ControlKind::CheckBox:
            return QStringLiteral("QCheckBox");
        case ControlKind::TextArea:
            return QStringLiteral("QPlainTextEdit");
        case ControlKind::TreeView:
            return QStringLiteral("QTreeView");
        }
        // Reached only by a value outside the cases above. There is no default branch, so a
        // compiler that checks enum switches can point out a newly added kind.
        return {};
    };
    // Every control of the table the window is built from...
    for (const ControlPlace& place : WindowLayout()) {
        // The row takes the control's own name, so a failure says which control is wrong. The
        // server box has no caption to compare: its visible text is the current entry, which is
        // initial::Server when there is no settings file.
        QTest::newRow(place.name) << QString::fromLatin1(place.name) << className(place.kind)
                                  << place.twips
                                  << (place.kind == ControlKind::ComboBox ? initial::Server
                                                                          : place.caption);
    }
    // ...and a few written out, so the table itself cannot drift unseen.
    QTest::newRow("Command1 as drawn")
        << QStringLiteral("Command1") << QStringLiteral("QPushButton") << QRect(240, 2040, 855, 255)
        << QStringLiteral("Login Bot");
    QTest::newRow("Text4 as drawn") << QStringLiteral("Text4") << QStringLiteral("QPlainTextEdit")
                                    << QRect(240, 3360, 2175, 1335) << QString();
    QTest::newRow("tvwSetup as drawn") << QStringLiteral("tvwSetup") << QStringLiteral("QTreeView")
                                       << QRect(4680, 1320, 2175, 2415) << QString();
    QTest::newRow("Check2 as drawn")
        << QStringLiteral("Check2") << QStringLiteral("QCheckBox") << QRect(2640, 4320, 2535, 255)
        << QStringLiteral("Make sound when Msg Is sent");
}

void tst_Window::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);

    Fixture f;
    f.open();
    auto* w = f.window->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // The kind is checked by class name because it comes from the data table as text.
    QVERIFY(w->inherits(kind.toLatin1().constData()));
    // The controls fill the area below the menu bar, at their places there.
    QCOMPARE(w->parentWidget()->objectName(), QStringLiteral("ClientArea"));
    // The controls sit in a container of their own, directly inside the window. Their coordinates
    // count from the container's corner, so the height of the menu bar does not enter into them.
    QCOMPARE(w->parentWidget()->parentWidget(), f.window.get());
    QCOMPARE(w->parentWidget()->geometry(), QRect(0, MenuBarHeight, ClientWidth, ClientHeight));
    // Fifteen twips make a pixel. For Command1 the row (240, 2040, 855, 255) becomes x 16, y 136,
    // width 57 and height 17. The layout's numbers should be multiples of 15, since the integer
    // division drops a remainder.
    QCOMPARE(w->geometry(),
        QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    QCOMPARE(ShownText(w), caption);
    // With no settings file, a box that started checked would mean a default had crept into the
    // window.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        QCOMPARE(box->checkState(), Qt::Unchecked);
    }
}

// Each control a person can use, in the window and in its rule and Run
// dialogs, and the message counter and the test run's result, tells a screen
// reader a name of its own and what it does, through the toolkit's
// accessibility layer (what reaches the desktop's accessibility bus).
void tst_Window::controlsNamedForScreenReaders_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<int>("atLeast");
    // Sixteen are the fifteen controls that tabGoesThroughEveryControl() visits and the message
    // counter. The numbers are lower bounds: they make sure the search below found the controls,
    // so that an empty list cannot pass.
    QTest::newRow("window") << QString() << 16;
    // The choice of the next rule, six events, recipients, message, pop-up,
    // Turn Save Settings on, OK and Cancel.
    QTest::newRow("rule dialog") << QStringLiteral("RuleDialog") << 13;
    // The program, Test, its result, Turn Save Settings on, OK and Cancel.
    QTest::newRow("run dialog") << QStringLiteral("RunDialog") << 6;
}

void tst_Window::controlsNamedForScreenReaders()
{
    QFETCH(QString, dialogName);
    QFETCH(int, atLeast);
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* top = &w;
    // The dialogs are opened by the user's own way, the tree menu or the Notify menu, not built
    // directly. The rule dialog belongs to a tree row, so the trees are filled first.
    if (dialogName == u"RuleDialog") {
        fillTrees(w);
        triggerTreeItem(w, w.findChild<QTreeView*>(QStringLiteral("tvwSetup")),
            QStringLiteral("Bob Smith"), "NotificationsFor");
    } else if (dialogName == u"RunDialog") {
        w.findChild<QAction*>(QStringLiteral("RunProgram"))->trigger();
    }
    if (!dialogName.isEmpty()) {
        top = w.findChild<QDialog*>(dialogName);
        QVERIFY(top);
        QVERIFY(QTest::qWaitForWindowExposed(top));
    }
    QWidgetList inputs;
    // Controls are collected by class, not from a list of names, so a new one is checked as soon
    // as it is added to the window or a dialog.
    for (QWidget* child : top->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child)
            || qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractButton*>(child)
            || qobject_cast<QAbstractItemView*>(child);
        // The parts a control is made of (a combo box's line edit, a tree's
        // header) are read with their control.
        const QWidget* parent = child->parentWidget();
        // In the main window only direct children of ClientArea count. In a dialog the condition
        // is false for every widget, because its controls may sit in nested containers, such as a
        // button box or the note about unsaved changes.
        const bool part
            = dialogName.isEmpty() && (!parent || parent->objectName() != u"ClientArea");
        // isVisibleTo() asks whether the control would show if its top widget did. It leaves out
        // what was hidden on purpose, such as the Save Settings note when it does not apply.
        if (input && child->isVisibleTo(top) && !part)
            inputs << child;
    }
    if (dialogName.isEmpty())
        inputs << f.child<QLabel>("Label6");
    if (dialogName == u"RunDialog")
        inputs << top->findChild<QLabel*>(QStringLiteral("RunStatus"));
    QVERIFY2(inputs.size() >= atLeast, qPrintable(QString::number(inputs.size())));
    // Holds the names already met. Two controls that a screen reader would announce alike cannot
    // be told apart, so the second one fails the test.
    QSet<QString> names;
    for (QWidget* control : std::as_const(inputs)) {
        // The interface is what Qt hands to the platform's accessibility bridge, so a name set on
        // it by the widget or derived by the toolkit counts equally.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(reader, qPrintable(control->objectName()));
        const QString name = reader->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!reader->text(QAccessible::Description).trimmed().isEmpty(),
            qPrintable(control->objectName() + u": " + name));
        QVERIFY2(!names.contains(name), qPrintable(control->objectName() + u": " + name));
        names.insert(name);
    }
    if (!dialogName.isEmpty()) {
        // The dialog is dismissed without applying anything, and the test ends here: the checks
        // below concern boxes that just the main window has.
        qobject_cast<QDialog*>(top)->reject();
        return;
    }
    // The server's box, read by its typing part, says what it is for too.
    QCOMPARE(QAccessible::queryAccessibleInterface(f.child<QComboBox>("Combo2")->lineEdit())
                 ->text(QAccessible::Name),
        QStringLiteral("Server"));
    // The boxes are named for what goes in them, not for what they hold now.
    f.child<QLineEdit>("Text1")->setText(QStringLiteral("somebot"));
    QCOMPARE(
        QAccessible::queryAccessibleInterface(f.child<QLineEdit>("Text1"))->text(QAccessible::Name),
        QStringLiteral("Bot name"));
}

void tst_Window::window()
{
    Fixture f;
    frmAIM& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("Brindle"));
    QCOMPARE(w.objectName(), QStringLiteral("frmAIM"));
    QVERIFY(!w.windowIcon().isNull());
    // Equal minimum and maximum sizes are what makes the window one of fixed size.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.width(), 481);

    // The status line lies below the 481 x 333 client area, the profile's
    // box lies out of sight below everything.
    const QRect client(0, 0, 481, 333);
    auto* status = f.child<QLabel>("StatusLine");
    QVERIFY(status);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    // Server text in the status line's tooltip is never read as markup.
    w.setStatus(QStringLiteral("Error 901: <b>x</b> not available"));
    // A tooltip that looks like rich text is rendered as such by Qt, so the angle brackets have to
    // arrive escaped. The label itself is set to plain text and needs no escaping.
    QVERIFY(status->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    QVERIFY(!status->geometry().intersects(client));
    // QRect::bottom() is the last pixel row inside the rectangle, y plus height minus one. Equal
    // to the window's height minus one, it puts the status line on the very bottom edge.
    QCOMPARE(status->geometry().bottom(), w.height() - 1);
    QVERIFY(!w.rect().intersects(f.child<QPlainTextEdit>("Text5")->geometry()));

    QCOMPARE(f.child<QLineEdit>("Text2")->echoMode(), QLineEdit::Password);
    QCOMPARE(
        f.child<QLabel>("Label4")->palette().color(QPalette::WindowText), QColor(33, 104, 158));
    QCOMPARE(f.child<QLabel>("Label1")->palette().color(QPalette::Window), QColor(Qt::white));
    // A child label paints its palette's window colour only with autoFillBackground on. Without it
    // the white checked above would be set but not seen.
    QVERIFY(f.child<QLabel>("Label1")->autoFillBackground());

    // The message box scrolls up and down.
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // No edit triggers at all for the online tree: it mirrors who is signed on. The Set Up tree
    // has some, because labels there are renamed in place.
    QVERIFY(!f.child<QTreeView>("tvwBuddies")->editTriggers());
    QVERIFY(f.child<QTreeView>("tvwSetup")->editTriggers() != QAbstractItemView::NoEditTriggers);
    // The banner and the icon are drawn from the program's own pictures.
    QCOMPARE(f.child<QLabel>("Image2")->pixmap().size(), QSize(228, 35));
    QVERIFY(!f.child<QLabel>("Image1")->pixmap().isNull());

    // Everything the user sees lies inside the client area, which lies
    // below the menu bar.
    auto* area = w.findChild<QWidget*>(QStringLiteral("ClientArea"));
    QVERIFY(area);
    QCOMPARE(area->geometry(), client.translated(0, MenuBarHeight));
    QCOMPARE(w.findChild<QMenuBar*>(QStringLiteral("MenuBar"))->geometry(),
        QRect(0, 0, 481, MenuBarHeight));
    // Only direct children are measured. Deeper widgets, such as the line edit in the server box,
    // have geometry relative to their own parent and cannot be compared with the client area.
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The hidden profile box lies outside the area by design, as checked above, and is the
        // single exception.
        if (child->objectName() == QLatin1StringView("Text5"))
            continue;
        QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
    }
}

void tst_Window::menus()
{
    Fixture f;
    frmAIM& w = f.open();
    // Lists a menu's items in order, without separators and mnemonic marks. The suffix [x] says
    // that an item can be checked, not that it is checked.
    const auto items = [&](const char* menu) {
        QStringList texts;
        for (QAction* action : w.findChild<QMenu*>(QLatin1StringView(menu))->actions()) {
            if (!action->isSeparator())
                texts << QString(action->text()).remove(QLatin1Char('&'))
                        + (action->isCheckable() ? QStringLiteral(" [x]") : QString());
        }
        return texts;
    };
    QCOMPARE(items("NotifyMenu"),
        (QStringList { QStringLiteral("Signs on [x]"), QStringLiteral("Signs off [x]"),
            QStringLiteral("Back from away [x]"), QStringLiteral("No longer idle [x]"),
            QStringLiteral("Goes away [x]"), QStringLiteral("Goes idle [x]"),
            QStringLiteral("Desktop pop-ups [x]"), QStringLiteral("Run a program…"),
            QStringLiteral("Quiet hours…"),
            QStringLiteral("Answer commands from Person To Msg [x]"),
            QStringLiteral("Pause for an hour [x]"), QStringLiteral("Resume notifications"),
            QStringLiteral("Message placeholders...") }));
    QCOMPARE(items("HelpMenu"),
        (QStringList { QStringLiteral("About Brindle"), QStringLiteral("Manual") }));
    // The placeholders box says what the texts checked by tst_texts say.
    for (QAction* action : w.findChild<QMenu*>(QStringLiteral("NotifyMenu"))->actions()) {
        // The item is looked up by its visible text with the mnemonic mark removed, the same form
        // the list above uses.
        if (QString(action->text()).remove(QLatin1Char('&')) == u"Message placeholders...")
            action->trigger();
    }
    const auto boxes = w.findChildren<QMessageBox*>();
    // The box is found open after trigger() has returned, so it does not hold the menu's handler.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), PlaceholdersHelp());
    boxes.first()->close();

    // The items are the bot's inputs and the settings file's keys.
    QCOMPARE(w.text(SettingsText::Notify), QStringLiteral("signon"));
    QCOMPARE(w.session().config().rules.events(), QList<PresenceEvent> { PresenceEvent::SignOn });
    // Starting from sign-on alone, one click switches back-from-away on and the next switches
    // sign-on off. Exactly one event has to remain, in the rules and in the text for the file
    // alike.
    w.findChild<QAction*>(QStringLiteral("Notify_back"))->trigger();
    w.findChild<QAction*>(QStringLiteral("Notify_signon"))->trigger();
    QCOMPARE(w.session().config().rules.events(), QList<PresenceEvent> { PresenceEvent::Back });
    QCOMPARE(w.text(SettingsText::Notify), QStringLiteral("back"));
    w.setText(SettingsText::Notify, QStringLiteral("unidle, signoff"));
    // The text names unidle before signoff, but the rules give SignOff first: the list has its own
    // order, which does not depend on how the user wrote it.
    QCOMPARE(w.session().config().rules.events(),
        (QList<PresenceEvent> { PresenceEvent::SignOff, PresenceEvent::Unidle }));
    QVERIFY(w.findChild<QAction*>(QStringLiteral("Notify_signoff"))->isChecked());
    // An unknown word: said in the status line, the known ones used.
    w.setText(SettingsText::Notify, QStringLiteral("back,leaves"));
    QCOMPARE(w.session().config().rules.events(), QList<PresenceEvent> { PresenceEvent::Back });
    QVERIFY2(w.statusText().contains(QStringLiteral("leaves")), qPrintable(w.statusText()));
    QCOMPARE(w.checkValue(SettingsCheck::Popup), CheckOff);
    w.setCheckValue(SettingsCheck::Popup, CheckOn);
    QVERIFY(w.findChild<QAction*>(QStringLiteral("Popup"))->isChecked());

    // Eleven recipients are said once in the status line.
    w.setStatus(QString());
    // a to k are eleven names, one more than the limit of ten. Setting the text is enough to have
    // it checked; nothing needs to be saved or sent.
    f.child<QLineEdit>("Text3")->setText(QStringLiteral("a,b,c,d,e,f,g,h,i,j,k"));
    QVERIFY2(w.statusText().contains(QStringLiteral("at most 10")), qPrintable(w.statusText()));
    // So is a list that names nobody, which sends nothing.
    f.child<QLineEdit>("Text3")->setText(QStringLiteral(" , "));
    QVERIFY2(w.statusText().contains(QStringLiteral("names no recipient; no message is sent")),
        qPrintable(w.statusText()));
}

void tst_Window::linesFramePanel()
{
    Fixture f;
    f.open();
    const QRect panel = f.child<QLabel>("Label1")->geometry();
    int horizontal = 0;
    for (int n = 1; n <= 7; ++n) {
        const QByteArray name = "Line" + QByteArray::number(n);
        auto* line = f.child<QFrame>(name.constData());
        QVERIFY2(line, name.constData());
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
        QVERIFY(line->frameShape() == QFrame::HLine || line->frameShape() == QFrame::VLine);
        // Adds one for a horizontal line and zero for a vertical one, as the comparison converts
        // to 0 or 1.
        horizontal += line->frameShape() == QFrame::HLine;
        // Lines and panel have the same parent, so their geometries can be compared directly.
        QVERIFY2(panel.contains(line->geometry()), name.constData());
    }
    // Two edges run across, two down, and three separators across.
    QCOMPARE(horizontal, 5);
}

void tst_Window::initialTexts()
{
    Fixture f;
    frmAIM& w = f.open();
    // Reads through the SettingsControls interface, the view the settings code has of the window,
    // to make sure both give the same texts.
    const SettingsControls& settings = w;
    QCOMPARE(settings.text(SettingsText::Message), initial::Message);
    QCOMPARE(settings.text(SettingsText::ScreenName), initial::ScreenName);
    QCOMPARE(settings.text(SettingsText::Password), initial::Password);
    QCOMPARE(settings.text(SettingsText::Recipient), initial::Recipient);
    // The boxes are the bot's inputs from the start.
    const NotifyRules& rules = w.session().config().rules;
    // Nobody has typed anything yet. The rules have to be filled from the boxes while the window
    // is set up, not at the first change.
    QCOMPARE(rules.message(), initial::Message);
    QCOMPARE(w.session().config().profile, initial::Profile);
    QCOMPARE(rules.recipientsText(), initial::Recipient);
    QVERIFY(!rules.sending());
    QVERIFY(!rules.sound());
    QCOMPARE(f.child<QLabel>("Label6")->text(), QStringLiteral("0"));
    // The box shows the message line by line.
    QCOMPARE(f.child<QPlainTextEdit>("Text4")->document()->blockCount(), 4);
}

void tst_Window::messageBoxKeepsCrLf_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("read");

    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb");
    // A bare LF is read back as CR LF, and the break at the end is kept: "a\nb\n" becomes
    // "a\r\nb\r\n". Text that already has CR LF must not gain a second CR, which is the row above.
    QTest::newRow("lf") << QStringLiteral("a\nb\n") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("blank lines") << QStringLiteral("\r\n\r\nx") << QStringLiteral("\r\n\r\nx");
    QTest::newRow("one line") << QStringLiteral("  hi  ") << QStringLiteral("  hi  ");
    QTest::newRow("empty") << QString() << QString();
    // QTextDocument::toPlainText() turns no-break spaces into ordinary ones, so reading the box
    // through it alone would lose this character.
    QTest::newRow("no-break space kept")
        << QStringLiteral("a\u00a0b\r\n") << QStringLiteral("a\u00a0b\r\n");
    QTest::newRow("markup stays text")
        << QStringLiteral("<b>x</b> &amp;") << QStringLiteral("<b>x</b> &amp;");
}

void tst_Window::messageBoxKeepsCrLf()
{
    QFETCH(QString, set);
    QFETCH(QString, read);
    Fixture f;
    frmAIM& w = f.open();
    w.setText(SettingsText::Message, set);
    QCOMPARE(w.text(SettingsText::Message), read);
    // The bot has to use the same text as the one read from the box, line ends included, since
    // both the file and the messages are made from it.
    QCOMPARE(w.session().config().rules.message(), read);
}

void tst_Window::checkValues_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<Qt::CheckState>("state");

    for (int box = 1; box <= 3; ++box) {
        const QByteArray b = "Check" + QByteArray::number(box);
        QTest::addRow("%s off", b.constData()) << box << 0 << 0 << Qt::Unchecked;
        QTest::addRow("%s on", b.constData()) << box << 1 << 1 << Qt::Checked;
        QTest::addRow("%s grayed", b.constData()) << box << 2 << 2 << Qt::PartiallyChecked;
    }
    // Values a box cannot take leave it as it was (on, from the setup).
    QTest::newRow("3 refused") << 1 << 3 << 1 << Qt::Checked;
    QTest::newRow("-1 refused") << 2 << -1 << 1 << Qt::Checked;
}

void tst_Window::checkValues()
{
    QFETCH(int, box);
    QFETCH(int, value);
    QFETCH(int, expected);
    QFETCH(Qt::CheckState, state);

    Fixture f;
    frmAIM& w = f.open();
    // The boxes are numbered from 1 and the enum from 0: Check1 is role 0 and Check3 is role 2.
    const auto role = [](int number) { return static_cast<SettingsCheck>(number - 1); };
    // Brings the box to a known state that differs from the default. The "off" rows are then a
    // real change, and the refused values have something to leave alone.
    w.setCheckValue(role(box), CheckOn);
    w.setCheckValue(role(box), value);
    QCOMPARE(w.checkValue(role(box)), expected);
    const QByteArray name = "Check" + QByteArray::number(box);
    QCOMPARE(f.child<QCheckBox>(name.constData())->checkState(), state);
    // Nothing else moved.
    for (int other = 1; other <= 3; ++other) {
        // Guards against a role mapped to the wrong box: a mix-up would show as another box that
        // moved.
        if (other != box) {
            QCOMPARE(w.checkValue(role(other)), CheckOff);
        }
    }
}

void tst_Window::grayedBoxTurnsPlainOnClick()
{
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* box = f.child<QCheckBox>("Check2");
    w.setCheckValue(SettingsCheck::PlaySound, CheckGrayed);
    QList<int> seen;
    // Three clicks are needed. A box left in Qt's three-state mode goes from grayed to on, then
    // off, then grayed again, so the difference would show only at the third click.
    for (int click = 0; click < 3; ++click) {
        box->click();
        seen << w.checkValue(SettingsCheck::PlaySound);
    }
    // Grayed goes to on, and from then on the box never grays again.
    QCOMPARE(seen, QList<int>({ CheckOn, CheckOff, CheckOn }));
}

void tst_Window::serverBox()
{
    Fixture f;
    f.open();
    auto* combo = f.child<QComboBox>("Combo2");
    QCOMPARE(combo->count(), 16);
    QCOMPARE(combo->itemText(0), initial::Server);
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(combo->isEditable());
    QStringList hosts;
    for (int i = 0; i < combo->count(); ++i) {
        hosts << combo->itemText(i);
    }
    // removeDuplicates() returns how many entries it took out. Zero means the sixteen hosts are
    // all different.
    QCOMPARE(hosts.removeDuplicates(), 0);

    // A host of the user's own is taken as typed, not added to the list.
    combo->setFocus();
    // The present host is selected first, so that typing replaces it instead of adding to it.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("127.0.0.1:9898"));
    // In an editable combo box Return inserts the typed text into the list by default. The count
    // of 16 below shows that this is switched off here.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(combo->currentText(), QStringLiteral("127.0.0.1:9898"));
    QCOMPARE(combo->count(), 16);
}

void tst_Window::pictures()
{
    const ImageList list = ImageList::imgBuddy();
    QCOMPARE(int(list.pictures.size()), PictureCount);
    for (int n = 1; n <= PictureCount; ++n) {
        const QPixmap pixmap = list.picture(n).pixmap(16, 16);
        QVERIFY2(!pixmap.isNull(), qPrintable(QString::number(n)));
        QCOMPARE(pixmap.size(), QSize(16, 16));
        // Pictures are numbered from 1 but their keys lie in a list counted from 0, hence n - 1.
        // Pictures without a key can be reached only by number and are skipped.
        const QString key = list.keys.at(n - 1);
        if (!key.isEmpty()) {
            QCOMPARE(PictureByKey(key), n);
        }
    }
    // Numbers on both sides of the valid range give a null icon, not a neighbouring picture or a
    // crash.
    QVERIFY(list.picture(0).isNull());
    QVERIFY(list.picture(7).isNull());
    // The pattern needs at least one character, so it drops the empty keys and leaves those of the
    // named pictures, in picture order.
    QCOMPARE(list.keys.filter(QRegularExpression(QStringLiteral("."))),
        QStringList(
            { QStringLiteral("Collapsed"), QStringLiteral("Expanded"), QStringLiteral("Away") }));

    QCOMPARE(QImageReader(QStringLiteral(":/brindle/banner.svg")).size(), QSize(228, 35));
    QVERIFY(!ProgramIcon().pixmap(48, 48).isNull());

    // The trees draw their pictures from the list: a group shows picture 1.
    Fixture f;
    frmAIM& w = f.open();
    LoadCursor at;
    // One call puts the group into both trees, so the loop below finds it as the first row of
    // either.
    QVERIFY(w.session().lists().groupadd(QStringLiteral("Friends"), at));
    for (BuddyTree* tree :
        { &w.session().lists().storedList(), &w.session().lists().onlineList() }) {
        const QVariant icon = tree->index(0, 0).data(Qt::DecorationRole);
        QVERIFY(icon.canConvert<QIcon>());
        // Icons cannot be compared with each other, so both are drawn at 16 by 16 and their pixels
        // compared.
        QCOMPARE(icon.value<QIcon>().pixmap(16, 16).toImage(),
            list.picture(PictureCollapsed).pixmap(16, 16).toImage());
    }
}

void tst_Window::loadWithoutSettingsFile()
{
    Fixture f;
    frmAIM& w = f.open();
    QCOMPARE(f.child<QComboBox>("Combo2")->currentText(), initial::Server);
    for (int box = 1; box <= 3; ++box) {
        QCOMPARE(w.checkValue(static_cast<SettingsCheck>(box - 1)), CheckOff);
    }
    QCOMPARE(f.child<QLabel>("Label6")->text(), QStringLiteral("0"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Brindle"));
    QCOMPARE(w.text(SettingsText::ScreenName), initial::ScreenName);
    QCOMPARE(w.text(SettingsText::Message), initial::Message);
    // Loading never writes.
    QVERIFY(!QFile::exists(f.settingsFile()));
    // The tray icon belongs to a hidden window. It must not appear at the start.
    QVERIFY(!w.tray().isIconShown());
}

void tst_Window::loadFromSettingsFile_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("texts"); // Text1..Text4 after loading
    QTest::addColumn<QList<int>>("checks"); // Check1..Check3 after loading

    const QStringList initial { initial::ScreenName, initial::Password, initial::Recipient,
        initial::Message };
    // Check1 takes start, Check2 takes Sound and Check3 takes Set, which gives 1, 2 and 1 with the
    // file written by the test.
    QTest::newRow("set on") << QStringLiteral("1")
                            << QStringList { QStringLiteral("My Bot 7"), QStringLiteral("s3cret"),
                                   QStringLiteral("alice"), QStringLiteral("hi\r\nthere") }
                            << QList<int> { 1, 2, 1 };
    // With Set at 0 the other keys are left unread although the file holds them, and the boxes
    // show their initial texts.
    QTest::newRow("set off") << QStringLiteral("0") << initial << QList<int> { 0, 0, 0 };
    // Only a Set of exactly 1 makes the rest of the file count. A 2 is shown as the grayed box,
    // but texts and the other boxes stay as they were initially.
    QTest::newRow("set grayed") << QStringLiteral("2") << initial << QList<int> { 0, 0, 2 };
}

void tst_Window::loadFromSettingsFile()
{
    QFETCH(QString, set);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, checks);

    Fixture f;
    const QString file = f.settingsFile();
    const QString general = QStringLiteral("General");
    // Written before open(): the window reads the file while it is being set up, and nothing would
    // read a later change.
    QVERIFY(WriteIni(general, QStringLiteral("Set"), set, file));
    QVERIFY(WriteIni(general, QStringLiteral("bot"), QStringLiteral("My Bot 7"), file));
    QVERIFY(WriteIni(general, QStringLiteral("PW"), QStringLiteral("s3cret"), file));
    QVERIFY(WriteIni(general, QStringLiteral("User"), QStringLiteral("alice"), file));
    QVERIFY(WriteIni(general, QStringLiteral("start"), QStringLiteral("1"), file));
    QVERIFY(WriteIni(general, QStringLiteral("Sound"), QStringLiteral("2"), file));
    QVERIFY(WriteIni(general, QStringLiteral("Msg"), QStringLiteral("hi\r\nthere"), file));

    frmAIM& w = f.open();
    // Text1 to Text4 stand for the first four SettingsText values in order, so the box number
    // minus one gives the role.
    for (int box = 1; box <= 4; ++box) {
        QCOMPARE(w.text(static_cast<SettingsText>(box - 1)), texts.at(box - 1));
    }
    for (int box = 1; box <= 3; ++box) {
        QCOMPARE(w.checkValue(static_cast<SettingsCheck>(box - 1)), checks.at(box - 1));
    }
    // The rest of the load sequence ran after the settings.
    QCOMPARE(f.child<QComboBox>("Combo2")->currentIndex(), 0);
    QCOMPARE(
        f.child<QLabel>("Label4")->palette().color(QPalette::WindowText), QColor(33, 104, 158));
    // The tray icon has its picture from the start, even though it is not shown, so that
    // minimizing has just to show it.
    QVERIFY(!f.window->tray().icon()->icon().isNull());
}

void tst_Window::exitSequence_data()
{
    QTest::addColumn<int>("save");
    QTest::addColumn<bool>("written");
    QTest::newRow("save settings on") << CheckOn << true;
    QTest::newRow("save settings off") << CheckOff << false;
    // Grayed is not on: the value has to be exactly CheckOn for the file to be written.
    QTest::newRow("save settings grayed") << CheckGrayed << false;
}

void tst_Window::exitSequence()
{
    QFETCH(int, save);
    QFETCH(bool, written);

    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setText(SettingsText::ScreenName, QStringLiteral("Bot One"));
    w.setText(SettingsText::Password, QStringLiteral("pa55word"));
    // An empty recipient is written as an empty value. It is the case where the next start differs
    // from what was on screen, as checked at the end.
    w.setText(SettingsText::Recipient, QString());
    w.setText(SettingsText::Server, QStringLiteral("127.0.0.1:9898"));
    QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("Combo2"))->currentText(),
        QStringLiteral("127.0.0.1:9898"));
    w.setCheckValue(SettingsCheck::SendOnSignOn, CheckOn);
    w.setCheckValue(SettingsCheck::SaveSettings, save);
    QSignalSpy ended(&w, &frmAIM::ended);

    QVERIFY(w.close());
    // The program ends on this signal, so it has to come once for a close, not once for each part
    // that shuts down.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!w.tray().isIconShown());
    QCOMPARE(QFile::exists(f.settingsFile()), written);
    QVERIFY(!QDir(f.configFolder()).exists(QStringLiteral("Config.ini")));
    // Without a file there is nothing to read back. The rows with saving off or grayed end here.
    if (!written) {
        return;
    }
    const QString general = QStringLiteral("General");
    QCOMPARE(ReadIni(general, QStringLiteral("bot"), f.settingsFile()), QStringLiteral("Bot One"));
    QCOMPARE(ReadIni(general, QStringLiteral("User"), f.settingsFile()), QString());
    QCOMPARE(ReadIni(general, QStringLiteral("start"), f.settingsFile()), QStringLiteral("1"));
    QCOMPARE(ReadIni(general, QStringLiteral("Set"), f.settingsFile()), QStringLiteral("1"));
    QCOMPARE(ReadIni(general, QStringLiteral("Msg"), f.settingsFile()), initial::Message);
    QCOMPARE(ReadIni(general, QStringLiteral("Server"), f.settingsFile()),
        QStringLiteral("127.0.0.1:9898"));
    // The password is searched for in the raw bytes, not under its key, so it would be found
    // wherever in the file it stood as typed. The next window still reads it back complete, which
    // means it is kept in another form.
    QFile raw(f.settingsFile());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains("pa55word"));

    // The next start brings the boxes back; the cleared recipient shows its
    // initial text again.
    f.window.reset();
    frmAIM& again = f.open();
    QCOMPARE(again.text(SettingsText::ScreenName), QStringLiteral("Bot One"));
    QCOMPARE(again.text(SettingsText::Password), QStringLiteral("pa55word"));
    QCOMPARE(again.text(SettingsText::Recipient), initial::Recipient);
    QCOMPARE(again.text(SettingsText::Message), initial::Message);
    // The server box holds the text typed, not the first entry of its list.
    QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("Combo2"))->currentText(),
        QStringLiteral("127.0.0.1:9898"));
    QCOMPARE(again.checkValue(SettingsCheck::SendOnSignOn), CheckOn);
    // The file was written with Set=1, so saving stays on for the next run without the user
    // checking the box again.
    QCOMPARE(again.checkValue(SettingsCheck::SaveSettings), CheckOn);
}

void tst_Window::commandLineOptions_data()
{
    // "{named}" stands for a settings file outside the usual places.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("namedFileUsed");
    QTest::addColumn<QString>("server"); // the server box at start

    QTest::newRow("none: the file beside the program")
        << QStringList() << false << QStringLiteral("beside.example:1");
    QTest::newRow("--settings: that file, read and saved")
        << QStringList { QStringLiteral("--settings"), QStringLiteral("{named}") } << true
        << QStringLiteral("named.example:2");
    // An IPv6 address with a port needs brackets. The value goes into the server box as given,
    // with nothing split off or rewritten.
    QTest::newRow("--server over the file's Server")
        << QStringList { QStringLiteral("--server=[::1]:5190") } << false
        << QStringLiteral("[::1]:5190");
    // Covers both ways of giving an option its value, as the next argument and after an equals
    // sign. The server named on the command line wins over the one in the named file.
    QTest::newRow("both") << QStringList { QStringLiteral("--server"),
        QStringLiteral("cli.example"), QStringLiteral("--settings={named}"),
        QStringLiteral("--login") }
                          << true << QStringLiteral("cli.example");
}

// What the command line asks of the window reaches it: the settings file it
// reads and saves, and the server box over the file's Server (saved as the
// box holds it, like a server typed in).
void tst_Window::commandLineOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, namedFileUsed);
    QFETCH(QString, server);

    Fixture f;
    const QString named = f.folder.filePath(QStringLiteral("elsewhere/bot.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(named).path()));
    const QString general = QStringLiteral("General");
    // Both files exist and differ in bot name and server, so the name on screen tells which one
    // was read. Set=1 is needed for a file's values to be used and for the window to save at the
    // close.
    for (const auto& [file, name, host] : { std::tuple { f.settingsFile(), QStringLiteral("beside"),
                                                QStringLiteral("beside.example:1") },
             std::tuple { named, QStringLiteral("named"), QStringLiteral("named.example:2") } }) {
        QVERIFY(WriteIni(general, QStringLiteral("Set"), QStringLiteral("1"), file));
        QVERIFY(WriteIni(general, QStringLiteral("bot"), name, file));
        QVERIFY(WriteIni(general, QStringLiteral("Server"), host, file));
    }
    // The placeholder is replaced within strings, which covers the argument that is just the path
    // as well as the one that has --settings= in front.
    arguments.replaceInStrings(QStringLiteral("{named}"), named);
    // QCommandLineParser takes the first element for the program's name and does not parse it.
    arguments.prepend(QStringLiteral("brindle"));
    QCommandLineParser parser;
    const CommandLine line = CommandLine::parse(parser, arguments, CommandLine::Program::Window);
    QCOMPARE(line.request(), CommandLine::Request::Window);

    // open() replaces the folders in these options by the fixture's own, but the settings file and
    // the server from the command line remain.
    frmAIM& w = f.open(true, WindowOptionsFor(line));
    QCOMPARE(w.text(SettingsText::ScreenName),
        namedFileUsed ? QStringLiteral("named") : QStringLiteral("beside"));
    QCOMPARE(f.child<QComboBox>("Combo2")->currentText(), server);

    w.setText(SettingsText::ScreenName, QStringLiteral("changed"));
    QVERIFY(w.close());
    // The file that was read is also the one saved to. The other must keep its old bot name, which
    // shows that the window did not write to both places.
    const QString saved = namedFileUsed ? named : f.settingsFile();
    const QString untouched = namedFileUsed ? f.settingsFile() : named;
    QCOMPARE(ReadIni(general, QStringLiteral("bot"), saved), QStringLiteral("changed"));
    QCOMPARE(ReadIni(general, QStringLiteral("Server"), saved), server);
    QVERIFY(ReadIni(general, QStringLiteral("bot"), untouched) != QStringLiteral("changed"));
    QVERIFY(!QDir(f.configFolder()).exists(QStringLiteral("Config.ini")));
}

void tst_Window::decodeTrayReason_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    // The enum can travel from the data table to QFETCH as a QVariant because it is declared as a
    // metatype above.
    QTest::addColumn<TrayAction>("action");
    QTest::newRow("left click") << QSystemTrayIcon::Trigger << TrayAction::Restore;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << TrayAction::Restore;
    // The right button restores the window like the left one, so the icon has no menu of its own.
    // Middle clicks and unknown reasons are ignored.
    QTest::newRow("right click") << QSystemTrayIcon::Context << TrayAction::Restore;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << TrayAction::Ignore;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << TrayAction::Ignore;
}

void tst_Window::decodeTrayReason()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(TrayAction, action);
    QCOMPARE(DecodeTrayReason(reason), action);
}

void tst_Window::trayTip_data()
{
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("tip");
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral(" Brindle 1.0 - Msg's Sent: 0");
    QTest::newRow("3") << QStringLiteral("3") << QStringLiteral(" Brindle 1.0 - Msg's Sent: 3");
    QTest::newRow("32767") << QStringLiteral("32767")
                           << QStringLiteral(" Brindle 1.0 - Msg's Sent: 32767");
    // A tip holds 63 characters: 27 of text and 36 of the counter.
    QTest::newRow("cut") << QString(40, QLatin1Char('9'))
                         << QStringLiteral(" Brindle 1.0 - Msg's Sent: ")
            + QString(36, QLatin1Char('9'));
}

void tst_Window::trayTip()
{
    QFETCH(QString, counter);
    QFETCH(QString, tip);
    QCOMPARE(TrayTip(counter), tip);
    // Holds for each row, long or short: the limit is on the whole tip, prefix included, not on
    // the counter.
    QVERIFY(TrayTip(counter).size() <= 63);
}

void tst_Window::minimizeHidesIntoTray_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("restores");
    QTest::newRow("left click") << QSystemTrayIcon::Trigger << true;
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
    QTest::newRow("right click") << QSystemTrayIcon::Context << true;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
}

void tst_Window::minimizeHidesIntoTray()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, restores);

    Fixture f;
    frmAIM& w = f.open(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Both spies are set up before the window is minimized, so no signal can slip by before they
    // listen.
    QSignalSpy hidden(&w.tray(), &TrayKeeper::hiddenToTray);
    QSignalSpy restored(&w.tray(), &TrayKeeper::restored);

    w.setWindowState(Qt::WindowMinimized);
    // wait() counts only signals that arrive after it starts. The window hides itself from the
    // event loop, not within setWindowState(), and this relies on it.
    QVERIFY(hidden.wait());
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isIconShown());
    QCOMPARE(w.tray().icon()->toolTip(), Tip(QStringLiteral("0")));

    // A click on the icon is played by sending the icon's own signal, since there is no real tray
    // to click on the offscreen platform.
    Q_EMIT w.tray().icon()->activated(reason);
    // The report is handled after the click's own handling.
    QCOMPARE(restored.count(), 0);
    // Delivers just the queued calls to the tray keeper and nothing else, so the restore is shown
    // to hang on that one queued call.
    QCoreApplication::sendPostedEvents(&w.tray(), QEvent::MetaCall);
    QCOMPARE(restored.count(), restores ? 1 : 0);
    QCOMPARE(w.isVisible(), restores);
    // The icon goes once the click is over.
    QTRY_COMPARE(w.tray().isIconShown(), !restores);
    if (restores) {
        QVERIFY(!w.isMinimized());
        QCOMPARE(w.windowState() & Qt::WindowMinimized, Qt::WindowNoState);
        // Minimizing again adds the icon anew.
        w.setWindowState(Qt::WindowMinimized);
        // The spy is reused: wait() needs a fresh signal, so the first hiding cannot satisfy it.
        QVERIFY(hidden.wait());
        QVERIFY(w.tray().isIconShown());
    }
}

void tst_Window::tipKeepsCountOfWhenAdded()
{
    Fixture f;
    frmAIM& w = f.open(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy hidden(&w.tray(), &TrayKeeper::hiddenToTray);
    // The signal is sent in the session's place, which moves the counter without a server or a
    // real message.
    Q_EMIT w.session().messagesSentChanged(3);
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(hidden.wait());
    // The signal carries the tip as its first argument, so a listener and the icon are told the
    // same text.
    QCOMPARE(hidden.at(0).at(0).toString(), Tip(QStringLiteral("3")));
    QCOMPARE(w.tray().icon()->toolTip(), Tip(QStringLiteral("3")));

    // A message while hidden leaves the tip as it was.
    Q_EMIT w.session().messagesSentChanged(4);
    QCOMPARE(w.tray().icon()->toolTip(), Tip(QStringLiteral("3")));

    w.tray().restore();
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(hidden.wait());
    // The tip is made when the window is hidden. The count of 4, which arrived during the first
    // hiding, appears at the second.
    QCOMPARE(w.tray().icon()->toolTip(), Tip(QStringLiteral("4")));
}

void tst_Window::noTrayKeepsWindowMinimized()
{
    Fixture f;
    frmAIM& w = f.open(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy kept(&w.tray(), &TrayKeeper::keptOnTaskBar);
    QSignalSpy hidden(&w.tray(), &TrayKeeper::hiddenToTray);
    w.setWindowState(Qt::WindowMinimized);
    // With no tray there would be nowhere to bring the window back from, so it stays minimized on
    // the task bar and a signal of its own reports that.
    QVERIFY(kept.wait());
    QCOMPARE(hidden.count(), 0);
    QVERIFY(w.isVisible());
    QVERIFY(w.isMinimized());
    QVERIFY(!w.tray().isIconShown());
}

void tst_Window::trayGoneBringsWindowBack()
{
    Fixture f;
    frmAIM& w = f.open(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy hidden(&w.tray(), &TrayKeeper::hiddenToTray);
    QSignalSpy restored(&w.tray(), &TrayKeeper::restored);
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(hidden.wait());
    QVERIFY(!w.isVisible());

    f.trayUp = false; // the tray host quits
    // The test does nothing here but let the event loop run. The keeper has to ask for the tray by
    // itself while the window is hidden, and within the five seconds that wait() allows by
    // default.
    QVERIFY(restored.wait());
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    QTRY_VERIFY(!w.tray().isIconShown());
}

void tst_Window::boxesShowPlainText()
{
    Fixture f;
    frmAIM& w = f.open();
    const QString markup = QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>");

    w.setStatus(markup);
    QCOMPARE(w.statusText(), markup);

    // The session's event is sent directly; the window's reaction to it is what is tested, not the
    // sign-on.
    Q_EMIT w.session().eventOccurred(event::SignedOn {});
    // A second notice while the first is open reuses its box; a retry's
    // sign-on has none.
    Q_EMIT w.session().eventOccurred(event::SignedOn {});
    Q_EMIT w.session().eventOccurred(event::SignedOn { true });
    QCOMPARE(w.findChildren<QMessageBox*>().size(), 1);
    Q_EMIT w.session().eventOccurred(event::ListProblemMet { ListProblem::NoGroupForBuddy });
    // Neither box held the caller; both are up now.
    const auto boxes = w.findChildren<QMessageBox*>();
    QCOMPARE(boxes.size(), 2);
    for (QMessageBox* box : boxes) {
        QVERIFY(box->isVisible());
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The boxes are told apart by their icon, so the test does not depend on the order in
        // which findChildren() lists them.
        const bool notice = box->icon() == QMessageBox::Information;
        QCOMPARE(box->text(),
            notice ? QStringLiteral("Brindle Bot Logged In")
                   : QStringLiteral("You need a group to add buddies to."));
        QCOMPARE(box->windowModality(), Qt::NonModal);
        // Nobody holds these boxes, as they do not block. This attribute is what frees them when
        // the user closes them.
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QCOMPARE(box->windowTitle(), notice ? QStringLiteral("Brindle") : QStringLiteral("Error"));
        QVERIFY(notice || box->icon() == QMessageBox::Critical);
    }
    // Dismissed, they go away.
    for (QMessageBox* box : boxes) {
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }
    // A closed box is deleted later, from the event loop, so the count drops to zero only after a
    // turn.
    QTRY_COMPARE(w.findChildren<QMessageBox*>().size(), 0);
}

void tst_Window::modalErrorHoldsCaller()
{
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString seenText;
    QString seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool returned = false;
    // While the box holds the button's handler, the event loop dismisses it.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Still false here, because the line after mouseClick() has not run. This shows that the
        // box really held the button's handler.
        QVERIFY(!returned);
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    // "+ Buddy" with no group in the list: the edit is rejected, and the
    // window shows why.
    QCOMPARE(w.session().lists().storedList().count(), 0);
    QTest::mouseClick(f.child<QPushButton>("Command4"), Qt::LeftButton);
    returned = true;
    QCOMPARE(seenText, QStringLiteral("You need a group to add buddies to."));
    QCOMPARE(seenTitle, QStringLiteral("Error"));
    QCOMPARE(seenIcon, QMessageBox::Critical);
    // The modal box is gone when the handler returns. It leaves no hidden box behind, unlike one
    // that waits for its deletion.
    QCOMPARE(w.findChildren<QMessageBox*>().size(), 0);
}

void tst_Window::editButtonsReachTheList()
{
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    BuddyTree& setup = w.session().lists().storedList();
    QTest::mouseClick(f.child<QPushButton>("Command3"), Qt::LeftButton);
    QCOMPARE(setup.count(), 1);
    QCOMPARE(setup.nodeAt(1)->label(), QStringLiteral("New Group"));
    // The view opened the new group's label for editing; typing a name and
    // Return renames it through the editing logic.
    auto* view = f.child<QTreeView>("tvwSetup");
    // The label editor is a line edit that the view creates inside itself while a label is open.
    // There is one at most here, so no name is needed.
    auto* editor = view->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Friends"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The view hands over the typed text after the key press, on a later turn, so the new label is
    // waited for.
    QTRY_COMPARE(setup.nodeAt(1)->label(), QStringLiteral("Friends"));
    // The online tree follows a group's new name.
    QCOMPARE(w.session().lists().onlineList().count(), 1);
    QCOMPARE(w.session().lists().onlineList().nodeAt(1)->label(), QStringLiteral("Friends"));
}

// A label the editing refuses: the window shows the reason in a modal error
// box once the placeholder has left the list, and the list is as before.
void tst_Window::rejectedLabelEditShowsWhy_data()
{
    QTest::addColumn<QString>("typed"); // replaces the placeholder's label
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QString() << QStringLiteral("Item can not be nothing.");
    QTest::newRow("underscore") << QStringLiteral(
        "a_b") << QStringLiteral("Item can contain only letters, numbers, and spaces.");
    QTest::newRow("placeholder label unchanged")
        << QStringLiteral("New Group") << QStringLiteral("\"New Group\"Already exists.");
}

void tst_Window::rejectedLabelEditShowsWhy()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    BuddyTree& setup = w.session().lists().storedList();
    QTest::mouseClick(f.child<QPushButton>("Command3"), Qt::LeftButton);
    auto* editor = f.child<QTreeView>("tvwSetup")->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    editor->selectAll();
    // Clearing the field explicitly matters for the row that types nothing: selected text would
    // otherwise stay and be committed unchanged.
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, typed);

    QString seenText;
    QString seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seenButtons;
    // -1 stands for a box that did not appear, which cannot be mistaken for an empty list.
    int listedWhileShown = -1;
    bool dismissed = false;
    // The view commits a Return on a later turn: the box is looked for at
    // every turn until it holds the event loop, then dismissed.
    std::function<void()> dismiss;
    // Declared after dismiss, so it is destroyed before it. Timers that use it as their context
    // are cancelled with it, and no pending call can reach the locals of a finished test.
    QObject turns; // goes first: no look is left pending after the test
    dismiss = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, &turns, dismiss);
            return;
        }
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        // Counted while the box is up. Zero shows that the placeholder was removed before the user
        // was told, not after OK.
        listedWhileShown = setup.count();
        box->button(QMessageBox::Ok)->click();
        dismissed = true;
    };
    QTimer::singleShot(0, &turns, dismiss);
    QTest::keyClick(editor, Qt::Key_Return);
    // Runs the event loop until the label is committed, the box has opened and the timer chain has
    // pressed OK.
    QTRY_VERIFY(dismissed);

    QCOMPARE(seenText, reason);
    QCOMPARE(seenTitle, QStringLiteral("Error"));
    QCOMPARE(seenIcon, QMessageBox::Critical);
    QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(listedWhileShown, 0);
    QCOMPARE(setup.count(), 0);
    QCOMPARE(w.session().lists().onlineList().count(), 0);
    QCOMPARE(w.findChildren<QMessageBox*>().size(), 0);
}

void tst_Window::signOnThroughTheWindow()
{
    TestTocServer server;
    QVERIFY(server.listen());
    // The server's answers arrive in pieces, so the client has to put messages together across
    // reads.
    server.setSplitWrites(true);
    // The first seven bytes of the canned message are dropped, because the server takes the list
    // itself; onlineTreeAfterSignOnBurst() passes one written out.
    server.setSignOnReply(test::canned::ConfigFriends().mid(7));

    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setText(SettingsText::ScreenName, QStringLiteral("My Bot 7"));
    w.setText(SettingsText::Password, QStringLiteral("pw"));
    w.setText(SettingsText::Recipient, QStringLiteral("alice"));
    w.setCheckValue(SettingsCheck::SendOnSignOn, CheckOn);
    auto* combo = f.child<QComboBox>("Combo2");
    combo->setEditText(server.address());

    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    // Waiting for the last frame of the sign-on first means the earlier ones have arrived as well.
    // The later calls find them among the frames already received.
    QVERIFY(server.waitForFrame("toc_init_done").has_value());
    const auto signon = server.waitForFrame("toc_signon ");
    QVERIFY(signon.has_value());
    // The name typed as "My Bot 7" is sent in lower case without blanks. The spaces around it make
    // sure the whole argument is compared.
    QVERIFY(signon->payload.contains(" mybot7 "));
    // The published profile is the hidden box's text, CR LF and all.
    const auto info = server.waitForFrame("toc_set_info ");
    QVERIFY(info.has_value());
    QVERIFY(info->payload.contains("</body>\r\n\"")); // escaped, line ends kept

    // The stored list filled the buddy-list tree, and the logged-in notice
    // came up without holding anything.
    QTRY_COMPARE(w.session().lists().storedList().count(), 3);
    QTRY_VERIFY(!w.findChildren<QMessageBox*>().isEmpty());
    QCOMPARE(
        w.findChildren<QMessageBox*>().first()->text(), QStringLiteral("Brindle Bot Logged In"));

    QVERIFY(server.sendData(test::canned::UpdateBobOnline()));
    const auto im = server.waitForFrame("toc_send_im ");
    // One buddy's sign-on with Start on leads to one message to the recipient box's name, and the
    // counter goes from 0 to 1.
    QVERIFY(im.has_value());
    QVERIFY(im->payload.startsWith("toc_send_im alice \""));
    QTRY_COMPARE(f.child<QLabel>("Label6")->text(), QStringLiteral("1"));
    QTRY_COMPARE(w.session().lists().onlineList().count(), 2);

    // Log out closes the connection and keeps the trees and the counter.
    QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(server.waitForEvent(TestTocServer::EventKind::Closed, 1));
    QCOMPARE(f.child<QLabel>("Label6")->text(), QStringLiteral("1"));
    // The online tree keeps its nodes after logging out, so the user still sees the last known
    // state.
    QCOMPARE(w.session().lists().onlineList().count(), 2);
    QCOMPARE(w.session().lists().storedList().count(), 3);
}

void tst_Window::exitDropsConnectionWithoutAWord()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(test::canned::ConfigFriends().mid(7));

    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(server.waitForFrame("toc_init_done").has_value());
    // Loading the list leaves an upload scheduled. Without that, the count of frames at the end
    // could not show that closing cancels it.
    QVERIFY(PartsOf(w.session()).list.isStoreScheduled()); // the upload is due
    // Taken before the close. An equal number after the server has seen the connection end means
    // that no farewell frame was sent.
    const qsizetype before = server.frames().size();

    QVERIFY(w.close());
    QVERIFY(!PartsOf(w.session()).list.isStoreScheduled());
    QVERIFY(server.waitForEvent(TestTocServer::EventKind::Closed, 1));
    // No sign-off, no upload: the connection just ended.
    QCOMPARE(server.frames().size(), before);
}

// "Signing on" from the greeting to the server's answer; a retry's wait goes
// down each second of the bot's own time until its attempt, and stops when
// the status line says something else.
void tst_Window::signingOnAndRetryCountdown()
{
    TestTocServer server;
    QVERIFY(server.listen());
    // The server leaves the sign-on unanswered, so the status line stays at "Signing on" long
    // enough to be read.
    server.setSendSignOn(false);
    // Declared before the fixture, so it outlives the window that holds a pointer to it.
    test::ManualTimeline time;
    Fixture f;
    WindowOptions options;
    options.timeline = &time;
    frmAIM& w = f.open(true, options);
    // Waits are normally spread by a random share. A fixed 0.5 is the middle and adds nothing, so
    // the first two waits are exactly 2 and 4 seconds.
    PartsOf(w.session()).supervisor.policy().setRandom([] { return 0.5; });
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    const QString signingOn
        = QStringLiteral("Signing on to ") + server.address() + QStringLiteral("...");
    QTRY_COMPARE(w.statusText(), signingOn);

    const QString lost = QStringLiteral("Connection lost (closed by the server); trying again in ");
    server.closeClient();
    // The loss is noticed over a real socket and needs waiting for. From then on the bot's time
    // moves just by advance(), so the countdown can be compared at once.
    QTRY_COMPARE(w.statusText(), lost + QStringLiteral("2 s (attempt 1)"));
    time.advance(1000);
    QCOMPARE(w.statusText(), lost + QStringLiteral("1 s (attempt 1)"));
    // Brings the total to 1999 ms of 2000. With one millisecond left the line still says 1 s: the
    // remaining time is rounded up, and 0 s is not shown.
    time.advance(999);
    QCOMPARE(w.statusText(), lost + QStringLiteral("1 s (attempt 1)"));
    // The last millisecond starts the attempt. Its connection is real again, hence the wait on the
    // next line.
    time.advance(1);
    QTRY_COMPARE(w.statusText(), signingOn);

    server.closeClient();
    QTRY_COMPARE(w.statusText(), lost + QStringLiteral("4 s (attempt 2)"));
    time.advance(1000);
    QCOMPARE(w.statusText(), lost + QStringLiteral("3 s (attempt 2)"));
    QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(w.statusText(), QStringLiteral("Logged out"));
    // Three seconds were left when the user logged out, so advancing by five goes past the moment
    // of the attempt. The unchanged text shows that neither countdown nor retry survived.
    time.advance(5000);
    QCOMPARE(w.statusText(), QStringLiteral("Logged out"));
}

void tst_Window::failedConnectionShownInStatusLine()
{
    Fixture f;
    frmAIM& w = f.open();
    QCOMPARE(w.statusText(), QStringLiteral("Not connected"));
    // Gives a port on which a connection is refused, or 0 when none could be found.
    const quint16 port = TestTocServer::refusedPort();
    QVERIFY(port != 0);
    f.child<QComboBox>("Combo2")->setEditText(QStringLiteral("127.0.0.1:") + QString::number(port));
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    // Read directly after the click, before the event loop can deliver the refusal.
    QCOMPARE(w.statusText(),
        QStringLiteral("Connecting to 127.0.0.1:") + QString::number(port) + QStringLiteral("..."));
    // Refused, and tried again shortly (the first retry waits 2 s, give or
    // take a fifth).
    QTRY_VERIFY(!w.statusText().startsWith(QStringLiteral("Connecting")));
    // A fifth either way makes the first wait 1.6 to 2.4 s. Rounded up, the line starts at 2 or 3,
    // and it may have counted down to 1 before it is read.
    const QRegularExpression retrying(QStringLiteral(
        "^Could not connect \\(connection refused\\); trying again in [1-3] s \\(attempt 1\\)$"));
    QVERIFY2(retrying.match(w.statusText()).hasMatch(), qPrintable(w.statusText()));

    // A server box that names no host is refused before connecting, and
    // the retry of the bot already running goes on.
    f.child<QComboBox>("Combo2")->setEditText(QStringLiteral("host:notaport"));
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(w.statusText(),
        QStringLiteral("\"host:notaport\" is not a server (host or host:port); not used (the bot "
                       "goes on as it was)."));
    // A mistyped server must not stop a bot that is already trying, so the pending retry is still
    // there after the refusal.
    QVERIFY(PartsOf(w.session()).supervisor.isRetryPending());

    // "Log out" during the back-off says so, and nothing runs any more.
    QTest::mouseClick(f.child<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(w.statusText(), QStringLiteral("Logged out"));
    QVERIFY(!PartsOf(w.session()).supervisor.isRetryPending());
    // The same wrong server once more, now with nothing running. The ending of the message
    // changes, because there is no bot left to go on.
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(w.statusText(),
        QStringLiteral("\"host:notaport\" is not a server (host or host:port); not connecting."));
}

// The server reports the online buddies of three groups in one arrival
// after the sign-on: every group opens in the online view. The online view
// and its tree share one selection: a click there selects in the tree, and
// a group the tree selects (the one a load ended on) shows selected.
void tst_Window::onlineTreeAfterSignOnBurst()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply("{m 1\ng Friends\nb amy\ng Work\nb bob\ng Family\nb cy\n}");
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(server.waitForFrame("toc_init_done").has_value());

    BuddyTree& online = w.session().lists().onlineList();
    auto* view = f.child<QTreeView>("tvwBuddies");
    // Before anyone is reported the online tree holds just the three groups.
    QTRY_COMPARE(online.count(), 3);
    // Kept for the rest of the test. The nodes stay the same ones while buddies are added, in the
    // order of the list: Friends, Work, Family.
    const std::vector<BuddyTree::Node*> groups = online.topLevel();
    QByteArray burst;
    quint16 seq = 100;
    for (const char* name : { "amy", "bob", "cy" }) {
        // Each update is a frame with the next sequence number. They are joined and sent in one
        // write, so that the buddies arrive together as after a real sign-on.
        burst += test::FlapFrame(2, seq++, test::canned::UpdateOnline(name));
    }
    QVERIFY(server.sendRaw(burst));
    // Three groups and one buddy in each.
    QTRY_COMPARE(online.count(), 6);
    for (const BuddyTree::Node* group : groups) {
        QTRY_VERIFY2(view->isExpanded(online.modelIndex(group)), qPrintable(group->label()));
    }
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
        view->visualRect(online.modelIndex(groups[0])).center());
    const TreeSelection& selection = w.session().lists().onlineSelection();
    QCOMPARE(selection.selectedNode(), groups[0]);
    // The group is written "work" here and "Work" in the tree. Names are matched without regard to
    // case, so the existing group is selected and no seventh node is added.
    w.session().lists().loadConfig(QStringLiteral("{m 1\ng work\n}"));
    QCOMPARE(online.count(), 6);
    QCOMPARE(selection.selectedNode(), groups[1]);
    QCOMPARE(view->currentIndex(), online.modelIndex(groups[1]));
    QCOMPARE(
        view->selectionModel()->selectedRows(), QModelIndexList { online.modelIndex(groups[1]) });
}

// Control characters in server text (here an argument ended by NULs) are
// shown as escapes in the status line and its tooltip, never as boxes.
void tst_Window::serverTextWithControlCharacters()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(test::canned::ConfigFriends().mid(7));
    Fixture f;
    frmAIM& w = f.open();
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(server.waitForFrame("toc_init_done").has_value());

    // The length is given because the text contains NULs, at which a plain char pointer would end:
    // ten bytes up to the second colon, then b, o, the byte 1, b and two NULs make 16. The literal
    // is split after \x01, as the following b would be read as another hex digit.
    QVERIFY(server.sendData(QByteArray("ERROR:901:bo\x01"
                                       "b\0\0",
        16)));
    const QString shown = QStringLiteral("Error 901: bo\\x01b not currently available");
    QTRY_COMPARE(w.statusText(), shown);
    const QString tip = f.child<QLabel>("StatusLine")->toolTip();
    // The tooltip is rich text; its blanks are no-break spaces.
    QCOMPARE(tip, Qt::convertFromPlainText(shown));
    // Looks for the raw characters besides the escape, so a tooltip that held both would fail.
    QVERIFY(!tip.contains(QChar(0)) && !tip.contains(QChar(1)));

    // Any other text the window shows goes the same way.
    w.setStatus(QStringLiteral("a\tb\nc"));
    // Tab and line feed are escaped as well, which keeps the status on one line.
    QCOMPARE(w.statusText(), QStringLiteral("a\\x09b\\x0Ac"));
}

// The control the keyboard is in: the editable server box's own line edit
// counts as the box.
static QString FocusedControl()
{
    // Goes up from the focus widget to the first one whose name is in the window's layout. The
    // line edit inside the server box thus reports Combo2, and an empty result means the focus is
    // on nothing from the table.
    for (QWidget* at = QApplication::focusWidget(); at; at = at->parentWidget()) {
        if (FindControl(at->objectName()))
            return at->objectName();
    }
    return {};
}

// Tab from the bot name reaches every control in reading order and leaves
// the message box as it came; Shift+Tab goes the same way back.
void tst_Window::tabGoesThroughEveryControl()
{
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The reading order, written out by hand. A control added to the window has to be added here
    // at its place.
    const QStringList order = QStringLiteral("Text1 Text2 Combo2 Command1 Command2 Check1 Text3 "
                                             "Text4 tvwBuddies Check2 tvwSetup Command3 Command4 "
                                             "Command5 Check3")
                                  .split(u' ');
    auto* message = f.child<QPlainTextEdit>("Text4");
    const QString text = message->toPlainText();
    f.child<QLineEdit>("Text1")->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(FocusedControl(), QStringLiteral("Text1"));
    QStringList forward { FocusedControl() };
    // Starts at 1 because the first control has the focus already: fifteen controls take fourteen
    // key presses.
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The key goes to whatever has the focus at that moment, as a real one would, so a control
        // that keeps Tab for itself stops the walk there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.append(FocusedControl());
    }
    QCOMPARE(forward, order);
    QCOMPARE(message->toPlainText(), text);
    QStringList back { FocusedControl() };
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Prepended, so that the way back reads in the same order as the way forward and can be
        // compared with the same list.
        back.prepend(FocusedControl());
    }
    QCOMPARE(back, order);
    // The message box is passed in both directions and must not have taken a Tab as text.
    QCOMPARE(message->toPlainText(), text);
}

void tst_Window::ctrlTabTypesATab()
{
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* message = f.child<QPlainTextEdit>("Text4");
    message->setPlainText(QStringLiteral("ab"));
    message->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = message->textCursor();
    cursor.setPosition(1);
    // textCursor() gives a copy, so moving it changes nothing until it is set back. With the
    // position between a and b, the tab is seen to land at the cursor and not at the end.
    message->setTextCursor(cursor);
    QTest::keyClick(message, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(message->toPlainText(), QStringLiteral("a\tb"));
    QCOMPARE(FocusedControl(), QStringLiteral("Text4"));
}

void tst_Window::setupTreeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::addRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::addRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::addRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false;
}

// On the Set Up tree's current row the menu key and Shift+F10 open its menu,
// Delete deletes it as the delete button does; F10 alone does neither.
void tst_Window::setupTreeKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, menu);
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    auto* view = f.child<QTreeView>("tvwSetup");
    view->setFocus();
    // The keys act on the current row. It is set without a click, so the mouse plays no part here.
    view->setCurrentIndex(row(view, QStringLiteral("Carol")));
    BuddyTree& setup = w.session().lists().storedList();
    QCOMPARE(setup.count(), 3);

    // Tried first, while no menu has been made yet. That makes the bare F10 distinguishable from
    // Shift+F10, which is the next key in one of the rows.
    QTest::keyClick(view, Qt::Key_F10);
    QVERIFY(!w.findChild<QMenu*>(QStringLiteral("TreeMenu")));
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto* shown = w.findChild<QMenu*>(QStringLiteral("TreeMenu"));
    if (menu) {
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(shown->findChild<QAction*>(QStringLiteral("NotificationsFor"))->text(),
            QStringLiteral("Notifications for Carol…"));
        shown->close();
        // Opening and closing the menu must leave the three nodes alone.
        QCOMPARE(setup.count(), 3);
    } else {
        QVERIFY(!shown);
        // One node less, and the check on the other buddy below shows that the right one went.
        QCOMPARE(setup.count(), 2);
        QVERIFY(setup.findByLabel(QStringLiteral("Carol")).empty());
        QCOMPARE(setup.findByLabel(QStringLiteral("Bob Smith")).size(), std::size_t(1));
    }
}

void tst_Window::undoPutsBackTheDeletion_data()
{
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<bool>("byKey"); // the Delete key, else the button
    QTest::addColumn<QString>("said");
    QTest::addRow("group, by the button") << QStringLiteral("Friends") << false
                                          << QStringLiteral("the group Friends and its 2 buddies");
    QTest::addRow("buddy, by the key")
        << QStringLiteral("Bob Smith") << true << QStringLiteral("the buddy Bob Smith");
}

// A deletion says how to take it back; Ctrl+Z puts the group or buddy back
// where it was, once, and the Edit menu's Undo is there only until then.
void tst_Window::undoPutsBackTheDeletion()
{
    QFETCH(QString, deleted);
    QFETCH(bool, byKey);
    QFETCH(QString, said);
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    BuddyTree& setup = w.session().lists().storedList();
    auto* view = f.child<QTreeView>("tvwSetup");
    auto* undo = w.findChild<QAction*>(QStringLiteral("Undo"));
    QVERIFY(undo);
    QCOMPARE(undo->text(), QStringLiteral("&Undo"));
    QCOMPARE(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(!undo->isEnabled());
    // Flattens the tree into labels, each group followed by its buddies. Comparing such lists
    // checks the positions as well as the names.
    const auto shown = [&setup] {
        QStringList labels;
        for (const BuddyTree::Node* group : setup.topLevel()) {
            labels << group->label();
            for (const BuddyTree::Node* buddy : group->children())
                labels << buddy->label();
        }
        return labels;
    };
    const QStringList before = shown();
    view->setFocus();
    view->setCurrentIndex(row(view, deleted));
    if (byKey)
        QTest::keyClick(view, Qt::Key_Delete);
    else
        QTest::mouseClick(f.child<QPushButton>("Command5"), Qt::LeftButton);
    QTRY_VERIFY(setup.findByLabel(deleted).empty());
    // Read directly from the label. The text names what went, counting a group's buddies, together
    // with the key that brings it back.
    QCOMPARE(f.child<QLabel>("StatusLine")->text(),
        QStringLiteral("Deleted %1. Undo: Ctrl+Z").arg(said));
    QVERIFY(undo->isEnabled());

    view->setFocus();
    QTest::keySequence(&w, QKeySequence::Undo);
    // A group has to come back with its buddies, and a buddy at his old place before Carol, or the
    // lists differ.
    QCOMPARE(shown(), before);
    QCOMPARE(f.child<QLabel>("StatusLine")->text(), QStringLiteral("Put back ") + said);
    // Undo goes one step back and is used up by it.
    QVERIFY(!undo->isEnabled());

    // Deleted again and then a group added: the add ends the undo.
    view->setCurrentIndex(row(view, deleted));
    QTest::mouseClick(f.child<QPushButton>("Command5"), Qt::LeftButton);
    QTRY_VERIFY(setup.findByLabel(deleted).empty());
    QVERIFY(undo->isEnabled());
    // Adding a group changes the list, after which the old place may no longer fit, so the item is
    // disabled.
    QTest::mouseClick(f.child<QPushButton>("Command3"), Qt::LeftButton);
    QVERIFY(!undo->isEnabled());
}

void tst_Window::treeMenuByMouseAndKeyboard_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("keyboard");
    for (const char* tree : { "tvwSetup", "tvwBuddies" }) {
        QTest::addRow("%s, right click", tree) << QString::fromLatin1(tree) << false;
        QTest::addRow("%s, menu key", tree) << QString::fromLatin1(tree) << true;
    }
}

// The menu opens for the row under the pointer, or by keyboard for the
// current row, wherever the event says it is.
void tst_Window::treeMenuByMouseAndKeyboard()
{
    QFETCH(QString, tree);
    QFETCH(bool, keyboard);
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    auto* view = w.findChild<QTreeView*>(tree);
    QVERIFY(view);
    view->setFocus();
    // The current row is chosen against the event. With the mouse it is the other buddy, so the
    // menu must go by the pointer; with the keyboard it is Carol, and the event's point lies on
    // another row.
    view->setCurrentIndex(
        row(view, keyboard ? QStringLiteral("Carol") : QStringLiteral("Bob Smith")));
    const QString target = QStringLiteral("Carol");
    if (keyboard) {
        // The menu key's event carries a point of its own: the first row's,
        // not the current one's.
        QContextMenuEvent key(
            QContextMenuEvent::Keyboard, QPoint(2, 2), view->mapToGlobal(QPoint(2, 2)));
        // A keyboard event goes to the view, which has the focus, while the mouse event below goes
        // to the viewport under the pointer.
        QApplication::sendEvent(view, &key);
    } else {
        const QPoint at = view->visualRect(row(view, target)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &click);
    }
    auto* menu = w.findChild<QMenu*>(QStringLiteral("TreeMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->findChild<QAction*>(QStringLiteral("NotificationsFor"))->text(),
        QStringLiteral("Notifications for Carol…"));
    QAction* quiet = menu->findChild<QAction*>(QStringLiteral("NoNotificationsAbout"));
    QCOMPARE(quiet->text(), QStringLiteral("No notifications about Carol"));
    // The item is a check item and starts unchecked, as there is no rule yet.
    // quietToggleKeepsTheOtherKeys() covers the checked state.
    QVERIFY(quiet->isCheckable() && !quiet->isChecked());
    if (keyboard) {
        // At the current row.
        const QRect rowRect = view->visualRect(row(view, target));
        QVERIFY2(menu->geometry().contains(view->viewport()->mapToGlobal(rowRect.center()))
                || menu->pos() == view->viewport()->mapToGlobal(rowRect.center()),
            "the menu is not at the current row");
    }
    menu->close();

    // Outside every row: no menu.
    const QPoint below(5, view->viewport()->height() - 2);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, view->viewport()->mapToGlobal(below));
    QApplication::sendEvent(view->viewport(), &empty);
    // The earlier menu may still exist, closed and waiting for its deletion, so a missing menu and
    // a hidden one both count as none.
    QTRY_VERIFY(!w.findChild<QMenu*>(QStringLiteral("TreeMenu"))
        || !w.findChild<QMenu*>(QStringLiteral("TreeMenu"))->isVisible());
}

void tst_Window::ruleDialogSetsTheRule_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("name");
    QTest::newRow("a buddy of the list")
        << QStringLiteral("tvwSetup") << QStringLiteral("Bob Smith");
    QTest::newRow("a buddy online") << QStringLiteral("tvwBuddies") << QStringLiteral("Bob Smith");
    QTest::newRow("a group") << QStringLiteral("tvwSetup") << QStringLiteral("Friends");
}

void tst_Window::ruleDialogSetsTheRule()
{
    QFETCH(QString, tree);
    QFETCH(QString, name);
    const bool group = name == u"Friends";
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    auto* view = w.findChild<QTreeView*>(tree);
    // Asks the session anew at each call, so the same helper shows the rule before, after and once
    // it is removed.
    const auto ruleOf = [&] {
        return group ? w.session().config().rules.groupRule(NameKey::of(name))
                     : w.session().config().rules.buddyRule(NameKey::of(name));
    };

    triggerTreeItem(w, view, name, "NotificationsFor");
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("RuleDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto* outer = dialog->findChild<QCheckBox*>(QStringLiteral("UseOuter"));
    QCOMPARE(outer->text(),
        group ? QStringLiteral("Use the general settings")
              : QStringLiteral("Use the group's settings"));
    // No rule yet: the outer one is used, and what applies is shown.
    QVERIFY(outer->isChecked());
    QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("Notify_signon"))->isChecked());
    // While the outer settings are used the fields show what applies but cannot be changed.
    QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("Notify_signon"))->isEnabled());
    // Done first, as a user has to: the other fields are disabled until the outer settings are
    // given up.
    outer->setChecked(false);
    dialog->findChild<QCheckBox*>(QStringLiteral("Notify_signon"))->setChecked(false);
    dialog->findChild<QCheckBox*>(QStringLiteral("Notify_away"))->setChecked(true);
    dialog->findChild<QCheckBox*>(QStringLiteral("Notify_idle"))->setChecked(true);
    dialog->findChild<QLineEdit*>(QStringLiteral("RuleUser"))
        ->setText(QStringLiteral("dave, {buddy}"));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("RuleMsg"))
        ->setPlainText(QStringLiteral("{buddy}\n{event}"));
    dialog->findChild<QCheckBox*>(QStringLiteral("RulePopup"))->setChecked(true);
    dialog->accept();

    NotifyRule expected;
    // The dialog starts from the outer rule, so sign-on was checked and had to be taken out. The
    // two events added come in the rules' own order.
    expected.events = QList<PresenceEvent> { PresenceEvent::Away, PresenceEvent::Idle };
    expected.recipients = QStringLiteral("dave, {buddy}");
    // The line feed typed in the dialog is kept as CR LF, like the text of the main window's
    // message box.
    expected.message = QStringLiteral("{buddy}\r\n{event}");
    expected.popup = true;
    // The whole rule is compared, so keys that were not touched in the dialog must still be unset.
    QCOMPARE(ruleOf(), std::optional<NotifyRule>(expected));
    // Matched like a screen name, so the plan uses it.
    if (!group)
        QVERIFY(w.session().config().rules.buddyRule(NameKey::of(u"bobsmith")).has_value());
    // Marked in both trees, with what applies in the tool tip.
    for (const char* other : { "tvwSetup", "tvwBuddies" }) {
        auto* shown = w.findChild<QTreeView*>(QLatin1StringView(other));
        const QModelIndex index = row(shown, name);
        QVERIFY2(index.data(Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("Own rules. Notifies on: goes away, goes idle. "
                                              "Person To Msg: dave, {buddy}. Message: own. "
                                              "Desktop pop-ups: on")),
            qPrintable(index.data(Qt::ToolTipRole).toString()));
        QVERIFY(index.data(Qt::DecorationRole).canConvert<QIcon>());
        // The mark belongs to the node that has the rule. Carol gets none, even in the row where
        // the rule is that of her group.
        QVERIFY(!row(shown, QStringLiteral("Carol")).data(Qt::DecorationRole).isValid());
    }
    if (group) {
        // The group's rule is what its buddies' tool tips say.
        QVERIFY(row(view, QStringLiteral("Carol"))
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral(
                        "Rules of group Friends. Notifies on: goes away, goes idle.")));
    }

    // Opened again, the dialog shows the rule; "Use the ..." removes it.
    triggerTreeItem(w, view, name, "NotificationsFor");
    // The pointer is fetched again, since the first dialog was closed and another one may have
    // taken its place.
    dialog = w.findChild<QDialog*>(QStringLiteral("RuleDialog"));
    QTRY_VERIFY(dialog && dialog->isVisible());
    QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("UseOuter"))->isChecked());
    QVERIFY(dialog->findChild<QCheckBox*>(QStringLiteral("Notify_away"))->isChecked());
    QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("Notify_signon"))->isChecked());
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("RuleUser"))->text(),
        QStringLiteral("dave, {buddy}"));
    dialog->findChild<QCheckBox*>(QStringLiteral("UseOuter"))->setChecked(true);
    dialog->accept();
    // The rule is removed altogether, not kept as one with empty fields, which would still count
    // as the buddy's own.
    QCOMPARE(ruleOf(), std::nullopt);
    // A group keeps its ordinary picture when the mark is gone, so just a buddy must be left
    // without an icon.
    QVERIFY(!row(view, name).data(Qt::DecorationRole).canConvert<QIcon>() || group);
    QVERIFY(!row(view, name).data(Qt::ToolTipRole).isValid());
}

// The dialog shows no Digest: a rule's, from the file, stays as it was when
// the dialog changes the rest.
void tst_Window::ruleDialogKeepsTheDigest()
{
    Fixture f;
    // The section is written with the normalized name, and the tree shows "Bob Smith". Both lead
    // to the same rule because names are compared through NameKey.
    QVERIFY(WriteFileBytes(
        f.settingsFile(), "[General]\nSet=1\n\n[Buddy bobsmith]\nUser=carol\nDigest=30\n"));
    frmAIM& w = f.open();
    fillTrees(w);
    triggerTreeItem(w, w.findChild<QTreeView*>(QStringLiteral("tvwSetup")),
        QStringLiteral("Bob Smith"), "NotificationsFor");
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("RuleDialog"));
    QTRY_VERIFY(dialog && dialog->isVisible());
    dialog->findChild<QLineEdit*>(QStringLiteral("RuleUser"))->setText(QStringLiteral("dave"));
    dialog->accept();
    const std::optional<NotifyRule> rule
        = w.session().config().rules.buddyRule(NameKey::of(u"Bob Smith"));
    QVERIFY(rule);
    QCOMPARE(rule->recipients, std::optional(QStringLiteral("dave")));
    // Without this the dialog, which builds its rule from its fields, could silently drop a key
    // that it does not show.
    QCOMPARE(rule->digest, std::optional(30));
}

// A quiet buddy is greyed in both trees; the toggle keeps the rule's other
// keys, from the file or the dialog.
void tst_Window::quietToggleKeepsTheOtherKeys()
{
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(), "[General]\nSet=1\n\n[Buddy bobsmith]\nUser=carol\n"));
    frmAIM& w = f.open();
    fillTrees(w);
    auto* online = w.findChild<QTreeView*>(QStringLiteral("tvwBuddies"));
    auto* list = w.findChild<QTreeView*>(QStringLiteral("tvwSetup"));
    // The colour is taken from the window's palette, where disabled text has it, so the check
    // follows the desktop's theme.
    const QColor grey = w.palette().color(QPalette::Disabled, QPalette::Text);
    QVERIFY(!row(list, QStringLiteral("Bob Smith")).data(Qt::ForegroundRole).isValid());

    triggerTreeItem(w, online, QStringLiteral("Bob Smith"), "NoNotificationsAbout");
    NotifyRule quiet;
    // An empty list is not the same as no list. Set and empty means notify on nothing; unset, as
    // in the rule further down, means follow the group or the general settings.
    quiet.events = QList<PresenceEvent> {};
    quiet.recipients = QStringLiteral("carol");
    QCOMPARE(w.session().config().rules.buddyRule(NameKey::of(u"Bob Smith")), std::optional(quiet));
    QVERIFY(w.session().config().rules.isQuiet(NameKey::of(u"Bob Smith"), NameKey::of(u"Friends")));
    for (QTreeView* view : { list, online }) {
        const QModelIndex bob = row(view, QStringLiteral("Bob Smith"));
        QCOMPARE(bob.data(Qt::ForegroundRole).value<QBrush>().color(), grey);
        QVERIFY(bob.data(Qt::ToolTipRole).toString().contains(QStringLiteral("No notifications")));
        // Just the quiet buddy's row changes colour; his group and his neighbour keep theirs.
        QVERIFY(!row(view, QStringLiteral("Carol")).data(Qt::ForegroundRole).isValid());
        QVERIFY(!row(view, QStringLiteral("Friends")).data(Qt::ForegroundRole).isValid());
    }

    // The menu shows it checked; unchecked, Notify goes and User stays.
    const QPoint at = list->visualRect(row(list, QStringLiteral("Bob Smith"))).center();
    // The menu is opened here without triggerTreeItem(), because the check mark has to be read
    // before the item is triggered.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &click);
    QAction* toggle = w.findChild<QMenu*>(QStringLiteral("TreeMenu"))
                          ->findChild<QAction*>(QStringLiteral("NoNotificationsAbout"));
    QVERIFY(toggle->isChecked());
    toggle->trigger();
    // The events are left unset, so the buddy follows the outer settings again while his own
    // recipient stays.
    NotifyRule talking;
    talking.recipients = QStringLiteral("carol");
    QCOMPARE(
        w.session().config().rules.buddyRule(NameKey::of(u"Bob Smith")), std::optional(talking));
    QVERIFY(!row(list, QStringLiteral("Bob Smith")).data(Qt::ForegroundRole).isValid());

    // A quiet group greys its buddies and itself.
    triggerTreeItem(w, list, QStringLiteral("Friends"), "NoNotificationsAbout");
    for (const QString& name : { QStringLiteral("Friends"), QStringLiteral("Carol") })
        QCOMPARE(row(online, name).data(Qt::ForegroundRole).value<QBrush>().color(), grey);
}

// The sections the window changed are written after [General]; the others
// keep their lines and their order.
void tst_Window::savingKeepsOtherSections()
{
    Fixture f;
    // A section for a group that is not in the trees, a comment, an unrelated section and a rule
    // for Carol: each must fare differently when the window saves.
    const QByteArray before = "[General]\nSet=1\n\n[Group Work]\nPopup=1\n\n"
                              "[Buddy Bob Smith]\nUser=carol\n; mine\n\n[Other]\nx=1\n\n"
                              "[Buddy Carol]\nNotify=none\n";
    QVERIFY(WriteFileBytes(f.settingsFile(), before));
    frmAIM& w = f.open();
    fillTrees(w);
    QCOMPARE(
        w.session().config().rules.groupRule(NameKey::of(u"work"))->popup, std::optional(true));
    auto* list = w.findChild<QTreeView*>(QStringLiteral("tvwSetup"));
    triggerTreeItem(w, list, QStringLiteral("Bob Smith"), "NoNotificationsAbout");
    // Carol is quiet in the file, so the toggle takes that back. Her rule had no other key, and
    // the section disappears from the file.
    triggerTreeItem(w, list, QStringLiteral("Carol"), "NoNotificationsAbout");
    triggerTreeItem(w, list, QStringLiteral("Friends"), "NoNotificationsAbout");
    QVERIFY(w.close());

    const QByteArray after = FileBytes(f.settingsFile());
    const qsizetype rules = after.indexOf("\n[Group Work]");
    QVERIFY2(rules > 0, after.constData());
    QVERIFY(after.left(rules).startsWith("[General]\nSet=1\n"));
    // Everything from the first rule section on is compared byte by byte. Notify goes behind User
    // and before the comment, untouched sections stay where they were, and the new one for Friends
    // comes last.
    QCOMPARE(after.mid(rules),
        QByteArray("\n[Group Work]\nPopup=1\n\n[Buddy Bob Smith]\nUser=carol\nNotify=none\n"
                   "; mine\n\n[Other]\nx=1\n\n[Group Friends]\nNotify=none\n"));

    // Read again, the window has the rules it saved.
    f.window.reset();
    frmAIM& again = f.open();
    // The group x has no rule, so the answer comes from the buddy's own.
    QVERIFY(again.session().config().rules.isQuiet(NameKey::of(u"bob smith"), NameKey::of(u"x")));
    QVERIFY(!again.session().config().rules.buddyRule(NameKey::of(u"Carol")));
    QVERIFY(again.session().config().rules.isQuiet(NameKey(), NameKey::of(u"Friends")));
}

void tst_Window::refusedRunSaidAndNotRun_data()
{
    QTest::addColumn<bool>("groupWritable");
    QTest::newRow("the user's own file") << false;
    QTest::newRow("a file its group can write") << true;
}

void tst_Window::refusedRunSaidAndNotRun()
{
    QFETCH(bool, groupWritable);
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(),
        "[General]\nSet=1\nRun=notify-send \"hi there\"\n\n[Buddy Carol]\nRun=true\n"));
    // Set after the file is written and before the window reads it. The owner may read and write
    // in both rows; the second adds writing by the group.
    QVERIFY(QFile::setPermissions(f.settingsFile(),
        QFile::ReadOwner | QFile::WriteOwner
            | (groupWritable ? QFile::WriteGroup : QFile::Permissions())));
    frmAIM& w = f.open();
    // The command stays in the settings text even when it is refused, so what the file says can
    // still be seen. What the rules run is checked separately below.
    QCOMPARE(w.text(SettingsText::Run), QStringLiteral("notify-send \"hi there\""));
    if (groupWritable) {
        QVERIFY2(w.statusText().startsWith(QStringLiteral("Settings: Run is refused: ")),
            qPrintable(w.statusText()));
        QCOMPARE(w.session().config().rules.run(), QString());
        // The buddy's rule itself is still there, which the dereference relies on. Just its Run is
        // left out.
        QCOMPARE(w.session().config().rules.buddyRule(NameKey::of(u"Carol"))->run, std::nullopt);
    } else {
        QVERIFY2(!w.statusText().contains(QStringLiteral("Run")), qPrintable(w.statusText()));
        QCOMPARE(w.session().config().rules.run(), QStringLiteral("notify-send \"hi there\""));
        QCOMPARE(w.session().config().rules.buddyRule(NameKey::of(u"Carol"))->run,
            std::optional(QStringLiteral("true")));
    }
}

void tst_Window::runDialogTestShowsExitStatus()
{
    Fixture f;
    frmAIM& w = f.open();
    // The bot's name is handed to the program in its environment, and the script below compares
    // it.
    w.setText(SettingsText::ScreenName, QStringLiteral("My Bot"));
    w.findChild<QAction*>(QStringLiteral("RunProgram"))->trigger();
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("RunDialog"));
    QVERIFY(dialog);
    auto* command = dialog->findChild<QLineEdit*>(QStringLiteral("RunCommand"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("RunStatus"));
    // A tiny script that exits 7 only with the sample event's variables.
    const QString script
        = QStringLiteral("sh -c 'test \"$BRINDLE_EVENT|$BRINDLE_BUDDY|$BRINDLE_BOT\" = "
                         "\"signon|Sample Buddy|My Bot\" && exit 7; exit 1'");
    // Had one variable been different, the comparison would fail and the script end with 1, so a 7
    // proves all three at once.
    command->setText(script);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("RunTest")), Qt::LeftButton);
    // The program runs on its own while the window goes on, so the result is waited for.
    QTRY_COMPARE(status->text(), QStringLiteral("exit status 7"));
    command->setText(QStringLiteral("sh -c 'echo done; exit 0'"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("RunTest")), Qt::LeftButton);
    QTRY_COMPARE(status->text(), QStringLiteral("exit status 0: done"));
    // The quote is left open, so the line cannot be split into a command. The answer is there at
    // once, replacing the "exit status 0: done" of the run before.
    command->setText(QStringLiteral("sh -c 'open"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("RunTest")), Qt::LeftButton);
    QVERIFY2(!status->text().startsWith(QStringLiteral("exit status")), qPrintable(status->text()));

    // OK makes it the program of every event, saved with the settings.
    command->setText(script);
    dialog->accept();
    // Applied by OK. The test runs before it did not change the rules, they used the text in the
    // box.
    QCOMPARE(w.session().config().rules.run(), script);
    QCOMPARE(w.text(SettingsText::Run), script);
}

// The check item is the bot's input and the Commands key: written only when
// off (or there already), and then last in [General].
void tst_Window::commandsItemKeptInSettings()
{
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(), "[General]\nSet=1\n[Group Work]\nPopup=1\n"));
    // Looks the item up in the window that is current at the call. The window is replaced twice
    // below, so a stored pointer would go stale.
    const auto item = [&f] { return f.child<QAction>("Commands"); };
    // Everything [General] holds after a save: the lines up to the next
    // section.
    const auto savedGeneral = [&f] {
        const QByteArray bytes = FileBytes(f.settingsFile());
        // The file begins with "[General]" and no line break before it, so the first hit is the
        // next section. Adding one keeps the break that ends the last line, which the checks below
        // compare.
        return bytes.left(bytes.indexOf("\n[") + 1);
    };

    frmAIM& w = f.open();
    QVERIFY(item());
    QVERIFY(item()->isChecked());
    QVERIFY(w.session().config().commands);
    QVERIFY(w.close());
    // The item is on by default and the file had no such key, so saving does not add one.
    QVERIFY2(!savedGeneral().contains("Commands"), savedGeneral().constData());

    frmAIM& off = f.open();
    item()->trigger();
    QVERIFY(!item()->isChecked());
    QVERIFY(!off.session().config().commands);
    QVERIFY(off.close());
    QVERIFY2(savedGeneral().endsWith("\nCommands=0\n"), savedGeneral().constData());

    frmAIM& again = f.open();
    QVERIFY(!item()->isChecked());
    QVERIFY(!again.session().config().commands);
    item()->trigger();
    QVERIFY(again.session().config().commands);
    QVERIFY(again.close());
    // On again, but the key is in the file by now: it is set to 1 instead of being taken out.
    QVERIFY2(savedGeneral().endsWith("\nCommands=1\n"), savedGeneral().constData());
}

// "Quiet hours…" sets the general QuietHours from the file, a screen reader
// names each control, the same start and end cannot be taken, and the
// value is saved last in [General]; "No quiet hours" empties it.
void tst_Window::quietHoursDialog()
{
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(), "[General]\nSet=1\nQuietHours=23:15-06:45\n"));
    const auto savedGeneral = [&f] { return FileBytes(f.settingsFile()); };
    frmAIM& w = f.open();
    // Times are counted in minutes from midnight: 23:15 is 1395 and 06:45 is 405. The start may be
    // later than the end, as the hours then run past midnight.
    QCOMPARE(w.session().config().rules.quietHours(),
        std::optional(QuietHours(23 * 60 + 15, 6 * 60 + 45)));
    // Gives null when the dialog is missing or does not appear, so one check at the call covers
    // both.
    const auto open = [](frmAIM& window) -> QDialog* {
        window.findChild<QAction*>(QStringLiteral("QuietHours"))->trigger();
        auto* dialog = window.findChild<QDialog*>(QStringLiteral("QuietHoursDialog"));
        return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    };
    QDialog* dialog = open(w);
    QVERIFY(dialog);
    auto* off = dialog->findChild<QCheckBox*>(QStringLiteral("QuietHoursOff"));
    auto* from = dialog->findChild<QTimeEdit*>(QStringLiteral("QuietHoursFrom"));
    auto* to = dialog->findChild<QTimeEdit*>(QStringLiteral("QuietHoursTo"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(off && from && to && buttons);
    const QList<std::pair<QWidget*, QString>> named { { off, QStringLiteral("No quiet hours") },
        { from, QStringLiteral("Quiet hours from") }, { to, QStringLiteral("Quiet hours to") } };
    for (const auto& [control, name] : named) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        QVERIFY(reader);
        QCOMPARE(reader->text(QAccessible::Name), name);
        QVERIFY(!reader->text(QAccessible::Description).isEmpty());
    }
    // What the file holds.
    QVERIFY(!off->isChecked());
    QCOMPARE(from->time(), QTime(23, 15));
    QCOMPARE(to->time(), QTime(6, 45));

    to->setTime(QTime(23, 15));
    // With 23:15 at both ends OK is disabled and the reason shown, so such a value cannot reach
    // the settings.
    QVERIFY(!buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("QuietHoursProblem"))->text(),
        QStringLiteral("The quiet hours start and end at the same time"));
    from->setTime(QTime(22, 0));
    to->setTime(QTime(7, 5));
    QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Written with two digits for hours and minutes, so five past seven is 07:05.
    QCOMPARE(w.session().config().quietHours, QStringLiteral("22:00-07:05"));
    QCOMPARE(
        w.session().config().rules.quietHours(), std::optional(QuietHours(22 * 60, 7 * 60 + 5)));
    QVERIFY(w.close());
    QVERIFY2(savedGeneral().contains("\nQuietHours=22:00-07:05\n"), savedGeneral().constData());

    // Cancel changes nothing; "No quiet hours" ends them, and the times
    // cannot be changed while it is checked.
    frmAIM& again = f.open();
    dialog = open(again);
    QVERIFY(dialog);
    off = dialog->findChild<QCheckBox*>(QStringLiteral("QuietHoursOff"));
    from = dialog->findChild<QTimeEdit*>(QStringLiteral("QuietHoursFrom"));
    QCOMPARE(from->time(), QTime(22, 0));
    // Changed and then dismissed: the text checked below must still be the one saved before.
    from->setTime(QTime(1, 0));
    dialog->reject();
    QCOMPARE(again.session().config().quietHours, QStringLiteral("22:00-07:05"));
    dialog = open(again);
    QVERIFY(dialog);
    off = dialog->findChild<QCheckBox*>(QStringLiteral("QuietHoursOff"));
    from = dialog->findChild<QTimeEdit*>(QStringLiteral("QuietHoursFrom"));
    // Toggled with the Space key, so the keyboard way is covered too.
    QTest::keyClick(off, Qt::Key_Space);
    QVERIFY(off->isChecked());
    QVERIFY(!from->isEnabled());
    dialog->accept();
    QCOMPARE(again.session().config().rules.quietHours(), std::nullopt);
    QCOMPARE(again.text(SettingsText::QuietHours), QString());
    QVERIFY(again.close());
    // The key stays in the file with an empty value.
    QVERIFY2(savedGeneral().contains("\nQuietHours=\n"), savedGeneral().constData());
}

// A Commands value that is not 0 or 1 is said in the status line, and the
// commands are off, as the item shows.
void tst_Window::commandsValueNotZeroOrOne()
{
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(), "[General]\nSet=1\nCommands=off\n"));
    frmAIM& w = f.open();
    QVERIFY(!f.child<QAction>("Commands")->isChecked());
    // The unreadable value counts as off, although the default without the key is on. The bot then
    // does not answer commands the user may have meant to forbid.
    QVERIFY(!w.session().config().commands);
    QCOMPARE(w.statusText(),
        QStringLiteral("Settings: Commands is \"off\", not 0 or 1; no command is answered"));
}

// Pause and resume are the session's; the status line says them, and Resume
// is there only while notifications are paused, whoever paused them.
void tst_Window::pauseAndResumeFromTheMenu()
{
    Fixture f;
    frmAIM& w = f.open();
    QAction* pause = f.child<QAction>("PauseHour");
    QAction* resume = f.child<QAction>("ResumeNotifications");
    QVERIFY(pause);
    QVERIFY(resume);
    QVERIFY(pause->isEnabled());
    QVERIFY(!resume->isEnabled());
    // The end as the owner's replies show it, from the moment it was asked
    // (minutes before it): with its date once that is another day.
    const auto shownUntil = [&w](int minutes = 60) -> QString {
        const qint64 until = w.session().config().rules.pausedUntil().value_or(0);
        return QStringLiteral("Notifications paused until ")
            + CommandTime(until, until - qint64(minutes) * 60'000);
    };

    // The clock is read before and after the trigger, as the exact moment is not known. The end
    // has to lie an hour, 3,600,000 ms, after some moment between the two.
    qint64 before = QDateTime::currentMSecsSinceEpoch();
    pause->trigger();
    qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(w.session().config().rules.pausedUntil().has_value());
    // An hour from the moment it was asked.
    QVERIFY(*w.session().config().rules.pausedUntil() >= before + 3'600'000);
    QVERIFY(*w.session().config().rules.pausedUntil() <= after + 3'600'000);
    QCOMPARE(w.statusText(), shownUntil());
    QVERIFY(resume->isEnabled());
    // Pause stays available while paused, because a second click is allowed to start the hour
    // again.
    QVERIFY(pause->isEnabled());

    // A second pause starts the hour again.
    const qint64 first = *w.session().config().rules.pausedUntil();
    w.setStatus(QString());
    before = QDateTime::currentMSecsSinceEpoch();
    pause->trigger();
    // The new end may not lie before the old one and has to count from the second click. Taking
    // the larger of the two checks both at once.
    QVERIFY(*w.session().config().rules.pausedUntil() >= std::max(first, before + 3'600'000));
    QCOMPARE(w.statusText(), shownUntil());
    QVERIFY(resume->isEnabled());

    resume->trigger();
    QVERIFY(!w.session().config().rules.pausedUntil().has_value());
    QCOMPARE(w.statusText(), QStringLiteral("Notifications resumed"));
    QVERIFY(!resume->isEnabled());
    QVERIFY(pause->isEnabled());

    // The owner over IM: the same items follow, the status line names them.
    w.session().pause(5, QStringLiteral("alice"));
    // Five minutes are passed on to the helper, which otherwise reckons with an hour.
    QCOMPARE(w.statusText(), shownUntil(5) + QStringLiteral(" by alice"));
    QVERIFY(resume->isEnabled());
    w.session().resume(QStringLiteral("alice"));
    QCOMPARE(w.statusText(), QStringLiteral("Notifications resumed by alice"));
    QVERIFY(!resume->isEnabled());
}

void tst_Window::soundLookup()
{
    // The program's folder first, then the data folders in order; a folder
    // or a missing file is no sound.
    QTemporaryDir program;
    QTemporaryDir dataA;
    QTemporaryDir dataB;
    // Creates an empty file of the searched name; the content does not matter to the lookup. The
    // file is closed when the function returns.
    const auto touch = [](const QTemporaryDir& dir) {
        QFile file(dir.filePath(QStringLiteral("SP0000.wav")));
        return file.open(QIODevice::WriteOnly);
    };
    const QStringList data { QString(), dataA.path(), dataB.path() };
    // No file exists yet, so nothing is found in the program's folder or the three data entries.
    QCOMPARE(FindSound(program.path(), data), QString());
    QVERIFY(QDir(dataB.path()).mkdir(QStringLiteral("x")));
    QVERIFY(!FileExists(dataB.filePath(QStringLiteral("x"))));
    QVERIFY(!FileExists(QString()));
    // The files are created from the last place searched to the first. Each new one has to win
    // over those already there, which shows the order step by step.
    QVERIFY(touch(dataB));
    QCOMPARE(FindSound(program.path(), data), dataB.filePath(QStringLiteral("SP0000.wav")));
    QVERIFY(touch(dataA));
    QCOMPARE(FindSound(program.path(), data), dataA.filePath(QStringLiteral("SP0000.wav")));
    QVERIFY(touch(program));
    QCOMPARE(FindSound(program.path(), data), program.filePath(QStringLiteral("SP0000.wav")));
}

// With Save Settings off, a change the file would keep is said in the status
// line as it is made; closing still writes nothing. With it on, nothing is
// said.
void tst_Window::unsavedChangeSaid_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("saving");
    for (const char* item : { "Notify_away", "Popup", "Commands" }) {
        QTest::addRow("%s, not saved", item) << QString::fromLatin1(item) << false;
        QTest::addRow("%s, saved", item) << QString::fromLatin1(item) << true;
    }
}

void tst_Window::unsavedChangeSaid()
{
    QFETCH(QString, item);
    QFETCH(bool, saving);
    const QString said = QStringLiteral("Kept until Brindle ends: Save Settings is off");
    Fixture f;
    frmAIM& w = f.open();
    auto* status = f.child<QLabel>("StatusLine");
    // Shown from the settings at the start: not a change of the user's.
    QVERIFY(status->text() != said);
    w.setCheckValue(SettingsCheck::SaveSettings, saving ? CheckOn : CheckOff);
    w.findChild<QAction*>(item)->trigger();
    // One comparison for both kinds of row: the notice has to be there when nothing is saved and
    // absent when it is.
    QCOMPARE(status->text() == said, !saving);
    w.close();
    QCOMPARE(QFile::exists(f.settingsFile()), saving);
}

// The rule dialog and the Run dialog say their changes are not kept while
// Save Settings is off; the button checks the box, and the file is written
// at the close.
void tst_Window::dialogTurnsSaveSettingsOn_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::newRow("rule dialog") << QStringLiteral("RuleDialog");
    QTest::newRow("run dialog") << QStringLiteral("RunDialog");
    QTest::newRow("quiet hours dialog") << QStringLiteral("QuietHoursDialog");
}

void tst_Window::dialogTurnsSaveSettingsOn()
{
    QFETCH(QString, dialogName);
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    // Opens the dialog named in the row from its usual menu item and gives null if it does not
    // show. The rule dialog needs a row of the tree, so the trees are filled beforehand.
    const auto open = [&]() -> QDialog* {
        if (dialogName == u"RuleDialog")
            triggerTreeItem(w, w.findChild<QTreeView*>(QStringLiteral("tvwSetup")),
                QStringLiteral("Bob Smith"), "NotificationsFor");
        else if (dialogName == u"RunDialog")
            w.findChild<QAction*>(QStringLiteral("RunProgram"))->trigger();
        else
            w.findChild<QAction*>(QStringLiteral("QuietHours"))->trigger();
        auto* dialog = w.findChild<QDialog*>(dialogName);
        return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    };
    QDialog* dialog = open();
    QVERIFY(dialog);
    auto* note = dialog->findChild<QWidget*>(QStringLiteral("UnsavedNote"));
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->findChild<QLabel*>(QStringLiteral("UnsavedText"))->text(),
        QStringLiteral("Kept until Brindle ends: Save Settings is off"));
    QTest::mouseClick(
        note->findChild<QPushButton*>(QStringLiteral("TurnSaveSettingsOn")), Qt::LeftButton);
    // The button acts on the main window's box at once, without waiting for the dialog's OK.
    QCOMPARE(w.checkValue(SettingsCheck::SaveSettings), CheckOn);
    QVERIFY(!note->isVisible());
    QVERIFY(dialog->isVisible());
    // The dialog is cancelled, yet saving stays on: it is a setting of the window, not part of
    // what the dialog edits. The file at the end depends on that.
    dialog->reject();

    // Opened again with the box on: no note.
    dialog = open();
    QVERIFY(dialog);
    QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("UnsavedNote"))->isVisible());
    dialog->reject();
    w.close();
    QVERIFY(QFile::exists(f.settingsFile()));
}

// A pop-up box left alone writes no Popup: the buddy keeps following the
// group's or the general choice. Changed, it is the rule's.
void tst_Window::untouchedPopupKeepsFollowing_data()
{
    QTest::addColumn<bool>("generalPopup");
    QTest::addColumn<int>("clicks");
    // The rule's Popup: -1 for none.
    QTest::addColumn<int>("expected");
    QTest::newRow("left alone, general off") << false << 0 << -1;
    QTest::newRow("left alone, general on") << true << 0 << -1;
    QTest::newRow("checked") << false << 1 << 1;
    QTest::newRow("unchecked") << true << 1 << 0;
    // Two clicks end where the box began, but it was touched. The rule then holds its own "off"
    // and no longer follows the general choice.
    QTest::newRow("checked and back") << false << 2 << 0;
}

void tst_Window::untouchedPopupKeepsFollowing()
{
    QFETCH(bool, generalPopup);
    QFETCH(int, clicks);
    QFETCH(int, expected);
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    w.setCheckValue(SettingsCheck::Popup, generalPopup ? CheckOn : CheckOff);
    triggerTreeItem(w, w.findChild<QTreeView*>(QStringLiteral("tvwSetup")),
        QStringLiteral("Bob Smith"), "NotificationsFor");
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("RuleDialog"));
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->findChild<QCheckBox*>(QStringLiteral("UseOuter"))->setChecked(false);
    // Another field is changed, so that the buddy has a rule to look at even when the pop-up box
    // is left alone.
    dialog->findChild<QCheckBox*>(QStringLiteral("Notify_away"))->setChecked(true);
    auto* popup = dialog->findChild<QCheckBox*>(QStringLiteral("RulePopup"));
    QCOMPARE(popup->isChecked(), generalPopup);
    for (int i = 0; i < clicks; ++i)
        popup->click();
    dialog->accept();

    const std::optional<NotifyRule> rule
        = w.session().config().rules.buddyRule(NameKey::of(u"Bob Smith"));
    QVERIFY(rule && rule->events);
    // The table uses -1, 0 and 1 because a column cannot easily tell unset from off; here they
    // become an optional.
    QCOMPARE(rule->popup, expected < 0 ? std::nullopt : std::optional<bool>(expected == 1));
    // Left alone, the general choice changed later still applies.
    if (expected < 0) {
        // Reverses the general choice after the rule was made. The effective rule has to show the
        // new value, which it would not if the dialog had copied the old one.
        w.findChild<QAction*>(QStringLiteral("Popup"))->trigger();
        QCOMPARE(w.session()
                     .config()
                     .rules.effectiveRule(NameKey::of(u"Bob Smith"), NameKey::of(u"Friends"))
                     .rule.popup,
            std::optional<bool>(!generalPopup));
    }
}

// The marks' tool tips say the rule in the dialog's words, never the file's
// keys.
void tst_Window::ruleTipInTheDialogsWords_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("tip");
    QTest::newRow("events, recipients, message")
        << QByteArray("Notify=signon,signoff\nUser=alice, {buddy}\nMsg=hi {buddy}\n")
        << QStringLiteral("Own rules. Notifies on: signs on, signs off. "
                          "Person To Msg: alice, {buddy}. Message: own");
    // Having no events at all also makes the buddy quiet, so the tip gets a first line that says
    // so before the rule.
    QTest::newRow("quiet") << QByteArray("Notify=none\n")
                           << QStringLiteral("No notifications\nOwn rules. Notifies on: nothing");
    QTest::newRow("pop-up and program")
        << QByteArray("Popup=0\nRun=/bin/true\n")
        << QStringLiteral("Own rules. Desktop pop-ups: off. Run a program: own");
}

void tst_Window::ruleTipInTheDialogsWords()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, tip);
    Fixture f;
    QVERIFY(WriteFileBytes(f.settingsFile(), "[General]\nSet=1\n\n[Buddy bobsmith]\n" + section));
    frmAIM& w = f.open();
    fillTrees(w);
    const QString shown
        = row(w.findChild<QTreeView*>(QStringLiteral("tvwSetup")), QStringLiteral("Bob Smith"))
              .data(Qt::ToolTipRole)
              .toString();
    // The tip is rich text. Reading it through a document removes the markup and gives the words
    // as the user sees them, with ordinary spaces.
    QTextDocument document;
    document.setHtml(shown);
    QCOMPARE(document.toPlainText(), tip);
}

// With "Start Brindle" off, the first sign-on that would have sent a message
// says why none went, once; after the box was on, once again.
void tst_Window::signOnWithStartOffSaysWhyOnce()
{
    TestTocServer server;
    QVERIFY(server.listen());
    server.setSignOnReply(test::canned::ConfigTwoGroups().mid(7));
    Fixture f;
    frmAIM& w = f.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setText(SettingsText::ScreenName, QStringLiteral("My Bot 7"));
    w.setText(SettingsText::Password, QStringLiteral("pw"));
    w.setText(SettingsText::Recipient, QStringLiteral("alice"));
    w.setCheckValue(SettingsCheck::SendOnSignOn, CheckOff);
    f.child<QComboBox>("Combo2")->setEditText(server.address());
    QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
    QTRY_COMPARE(w.session().lists().storedList().count(), 5);
    auto* status = f.child<QLabel>("StatusLine");
    // The presence changes as the window hears of them.
    int changes = 0;
    connect(&w.session(), &BotSession::eventOccurred, this, [&changes](const SessionEvent& event) {
        // Counts presence events alone; others the session reports in the meantime do not disturb
        // the numbers waited for below.
        changes += std::holds_alternative<event::Presence>(event) ? 1 : 0;
    });
    const auto said = [](const char* buddy) {
        return QStringLiteral("No message sent on %1's sign-on: \"Start Brindle\" is off")
            .arg(QLatin1StringView(buddy));
    };

    QVERIFY(server.sendData(test::canned::UpdateOnline("johndoe")));
    QTRY_COMPARE(status->text(), said("johndoe"));
    QVERIFY(server.sendData(test::canned::UpdateOnline("amy")));
    // Waits until the second sign-on has reached the window. Without it the next check would pass
    // simply because nothing had happened yet.
    QTRY_COMPARE(changes, 2);
    QVERIFY(status->text() != said("amy"));

    // On and off again: the box ends as it was, but having been on it makes the notice due once
    // more.
    f.child<QCheckBox>("Check1")->click();
    f.child<QCheckBox>("Check1")->click();
    QCOMPARE(w.checkValue(SettingsCheck::SendOnSignOn), CheckOff);
    QVERIFY(server.sendData(test::canned::UpdateBobOnline()));
    QTRY_COMPARE(status->text(), said("Bob Smith"));
    QCOMPARE(changes, 3);
    // Three sign-ons and no message sent, which is what the notices said.
    QCOMPARE(f.child<QLabel>("Label6")->text(), QStringLiteral("0"));
}

// Both "Person To Msg" boxes say what they take.
void tst_Window::recipientsBoxesHaveTheirTip()
{
    Fixture f;
    frmAIM& w = f.open();
    fillTrees(w);
    const QString hint = QStringLiteral("Up to 10 screen names, separated by commas; {buddy} "
                                        "stands for the buddy the message is about");
    QCOMPARE(f.child<QLineEdit>("Text3")->toolTip(), hint);
    // The dialog is opened for a buddy without a rule, so the hint does not depend on one being
    // set.
    triggerTreeItem(w, w.findChild<QTreeView*>(QStringLiteral("tvwSetup")), QStringLiteral("Carol"),
        "NotificationsFor");
    auto* dialog = w.findChild<QDialog*>(QStringLiteral("RuleDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("RuleUser"))->toolTip(), hint);
}

// Makes a main() with a QApplication and runs the slots. The moc output included below is needed
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_Window)
#include "tst_window.moc"
