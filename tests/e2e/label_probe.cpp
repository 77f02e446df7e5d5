// Reads a one-line caption off a screenshot of the window: renders each
// candidate text the way the window draws its labels (the window's font, on
// its white panel) and prints the candidate nearest to the given region.
//   label_probe <shot.png> <x> <y> <width> <height> <candidate>...
// Prints "<best> <distance>" on the first line, then one line per candidate.
// Runs on the same display as the program, so both use the same fonts.
//   label_probe --layout
// Prints the window's controls, "<name> <left> <top> <width> <height>" in
// pixels of the client area, one per line, from the table the window is
// built from.
#include "app/windowlayout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace {

// Sum of the absolute differences of the colour channels.
qint64 Distance(const QImage& a, const QImage& b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum;
}

QImage Render(const QString& text, const QSize& size)
{
    // The window's own font set-up: 11 pixels, condensed.
    QWidget panel;
    QFont small = panel.font();
    small.setPixelSize(11);
    small.setStretch(88);
    panel.setFont(small);
    panel.setFixedSize(size);
    panel.setAutoFillBackground(true);
    QPalette white = panel.palette();
    white.setColor(QPalette::Window, Qt::white);
    panel.setPalette(white);
    auto* label = new QLabel(text, &panel);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(0, 0, size.width(), size.height());
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--layout") == 0) {
        for (const brindle::ControlPlace& place : brindle::WindowLayout()) {
            // In the window: the controls sit below the menu bar.
            const QRect r = brindle::PixelsOf(place.twips).translated(0, brindle::MenuBarHeight);
            std::printf("%s %d %d %d %d\n", place.name, r.x(), r.y(), r.width(), r.height());
        }
        return 0;
    }
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: label_probe shot.png x y width height candidate...\n");
        return 2;
    }
    QImage shot(args[1]);
    if (shot.isNull()) {
        std::fprintf(stderr, "label_probe: cannot read %s\n", qPrintable(args[1]));
        return 2;
    }
    const QRect region(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    const QImage crop = shot.copy(region).convertToFormat(QImage::Format_RGB32);
    QString best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    QStringList lines;
    for (int i = 6; i < args.size(); ++i) {
        const QImage reference = Render(args[i], region.size());
        const qint64 distance = Distance(crop, reference);
        lines << args[i] + QLatin1Char(' ') + QString::number(distance);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = args[i];
        }
    }
    std::printf("%s %lld\n", qPrintable(best), static_cast<long long>(bestDistance));
    for (const QString& line : lines) {
        std::printf("%s\n", qPrintable(line));
    }
    return 0;
}
