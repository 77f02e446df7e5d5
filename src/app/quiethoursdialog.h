// "Quiet hours…" of the Notify menu: from, to, or none, as the general
// QuietHours key holds them.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QTimeEdit;

namespace brindle {

class UnsavedNote;

class QuietHoursDialog : public QDialog {
    Q_OBJECT
public:
    // hours: the QuietHours value held; one that cannot be read opens as
    // none, with 23:00 to 07:00 offered.
    explicit QuietHoursDialog(const QString& hours, QWidget* parent = nullptr);

    // "23:00-07:00", or empty for none.
    QString hours() const;

    // Shown by the window while Save Settings is off.
    UnsavedNote* unsavedNote() const { return unsaved_; }

private:
    void update();

    QCheckBox* off_ = nullptr;
    QTimeEdit* from_ = nullptr;
    QTimeEdit* to_ = nullptr;
    QLabel* problem_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    UnsavedNote* unsaved_ = nullptr;
};

} // namespace brindle
