#include "theme/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>

namespace qx {

namespace {

QAccessibleInterface* ScrollAreaAccessible(const QString& className, QObject* o) {
    // Only the classes that would get Qt's own scroll-area interface: the views and editors built
    // on a scroll area are matched by their own class names first and keep theirs.
    if ((className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) &&
        qobject_cast<QAbstractScrollArea*>(o))
        return new QAccessibleWidget(static_cast<QWidget*>(o), QAccessible::Client);
    return nullptr;
}

}  // namespace

void InstallScrollAreaAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(ScrollAreaAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace qx
