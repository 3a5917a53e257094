#include "session/mainwin/app_exception.h"

#include "model/locator/qx_publib.h"

namespace qx {

std::string AppEventExceptionText(const std::exception& e) { return std::string("appEvent :") + e.what(); }

void appEventException(const std::exception& e) {
    TQXPubLib::Instance().DoWriteLogInfo(TQXPubLib::lt_Error, "TfrmQxPublic.appEventException",
                                         AppEventExceptionText(e));
}

bool TQxApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        appEventException(ex);
    } catch (...) {
        TQXPubLib::Instance().DoWriteLogInfo(TQXPubLib::lt_Error, "TfrmQxPublic.appEventException",
                                             "appEvent :unknown exception");
    }
    return false;
}

}  // namespace qx
