#include "app/frmaim.h"

#include "app/soundplayer.h"
#include "app/tray.h"
#include "app/treeedit.h"
#include "session/botsession.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

// A place in twips (left, top, width, height) as pixels of the client area.
QRect Twips(int left, int top, int width, int height)
{
    return QRect(
        left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel, height / TwipsPerPixel);
}

QString CrLfJoined(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// The text of a several-line box with CR LF line ends: the box keeps a line
// break as a paragraph break, however it was typed or set.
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

QStringList DefaultServers()
{
    QStringList servers { QStringLiteral("toc.oscar.aol.com") };
    for (int n = 1; n <= 15; ++n) {
        servers << QStringLiteral("toc-m%1.blue.aol.com").arg(n, 2, 10, QLatin1Char('0'));
    }
    return servers;
}

QString InitialMessage()
{
    return CrLfJoined({
        QStringLiteral("Hey , This is is  orrin. Sending you a "),
        QStringLiteral("message from my Brindle Bot"),
        QStringLiteral("Made by: Orrin"),
        QString(),
    });
}

QString InitialProfile()
{
    const QString paragraph = QStringLiteral("<p style=\"margin-top: 0; margin-bottom: 0\"><b>");
    const auto font = [](const QString& text) -> QString {
        return QStringLiteral("<font face=\"Tahoma\" color=\"#0000FF\">") + text
            + QStringLiteral("</font></b></p>");
    };
    return CrLfJoined({
        QStringLiteral("<body bgcolor=\"#000000\">"),
        QString(),
        paragraph,
        font(QStringLiteral("Brindle 1.0 ")),
        paragraph,
        font(QStringLiteral("Made By: Orrin")),
        paragraph,
        font(QStringLiteral("Velmora")),
        QString(),
        QStringLiteral("</body>"),
        QString(),
    });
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
        list.pictures.emplace_back(QStringLiteral(":/brindle/") + file + QStringLiteral(".png"));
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
        icon.addFile(QStringLiteral(":/brindle/brindle-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QIcon BannerPicture()
{
    EnsurePictures();
    return QIcon(QStringLiteral(":/brindle/banner.png"));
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

    session_ = std::make_unique<BotSession>(
        options_.socketFactory ? options_.socketFactory() : std::unique_ptr<Socket>());
    buildControls();
    bindSession();
    loadSequence();
}

frmAIM::~frmAIM()
{
    // The views go before the models they show.
    delete tvwSetup;
    delete tvwBuddies;
    tvwSetup = nullptr;
    tvwBuddies = nullptr;
}

void frmAIM::buildControls()
{
    QFont small = font();
    small.setPixelSize(11);
    // The places were made for a narrow 8-point face; a condensed one fits them.
    small.setStretch(88);
    setFont(small);
    setFixedSize(ClientWidth, ClientHeight + StatusLineHeight);

    // Later controls lie above earlier ones: the white panel goes first.
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Twips(120, 120, 6975, 4695));
    Label1->setAutoFillBackground(true);
    {
        QPalette panel = Label1->palette();
        panel.setColor(QPalette::Window, Qt::white);
        Label1->setPalette(panel);
    }

    const auto line = [this](const char* name, QFrame::Shape shape, QRect place) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QLatin1StringView(name));
        frame->setFrameShape(shape);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setGeometry(place);
        return frame;
    };
    // A sunken frame along the panel's edge...
    line("Line1", QFrame::HLine, QRect(8, 8, 465, 2));
    line("Line2", QFrame::VLine, QRect(8, 8, 2, 313));
    line("Line3", QFrame::HLine, QRect(8, 319, 465, 2));
    line("Line4", QFrame::VLine, QRect(471, 8, 2, 313));
    // ...and separators under the banner and above the two right-hand options.
    line("Line5", QFrame::HLine, QRect(16, 59, 449, 2));
    line("Line6", QFrame::HLine, QRect(176, 279, 129, 2));
    line("Line7", QFrame::HLine, QRect(312, 279, 145, 2));

    const auto label = [this](const char* name, const QString& caption, QRect place) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QLatin1StringView(name));
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(place);
        return l;
    };
    const auto lineEdit = [this](const char* name, const QString& text, QRect place) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QLatin1StringView(name));
        edit->setGeometry(place);
        return edit;
    };
    const auto button = [this](const char* name, const QString& caption, QRect place) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1StringView(name));
        b->setGeometry(place);
        return b;
    };
    const auto check = [this](const char* name, const QString& caption, QRect place) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1StringView(name));
        c->setGeometry(place);
        connect(c, &QCheckBox::stateChanged, c, [c](int state) {
            if (state != Qt::PartiallyChecked) {
                c->setTristate(false);
            }
        });
        return c;
    };
    const auto tree = [this](const char* name, QRect place) {
        auto* view = new QTreeView(this);
        view->setObjectName(QLatin1StringView(name));
        view->setGeometry(place);
        view->setHeaderHidden(true);
        view->setIconSize(QSize(16, 16));
        view->setUniformRowHeights(true);
        return view;
    };

    Image1 = label("Image1", QString(), Twips(600, 360, 240, 240));
    Image1->setPixmap(ProgramIcon().pixmap(Image1->size()));
    Image2 = label("Image2", QString(), Twips(1800, 240, 3420, 525));
    Image2->setPixmap(BannerPicture().pixmap(Image2->size()));
    Label4 = label("Label4", QStringLiteral("Created By: Orrin"), Twips(5400, 600, 1575, 255));

    // Left column: log-in, the option to send, the recipient and the message.
    Text1 = lineEdit("Text1", QStringLiteral("Your Bot Name"), Twips(240, 960, 2055, 255));
    Text2 = lineEdit("Text2", QStringLiteral("Your Bot Password"), Twips(240, 1320, 2055, 240));
    Text2->setEchoMode(QLineEdit::Password);
    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setGeometry(Twips(240, 1680, 2055, 285));
    Combo2->setEditable(true);
    // A host typed in is used as it stands, not added to the list.
    Combo2->setInsertPolicy(QComboBox::NoInsert);
    Combo2->addItems(DefaultServers());
    Combo2->setToolTip(QStringLiteral("TOC server: host, or host:port"));
    Command1 = button("Command1", QStringLiteral("Login Bot"), Twips(240, 2040, 855, 255));
    Command2 = button("Command2", QStringLiteral("Log out"), Twips(1200, 2040, 855, 255));
    Check1 = check("Check1", QStringLiteral("Start Brindle"), Twips(240, 2520, 1935, 255));
    Text3 = lineEdit("Text3", QStringLiteral("Person To Msg"), Twips(240, 2880, 2175, 255));
    Text4 = new QPlainTextEdit(this);
    Text4->setObjectName(QStringLiteral("Text4"));
    Text4->setGeometry(Twips(240, 3360, 2175, 1335));
    Text4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text4->setPlainText(InitialMessage());

    // Middle column: the online tree, the counter and the sound option.
    Label2 = label("Label2", QStringLiteral("Buddy List"), Twips(2640, 960, 1455, 255));
    tvwBuddies = tree("tvwBuddies", Twips(2640, 1320, 1935, 2415));
    tvwBuddies->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Label5 = label("Label5", QStringLiteral("Msg' Sent:"), Twips(2760, 3840, 855, 255));
    Label6 = label("Label6", QStringLiteral("0"), Twips(3600, 3840, 975, 255));
    Check2 = check(
        "Check2", QStringLiteral("Make sound when Msg Is sent"), Twips(2640, 4320, 2535, 255));

    // Right column: the buddy-list tree, its buttons and the option to save.
    Label3 = label("Label3", QStringLiteral("Set Up"), Twips(4680, 960, 1215, 255));
    tvwSetup = tree("tvwSetup", Twips(4680, 1320, 2175, 2415));
    Command3 = button("Command3", QStringLiteral("+ Group"), Twips(4680, 3840, 735, 255));
    Command4 = button("Command4", QStringLiteral("+ Buddy"), Twips(5400, 3840, 735, 255));
    Command5 = button("Command5", QStringLiteral(" delete"), Twips(6120, 3840, 735, 255));
    Check3 = check("Check3", QStringLiteral("Save Settings"), Twips(5280, 4320, 1575, 255));

    // The profile's box lies below the client area, out of sight.
    text5_ = InitialProfile();
    Text5 = new QPlainTextEdit(this);
    Text5->setObjectName(QStringLiteral("Text5"));
    Text5->setGeometry(Twips(3000, 5880, 495, 255));
    Text5->setPlainText(text5_);
    Text5->setReadOnly(true);
    Text5->setFocusPolicy(Qt::NoFocus);

    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setGeometry(0, ClientHeight, ClientWidth, StatusLineHeight);
    StatusLine->setFrameShape(QFrame::StyledPanel);
    StatusLine->setFrameShadow(QFrame::Sunken);
    StatusLine->setIndent(4);
    StatusLine->setText(QStringLiteral("Not connected"));

    sound_ = new SoundPlayer(this);
    tray_ = new TrayKeeper(
        *this, [this] { return Label6->text(); }, this);
    if (options_.trayAvailable) {
        tray_->setTrayAvailable(options_.trayAvailable);
    }
}

void frmAIM::bindSession()
{
    BotSession& bot = *session_;
    const auto pictures = [this](int number) -> QVariant {
        const QIcon icon = imgBuddy_.picture(number);
        return icon.isNull() ? QVariant() : QVariant(icon);
    };
    bot.storedList().setPictureProvider(pictures);
    bot.onlineList().setPictureProvider(pictures);
    SetupEditableTree(tvwSetup, &bot.storedList());
    tvwBuddies->setModel(&bot.onlineList());
    // Every sign-on asks to show its node; the view follows once per turn.
    FollowVisibleRequests(tvwBuddies, &bot.onlineList());

    // The boxes are the bot's inputs: whatever they hold is what it uses.
    const auto recipient = [this] { session_->setRecipient(Text3->text()); };
    const auto message = [this] { session_->setMessage(CrLfText(Text4)); };
    const auto options = [this] {
        session_->setSendOnSignOn(CheckValueOf(Check1) == CheckOn);
        session_->setPlaySound(CheckValueOf(Check2) == CheckOn);
    };
    connect(Text3, &QLineEdit::textChanged, this, recipient);
    connect(Text4, &QPlainTextEdit::textChanged, this, message);
    connect(Check1, &QCheckBox::stateChanged, this, options);
    connect(Check2, &QCheckBox::stateChanged, this, options);
    recipient();
    message();
    options();
    bot.setProfile(text5_);

    connect(&bot.storedList(), &BuddyTree::labelEditFinished, this,
        [this](BuddyTree::NodeId node, const QString& label) {
            session_->finishLabelEdit(node, label);
        });
    connect(Command1, &QPushButton::clicked, this,
        [this] { session_->login(Text1->text(), Text2->text(), Combo2->currentText()); });
    connect(Command2, &QPushButton::clicked, this, [this] { session_->logout(); });
    connect(Command3, &QPushButton::clicked, this, [this] { session_->addGroup(); });
    connect(Command4, &QPushButton::clicked, this, [this] { session_->addBuddy(); });
    connect(Command5, &QPushButton::clicked, this, [this] { session_->deleteSelected(); });

    connect(&bot, &BotSession::statusChanged, this, &frmAIM::setStatus);
    connect(&bot, &BotSession::messagesSentChanged, this,
        [this](int count) { Label6->setText(QString::number(count)); });
    connect(&bot, &BotSession::notice, this, &frmAIM::showNotice);
    connect(&bot, &BotSession::errorRaised, this, &frmAIM::showError);
    connect(&bot, &BotSession::soundRequested, this, &frmAIM::playSound);
}

void frmAIM::loadSequence()
{
    // Each step stands on its own: one that cannot be done is skipped and
    // the next one runs.
    if (Combo2->count() > 0) {
        Combo2->setCurrentIndex(0);
    }

    QPalette credit = Label4->palette();
    credit.setColor(QPalette::WindowText, QColor(33, 104, 158));
    Label4->setPalette(credit);

    LoadSettings(*this, settingsLocation());

    repaint();

    tray_->prepare(windowIcon());
}

SettingsLocation frmAIM::settingsLocation() const
{
    return SettingsLocation(options_.programFolder,
        options_.configFolder.isEmpty() ? SettingsLocation::defaultConfigFolder()
                                        : options_.configFolder);
}

void frmAIM::exitSequence()
{
    if (ended_) {
        return;
    }
    ended_ = true;
    SaveSettings(*this, settingsLocation());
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

QCheckBox* frmAIM::checkBox(SettingsCheck box) const
{
    switch (box) {
    case SettingsCheck::SendOnSignOn:
        return Check1;
    case SettingsCheck::PlaySound:
        return Check2;
    case SettingsCheck::SaveSettings:
        return Check3;
    }
    return nullptr;
}

QLineEdit* frmAIM::lineEdit(SettingsText box) const
{
    switch (box) {
    case SettingsText::ScreenName:
        return Text1;
    case SettingsText::Password:
        return Text2;
    case SettingsText::Recipient:
        return Text3;
    case SettingsText::Message:
        return nullptr;
    case SettingsText::Server:
        // The server box's edit part: its text as typed.
        return Combo2->lineEdit();
    }
    return nullptr;
}

int frmAIM::checkValue(SettingsCheck box) const
{
    const QCheckBox* check = checkBox(box);
    return check ? CheckValueOf(check) : CheckOff;
}

void frmAIM::setCheckValue(SettingsCheck box, int value)
{
    if (QCheckBox* check = checkBox(box)) {
        SetCheckValueOf(check, value);
    }
}

QString frmAIM::text(SettingsText box) const
{
    if (box == SettingsText::Message) {
        return CrLfText(Text4);
    }
    const QLineEdit* edit = lineEdit(box);
    return edit ? edit->text() : QString();
}

void frmAIM::setText(SettingsText box, const QString& value)
{
    if (box == SettingsText::Message) {
        Text4->setPlainText(value);
    } else if (QLineEdit* edit = lineEdit(box)) {
        edit->setText(value);
    }
}

void frmAIM::showNotice(const QString& title, const QString& text)
{
    ShowWithoutWaiting(PlainBox(QMessageBox::Information, title, text, this));
}

void frmAIM::playSound()
{
    const QString path = FindSound(options_.programFolder, options_.soundFolders);
    if (!path.isEmpty()) {
        sound_->play(path);
    }
}

void frmAIM::setStatus(const QString& text)
{
    StatusLine->setText(text);
    // Server text: a tooltip that looks like markup would be shown as rich
    // text, so it is converted from plain text first.
    StatusLine->setToolTip(Qt::convertFromPlainText(text));
}

QString frmAIM::statusText() const
{
    return StatusLine->text();
}

void frmAIM::showError(const QString& text, bool modal)
{
    if (modal) {
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    ShowWithoutWaiting(PlainBox(QMessageBox::Critical, QStringLiteral("Error"), text, this));
}

} // namespace brindle
