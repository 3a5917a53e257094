// QVTMLauncher: keeps to one instance, writes the client and its files into the user's private
// working folder, starts the client on the practice paper and ends.
#include "embedded_files.h"
#include "launcher/launcher.h"
#include "launcher/run_once.h"
#include "theme/theme.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

namespace {

class MessageBoxUi : public qx::launcher::ILauncherUi {
public:
    void MSG(const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(qx::launcher::kMsgCaption),
                        QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QVTMLauncher"));
    qx::InstallCjkFontSubstitutions();  // its messages are Chinese, whatever the process locale
    qx::InstallInterfaceTranslations();
    MessageBoxUi ui;

    const std::string root = qx::launcher::QX_LauncherRoot();
    std::string why;
    if (!qx::launcher::QX_PrivateFolder(root, &why)) {
        std::cerr << "QVTMLauncher: " << why << "\n";
        ui.MSG(std::string("初始化出错：") + "目录初始化失败");
        return 0;
    }
    qx::launcher::TRunOnce runOnce(root);
    // A later launcher brings whatever this one shows (its message box) to the front.
    if (runOnce.AppHasRun([] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->showNormal();
                w->raise();
                w->activateWindow();
            }
        }))
        return 0;

    qx::launcher::TfrmMain form(qx::launcher::LauncherEmbeddedFiles(), root, qx::platform::Processes(), ui);
    form.processEvents = [] { QCoreApplication::processEvents(); };
    form.Run();
    for (const std::string& line : form.mmoLog) std::cerr << "QVTMLauncher: " << line << "\n";
    return 0;
}
