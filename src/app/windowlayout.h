// The window's controls as one table: name (the widget's object name), kind,
// place in twips and caption. The window is built from it, its test checks
// the window against it, and the end-to-end scripts click by it
// (label_probe --layout prints it in pixels).
#pragma once

#include <vector>

#include <QRect>
#include <QString>

namespace brindle {

enum class ControlKind {
    Panel, // the white panel behind everything
    Picture,
    Label,
    HorizontalLine,
    VerticalLine,
    LineEdit,
    ComboBox,
    Button,
    CheckBox,
    TextArea,
    TreeView,
};

struct ControlPlace {
    const char* name;
    ControlKind kind;
    QRect twips; // left, top, width, height
    QString caption; // the text shown at start; empty for none
};

// The window's twips to the pixel.
inline constexpr int TwipsPerPixel = 15;
// The menu bar above the client area, in pixels: the controls keep their
// places below it.
inline constexpr int MenuBarHeight = 22;

// Every control of the window in creation order: later ones lie above earlier
// ones. The status line below the client area is not part of it.
const std::vector<ControlPlace>& WindowLayout();
// The place of the named control; nullptr for a name the table lacks.
const ControlPlace* FindControl(const QString& name);
// A place in twips as pixels of the client area.
QRect PixelsOf(const QRect& twips);

} // namespace brindle
