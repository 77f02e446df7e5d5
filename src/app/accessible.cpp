/*
 * Labels a widget for assistive tools, replacing earlier texts; control must not be null.
 */
#include "app/accessible.h"

#include <QWidget>

namespace brindle {

void Describe(QWidget* control, const QString& name, const QString& description)
{
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

} // namespace brindle
