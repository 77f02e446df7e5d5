// What a screen reader reads of a control: its name and what it does, set
// through the toolkit's accessibility layer (which the desktop's
// accessibility bus reads).
#pragma once

#include <QString>

class QWidget;

namespace brindle {

void Describe(QWidget* control, const QString& name, const QString& description);

} // namespace brindle
