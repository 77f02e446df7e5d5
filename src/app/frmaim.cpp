#include "app/frmaim.h"

#include "app/accessible.h"
#include "app/desktopnotifier.h"
#include "app/historydialog.h"
#include "app/manualviewer.h"
#include "app/menuitems.h"
#include "app/quiethoursdialog.h"
#include "app/ruledialog.h"
#include "app/soundplayer.h"
#include "app/tray.h"
#include "app/treeedit.h"
#include "app/windowlayout.h"
#include "brindle_version.h"
#include "commandline/commandline.h"
#include "protocol/toctext.h"
#include "session/botsession.h"
#include "session/serverstatus.h"
#include "settings/keyring/keyringpassword.h"
#include "settings/settings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>

// The pictures are resources of a static library, which the linker keeps
// only when they are registered by hand.
static int RegisterPictures()
{
    Q_INIT_RESOURCE(brindle);
    return 0;
}

static void EnsurePictures()
{
    [[maybe_unused]] static const int once = RegisterPictures();
}

namespace brindle {

namespace {

// The text of a several-line box with CR LF line ends: the box keeps a line
// break as a paragraph break, however it was typed or set.
// "the group Friends and its 3 buddies", "the buddy Carol".
QString DeletionText(const Deletion& gone)
{
    if (gone.kind == BuddyTree::Kind::Buddy)
        return QStringLiteral("the buddy ") + gone.label;
    const QString group = QStringLiteral("the group ") + gone.label;
    if (gone.buddies == 0)
        return group;
    if (gone.buddies == 1)
        return group + QStringLiteral(" and its buddy");
    return group + QStringLiteral(" and its %1 buddies").arg(gone.buddies);
}

QString CrLfText(const QPlainTextEdit* box)
{
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

QMessageBox* PlainBox(
    QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // Server text is shown as it came, never interpreted as markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

// Shows a box that goes away by itself when dismissed and does not hold the
// caller: frames that follow are handled at once.
void ShowWithoutWaiting(QMessageBox* box)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

int CheckValueOf(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Unchecked:
        return CheckOff;
    case Qt::Checked:
        return CheckOn;
    case Qt::PartiallyChecked:
        return CheckGrayed;
    }
    return CheckOff;
}

void SetCheckValueOf(QCheckBox* box, int value)
{
    switch (value) {
    case CheckOff:
        box->setCheckState(Qt::Unchecked);
        break;
    case CheckOn:
        box->setCheckState(Qt::Checked);
        break;
    case CheckGrayed:
        // Grayed is a state the program sets, never the user: the box is
        // three-state only until a click moves it on to checked.
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        break;
    default:
        break;
    }
}

const QString SoundFileName = QStringLiteral("SP0000.wav");

// A picture of the resources, read as the PNG it is. An icon made from the
// file's name has the reader find the format, asking every image plugin
// (SVG, JPEG...) whether it reads the file, for each picture.
QPixmap PngPicture(const QString& name)
{
    QImageReader reader(QStringLiteral(":/brindle/") + name + QStringLiteral(".png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The picture as an icon; a screen of more than one pixel to the point gets
// the @2x picture beside it, as an icon made from the file's name does.
QIcon PngIcon(const QString& name)
{
    QIcon icon(PngPicture(name));
    const QString doubled = name + QStringLiteral("@2x");
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1
        && QFile::exists(QStringLiteral(":/brindle/") + doubled + QStringLiteral(".png")))
        icon.addPixmap(PngPicture(doubled));
    return icon;
}

} // namespace

bool FileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString FindSound(const QString& programFolder, const QStringList& soundFolders)
{
    QStringList folders { programFolder };
    folders += soundFolders;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString path = folder + QLatin1Char('/') + SoundFileName;
        if (FileExists(path))
            return path;
    }
    return {};
}

WindowOptions DefaultWindowOptions()
{
    WindowOptions options;
    options.programFolder = QCoreApplication::applicationDirPath();
    // Installed, the sound lies in the data folder: the one beside the
    // program's bin folder (an installation moved elsewhere), then the one
    // the build was configured for.
    options.soundFolders
        << QDir(options.programFolder).absoluteFilePath(QStringLiteral("../share/brindle"));
#ifdef BRINDLE_DATA_DIR
    options.soundFolders << QStringLiteral(BRINDLE_DATA_DIR);
#endif
    return options;
}

WindowOptions WindowOptionsFor(const CommandLine& line)
{
    WindowOptions options = DefaultWindowOptions();
    options.settingsFile = line.settingsFile();
    options.server = line.server();
    options.historyFile = line.historyFile();
    return options;
}

QStringList DefaultServers()
{
    QStringList servers { QStringLiteral("toc.oscar.aol.com") };
    for (int n = 1; n <= 15; ++n) {
        servers << QStringLiteral("toc-m%1.blue.aol.com").arg(n, 2, 10, QLatin1Char('0'));
    }
    return servers;
}

ImageList ImageList::imgBuddy()
{
    EnsurePictures();
    ImageList list;
    const QStringList files {
        QStringLiteral("buddy1-collapsed"),
        QStringLiteral("buddy2-expanded"),
        QStringLiteral("buddy3-online"),
        QStringLiteral("buddy4-away"),
        QStringLiteral("buddy5-idle"),
        QStringLiteral("buddy6-offline"),
    };
    for (const QString& file : files) {
        list.pictures.push_back(PngIcon(file));
    }
    list.keys = QStringList { QStringLiteral("Collapsed"), QStringLiteral("Expanded"), QString(),
        QStringLiteral("Away"), QString(), QString() };
    return list;
}

QIcon ImageList::picture(int number) const
{
    if (number < 1 || number > static_cast<int>(pictures.size())) {
        return {};
    }
    return pictures[static_cast<std::size_t>(number - 1)];
}

// The pictures are PNG files rendered from the SVG sources beside them at
// the sizes shown: drawing the SVG files at start would page in the SVG
// renderer and the banner's bold font for a handful of small pictures.
QIcon ProgramIcon()
{
    EnsurePictures();
    QIcon icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128 }) {
        icon.addPixmap(PngPicture(QStringLiteral("brindle-%1").arg(size)));
    }
    return icon;
}

QIcon BannerPicture()
{
    EnsurePictures();
    return PngIcon(QStringLiteral("banner"));
}

frmAIM::frmAIM(const WindowOptions& options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
    , imgBuddy_(ImageList::imgBuddy())
{
    if (options_.programFolder.isEmpty()) {
        options_.programFolder = QCoreApplication::applicationDirPath();
    }
    setObjectName(QStringLiteral("frmAIM"));
    setWindowTitle(QStringLiteral("Brindle"));
    setWindowIcon(ProgramIcon());

    session_ = std::make_unique<BotSession>(options_.socketFactory, options_.timeline);
    retryTick_ = session_->alarm([this] { showRetryWait(); });
    keyring_ = new KeyringPassword(this);
    buildControls();
    bindSession();
    bindKeyring();
    loadSequence();
}

frmAIM::~frmAIM()
{
    // Closing the window moves the focus out of the boxes, and a box that
    // loses it says its editing finished: by then this window is no longer
    // one to ask for the boxes' text.
    if (keyring_) {
        QObject::disconnect(text1_, nullptr, keyring_, nullptr);
        QObject::disconnect(text2_, nullptr, keyring_, nullptr);
    }
    // The views go before the models they show.
    delete tvwSetup_;
    delete tvwBuddies_;
    tvwSetup_ = nullptr;
    tvwBuddies_ = nullptr;
}

void frmAIM::buildControls()
{
    QFont small = font();
    small.setPixelSize(11);
    // The places were made for a narrow 8-point face; a condensed one fits them.
    small.setStretch(88);
    setFont(small);
    setFixedSize(ClientWidth, MenuBarHeight + ClientHeight + StatusLineHeight);
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    menuBar_->setGeometry(0, 0, ClientWidth, MenuBarHeight);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setGeometry(0, MenuBarHeight, ClientWidth, ClientHeight);

    for (const ControlPlace& place : WindowLayout()) {
        QWidget* widget = createControl(place);
        widget->setObjectName(QLatin1StringView(place.name));
        widget->setGeometry(PixelsOf(place.twips));
    }
    const auto child
        = [this](const char* name) { return findChild<QWidget*>(QLatin1StringView(name)); };
    label1_ = qobject_cast<QLabel*>(child("Label1"));
    image1_ = qobject_cast<QLabel*>(child("Image1"));
    image2_ = qobject_cast<QLabel*>(child("Image2"));
    label4_ = qobject_cast<QLabel*>(child("Label4"));
    text1_ = qobject_cast<QLineEdit*>(child("Text1"));
    text2_ = qobject_cast<QLineEdit*>(child("Text2"));
    combo2_ = qobject_cast<QComboBox*>(child("Combo2"));
    command1_ = qobject_cast<QPushButton*>(child("Command1"));
    command2_ = qobject_cast<QPushButton*>(child("Command2"));
    check1_ = qobject_cast<QCheckBox*>(child("Check1"));
    text3_ = qobject_cast<QLineEdit*>(child("Text3"));
    text4_ = qobject_cast<QPlainTextEdit*>(child("Text4"));
    label2_ = qobject_cast<QLabel*>(child("Label2"));
    tvwBuddies_ = qobject_cast<QTreeView*>(child("tvwBuddies"));
    label5_ = qobject_cast<QLabel*>(child("Label5"));
    label6_ = qobject_cast<QLabel*>(child("Label6"));
    check2_ = qobject_cast<QCheckBox*>(child("Check2"));
    label3_ = qobject_cast<QLabel*>(child("Label3"));
    tvwSetup_ = qobject_cast<QTreeView*>(child("tvwSetup"));
    command3_ = qobject_cast<QPushButton*>(child("Command3"));
    command4_ = qobject_cast<QPushButton*>(child("Command4"));
    command5_ = qobject_cast<QPushButton*>(child("Command5"));
    check3_ = qobject_cast<QCheckBox*>(child("Check3"));
    text5_ = qobject_cast<QPlainTextEdit*>(child("Text5"));

    image1_->setPixmap(windowIcon().pixmap(image1_->size()));
    image2_->setPixmap(BannerPicture().pixmap(image2_->size()));
    text2_->setEchoMode(QLineEdit::Password);
    combo2_->setEditable(true);
    // A host typed in is used as it stands, not added to the list.
    combo2_->setInsertPolicy(QComboBox::NoInsert);
    combo2_->addItems(DefaultServers());
    combo2_->setToolTip(QStringLiteral("TOC server: host, or host:port"));
    text3_->setToolTip(RecipientsHint());
    text4_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text4_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text4_->setPlainText(InitialMessage());
    tvwBuddies_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The profile exactly as published; its box is out of sight.
    text5_->setReadOnly(true);
    text5_->setFocusPolicy(Qt::NoFocus);
    // Tab leaves the message box as it leaves every other; Ctrl+Tab types one.
    text4_->setTabChangesFocus(true);
    text4_->installEventFilter(this);
    // Tab and Shift+Tab go through every control in reading order: the left
    // column top to bottom, then the middle one, then the right one.
    const std::initializer_list<QWidget*> order { text1_, text2_, combo2_, command1_, command2_,
        check1_, text3_, text4_, tvwBuddies_, check2_, tvwSetup_, command3_, command4_, command5_,
        check3_ };
    for (QWidget* control : order)
        control->setFocusPolicy(Qt::StrongFocus);
    for (auto at = order.begin(); std::next(at) != order.end(); ++at)
        QWidget::setTabOrder(*at, *std::next(at));

    statusLine_ = new QLabel(this);
    statusLine_->setObjectName(QStringLiteral("StatusLine"));
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setGeometry(0, MenuBarHeight + ClientHeight, ClientWidth, StatusLineHeight);
    statusLine_->setFrameShape(QFrame::StyledPanel);
    statusLine_->setFrameShadow(QFrame::Sunken);
    statusLine_->setIndent(4);
    statusLine_->setText(QStringLiteral("Not connected"));

    sound_ = new SoundPlayer(this);
    tray_ = new TrayKeeper(
        *this, [this] { return label6_->text(); }, this);
    if (options_.trayAvailable) {
        tray_->setTrayAvailable(options_.trayAvailable);
    }
    describeControls();
    buildMenus();
}

void frmAIM::describeControls()
{
    Describe(text1_, QStringLiteral("Bot name"),
        QStringLiteral("The screen name the bot signs on with"));
    Describe(text2_, QStringLiteral("Password"), QStringLiteral("The bot's password"));
    // The desktop's accessibility bus names a combo box by its current
    // text: the box typed into carries the name too.
    for (QWidget* server : std::initializer_list<QWidget*> { combo2_, combo2_->lineEdit() }) {
        Describe(server, QStringLiteral("Server"),
            QStringLiteral("The TOC server to sign on to: host, or host:port"));
    }
    Describe(command1_, QStringLiteral("Login Bot"),
        QStringLiteral("Signs the bot on with the name, password and server above"));
    Describe(command2_, QStringLiteral("Log out"), QStringLiteral("Signs the bot off"));
    Describe(check1_, QStringLiteral("Start Brindle"),
        QStringLiteral("When checked, a buddy's sign-on sends the message to Person To Msg"));
    Describe(text3_, QStringLiteral("Person To Msg"), RecipientsHint());
    Describe(text4_, QStringLiteral("Message"),
        QStringLiteral("The message sent when a buddy signs on"));
    Describe(tvwBuddies_, QStringLiteral("Buddy List"),
        QStringLiteral("The buddies on the server's list, grouped, with who is online"));
    Describe(label6_, QStringLiteral("Messages sent"),
        QStringLiteral("How many messages the bot has sent since it started"));
    Describe(check2_, QStringLiteral("Make sound when a message is sent"),
        QStringLiteral("When checked, a sound plays each time the bot sends a message"));
    Describe(tvwSetup_, QStringLiteral("Set Up"),
        QStringLiteral("The buddy list to upload: groups and buddies. F2 renames, the context "
                       "menu sets a rule"));
    Describe(
        command3_, QStringLiteral("+ Group"), QStringLiteral("Adds a group to the Set Up list"));
    Describe(command4_, QStringLiteral("+ Buddy"),
        QStringLiteral("Adds a buddy to the group chosen in the Set Up list"));
    Describe(command5_, QStringLiteral("Delete"),
        QStringLiteral("Deletes the group or buddy chosen in the Set Up list"));
    Describe(check3_, QStringLiteral("Save Settings"),
        QStringLiteral("When checked, the settings are written when Brindle ends"));
    Describe(text5_, QStringLiteral("Profile"), QStringLiteral("The profile as published"));
}

void frmAIM::buildMenus()
{
    QMenu* notify = menuBar_->addMenu(QStringLiteral("&Notify"));
    notify->setObjectName(QStringLiteral("NotifyMenu"));
    for (std::size_t i = 0; i < std::size(AllPresenceEvents); ++i) {
        QAction* action = notify->addAction(EventCaption(AllPresenceEvents[i]));
        action->setObjectName(QStringLiteral("Notify_") + PresenceWord(AllPresenceEvents[i]));
        action->setCheckable(true);
        action->setChecked(AllPresenceEvents[i] == PresenceEvent::SignOn);
        notifyActions_.push_back(action);
    }
    notify->addSeparator();
    popupAction_ = notify->addAction(QStringLiteral("Desktop pop-ups"));
    popupAction_->setObjectName(QStringLiteral("Popup"));
    popupAction_->setCheckable(true);
    notify->addSeparator();
    QAction* run = notify->addAction(QStringLiteral("Run a program…"));
    run->setObjectName(QStringLiteral("RunProgram"));
    connect(run, &QAction::triggered, this, &frmAIM::showRunDialog);
    QAction* quiet = notify->addAction(QStringLiteral("Quiet hours…"));
    quiet->setObjectName(QStringLiteral("QuietHours"));
    connect(quiet, &QAction::triggered, this, &frmAIM::showQuietHoursDialog);
    notify->addSeparator();
    commandsAction_ = notify->addAction(QStringLiteral("Answer commands from Person To Msg"));
    commandsAction_->setObjectName(QStringLiteral("Commands"));
    commandsAction_->setCheckable(true);
    commandsAction_->setChecked(DefaultCommands == CheckOn);
    // A second pause starts the hour again; Resume is there only while paused.
    // While paused the item is checked and says until when.
    pauseAction_ = notify->addAction(PauseItemText(std::nullopt, 0));
    pauseAction_->setObjectName(QStringLiteral("PauseHour"));
    pauseAction_->setCheckable(true);
    resumeAction_ = notify->addAction(QStringLiteral("Resume notifications"));
    resumeAction_->setObjectName(QStringLiteral("ResumeNotifications"));
    resumeAction_->setEnabled(false);
    notify->addSeparator();
    connect(notify->addAction(QStringLiteral("Message placeholders...")), &QAction::triggered, this,
        &frmAIM::showPlaceholders);

    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    undoAction_ = edit->addAction(QStringLiteral("&Undo"));
    undoAction_->setObjectName(QStringLiteral("Undo"));
    undoAction_->setShortcut(QKeySequence::Undo);
    undoAction_->setEnabled(false);
    // A text box keeps Ctrl+Z for its own typing while it has the keyboard.
    connect(undoAction_, &QAction::triggered, this, &frmAIM::undoDeletion);

    QMenu* history = menuBar_->addMenu(QStringLiteral("Hi&story"));
    history->setObjectName(QStringLiteral("HistoryMenu"));
    QAction* showHistory = history->addAction(QStringLiteral("Show history..."));
    showHistory->setObjectName(QStringLiteral("ShowHistory"));
    showHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(showHistory, &QAction::triggered, this, &frmAIM::showHistory);

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    connect(help->addAction(QStringLiteral("About Brindle")), &QAction::triggered, this,
        &frmAIM::showAbout);
    QAction* manual = help->addAction(QStringLiteral("Manual"));
    manual->setObjectName(QStringLiteral("Manual"));
    manual->setShortcut(QKeySequence::HelpContents);
    connect(manual, &QAction::triggered, this, &frmAIM::showManual);

    GiveAccessKeys(menuBar_->actions());
    for (QMenu* menu : { edit, notify, history, help })
        GiveAccessKeys(menu->actions());
}

QList<PresenceEvent> frmAIM::chosenEvents() const
{
    QList<PresenceEvent> events;
    for (std::size_t i = 0; i < notifyActions_.size(); ++i) {
        if (notifyActions_[i]->isChecked())
            events.append(AllPresenceEvents[i]);
    }
    return events;
}

void frmAIM::setChosenEvents(const QList<PresenceEvent>& events)
{
    for (std::size_t i = 0; i < notifyActions_.size(); ++i)
        notifyActions_[i]->setChecked(events.contains(AllPresenceEvents[i]));
}

void frmAIM::showPlaceholders()
{
    ShowWithoutWaiting(PlainBox(QMessageBox::Information, QStringLiteral("Message placeholders"),
        PlaceholdersHelp(), this));
}

void frmAIM::showAbout()
{
    ShowWithoutWaiting(PlainBox(QMessageBox::Information, QStringLiteral("About Brindle"),
        QStringLiteral("Brindle %1\nA bot for the TOC instant-messaging protocol.\n\n"
                       "MIT License.")
            .arg(QStringLiteral(BrindleVersion)),
        this));
}

void frmAIM::showManual()
{
    ShowManual(*this, options_.programFolder, [this](const QString& why) { setStatus(why); });
}

void frmAIM::openHistory()
{
    if (historyOpening_)
        return;
    historyOpening_ = true;
    // Nothing of the file (SQLite, the writer's thread) is needed for the
    // first frame: it is opened after it, on the history's thread. No event
    // is lost meanwhile: nothing is recorded before the bot's sign-on, and
    // at the sign-on the file is opened if it is not yet. One that cannot be
    // opened is said, and tried again at the next sign-on.
    session_->openHistory(BotSession::HistoryOpening::InBackground);
}

void frmAIM::showHistory()
{
    if (!historyDialog_) {
        const QString path = session_->config().history.file;
        historyDialog_ = new HistoryDialog(
            path, session_->historyWriter(),
            [this] {
                QStringList names;
                const BuddyTree& tree = session_->lists().storedList();
                for (int i = 1; i <= tree.count(); ++i) {
                    if (const BuddyTree::Node* node = tree.nodeAt(i); node && !node->isGroup())
                        names.append(node->label());
                }
                return names;
            },
            {}, this);
        historyDialog_->setAttribute(Qt::WA_DeleteOnClose, false);
    } else {
        historyDialog_->reload();
    }
    historyDialog_->show();
    historyDialog_->raise();
    historyDialog_->activateWindow();
}

void frmAIM::showPopup(PresenceEvent event, const QString& name)
{
    if (!notifier_) {
        notifier_ = new DesktopNotifier(this);
        connect(notifier_, &DesktopNotifier::unavailable, this, [this](const QString& why) {
            setStatus(QStringLiteral("Desktop pop-ups: no notification service (") + why
                + QLatin1Char(')'));
        });
    }
    notifier_->notify(name, PresenceText(event));
}

QWidget* frmAIM::createControl(const ControlPlace& place)
{
    switch (place.kind) {
    case ControlKind::Panel: {
        auto* panel = new QLabel(client_);
        panel->setAutoFillBackground(true);
        QPalette white = panel->palette();
        white.setColor(QPalette::Window, Qt::white);
        panel->setPalette(white);
        return panel;
    }
    case ControlKind::Picture:
    case ControlKind::Label: {
        auto* label = new QLabel(place.caption, client_);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::HorizontalLine:
    case ControlKind::VerticalLine: {
        auto* frame = new QFrame(client_);
        frame->setFrameShape(
            place.kind == ControlKind::HorizontalLine ? QFrame::HLine : QFrame::VLine);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    }
    case ControlKind::LineEdit:
        return new QLineEdit(place.caption, client_);
    case ControlKind::ComboBox:
        return new QComboBox(client_);
    case ControlKind::Button:
        return new QPushButton(place.caption, client_);
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(place.caption, client_);
        connect(box, &QCheckBox::stateChanged, box, [box](int state) {
            if (state != Qt::PartiallyChecked) {
                box->setTristate(false);
            }
        });
        return box;
    }
    case ControlKind::TextArea:
        return new QPlainTextEdit(place.caption, client_);
    case ControlKind::TreeView: {
        auto* view = new QTreeView(client_);
        view->setHeaderHidden(true);
        view->setIconSize(QSize(16, 16));
        view->setUniformRowHeights(true);
        return view;
    }
    }
    return new QWidget(client_);
}

void frmAIM::bindSession()
{
    BotSession& bot = *session_;
    const auto pictures = [this](int number) -> QVariant {
        const QIcon icon = imgBuddy_.picture(number);
        return icon.isNull() ? QVariant() : QVariant(icon);
    };
    bot.lists().storedList().setPictureProvider(pictures);
    bot.lists().onlineList().setPictureProvider(pictures);
    const auto looks = [this](const BuddyTree::Node& node, int role, int picture) {
        return treeLook(node, role, picture);
    };
    bot.lists().storedList().setLookProvider(looks);
    bot.lists().onlineList().setLookProvider(looks);
    for (QTreeView* view : { tvwSetup_, tvwBuddies_ }) {
        // The menu by mouse comes to the rows' area, by keyboard to the view.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    SetupEditableTree(tvwSetup_, &bot.lists().storedList(), bot.lists().storedSelection().model());
    // Every sign-on shows its node; the view follows once per turn. Its
    // selection is the online tree's: it places the next group.
    SetupTree(tvwBuddies_, &bot.lists().onlineList(), bot.lists().onlineSelection().model());

    // The boxes are the bot's inputs: whatever they hold is what it uses.
    const auto recipient = [this] {
        session_->reconfigure([this](BotConfig& c) { c.rules.setRecipients(text3_->text()); });
        // Too many names, or none, is said once, until the box changes it.
        const QString note = session_->config().recipientsNote();
        if (!note.isEmpty() && note != recipientsNote_)
            setStatus(QStringLiteral("Settings: ") + note);
        recipientsNote_ = note;
    };
    const auto message = [this] {
        session_->reconfigure([this](BotConfig& c) { c.rules.setMessage(CrLfText(text4_)); });
    };
    const auto options = [this] {
        session_->reconfigure([this](BotConfig& c) {
            c.rules.setSending(CheckValueOf(check1_) == CheckOn);
            c.rules.setSound(CheckValueOf(check2_) == CheckOn);
        });
    };
    connect(text3_, &QLineEdit::textChanged, this, recipient);
    connect(text4_, &QPlainTextEdit::textChanged, this, message);
    connect(check1_, &QCheckBox::stateChanged, this, options);
    connect(check2_, &QCheckBox::stateChanged, this, options);

    // A label typed in place is committed by the tree; a refused one is
    // told here.
    connect(&bot.lists().storedList(), &BuddyTree::labelEditRefused, this,
        [this](BuddyTree::NodeId, const QString& reason) { showRejection(reason); });
    // A password still being read from the keyring is waited for, without
    // holding the window.
    connect(command1_, &QPushButton::clicked, this, [this] {
        keyring_->afterReading(
            [this] { session_->login(text1_->text(), text2_->text(), combo2_->currentText()); });
    });
    connect(command2_, &QPushButton::clicked, this, [this] { session_->logout(); });
    connect(command3_, &QPushButton::clicked, this, [this] { showEdit(session_->addGroup()); });
    connect(command4_, &QPushButton::clicked, this, [this] { showEdit(session_->addBuddy()); });
    connect(command5_, &QPushButton::clicked, this, &frmAIM::deleteSelected);
    // Undo is there until the next edit, whatever makes it.
    BuddyTree* stored = &bot.lists().storedList();
    for (const auto changed :
        { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(stored, changed, this, &frmAIM::refreshUndo);
    connect(stored, &QAbstractItemModel::dataChanged, this, &frmAIM::refreshUndo);
    connect(stored, &QAbstractItemModel::modelReset, this, &frmAIM::refreshUndo);

    connect(&bot, &BotSession::eventOccurred, this, [this](const SessionEvent& event) {
        if (const auto* lost = std::get_if<event::ConnectionLost>(&event)) {
            setStatus({});
            retryShown_ = *lost;
            showRetryWait();
        } else if (const QString line = StatusLine(event); !line.isEmpty()) {
            setStatus(line);
        }
        if (const std::optional<Notice> notice = NoticeOf(event))
            showNotice(*notice);
    });
    connect(&bot, &BotSession::messagesSentChanged, this,
        [this](int count) { label6_->setText(QString::number(count)); });

    for (QAction* action : notifyActions_)
        connect(action, &QAction::toggled, this, [this] {
            const QList<PresenceEvent> events = chosenEvents();
            session_->reconfigure([&events](BotConfig& c) { c.rules.setEvents(events); });
            // No event at all makes every buddy quiet.
            refreshLooks();
        });
    // Chosen by the user (not shown from the settings): kept only if saved.
    for (QAction* action : notifyActions_)
        connect(action, &QAction::triggered, this, &frmAIM::noteUnsaved);
    connect(popupAction_, &QAction::triggered, this, &frmAIM::noteUnsaved);
    connect(commandsAction_, &QAction::triggered, this, &frmAIM::noteUnsaved);
    connect(popupAction_, &QAction::toggled, this,
        [this](bool on) { session_->reconfigure([on](BotConfig& c) { c.rules.setPopup(on); }); });
    connect(commandsAction_, &QAction::toggled, this,
        [this](bool on) { session_->reconfigure([on](BotConfig& c) { c.commands = on; }); });
    const auto showPause = [this] {
        const std::optional<qint64> until = session_->config().rules.pausedUntil();
        resumeAction_->setEnabled(until.has_value());
        pauseAction_->setChecked(until.has_value());
        pauseAction_->setText(PauseItemText(until, session_->wallClockMs()));
    };
    // Choosing the checked item pauses again: it stays checked.
    connect(pauseAction_, &QAction::triggered, this, [this, showPause] {
        session_->pause(PauseMinutes);
        showPause();
    });
    connect(resumeAction_, &QAction::triggered, this, [this] { session_->resume(); });
    // Paused from here, by the owner over IM, or ended when the time ran out.
    connect(&bot, &BotSession::eventOccurred, this, [showPause](const SessionEvent& event) {
        if (std::holds_alternative<event::NotificationsPaused>(event)
            || std::holds_alternative<event::NotificationsResumed>(event))
            showPause();
    });
    connect(&bot, &BotSession::eventOccurred, this, [this](const SessionEvent& event) {
        // The sound and the pop-up come with the plan.
        const auto* presence = std::get_if<event::Presence>(&event);
        if (presence && presence->plan.sound)
            playSound();
        if (presence && presence->plan.popup)
            showPopup(*presence->plan.event, presence->change.buddy);
        // The first sign-on that would have sent a message says why none
        // went.
        if (presence && presence->change.kind == PresenceEvent::SignOn && presence->plan.chosen()
            && !presence->plan.paused && !session_->config().rules.sending() && !sendingOffSaid_) {
            sendingOffSaid_ = true;
            setStatus(QStringLiteral("No message sent on %1's sign-on: \"Start Brindle\" is off")
                          .arg(presence->change.buddy));
        }
    });
    connect(check1_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            sendingOffSaid_ = false;
    });
    // The tray icon is greyed while the bot is not signed on.
    tray_->follow(bot);
}

void frmAIM::bindKeyring()
{
    connect(keyring_, &KeyringPassword::passwordRead, text2_, &QLineEdit::setText);
    connect(keyring_, &KeyringPassword::status, this, &frmAIM::setStatus);
    connect(text2_, &QLineEdit::textEdited, keyring_, &KeyringPassword::typed);
    const auto keep = [this] { keyring_->keep(text1_->text(), text2_->text()); };
    connect(text1_, &QLineEdit::editingFinished, keyring_, keep);
    connect(text2_, &QLineEdit::editingFinished, keyring_, keep);
    connect(check3_, &QCheckBox::stateChanged, keyring_,
        [this] { keyring_->setSaving(CheckValueOf(check3_) == CheckOn); });
}

PasswordKeeping frmAIM::passwordKeeping() const
{
    return keyring_->keeping(text2_->text());
}

void frmAIM::showConfiguration()
{
    // A copy: each item checked changes the configuration.
    const BotConfig config = session_->config();
    setChosenEvents(config.rules.events());
    popupAction_->setChecked(config.rules.popup());
    commandsAction_->setChecked(config.commands);
    text5_->setPlainText(config.profile);
    refreshLooks();
    for (const QString& note : config.notes())
        setStatus(QStringLiteral("Settings: ") + note);
}

void frmAIM::refreshLooks()
{
    session_->lists().storedList().refreshLooks();
    session_->lists().onlineList().refreshLooks();
}

void frmAIM::setOwnRule(
    SectionRule::Scope scope, const QString& name, const std::optional<NotifyRule>& rule)
{
    session_->reconfigure([&](BotConfig& c) { c.rules.setRule(scope, name, rule); });
    refreshLooks();
    noteUnsaved();
}

void frmAIM::noteUnsaved()
{
    if (CheckValueOf(check3_) != CheckOn)
        setStatus(QStringLiteral("Kept until Brindle ends: Save Settings is off"));
}

template <typename Dialog> Dialog* frmAIM::adoptDialog(QPointer<QDialog>& slot, Dialog* dialog)
{
    delete slot;
    slot = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UnsavedNote* note = dialog->unsavedNote();
    note->setVisible(CheckValueOf(check3_) != CheckOn);
    connect(note, &UnsavedNote::turnOn, this, [this] { SetCheckValueOf(check3_, CheckOn); });
    return dialog;
}

QList<RuleSettings> frmAIM::changedRules() const
{
    return SectionSettings(session_->config().rules.changedSections());
}

bool frmAIM::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return keyFilter(watched, static_cast<QKeyEvent*>(event))
            || QWidget::eventFilter(watched, event);
    if (event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    for (QTreeView* view : { tvwSetup_, tvwBuddies_ }) {
        if (watched != view && watched != view->viewport())
            continue;
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        if (menu->reason() == QContextMenuEvent::Mouse) {
            // The point under the pointer, in the rows' area.
            const QPoint at
                = watched == view ? view->viewport()->mapFrom(view, menu->pos()) : menu->pos();
            showTreeMenu(view->indexAt(at), menu->globalPos());
        } else {
            // The menu key or Shift+F10: the current row, where it is.
            const QModelIndex current = view->currentIndex();
            showTreeMenu(
                current, view->viewport()->mapToGlobal(view->visualRect(current).center()));
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool frmAIM::keyFilter(QObject* watched, QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == text4_) {
        if (key->key() != Qt::Key_Tab || mods != Qt::ControlModifier)
            return false;
        text4_->insertPlainText(QStringLiteral("\t"));
        return true;
    }
    for (QTreeView* view : { tvwSetup_, tvwBuddies_ }) {
        if (watched != view)
            continue;
        // The menu key, and Shift+F10 where the desktop does not make one of
        // it: the menu at the current row.
        if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier)
            || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
            const QModelIndex current = view->currentIndex();
            showTreeMenu(
                current, view->viewport()->mapToGlobal(view->visualRect(current).center()));
            return true;
        }
        // Delete in the Set Up tree does what the delete button does.
        if (view == tvwSetup_ && key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            deleteSelected();
            return true;
        }
    }
    return false;
}

void frmAIM::deleteSelected()
{
    session_->deleteSelected();
    refreshUndo();
    if (const std::optional<Deletion> gone = session_->undoableDeletion())
        setStatus(QStringLiteral("Deleted %1. Undo: Ctrl+Z").arg(DeletionText(*gone)));
}

void frmAIM::undoDeletion()
{
    const std::optional<Deletion> gone = session_->undoableDeletion();
    if (!gone)
        return;
    session_->undoDeletion();
    refreshUndo();
    if (!session_->undoableDeletion())
        setStatus(QStringLiteral("Put back %1").arg(DeletionText(*gone)));
}

void frmAIM::refreshUndo()
{
    if (undoAction_)
        undoAction_->setEnabled(session_->undoableDeletion().has_value());
}

void frmAIM::showTreeMenu(const QModelIndex& index, const QPoint& at)
{
    const auto* tree = qobject_cast<const BuddyTree*>(index.model());
    const BuddyTree::Node* node = tree ? tree->nodeFromIndex(index) : nullptr;
    if (!node)
        return;
    const SectionRule::Scope scope
        = node->isGroup() ? SectionRule::Scope::Group : SectionRule::Scope::Buddy;
    const QString name = node->label();
    const QString group = node->isGroup() ? QString() : node->parent()->label();
    const NotifyRules& rules = session_->config().rules;
    std::optional<NotifyRule> own
        = node->isGroup() ? rules.groupRule(node->key()) : rules.buddyRule(node->key());

    delete treeMenu_;
    treeMenu_ = new QMenu(this);
    treeMenu_->setObjectName(QStringLiteral("TreeMenu"));
    treeMenu_->setAttribute(Qt::WA_DeleteOnClose);
    QAction* edit = treeMenu_->addAction(QStringLiteral("Notifications for %1…").arg(name));
    edit->setObjectName(QStringLiteral("NotificationsFor"));
    connect(edit, &QAction::triggered, this,
        [this, scope, name, group] { showRuleDialog(scope, name, group); });
    QAction* quiet = treeMenu_->addAction(QStringLiteral("No notifications about %1").arg(name));
    quiet->setObjectName(QStringLiteral("NoNotificationsAbout"));
    quiet->setCheckable(true);
    quiet->setChecked(own && own->events && own->events->isEmpty());
    connect(quiet, &QAction::toggled, this, [this, scope, name, own](bool on) {
        // Notify=none set or cleared; the rule's other keys stay.
        NotifyRule rule = own.value_or(NotifyRule());
        if (on)
            rule.events = QList<PresenceEvent>();
        else
            rule.events.reset();
        setOwnRule(scope, name, rule);
    });
    treeMenu_->popup(at);
}

void frmAIM::showRuleDialog(SectionRule::Scope scope, const QString& name, const QString& group)
{
    const NotifyRules& rules = session_->config().rules;
    const bool isGroup = scope == SectionRule::Scope::Group;
    const NameKey key = NameKey::of(name);
    const std::optional<NotifyRule> own = isGroup ? rules.groupRule(key) : rules.buddyRule(key);
    // What applies without a rule of its own: the group's keys for a buddy,
    // else the general ones.
    const NotifyRule shown
        = rules.effectiveRule(NameKey(), isGroup ? NameKey() : NameKey::of(group)).rule;

    auto* dialog = adoptDialog(ruleDialog_, new RuleDialog(name, isGroup, own, shown, this));
    connect(dialog, &QDialog::accepted, this,
        [this, dialog, scope, name] { setOwnRule(scope, name, dialog->rule()); });
    dialog->open();
}

void frmAIM::showRunDialog()
{
    auto* dialog = adoptDialog(
        runDialog_, new RunDialog(session_->config().run.written, text1_->text(), this));
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Typed here, by the user: it runs whatever the file's permissions.
        const QString command = dialog->command();
        session_->reconfigure([&command](BotConfig& c) { c.setRun(command); });
        noteUnsaved();
    });
    dialog->open();
}

void frmAIM::showQuietHoursDialog()
{
    auto* dialog
        = adoptDialog(quietHoursDialog_, new QuietHoursDialog(session_->config().quietHours, this));
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QString hours = dialog->hours();
        session_->reconfigure([&hours](BotConfig& c) { c.setQuietHours(hours); });
        noteUnsaved();
    });
    dialog->open();
}

QVariant frmAIM::treeLook(const BuddyTree::Node& node, int role, int picture) const
{
    const NotifyRules& rules = session_->config().rules;
    if (!rules.hasRules() && !rules.events().isEmpty())
        return {};
    const BuddyTree::Node& groupNode = node.isGroup() ? node : *node.parent();
    const QString& group = groupNode.label();
    const NameKey& groupKey = groupNode.key();
    const NameKey buddyKey = node.isGroup() ? NameKey() : node.key();
    const std::optional<NotifyRule> own
        = node.isGroup() ? rules.groupRule(node.key()) : rules.buddyRule(node.key());
    switch (role) {
    case Qt::ForegroundRole:
        if (rules.isQuiet(buddyKey, groupKey))
            return QBrush(palette().color(QPalette::Disabled, QPalette::Text));
        return {};
    case Qt::ToolTipRole: {
        const std::optional<NotifyRule> outer
            = node.isGroup() ? std::nullopt : rules.groupRule(groupKey);
        const QString tip = RuleToolTip(rules.isQuiet(buddyKey, groupKey), own, outer, group);
        // Names and messages are shown as typed, never read as markup.
        return tip.isEmpty() ? QVariant()
                             : QVariant(Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    }
    case Qt::DecorationRole: {
        if (!own)
            return {};
        auto found = markedPictures_.constFind(picture);
        if (found == markedPictures_.cend())
            found = markedPictures_.insert(picture, MarkedPicture(imgBuddy_.picture(picture)));
        return *found;
    }
    default:
        return {};
    }
}

void frmAIM::loadSequence()
{
    // Each step stands on its own: one that cannot be done is skipped and
    // the next one runs.
    if (combo2_->count() > 0) {
        combo2_->setCurrentIndex(0);
    }

    QPalette credit = label4_->palette();
    credit.setColor(QPalette::WindowText, QColor(33, 104, 158));
    label4_->setPalette(credit);

    const SettingsLocation location = SettingsLocation::forProgram(
        options_.settingsFile, options_.programFolder, options_.configFolder);
    const BotSettings file = LoadSettings(*this, location).value_or(BotSettings());
    keyring_->start(file, checkValue(SettingsCheck::SaveSettings) == CheckOn);
    keyring_->keep(text1_->text(), text2_->text());
    session_->configure(CheckSettings(SettingsInUse(*this, file), options_.historyFile));
    showConfiguration();
    // The history's file is opened after the first frame, or at the first
    // turn of the loop for a window not shown by then.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            openHistory();
    });
    if (!options_.server.isEmpty()) {
        setText(SettingsText::Server, options_.server);
    }

    repaint();

    tray_->prepare(windowIcon());
}

void frmAIM::exitSequence()
{
    if (ended_) {
        return;
    }
    ended_ = true;
    SaveSettings(*this,
        SettingsLocation::forProgram(
            options_.settingsFile, options_.programFolder, options_.configFolder));
    tray_->removeIcon();
    // The end comes at once: no upload, and the connection is dropped
    // without a word to the server.
    session_->shutDown();
    Q_EMIT ended();
}

void frmAIM::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && tray_) {
        tray_->windowStateChanged();
    }
}

void frmAIM::closeEvent(QCloseEvent* event)
{
    exitSequence();
    event->accept();
}

void frmAIM::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // The first frame reaches the screen as this paint ends: the history's
    // file is opened at the next turn of the loop.
    if (!historyOpening_)
        QTimer::singleShot(0, this, &frmAIM::openHistory);
}

QCheckBox* frmAIM::checkBox(SettingsCheck box) const
{
    switch (box) {
    case SettingsCheck::SendOnSignOn:
        return check1_;
    case SettingsCheck::PlaySound:
        return check2_;
    case SettingsCheck::SaveSettings:
        return check3_;
    case SettingsCheck::Popup:
    case SettingsCheck::Commands:
        return nullptr;
    }
    return nullptr;
}

QAction* frmAIM::menuItem(SettingsCheck box) const
{
    switch (box) {
    case SettingsCheck::Popup:
        return popupAction_;
    case SettingsCheck::Commands:
        return commandsAction_;
    case SettingsCheck::SendOnSignOn:
    case SettingsCheck::PlaySound:
    case SettingsCheck::SaveSettings:
        return nullptr;
    }
    return nullptr;
}

QLineEdit* frmAIM::lineEdit(SettingsText box) const
{
    switch (box) {
    case SettingsText::ScreenName:
        return text1_;
    case SettingsText::Password:
        return text2_;
    case SettingsText::Recipient:
        return text3_;
    case SettingsText::Message:
        return nullptr;
    case SettingsText::Server:
        // The server box's edit part: its text as typed.
        return combo2_->lineEdit();
    case SettingsText::Notify:
    case SettingsText::Run:
    case SettingsText::QuietHours:
        return nullptr;
    }
    return nullptr;
}

int frmAIM::checkValue(SettingsCheck box) const
{
    if (QAction* item = menuItem(box))
        return item->isChecked() ? CheckOn : CheckOff;
    const QCheckBox* check = checkBox(box);
    return check ? CheckValueOf(check) : CheckOff;
}

void frmAIM::setCheckValue(SettingsCheck box, int value)
{
    if (QAction* item = menuItem(box)) {
        item->setChecked(value == CheckOn);
        return;
    }
    if (QCheckBox* check = checkBox(box)) {
        SetCheckValueOf(check, value);
    }
}

QString frmAIM::text(SettingsText box) const
{
    if (box == SettingsText::Notify) {
        NotifyChoice choice;
        choice.events = chosenEvents();
        return choice.text();
    }
    if (box == SettingsText::Message) {
        return CrLfText(text4_);
    }
    if (box == SettingsText::Run)
        return session_->config().run.written;
    if (box == SettingsText::QuietHours)
        return session_->config().quietHours;
    const QLineEdit* edit = lineEdit(box);
    return edit ? edit->text() : QString();
}

void frmAIM::setText(SettingsText box, const QString& value)
{
    if (box == SettingsText::Notify) {
        // The known words are used; the others are said in the status line.
        session_->reconfigure([&value](BotConfig& c) { c.setNotify(value); });
        // A copy: each item checked changes the configuration.
        setChosenEvents(QList<PresenceEvent>(session_->config().rules.events()));
        if (const QString error = session_->config().notifyError; !error.isEmpty())
            setStatus(QStringLiteral("Settings: ") + error);
        return;
    }
    if (box == SettingsText::Run) {
        // Kept as written; whether it may run is decided with the file's
        // permissions once it is read (loadSequence).
        session_->reconfigure([&value](BotConfig& c) { c.run.written = value; });
        return;
    }
    if (box == SettingsText::QuietHours) {
        session_->reconfigure([&value](BotConfig& c) { c.setQuietHours(value); });
        if (const QString error = session_->config().quietHoursError; !error.isEmpty())
            setStatus(QStringLiteral("Settings: ") + error);
        return;
    }
    if (box == SettingsText::Message) {
        text4_->setPlainText(value);
    } else if (QLineEdit* edit = lineEdit(box)) {
        edit->setText(value);
    }
}

void frmAIM::showNotice(const Notice& notice)
{
    if (notice.kind == Notice::Kind::Error) {
        ShowWithoutWaiting(PlainBox(QMessageBox::Critical, notice.title, notice.text, this));
        return;
    }
    // Never two at once: a box still open is brought up again with the text.
    if (noticeBox_) {
        noticeBox_->setWindowTitle(notice.title);
        noticeBox_->setText(notice.text);
        noticeBox_->raise();
        return;
    }
    noticeBox_ = PlainBox(QMessageBox::Information, notice.title, notice.text, this);
    ShowWithoutWaiting(noticeBox_);
}

void frmAIM::playSound()
{
    const QString path = FindSound(options_.programFolder, options_.soundFolders);
    if (!path.isEmpty()) {
        sound_->play(path);
    }
}

void frmAIM::showRetryWait()
{
    if (!retryShown_)
        return;
    const qint64 left = retryShown_->retryDueMs - session_->now();
    showStatus(StatusLine(*retryShown_, session_->now()));
    // The next whole second left; the attempt itself says "Connecting".
    if (left > 1000)
        retryTick_->start(left % 1000 == 0 ? 1000 : left % 1000);
}

void frmAIM::setStatus(const QString& text)
{
    retryTick_->stop();
    retryShown_.reset();
    showStatus(text);
}

void frmAIM::showStatus(const QString& text)
{
    // Server text may hold control characters, which would be drawn as boxes.
    const QString shown = VisibleText(text);
    statusLine_->setText(shown);
    // Server text: a tooltip that looks like markup would be shown as rich
    // text, so it is converted from plain text first.
    statusLine_->setToolTip(Qt::convertFromPlainText(shown));
}

QString frmAIM::statusText() const
{
    return statusLine_->text();
}

void frmAIM::showEdit(const EditResult& result)
{
    if (result.isRejected())
        showRejection(result.reason());
    else if (result.labelToOpen() != 0)
        OpenLabel(tvwSetup_, result.labelToOpen());
}

void frmAIM::showRejection(const QString& reason)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), reason, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace brindle
