/*
 * Logs exceptions that escape an event handler and lets the event loop go on.
 */
#include "session/mainwin/app_exception.h"

namespace qx {

std::string AppEventExceptionText(const std::exception& e) { return std::string("appEvent :") + e.what(); }

void appEventException(const ILogServicePtr& log, const std::exception& e) {
    WriteLog(log, lt_Error, "TfrmQxPublic.appEventException", AppEventExceptionText(e));
}

bool TQxApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        appEventException(log, ex);
    } catch (...) {
        WriteLog(log, lt_Error, "TfrmQxPublic.appEventException", "appEvent :unknown exception");
    }
    // After an exception the event counts as not handled, since the receiver's own result was
    // lost.
    return false;
}

}  // namespace qx
