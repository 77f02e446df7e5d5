#!/bin/bash
# Renders the PNG pictures the program shows from their SVG sources in
# resources/ (run again after changing an SVG file, then commit both).
#   scripts/render-pictures.sh
# Builds a small renderer (QSvgRenderer) in a scratch folder; needs the Qt SVG
# development package (see scripts/packages.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RES="$ROOT/resources"
SCRATCH="$(mktemp -d /tmp/brindle-render.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT

cat >"$SCRATCH/render.cpp" <<'CPP'
// render SVG OUT WIDTH HEIGHT [SVG OUT WIDTH HEIGHT ...]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>
int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    for (int i = 1; i + 3 < argc; i += 4) {
        QSvgRenderer svg(QString::fromLocal8Bit(argv[i]));
        if (!svg.isValid())
            return 1;
        QImage image(std::atoi(argv[i + 2]), std::atoi(argv[i + 3]),
            QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        if (!image.save(QString::fromLocal8Bit(argv[i + 1]), "PNG", 9))
            return 1;
    }
    return 0;
}
CPP
cat >"$SCRATCH/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(render CXX)
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(render render.cpp)
target_link_libraries(render Qt6::Gui Qt6::Svg)
CMAKE
cmake -S "$SCRATCH" -B "$SCRATCH/build" >/dev/null
cmake --build "$SCRATCH/build" >/dev/null

# The program icon at the sizes of window icons and tray icons; the banner
# and the buddy pictures at the size they are shown, and twice that.
args=()
for size in 16 22 24 32 48 64 128; do
  args+=("$RES/brindle.svg" "$RES/brindle-$size.png" "$size" "$size")
done
args+=("$RES/banner.svg" "$RES/banner.png" 228 35 "$RES/banner.svg" "$RES/banner@2x.png" 456 70)
for name in buddy1-collapsed buddy2-expanded buddy3-online buddy4-away buddy5-idle buddy6-offline; do
  args+=("$RES/$name.svg" "$RES/$name.png" 16 16 "$RES/$name.svg" "$RES/$name@2x.png" 32 32)
done
QT_QPA_PLATFORM=offscreen "$SCRATCH/build/render" "${args[@]}"
echo "render-pictures: PNG files written to $RES"
