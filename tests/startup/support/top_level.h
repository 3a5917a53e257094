#pragma once
// The walks find the run's windows as the examinee sees them: among the application's top-level
// windows, the visible one of a class first.
#include <QApplication>
#include <QWidget>

namespace qx::test {

template <class TWindow>
TWindow* FindTopLevel() {
    TWindow* hidden = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* found = dynamic_cast<TWindow*>(w);
        if (!found) continue;
        if (found->isVisible()) return found;
        if (!hidden) hidden = found;
    }
    return hidden;
}

}  // namespace qx::test
