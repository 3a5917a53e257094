#pragma once
// How controllers make their windows: a modal chain stays a chain of QDialog::exec calls, but the
// dialogs come from a factory so that a flow runs in tests against scripted results.
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QDialog;
class QWidget;

namespace qx {

class IWindowFactory {
public:
    using TSetup = std::function<void(QDialog&)>;
    using TReadBack = std::function<void(QDialog&)>;
    virtual ~IWindowFactory() = default;
    // Makes the window of that kind, lets setup fill it, runs it modally, lets readBack read it
    // and frees it. The dialog's result; -1 when no window of that kind is known.
    virtual int Exec(const QString& kind, QWidget* parent, const TSetup& setup = {},
                     const TReadBack& readBack = {}) = 0;
};

// The program's factory: one maker per kind.
class TWindowFactory : public IWindowFactory {
public:
    using TMaker = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;
    void Register(const QString& kind, TMaker maker);
    int Exec(const QString& kind, QWidget* parent, const TSetup& setup = {},
             const TReadBack& readBack = {}) override;
    // The window without running it (caller owns it); nullptr for an unknown kind.
    std::unique_ptr<QDialog> Create(const QString& kind, QWidget* parent);

private:
    std::map<QString, TMaker> m_makers;
};

// For tests: records each kind asked for and answers from a per-kind queue (then defaultResult);
// setup and readBack run on a window only when a maker was given for that kind.
class TScriptedWindowFactory : public IWindowFactory {
public:
    int Exec(const QString& kind, QWidget* parent, const TSetup& setup = {},
             const TReadBack& readBack = {}) override;

    QStringList calls;
    std::map<QString, std::deque<int>> results;
    std::map<QString, TWindowFactory::TMaker> makers;  // optional real windows, never shown
    int defaultResult = 0;
};

}  // namespace qx
