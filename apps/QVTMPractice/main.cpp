// The answering client.
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"
#include "platform/process/event_loop.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/system/screen_scale.h"
#include "session/msgbox/qt_message_presenter.h"
#include "startup/client_run.h"
#include "theme/scroll_area_accessible.h"
#include "theme/theme.h"
#include "tools/keyboard/keyboard.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    qx::platform::UseQtsOwnEventLoop();
    qx::platform::TScreenScaleHold screen = qx::platform::CapScaleToScreen();
    int code = 0;
    qx::TRestartState restart;
    {
        // Dates and times are always written with "-" and ":" by our own formatting routines, so
        // there is no locale separator to set.
        QApplication app(argc, argv);
        screen.Release();
        qx::InstallInterfaceTranslations();
        qx::InstallScrollAreaAccessibility();
        qx::TQtMessagePresenter presenter(qx::ShowModalKeyBoard, qx::Clock());
        // The run's session state: the services read it and the run hands it to every window.
        qx::TSessionState session;
        qx::TQXPubLib services(qx::QX_ClientServiceOptions(presenter, session));
        qx::platform::LinuxInstanceLock lock;
        qx::TPracticeClientDeps deps;
        deps.lock = &lock;
        deps.presenter = &presenter;
        deps.session = &session;
        deps.services = &services;
        deps.screenNote = screen.Note();
        // Without a paper on the command line a program folder set up for an exam room starts there.
        deps.examRoom = qx::QX_ProgramFolderIsExamRoom(QCoreApplication::applicationDirPath().toStdString());
        // The run for this command line: it settles the mode and owns what the run uses.
        qx::TClientRun run(std::vector<std::string>(argv + 1, argv + argc), deps);
        code = run.Run();
        restart = run.Restart();
    }
    // A paper chosen in the main window: the program starts again on it, as the same process
    // (the launcher waits for it), once the lock and the windows are gone.
    if (restart.qx_bRestart && !restart.args.empty()) {
        std::vector<std::string> args{argv[0]};
        args.insert(args.end(), restart.args.begin(), restart.args.end());
        const int error = qx::platform::ExecSelf(args);
        std::fprintf(stderr, "restart on the chosen paper failed: %s\n", std::strerror(error));
        return 1;
    }
    return code;
}
