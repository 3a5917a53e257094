#include "startup/examwin/exam_tools.h"

#include "base/paths.h"
#include "base/required.h"
#include "model/config/config_svr_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "session/mainwin/main_form_model.h"
#include "session/mainwin/ope_hint.h"
#include "tools/calc/calc_window.h"
#include "views/outside/start_app_support.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qx {

namespace {

// The notepad of one calculator window: the lines the controller read from note.qtx, and the
// controller's close event, which keeps them there again.
class TNoteLines : public calc::ICalcNoteStore {
public:
    TNoteLines(std::vector<std::string> lines, std::function<void(const std::vector<std::string>&)> onClose)
        : m_lines(std::move(lines)), m_onClose(std::move(onClose)) {}
    std::vector<std::string> LoadNote() override { return m_lines; }
    bool SaveNote(const std::vector<std::string>& lines) override {
        m_lines = lines;
        if (m_onClose) m_onClose(lines);
        return true;
    }

private:
    std::vector<std::string> m_lines;
    std::function<void(const std::vector<std::string>&)> m_onClose;
};

}  // namespace

QRect QX_ToolBand(QWidget* appWindow, const QRect& area) {
    QRect band = area;
    if (!appWindow) return band;
    // The header is the highest such row and the bottom bar the lowest: a composite question's
    // sub-views carry rows of the same names inside the page, which the tool windows may cover
    // like the rest of the page.
    const QWidget* header = nullptr;
    for (QWidget* w : appWindow->findChildren<QWidget*>(QStringLiteral("pnlTop")))
        if (w->isVisible() &&
            (!header || w->mapToGlobal(QPoint(0, 0)).y() < header->mapToGlobal(QPoint(0, 0)).y()))
            header = w;
    if (header) band.setTop(std::max(band.top(), header->mapToGlobal(QPoint(0, header->height())).y()));
    int barTop = -1;
    for (QWidget* w : appWindow->findChildren<QWidget*>(QStringLiteral("pnlButton")))
        if (w->isVisible()) barTop = std::max(barTop, w->mapToGlobal(QPoint(0, 0)).y());
    if (barTop >= 0) band.setBottom(std::min(band.bottom(), barTop - 1));
    return band;
}

TExamTools::TExamTools(TExamToolsEnv env) : m_env(std::move(env)) {
    Required(m_env.presenter, "the exam tools' message boxes");
    Required(m_env.processes, "the exam tools' processes");
    Required(m_env.desktop, "the exam tools' desktop");
}

TExamTools::~TExamTools() {
    // The notepad is kept before the window goes; the hint window has no parent of its own.
    CloseCalculator();
    delete m_hint.data();
    if (m_starter) m_starter->ExitApp();
}

calc::Tfm_calc_main* TExamTools::Calculator() const { return m_calc.data(); }
Tfrmopehint* TExamTools::OpeHint() const { return m_hint.data(); }

void TExamTools::Bind(TMainCtrlDeps& hooks) {
    hooks.openCalculator = [this](const std::vector<std::string>& lines,
                                  std::function<void(const std::vector<std::string>&)> onClose) {
        OpenCalculator(lines, std::move(onClose));
    };
    hooks.closeCalculator = [this] { CloseCalculator(); };
    hooks.showOpeHint = [this](const std::string& questId) { ShowOpeHint(questId); };
    hooks.startOpeApp = [this](TQuestion* quest) { StartOpeApp(quest); };
}

void TExamTools::OpenCalculator(const std::vector<std::string>& lines,
                                std::function<void(const std::vector<std::string>&)> onClose) {
    CloseCalculator();
    TSessionState* s = m_env.session;
    std::string calculatorType = "1";
    if (s)
        if (const auto tk = s->g_LocalParam.TkConfigInfo(); tk && !tk->CalculatorType.empty())
            calculatorType = tk->CalculatorType;
    // The notepad store lives as long as its window.
    auto notes = std::make_shared<TNoteLines>(lines, std::move(onClose));
    auto* w = new calc::Tfm_calc_main(notes.get(), calculatorType, *m_env.presenter, s);
    QObject::connect(w, &QObject::destroyed, [notes] {});
    w->setObjectName("fm_calc_main");
    w->log = m_env.log;
    w->onClosed = [s](bool restart) {
        // The exam clock reopens a calculator that closed itself after an overflow.
        if (restart && s) s->qx_bNeedRestartCalc = true;
    };
    m_calc = w;
    if (QScreen* screen = m_env.appWindow && m_env.appWindow->screen() ? m_env.appWindow->screen()
                                                                       : QGuiApplication::primaryScreen())
        PlaceCalculator(screen->availableGeometry());
    w->show();
    w->raise();
    w->activateWindow();
    // Typed keys go to the keypad, not to the notepad: the focus starts on "=", which leaves
    // digits and operators to the window and does what Return does there.
    if (QAbstractButton* equal = w->button(calc::CalcKey::Equal)) equal->setFocus();
    else w->setFocus();
}

void TExamTools::PlaceCalculator(const QRect& area) {
    if (m_calc) m_calc->PlaceOnScreen(area, QX_ToolBand(m_env.appWindow, area));
}

void TExamTools::CloseCalculator() {
    calc::Tfm_calc_main* w = m_calc;
    m_calc = nullptr;
    if (w) {
        w->close();  // hands the notepad back once, whether or not it closed itself before
        w->hide();
        w->deleteLater();
    }
}

void TExamTools::ShowOpeHint(const std::string& questId) {
    if (!m_env.model) {
        WriteLog(m_env.log, lt_Error, "TExamTools", "operation hint: no main window model");
        return;
    }
    if (!m_hint) {
        m_hint = new Tfrmopehint(
            m_env.model(), *m_env.presenter,
            [this](const std::string& folder) { return OpenMaterialFolder(folder); }, m_env.appWindow);
        m_hint->setObjectName("frmopehint");
        m_hint->room = [app = QPointer<QWidget>(m_env.appWindow)](const QRect& screen) {
            return QX_ToolBand(app.data(), screen);
        };
    }
    m_hint->showquesthint(questId);
    const bool first = !m_hint->isVisible() && !m_hint->testAttribute(Qt::WA_WState_ExplicitShowHide);
    m_hint->show();
    // Placed once shown, when its frame is known (a window manager's frame may come later: the
    // hint's clock keeps it in its room).
    if (first) m_hint->PlaceInRoom();
    m_hint->raise();
}

platform::DesktopResult TExamTools::OpenMaterialFolder(const std::string& folder) {
    TStartAppSupport sup(*m_env.processes);
    sup.G_Log = m_env.log;
    sup.SetAppPath(m_env.appPath);
    if (sup.ResolveProgram(sup.settings.opener))
        return sup.Start({sup.settings.opener, folder}, "") ? platform::DesktopResult::Ok
                                                            : platform::DesktopResult::Failed;
    WriteLog(m_env.log, lt_Debug, "TExamTools",
             "material folder: no opener " + sup.settings.opener + ", the desktop's default is asked");
    return m_env.desktop->OpenFolder(folder);
}

bool TExamTools::prepareStarter() {
    if (!m_starter && m_env.makeStarter) m_starter = m_env.makeStarter();
    if (!m_starter) {
        WriteLog(m_env.log, lt_Error, "TExamTools", "no outside-program starter: nothing is started");
        return false;
    }
    TSessionState* s = m_env.session;
    // The working folders are those the hint window shows the examinee.
    std::string stuDir, stuRoot;
    if (m_env.model) {
        const mainwin::TExamineeFolder f = m_env.model().ExamineeFolder();
        stuDir = f.realRoot;
        stuRoot = AddDirSuffix(f.StuRealDir);
    }
    if (stuDir.empty()) {
        WriteLog(m_env.log, lt_Error, "TExamTools", "outside program: the examinee's folder is not known");
        return false;
    }
    m_starter->SetWorkDir(m_env.appPath, stuDir, stuRoot);
    m_starter->Set_Log(m_env.log);
    m_starter->Set_QXConfig(m_env.config);
    m_starter->Set_Encrypt(m_env.encrypt);
    TTKData tk;
    tk.Encrypt = CN_TkDataDefaultEncrypt;
    tk.BaseKey = CN_TkDataDefaultBaseKey;
    if (s)
        if (const auto info = s->g_LocalParam.TkConfigInfo()) {
            if (!info->QuestionEncrypt.empty()) tk.Encrypt = info->QuestionEncrypt;
            if (!info->QuestionBaseKey.empty()) tk.BaseKey = info->QuestionBaseKey;
        }
    m_starter->Set_TK_DATA_Info(tk);
    return true;
}

void TExamTools::StartOpeApp(TQuestion* quest) {
    if (!quest) return;
    const int kind = quest->QuestionType;
    if (kind < 5 || kind > 9) return;
    if (!prepareStarter()) return;
    TStuExamInfo* stu = m_env.session ? m_env.session->g_StuExamInfo.get() : nullptr;
    if (auto* op = dynamic_cast<TOperationQuestion*>(quest)) {
        m_starter->StartApp(op, stu);
        return;
    }
    // Subjective, written and composite questions: the starter opens their folder by the
    // question's kind and id alone.
    TOperationQuestion folderOnly;
    folderOnly.QuestionID = quest->QuestionID;
    folderOnly.QuestionType = kind;
    m_starter->StartApp(&folderOnly, stu);
}

}  // namespace qx
