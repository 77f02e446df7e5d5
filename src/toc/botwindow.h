// What the TOC client needs of the window: option boxes and texts read at the
// moment they are needed, the counter caption, notices, sound and status.
#pragma once

#include <QString>

namespace brindle {

enum class CheckBox { Check1 = 1, Check2 = 2, Check3 = 3 };
enum class TextBox { Text1 = 1, Text2 = 2, Text3 = 3, Text4 = 4, Text5 = 5 };

// Check-box values as the program knows them: 0 off, 1 on, 2 grayed.
inline constexpr int CheckOff = 0;
inline constexpr int CheckOn = 1;
inline constexpr int CheckGrayed = 2;

class BotWindow {
public:
    virtual ~BotWindow() = default;
    virtual int checkValue(CheckBox box) const = 0;
    virtual QString text(TextBox box) const = 0;
    // The caption of Label6, the message counter.
    virtual QString label6() const = 0;
    virtual void setLabel6(const QString& caption) = 0;
    // An information box (title, text) that never holds the caller: frames
    // that follow are handled at once.
    virtual void showNotice(const QString& title, const QString& text) = 0;
    // Starts playing a wave file and returns at once; a sound still playing
    // is cut off.
    virtual void playWav(const QString& path) = 0;
    // A line for the status line, shown as plain text.
    virtual void setStatus(const QString& text) = 0;
};

} // namespace brindle
