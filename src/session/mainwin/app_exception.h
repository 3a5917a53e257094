#pragma once
// The application-wide exception logger: an exception that reaches the event loop is logged at
// level Error and the application goes on, with no message box.
#include "model/services/log_service.h"

#include <QApplication>

#include <exception>
#include <string>

namespace qx {

// The log text of an exception that reached the event loop.
std::string AppEventExceptionText(const std::exception& e);
// Writes it to log (nothing when there is none).
void appEventException(const ILogServicePtr& log, const std::exception& e);

class TQxApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
    ILogServicePtr log;  // where the exceptions are told
};

}  // namespace qx
