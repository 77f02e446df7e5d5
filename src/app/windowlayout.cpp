#include "app/windowlayout.h"

namespace brindle {

const std::vector<ControlPlace>& WindowLayout()
{
    using K = ControlKind;
    static const std::vector<ControlPlace> layout {
        { "Label1", K::Panel, { 120, 120, 6975, 4695 }, {} },
        // A sunken frame along the panel's edge...
        { "Line1", K::HorizontalLine, { 120, 120, 6975, 30 }, {} },
        { "Line2", K::VerticalLine, { 120, 120, 30, 4695 }, {} },
        { "Line3", K::HorizontalLine, { 120, 4785, 6975, 30 }, {} },
        { "Line4", K::VerticalLine, { 7065, 120, 30, 4695 }, {} },
        // ...and separators under the banner and above the two right-hand options.
        { "Line5", K::HorizontalLine, { 240, 885, 6735, 30 }, {} },
        { "Line6", K::HorizontalLine, { 2640, 4185, 1935, 30 }, {} },
        { "Line7", K::HorizontalLine, { 4680, 4185, 2175, 30 }, {} },
        { "Image1", K::Picture, { 600, 360, 240, 240 }, {} },
        { "Image2", K::Picture, { 1800, 240, 3420, 525 }, {} },
        { "Label4", K::Label, { 5400, 600, 1575, 255 }, QStringLiteral("Created By: Orrin") },
        // Left column: log-in, the option to send, the recipient and the message.
        { "Text1", K::LineEdit, { 240, 960, 2055, 255 }, QStringLiteral("Your Bot Name") },
        { "Text2", K::LineEdit, { 240, 1320, 2055, 240 }, QStringLiteral("Your Bot Password") },
        { "Combo2", K::ComboBox, { 240, 1680, 2055, 285 }, {} },
        { "Command1", K::Button, { 240, 2040, 855, 255 }, QStringLiteral("Login Bot") },
        { "Command2", K::Button, { 1200, 2040, 855, 255 }, QStringLiteral("Log out") },
        { "Check1", K::CheckBox, { 240, 2520, 1935, 255 }, QStringLiteral("Start Brindle") },
        { "Text3", K::LineEdit, { 240, 2880, 2175, 255 }, QStringLiteral("Person To Msg") },
        { "Text4", K::TextArea, { 240, 3360, 2175, 1335 }, {} },
        // Middle column: the online tree, the counter and the sound option.
        { "Label2", K::Label, { 2640, 960, 1455, 255 }, QStringLiteral("Buddy List") },
        { "tvwBuddies", K::TreeView, { 2640, 1320, 1935, 2415 }, {} },
        { "Label5", K::Label, { 2760, 3840, 855, 255 }, QStringLiteral("Msg' Sent:") },
        { "Label6", K::Label, { 3600, 3840, 975, 255 }, QStringLiteral("0") },
        { "Check2", K::CheckBox, { 2640, 4320, 2535, 255 },
            QStringLiteral("Make sound when Msg Is sent") },
        // Right column: the buddy-list tree, its buttons and the option to save.
        { "Label3", K::Label, { 4680, 960, 1215, 255 }, QStringLiteral("Set Up") },
        { "tvwSetup", K::TreeView, { 4680, 1320, 2175, 2415 }, {} },
        { "Command3", K::Button, { 4680, 3840, 735, 255 }, QStringLiteral("+ Group") },
        { "Command4", K::Button, { 5400, 3840, 735, 255 }, QStringLiteral("+ Buddy") },
        { "Command5", K::Button, { 6120, 3840, 735, 255 }, QStringLiteral(" delete") },
        { "Check3", K::CheckBox, { 5280, 4320, 1575, 255 }, QStringLiteral("Save Settings") },
        // The profile's box lies below the client area, out of sight.
        { "Text5", K::TextArea, { 3000, 5880, 495, 255 }, {} },
    };
    return layout;
}

const ControlPlace* FindControl(const QString& name)
{
    for (const ControlPlace& place : WindowLayout()) {
        if (name == QLatin1StringView(place.name))
            return &place;
    }
    return nullptr;
}

QRect PixelsOf(const QRect& twips)
{
    return QRect(twips.x() / TwipsPerPixel, twips.y() / TwipsPerPixel,
        twips.width() / TwipsPerPixel, twips.height() / TwipsPerPixel);
}

} // namespace brindle
