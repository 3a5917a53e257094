// The answering client.
#include "interpretation/ky_exam.h"
#include "link/core/link_services.h"
#include "link/transport/transport_services.h"
#include "model/services/qx_publib.h"
#include "paperbank/service_registration_bank.h"
#include "model/services/session_state.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "session/msgbox/qt_message_presenter.h"
#include "startup/epaper.h"
#include "startup/program_body.h"
#include "startup/startup_windows.h"
#include "startup/steps/step_ctrl.h"
#include "views/frame/window_factory.h"
#include "tools/keyboard/keyboard.h"
#include "views/frame/theme.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

namespace {

void showBox(const std::string& text, const std::string& caption, QMessageBox::Icon icon) {
    std::cerr << caption << ": " << text << std::endl;  // also for a terminal without a desktop
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::NoButton);
    box.addButton("确定", QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Dates and times are always written with "-" and ":" by our own formatting routines, so
    // there is no locale separator to set.
    QApplication app(argc, argv);
    std::vector<std::string> params(argv + 1, argv + argc);
    qx::TQXPubLib::SetCommandLine(params);

    qx::TQtMessagePresenter presenter;
    qx::platform::LinuxInstanceLock lock;
    qx::TEPAPER& epaper = qx::EPAPER();
    epaper.showMessage = [](const std::string& text, const std::string& caption) {
        showBox(text, caption, QMessageBox::NoIcon);
    };

    qx::TProgramBodyDeps deps;
    deps.processes = &qx::platform::Processes();
    deps.lock = &lock;
    deps.epaper = &epaper;
    deps.showMessage = [](const std::string& text, const std::string& caption, qx::TMsgIcon) {
        showBox(text, caption, QMessageBox::Warning);
    };
    deps.initApplication = [&] {
        QApplication::setApplicationName("考生端");
        QApplication::setApplicationDisplayName("考生端");
        qx::InstallCjkFontSubstitutions();
        // The services the locator hands out: files, question bank, link and the audio facade.
        qx::RegisterBankServices();
        qx::TQXPubLib::Instance().InstallFactories([](qx::TQXServiceFactories& f) {
            qx::InstallLinkFactories(f);
            qx::InstallTransportFactories(f);
        });
        qx::RegisterInterpretationServices();
        qx::SetMessagePresenter(&presenter);
        qx::QX_InstallKeyboard();
    };
    deps.checkAutoTest = [&params] {
        qx::TQXPubLib::Instance().GetClientTest();
        qx::QX_CheckAutoTest(params);
    };
    deps.setSessionSwitches = [&] {
        qx::Session().qx_bUseLocalHtmlFile = false;
        epaper.qx_bSaveEpaperAnswerFile = true;
    };
    deps.doWork = [&] {
        qx::TSessionState& s = qx::Session();
        s.EPAPER.bEpaperMode = epaper.bEpaperMode;
        s.EPAPER.bEpaperMode2 = epaper.bEpaperMode2;
        s.EPAPER.bEpaperMode3 = epaper.bEpaperMode3;
        s.strLocalTKFileName = epaper.strTKFileName;
        s.epaper_questconfuse = epaper.epaper_questconfuse;
        std::cout << "start-up settings\n" << qx::QX_DescribeSettings(epaper) << std::flush;
        // The start-up windows; the waiting window registers itself under "waitexam".
        static qx::TWindowFactory windows;
        qx::QX_RegisterStartupWindows(windows);
        qx::QX_InstallDesktopInputMethods();
        if (!s.StartUp()) std::cerr << "no folder for unpacked packages" << std::endl;
        qx::TGStepCtrl::Instance().SetEnv(qx::QX_ProgramStepEnv(windows));
        return qx::TGStepCtrl::Instance().DoWork(epaper);
    };
    const int code = qx::QX_ProgramBody(params, deps);
    qx::SetMessagePresenter(nullptr);
    return code;
}
