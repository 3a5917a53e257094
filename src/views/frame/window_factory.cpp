/*
 * Runs dialogs by kind. The real factory makes the dialog, fills it, blocks in exec and reads it
 * back before the dialog is freed; the scripted one takes its result from a queue and never calls
 * exec.
 */
#include "views/frame/window_factory.h"

#include <QDialog>

namespace qx {

// Registering a kind again replaces its maker.
void TWindowFactory::Register(const QString& kind, TMaker maker) { m_makers[kind] = std::move(maker); }

std::unique_ptr<QDialog> TWindowFactory::Create(const QString& kind, QWidget* parent) {
    auto it = m_makers.find(kind);
    if (it == m_makers.end()) return nullptr;
    return it->second(parent);
}

int TWindowFactory::Exec(const QString& kind, QWidget* parent, const TSetup& setup,
                         const TReadBack& readBack) {
    auto dlg = Create(kind, parent);
    if (!dlg) return -1;
    if (setup) setup(*dlg);
    const int result = dlg->exec();
    if (readBack) readBack(*dlg);
    return result;
}

int TScriptedWindowFactory::Exec(const QString& kind, QWidget* parent, const TSetup& setup,
                                 const TReadBack& readBack) {
    calls << kind;
    int result = defaultResult;
    // Creates an empty queue for a kind without a script, which then answers defaultResult.
    auto& q = results[kind];
    if (!q.empty()) {
        result = q.front();
        q.pop_front();
    }
    auto maker = makers.find(kind);
    if (maker != makers.end()) {
        auto dlg = maker->second(parent);
        if (setup) setup(*dlg);
        // Lets readBack see the scripted result through dlg.result().
        dlg->setResult(result);
        if (readBack) readBack(*dlg);
    }
    return result;
}

}  // namespace qx
