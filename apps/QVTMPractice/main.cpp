// The answering client.
#include "platform/instance_lock.h"
#include "session/msgbox/qt_message_presenter.h"
#include "startup/examwin/practice_client.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Dates and times are always written with "-" and ":" by our own formatting routines, so
    // there is no locale separator to set.
    QApplication app(argc, argv);
    qx::TQtMessagePresenter presenter;
    qx::platform::LinuxInstanceLock lock;
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    // Without a paper on the command line a program folder set up for an exam room starts there.
    deps.examRoom = qx::QX_ProgramFolderIsExamRoom(QCoreApplication::applicationDirPath().toStdString());
    return qx::QX_RunPracticeClient(std::vector<std::string>(argv + 1, argv + argc), deps);
}
