// Parts of the window a person meets besides its boxes, on the offscreen
// platform: the tray icon greyed while the bot is not signed on.
#include "app/frmaim.h"
#include "app/tray.h"
#include "session/botsession.h"
#include "support/canned.h"
#include "support/testfiles.h"
#include "support/testserver.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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
    connect(&w.session(), &BotSession::stateChanged, this, [&](ConnectionState state) {
        if (state == ConnectionState::Connected)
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
