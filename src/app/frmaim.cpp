#include "app/frmaim.h"

#include "app/settings/settings.h"
#include "app/soundplayer.h"
#include "app/tcpsocket.h"
#include "app/tray.h"
#include "app/treeedit.h"
#include "buddylist/buddylists.h"
#include "buddylist/editor.h"
#include "toc/serverstatus.h"
#include "toc/tocclient.h"
#include "transport/connection.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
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

} // namespace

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

    buildControls();
    wireLogic();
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

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);

    sound_ = new SoundPlayer(this);
    tray_ = new TrayKeeper(
        *this, [this] { return label6(); }, this);
    if (options_.trayAvailable) {
        tray_->setTrayAvailable(options_.trayAvailable);
    }
}

void frmAIM::wireLogic()
{
    wAim = std::make_unique<TcpSocket>();
    connection_ = std::make_unique<BotConnection>(*wAim);
    lists_ = std::make_unique<BuddyLists>(*this);
    client_ = std::make_unique<TocClient>(*connection_, *lists_, *this, *this);
    client_->programFolder = options_.programFolder;
    client_->soundFolders = options_.soundFolders;
    editor_ = std::make_unique<BuddyListEditor>(*lists_, connection_->sender(), *this);

    const auto pictures = [this](int number) -> QVariant {
        const QIcon icon = imgBuddy_.picture(number);
        return icon.isNull() ? QVariant() : QVariant(icon);
    };
    lists_->tvwSetup.setPictureProvider(pictures);
    lists_->tvwBuddies.setPictureProvider(pictures);
    SetupEditableTree(tvwSetup, &lists_->tvwSetup);
    // Every sign-on asks to show its node; the view follows once per turn.
    // Its selection is the model's: it places the next group.
    SetupTree(tvwBuddies, &lists_->tvwBuddies);

    connect(&lists_->tvwSetup, &BuddyTree::labelEditFinished, this,
        [this](BuddyTree::NodeId node, const QString& label) {
            editor_->labelEditFinished(node, label);
        });
    connect(Timer1, &QTimer::timeout, this, [this] { editor_->Timer1_Timer(); });

    connect(Command1, &QPushButton::clicked, this,
        [this] { connection_->login(Text1->text(), Text2->text(), Combo2->currentText()); });
    connect(Command2, &QPushButton::clicked, this, [this] { connection_->logout(); });
    connect(Command3, &QPushButton::clicked, this, [this] { editor_->Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { editor_->Command4_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { editor_->Command5_Click(); });

    connect(connection_.get(), &BotConnection::status, this, &frmAIM::setStatus);

    // A command above the server's size limit is dropped where it is built;
    // the user hears of it here, above all of a buddy list too large to store.
    FlapSender& sender = connection_->sender();
    sender.onOversize
        = [this, previous = std::move(sender.onOversize)](qint32 frameType, qsizetype size) {
              if (previous) {
                  previous(frameType, size);
              }
              onOversize(size);
          };
}

void frmAIM::onOversize(qsizetype size)
{
    setStatus(QStringLiteral("Not sent: a command of %1 bytes is over the server's limit of %2 "
                             "(a buddy list this large cannot be stored on the server)")
                  .arg(size)
                  .arg(MaxFlapPayload));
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
    Timer1->stop();
    wAim->close();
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

QCheckBox* frmAIM::checkBox(int number) const
{
    switch (number) {
    case 1:
        return Check1;
    case 2:
        return Check2;
    case 3:
        return Check3;
    default:
        return nullptr;
    }
}

int frmAIM::checkValue(CheckBox box) const
{
    return checkValue(static_cast<int>(box));
}

int frmAIM::checkValue(int checkBox) const
{
    const QCheckBox* box = this->checkBox(checkBox);
    return box ? CheckValueOf(box) : CheckOff;
}

void frmAIM::setCheckValue(int checkBox, int value)
{
    if (QCheckBox* box = this->checkBox(checkBox)) {
        SetCheckValueOf(box, value);
    }
}

QString frmAIM::text(TextBox box) const
{
    switch (box) {
    case TextBox::Text1:
        return Text1->text();
    case TextBox::Text2:
        return Text2->text();
    case TextBox::Text3:
        return Text3->text();
    case TextBox::Text4:
        return CrLfText(Text4);
    case TextBox::Text5:
        return text5_;
    }
    return {};
}

QString frmAIM::text(int textBox) const
{
    if (textBox < 1 || textBox > 5) {
        return {};
    }
    return text(static_cast<TextBox>(textBox));
}

void frmAIM::setText(int textBox, const QString& value)
{
    switch (textBox) {
    case 1:
        Text1->setText(value);
        break;
    case 2:
        Text2->setText(value);
        break;
    case 3:
        Text3->setText(value);
        break;
    case 4:
        Text4->setPlainText(value);
        break;
    case 5:
        text5_ = value;
        Text5->setPlainText(value);
        break;
    default:
        break;
    }
}

QString frmAIM::label6() const
{
    return Label6->text();
}

void frmAIM::setLabel6(const QString& caption)
{
    Label6->setText(caption);
}

void frmAIM::showNotice(const QString& title, const QString& text)
{
    ShowWithoutWaiting(PlainBox(QMessageBox::Information, title, text, this));
}

void frmAIM::playWav(const QString& path)
{
    sound_->play(path);
}

void frmAIM::setStatus(const QString& text)
{
    // Server text may hold control characters, which would be drawn as boxes.
    const QString shown = VisibleText(text);
    StatusLine->setText(shown);
    // Server text: a tooltip that looks like markup would be shown as rich
    // text, so it is converted from plain text first.
    StatusLine->setToolTip(Qt::convertFromPlainText(shown));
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

void frmAIM::processPendingEvents()
{
    QCoreApplication::processEvents();
}

void frmAIM::startTimer1()
{
    Timer1->start();
}

void frmAIM::stopTimer1()
{
    Timer1->stop();
}

} // namespace brindle
