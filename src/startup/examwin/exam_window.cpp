#include "startup/examwin/exam_window.h"

#include "startup/examwin/exam_tools.h"
#include "startup/forms/frm_msg.h"
#include "startup/forms/frm_stu_info.h"

#include "appcore/window_messages.h"
#include "base/clock.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "link/lockdown/window_control.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "platform/system/desktop.h"
#include "session/assembly/exam_session.h"
#include "session/assembly/main_form_adapter.h"
#include "session/commands/add_time.h"
#include "session/commands/invigilator_commands.h"
#include "session/exampack/exam_pack_log.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/frm_hand_paper_confirm.h"
#include "session/handin/hand_paper_ctrl.h"
#include "session/mainwin/call_alone_hand.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/main_form_rules.h"
#include "session/mainwin/ope_hint.h"
#include "session/mainwin/paper_check.h"
#include "session/papershow/paper_show.h"
#include "session/papershow/view_factory.h"
#include "startup/forms/frm_stu.h"
#include "startup/forms/lock_screen.h"
#include "startup/waitexam/main_window_opener.h"
#include "theme/theme.h"
#include "tools/calc/calc_note_store.h"
#include "tools/calc/calc_window.h"
#include "views/base/quest_show_base.h"
#include "views/frame/window_factory.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>

namespace qx {

namespace {
QVBoxLayout* fill(QWidget* host, QWidget* child) {
    auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(child, 1);
    return layout;
}
}  // namespace

// The main window with the hand-in view started when the session switches to it.
class TfrmExamWindow::TMainForm : public Tfrmmain {
public:
    TMainForm(IMainFormModel& model, const TMainFormParts& parts, std::function<TfrmHandPaper*()> hand,
              platform::IKeepAwake* keepAwake, ILogServicePtr log)
        : Tfrmmain(model, parts, keepAwake, nullptr, std::move(log)), m_hand(std::move(hand)) {}
    void StartHandPaper() override {
        Tfrmmain::StartHandPaper();
        if (TfrmHandPaper* hand = m_hand()) hand->StartHandPaper();
    }

private:
    std::function<TfrmHandPaper*()> m_hand;
};

class TfrmExamWindow::TSessionMain : public ISessionMain {
public:
    explicit TSessionMain(TfrmExamWindow& w) : m_w(w) {}
    void ShowSpecQuestion2() override { m_w.m_exam->Ctrl().ShowSpecQuestion2(); }
    bool Save(int) override {
        m_w.m_exam->SaveNow();
        return true;
    }
    // The next subject's page, opened on its first question as the first subject's was.
    void Init2() override {
        m_w.m_main->Init2();
        m_w.makeStuInfoPanel();
        m_w.m_exam->Ctrl().ShowSpecQuestion();
        m_w.m_main->onQuestOrderChange();
    }
    std::vector<TPartState> Parts() override {
        std::vector<TPartState> parts;
        for (const TQuestGroup& g : m_w.m_exam->Ctrl().Groups()) parts.push_back({g.title, g.GpLocked});
        return parts;
    }
    bool frmCallAloneHandShowing() override { return qx::frmCallAloneHandShowing(); }
    bool CallDisableLimt(const std::string& password) override {
        return qx::CallDisableLimt(*m_w.m_env.presenter, m_w.m_env.onScreenKeyboard, password);
    }
    void CallQuitStuExam(const std::string& password) override {
        qx::CallQuitStuExam(*m_w.m_env.presenter, m_w.m_env.onScreenKeyboard, m_w.m_env.quitStuExam,
                            password);
    }
    // The activation hot key: the exam window back in front, whichever program has the focus.
    void CnGlobalKeyHookActiveExecute() override { link::QX_BringWindowBack(&m_w); }

private:
    TfrmExamWindow& m_w;
};

TfrmExamWindow::TfrmExamWindow(TExamWindowEnv env, QWidget* parent) : QDialog(parent), m_env(std::move(env)) {
    if (!m_env.clock || !m_env.session || !m_env.presenter || !m_env.way.Settled())
        throw std::invalid_argument(
            "exam window: clock, session state, presenter and the run's way are required");
    // The window's own fonts are the substituted ones from its first layout on (the hand-in view,
    // made on first use, can no longer be the first to install them).
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("考生端"));
    m_viewFactory = std::make_unique<TQtQuestShowFactory>(*m_env.clock, m_env.answerWrites, m_env.log);
    TSessionState& s = *m_env.session;
    m_paperShow = std::make_shared<TPaperShow>(*m_viewFactory, s);
    // The panel exists before the session, which is told where to place the view when it is made.
    m_viewPanel = new QWidget;
    m_viewPanel->setObjectName("pnlQuestionView");

    TExamSessionParts parts;
    parts.clock = m_env.clock;
    parts.session = &s;
    parts.way = m_env.way;
    parts.presenter = m_env.presenter;
    parts.processes = m_env.processes;
    parts.tempFiles = m_env.tempFiles;
    parts.lockDown = m_env.lockDown;
    parts.windows = m_env.windows;
    parts.config = m_env.config;
    parts.encrypt = m_env.encrypt;
    parts.paperShow = m_paperShow;
    parts.log = m_env.log;
    parts.dataModule = m_env.dataModule;
    parts.protocol = m_env.protocol;
    parts.link = m_env.link;
    parts.rules = m_env.rules;
    parts.showLockScreen = [this](const std::string& hint) { ShowLockScreen(hint); };
    parts.closeLockScreen = [this] { return CloseLockScreen(); };
    parts.mainWindowVisible = [this] { return isVisible() && m_main && m_main->isVisible(); };
    parts.answerControls = [this]() -> IAnswerControlsProvider* { return QuestionView(); };
    parts.answerLog = m_env.answerLog;
    parts.integrityFactor = m_env.integrityFactor;
    parts.resultChecker = m_env.resultChecker;
    parts.audio = m_env.audio;
    parts.openWebLink = [config = m_env.config, desktop = m_env.desktop, log = m_env.log] {
        const std::string site = config ? config->ExamWebSite() : std::string();
        if (site.empty() || !desktop) {
            WriteLog(log, lt_Debug, "TfrmHandPaper", "no exam web site is configured");
            return;
        }
        if (desktop->OpenUrl(site) != platform::DesktopResult::Ok)
            WriteLog(log, lt_Error, "TfrmHandPaper", "the exam web site could not be opened: " + site);
    };
    parts.showMsg = [](const std::string& text) { ShowMsg(QString::fromStdString(text)); };
    parts.guardHandle = m_env.guardHandle;
    parts.hasClientTest = m_env.hasClientTest;
    parts.postRefresh = [this](int type, const std::string& hint) {
        TInvigilatorPush values;
        values.refreshType = type;
        values.hintMsg = hint;
        QX_PostMessage(m_main, WM_QX_Refresh, 0, 0, std::move(values));
    };
    parts.doScore = m_env.doScore;
    parts.transfer = m_env.transfer;
    parts.compress = m_env.compress;
    parts.tkData = m_env.tkData;
    TMainCtrlDeps hooks = m_env.ops;
    hooks.viewParent = QX_AsWinControl(m_viewPanel);
    hooks.quitStuExam = m_env.quitStuExam;
    hooks.doWork2 = m_env.doWork2;
    hooks.selectPaper = m_env.selectPaper;
    hooks.showStuInfo = [this] { ShowStuInfo(); };
    hooks.keyState = [keyboard = m_env.keyboard](int vk) { return QX_KeyStateWhileDown(keyboard, vk); };
    hooks.shiftDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };
    // The invigilator password dialogs, one at a time.
    hooks.callQuitStuExam = [presenter = m_env.presenter, keyboard = m_env.onScreenKeyboard,
                             quit = m_env.quitStuExam](const std::string& psw) {
        CallQuitStuExam(*presenter, keyboard, quit, psw);
    };
    hooks.callAloneHand = [presenter = m_env.presenter, keyboard = m_env.onScreenKeyboard,
                           processes = m_env.processes,
                           quit = m_env.quitStuExam](const std::string& psw, const std::string& stuNum) {
        CallAloneHandExecute(*presenter, keyboard, processes, quit, psw, stuNum);
    };
    hooks.checkQuest = [this] {
        TfrmPaperCheck check(m_exam->FormModel(), this);
        check.exec();
    };
    // Ctrl+Shift+F6 of the offline pack: the add-time request, posted to the main window.
    hooks.postAddTime = [this](int wParam) { QX_PostMessage(m_main, WM_QX_AddTime, wParam); };
    // The examinee's tools: the calculator, the operation hint and the outside-program starter.
    TExamToolsEnv tools;
    tools.session = &s;
    tools.presenter = m_env.presenter;
    tools.processes = m_env.processes;
    tools.desktop = m_env.desktop;
    tools.config = m_env.config;
    tools.encrypt = m_env.encrypt;
    tools.log = m_env.log;
    tools.appPath = m_env.settings.appPath;
    tools.model = [this]() -> IMainFormModel& { return m_exam->FormModel(); };
    tools.appWindow = this;
    tools.makeStarter = m_env.startApp;
    m_tools = std::make_unique<TExamTools>(std::move(tools));
    m_tools->Bind(hooks);
    if (m_env.endExamRoomClient) hooks.endExamRoomClient = m_env.endExamRoomClient;
    bindExamPack(hooks, parts);
    m_exam = std::make_unique<TExamSession>(std::move(parts), m_env.settings, std::move(hooks));

    m_main = new TMainForm(
        m_exam->FormModel(), {m_env.session, m_env.presenter, m_env.workedExample},
        [this] { return handView(); }, m_env.keepAwake, m_env.log);
    m_main->setParent(this);  // a child now, no longer a window of its own
    fill(this, m_main);
    fill(m_main->QuestionViewHost(), m_viewPanel);
    m_sessionMain = std::make_unique<TSessionMain>(*this);
    // The desktop's show-desktop key or a minimise must not leave the examinee without the exam.
    new link::TKeepOnScreen(this);
}

TfrmExamWindow::~TfrmExamWindow() {
    if (m_exam) m_exam->SetHandPaperView(nullptr);
    // The tools hand the calculator's notepad to the session before it goes.
    m_tools.reset();
    // The widgets go before the session they draw.
    delete m_main;
    m_main = nullptr;
    m_hand = nullptr;
    m_exam.reset();
    m_paperShow.reset();
}

void TfrmExamWindow::RegisterActiveHotKey() {
    // Only the exam room brings its window back by a key: the e-paper ways leave Shift+F1 to the
    // desktop.
    if (!m_env.dataModule || m_activeHotKeySet || !m_env.way.RoomLink()) return;
    m_activeHotKeySet = true;
    m_env.dataModule->SetActiveHotKey([w = QPointer<TfrmExamWindow>(this)] {
        if (w) w->SessionMain().CnGlobalKeyHookActiveExecute();
    });
}

bool TfrmExamWindow::Init() {
    TSessionState& s = *m_env.session;
    TStuExamInfo& stu = *s.g_StuExamInfo;
    mainwin::TMainInitTimes t;
    t.LeftTime = stu.LeftTime();
    t.LeftTime1 = stu.LeftTime1();
    t.RecordAgreeDelTime = stu.AgreeDelTime();
    t.DelTime = stu.DelTime();
    t.KSMode = stu.KSMode;
    t.WindowAgreeDelTime = m_agreeDelTime;
    t.G_AgreeDelTime = s.G_AgreeDelTime;
    mainwin::InitTimes(t);
    stu.Set_AgreeDelTime(t.RecordAgreeDelTime);
    stu.Set_DelTime(t.DelTime);
    stu.Set_LeftTime1(t.LeftTime1);
    stu.Set_LeftTime(t.LeftTime);
    // The board and header are brought up to date once, when the page is put together.
    struct THeld {
        Tfrmmain* main;
        ~THeld() { main->ApplyHeldChanges(); }
    } held{m_main};
    m_main->HoldChanges();
    if (!m_exam->Start()) return false;
    makeStuInfoPanel();
    m_main->Init();
    // The first question of the first part, as the window shows it at the start.
    m_exam->Ctrl().ShowSpecQuestion();
    m_main->onQuestOrderChange();
    m_main->ApplyHeldChanges();
    placeOnScreen();
    m_exam->StartLinkCheck();  // the uploader's link, shown in the question view
    return true;
}

TfrmStuInfo* TfrmExamWindow::StuInfoPanel() const { return m_stuInfo; }

// The examinee side panel of the page: made hidden in the board's column, as the page's set-up
// makes it, with its width toggle bound to the main window; a further subject gets its own.
void TfrmExamWindow::makeStuInfoPanel() {
    delete m_stuInfo;
    const TStuExamInfo& stu = *m_env.session->g_StuExamInfo;
    m_stuInfo = new TfrmStuInfo(stu, m_exam->Ctrl().StudentPhoto().bytes.value_or(""), m_main->pnlViewLeft);
    m_stuInfo->hide();
    m_stuInfo->ChangeView = [main = QPointer<Tfrmmain>(m_main)](int mark) {
        if (main) main->onChangeViewStuInfo(mark);
    };
}

// Full screen, at the screen's geometry as well (without a window manager, a kiosk X session,
// nothing acts on the state). A screen smaller than the window's least size cannot hold it full
// screen: the window then shows at that size at the screen's corner, once, instead of showing at
// the screen's size and being laid out and painted again when its layout asks for more.
void TfrmExamWindow::placeOnScreen() {
    QScreen* sc = screen();
    if (!sc) {
        setWindowState(windowState() | Qt::WindowFullScreen);
        return;
    }
    // Widgets never shown keep the size hints they had when made: every widget's hints are
    // renewed from the innermost out and the window's layout worked out, as showing does.
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if (QLayout* l = (*it)->layout()) l->invalidate();
        (*it)->updateGeometry();
    }
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
    const QRect screenRect = sc->geometry();
    const QSize least = minimumSize().expandedTo(minimumSizeHint());
    if (least.width() <= screenRect.width() && least.height() <= screenRect.height()) {
        setWindowState(windowState() | Qt::WindowFullScreen);
        setGeometry(screenRect);
    } else {
        setGeometry(QRect(screenRect.topLeft(), screenRect.size().expandedTo(least)));
    }
}

// The hand-in view is made on first use: it is hidden until the hand-in, and its pictures, panels
// and styled buttons took a share of the start to the first question.
TfrmHandPaper* TfrmExamWindow::handView() {
    if (m_hand) return m_hand;
    QWidget* host = m_main->HandInViewHost();
    m_hand = new TfrmHandPaper(m_exam->HandPaperViewHost(), host);
    m_hand->ctrl.stateDelayMs = m_env.handInStateDelayMs;
    fill(host, m_hand);
    m_hand->show();  // with its host: a child made under a shown host would stay hidden
    m_exam->SetHandPaperView(m_hand);
    return m_hand;
}

void TfrmExamWindow::bindExamPack(TMainCtrlDeps& hooks, TExamSessionParts& parts) {
    TSessionState& s = *m_env.session;
    TExamPackRecord* pack = m_env.examPack;
    if (!pack) return;
    // m_env keeps the cipher service for the window's life.
    IEncryptFactory* encrypt = m_env.encrypt.get();
    if (!encrypt) throw std::invalid_argument("exam window: the offline exam pack needs the cipher service");
    TExamPackLogSettings settings;
    settings.ClientDataPath = m_env.settings.clientDataPath;
    if (settings.ClientDataPath.empty() && m_env.config)
        settings.ClientDataPath = m_env.config->ClientDataPath();
    settings.ExamPackPath = pack->PackPath;
    settings.LocalIp = s.G_LocalIP;
    m_packLog = std::make_unique<TExamPackLog>(*m_env.clock, *encrypt, settings, m_env.log);
    hooks.examPackStartAnswerLog = [this, pack](const std::string& stuNo, TDateTime now) {
        // The pack's copy of the examinee's paper is set aside, dated, once answering starts.
        const std::string stuFile = AddDirSuffix(pack->PackPath) + stuNo + ".stu";
        std::error_code ec;
        if (IsPlainName(stuNo) && std::filesystem::exists(stuFile, ec))
            std::filesystem::rename(stuFile, stuFile + FormatDateTime("yyyymmddhhnnss", now), ec);
        m_packLog->QX_ExamPack_StartAnswerLog(stuNo, pack->AuthCode, now, *pack);
    };
    hooks.postAddTime = [this](int wParam) {
        // Only the stand-alone request comes this way; pushes and their acknowledgements come
        // from the data module.
        if (wParam == 2) QTimer::singleShot(0, this, [this] { examPackAddTime(); });
    };
    hooks.examPackRollback = [this] { QTimer::singleShot(0, this, [this] { examPackRollback(); }); };
    parts.singleExamRollback = [this](int& seconds, std::string& reason) {
        TSessionState& ss = *m_env.session;
        return m_env.packWindows &&
               m_env.packWindows->SingleExamRollback(ss.g_StuExamInfo->PermitCardID, seconds, reason);
    };
    parts.examPackAddTimeLog = [this, pack](int asked, int before, int after, int added) {
        TSessionState& ss = *m_env.session;
        m_packLog->QX_ExamPack_AddTimeLog(ss.g_StuExamInfo->PermitCardID, pack->AddTimeAuthCode,
                                          pack->AddTimeReason, asked, before, after, added);
    };
    parts.examPackRollBackLog = [this, pack](const std::string& reason, const std::string& label, int seconds,
                                             int added, int type) {
        TSessionState& ss = *m_env.session;
        m_packLog->QX_ExamPack_RollBackLog(ss.g_StuExamInfo->PermitCardID, pack->RollbackAuthCode, reason,
                                           label, seconds, added, type);
    };
}

void TfrmExamWindow::examPackAddTime() {
    TSessionState& s = *m_env.session;
    const std::string id = s.g_StuExamInfo->PermitCardID;
    m_exam->AddTime().OnStandAloneRequest([this, &id]() -> std::optional<int> {
        int seconds = 0;
        std::string reason;
        if (!m_env.packWindows || !m_env.packWindows->SingleExamAddTime(id, seconds, reason))
            return std::nullopt;
        return seconds;
    });
}

// The rollback the pack's administrator grants: a refresh of type 11 for this examinee, with
// the fixed hint the invigilator side would send (the window asks for the seconds).
void TfrmExamWindow::examPackRollback() {
    TSessionState& s = *m_env.session;
    const TStuExamInfo& stu = *s.g_StuExamInfo;
    m_exam->Commands().OnRefresh(11, stu.PermitCardID + ",00000,播放试题,0000,600", stu.StundentNo);
}

Tfrmmain& TfrmExamWindow::MainForm() { return *m_main; }
ISessionMain& TfrmExamWindow::SessionMain() { return *m_sessionMain; }

TfrmQuestShowBase* TfrmExamWindow::QuestionView() const {
    auto* qt = dynamic_cast<TQtQuestShow*>(m_paperShow ? m_paperShow->View() : nullptr);
    return qt ? qt->View() : nullptr;
}

void TfrmExamWindow::reject() {}

// Each widget shown asks to be drawn by a posted request. Handled here, they join the window's
// first paint; left queued, they arrive after the platform's first expose has painted the window
// and paint every widget a second time.
void TfrmExamWindow::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (visible) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void TfrmExamWindow::ShowStuInfo() {
    TSessionState& s = *m_env.session;
    if (!s.g_StuExamInfo || !m_main || (m_stuCard && m_stuCard->isVisible())) return;
    if (!m_stuCard) {
        m_stuCard = new TfrmStu(this);
        m_stuCard->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    m_stuCard->Fill(*s.g_StuExamInfo, m_main->imgPhoto->pixmap());
    m_stuCard->move(m_main->mapToGlobal(QPoint(1, 1)));
    m_stuCard->isShowing = true;
    m_stuCard->Timer1.start();
    m_stuCard->exec();
}

// Shown modally over the whole screen through the window factory until the invigilator lifts
// it (or the examinee confirms it); a second request while it shows only refreshes its texts.
void TfrmExamWindow::ShowLockScreen(const std::string& hint) {
    TSessionState& s = *m_env.session;
    TLockScreenInfo info;
    info.examProject = m_env.link ? m_env.link->ExamProject() : std::string();
    info.machineNo = "机位号：" + (m_env.link ? m_env.link->MachineNo() : std::string());
    info.hint = hint;
    info.studentNo = s.g_StuExamInfo ? s.g_StuExamInfo->StundentNo : std::string();
    info.version = s.qx_version;
    if (m_env.log)
        info.debugLog = [log = m_env.log](const std::string& text) { log->Debug("TfrmLockScreen", text); };
    QX_ShowLockScreen(*m_env.windows, this, info, m_lockScreen);
}

TfrmLockScreen* TfrmExamWindow::LockScreen() const { return m_lockScreen.data(); }

bool TfrmExamWindow::CloseLockScreen() { return QX_HideLockScreen(m_lockScreen); }

void TfrmExamWindow::closeEvent(QCloseEvent* e) { e->ignore(); }

int16_t QX_KeyStateWhileDown(platform::IKeyboardState* keyboard, int vk) {
    constexpr int kVkCapital = 20;
    int16_t state = -128;
    if (vk == kVkCapital && keyboard) {
        const std::optional<bool> on = keyboard->CapsLockOn();
        if (on && *on) state = -127;
    }
    return state;
}

void QX_RegisterExamWindow(TWindowFactory& factory, std::function<TExamWindowEnv()> env) {
    factory.Register(kMainFormKind, [env](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<TfrmExamWindow>(env(), parent);
    });
    factory.Register(kWndHandPaperConfirm,
                     [](QWidget* parent) { return std::make_unique<TfrmHandPaperConfirm2>(parent); });
    factory.Register(kWndCheckDo60Min,
                     [](QWidget* parent) { return std::make_unique<TfrmCheckDo60Min>(parent); });
    QX_RegisterLockScreen(factory);
}

}  // namespace qx
