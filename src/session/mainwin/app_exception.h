#pragma once
// The application-wide exception logger: an exception that reaches the event loop is logged at
// level Error and the application goes on, with no message box.
#include <QApplication>

#include <exception>
#include <string>

namespace qx {

// The log text of an exception that reached the event loop.
std::string AppEventExceptionText(const std::exception& e);
// Writes it through the service locator's log service (nothing when there is none).
void appEventException(const std::exception& e);

class TQxApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
};

}  // namespace qx
