// The window's boxes as the settings file sees them.
#pragma once

#include <QString>

namespace brindle {

class SettingsControls {
public:
    virtual ~SettingsControls() = default;
    // Text boxes 1 to 4 (Text1 bot name, Text2 password, Text3 recipient,
    // Text4 message).
    virtual QString text(int textBox) const = 0;
    virtual void setText(int textBox, const QString& text) = 0;
    // Check boxes 1 to 3, values 0 off, 1 on, 2 grayed.
    virtual int checkValue(int checkBox) const = 0;
    virtual void setCheckValue(int checkBox, int value) = 0;
};

} // namespace brindle
