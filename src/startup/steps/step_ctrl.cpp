/*
 * Takes the program from its settings to a running exam, and later from one subject to the next.
 * DoWork chooses between two e-paper paths, which run straight through and loop over modal
 * windows, and the exam-room path, a chain of steps run from the event loop. That chain carries a
 * run number and a single outcome, and its delayed steps and replies check both before they act.
 * DoWork2 starts the next subject, either through a new login or from an offline exam pack. The
 * controller reaches the rest of the program through m_env, where many hooks are optional and
 * tested before use.
 */
#include "startup/steps/step_ctrl.h"

#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "link/datamodule/dm_main.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/material/common_math.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "model/services/step_log.h"
#include "platform/network/adapters.h"
#include "platform/process/processes.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/steps/data_path_switch.h"
#include "startup/steps/default_package.h"
#include "views/frame/window_factory.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontDatabase>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace qx {

namespace {
constexpr const char* kSource = "TGStepCtrl";
}

// Drops the last part of the server address and looks for a local address that begins with the
// remaining parts. For a four-part server address, the first three parts must therefore agree.
// Without a match, or with a server address of fewer than two parts, the primary address is
// returned.
std::string QX_SelectLocalIp(const std::string& serverAddress, const std::string& primary,
                             const std::vector<std::string>& localAddresses) {
    std::vector<std::string> server = SplitStrict(Trim(serverAddress), '.');
    if (server.size() < 2) return primary;  // no prefix: nothing matches
    server.pop_back();
    std::string result = primary;
    for (const std::string& address : localAddresses) {
        const std::vector<std::string> parts = SplitStrict(Trim(address), '.');
        // An address needs more parts than the prefix; this also keeps the comparison below from
        // reading past its end.
        if (parts.size() <= server.size()) continue;
        // The loop does not stop at a match, so of several fitting addresses the last one listed
        // is returned.
        if (std::equal(server.begin(), server.end(), parts.begin())) result = address;
    }
    return result;
}

std::string QX_MakeSessionCode(TDateTime now, uint32_t r, IEncryptFactory& encrypt) {
    // The caller passes r from 0 to 9999, so adding 10000 always gives five digits: 42 becomes
    // "10042".
    const std::string text = "QXexam" + FormatDateTime("yyyymmddhhnnsszzz", now) + std::to_string(r + 10000);
    int32_t err = 0;
    return encrypt.GetValidateCode(2, text, err);
}

// Works out how far the recording should have run from the exam time already used. Example: 60
// minutes long, 3000 seconds left and a DelTime of 0 give 3600 - 3000 - 15 = 585 seconds; in a
// recording of 1200 seconds that is 48 percent, the fraction being cut off.
TAudioStart QX_AudioStartPosition(const TStuExamInfo& stu, bool multiModule, double totalTime) {
    TAudioStart a;
    const int length = multiModule ? stu.ExamLength2 : stu.ExamLength;
    const int left = multiModule ? stu.LeftTime2() : stu.LeftTime();
    int u = length * 60 - left - stu.DelTime();
    u -= 15;
    // During the first 15 seconds the difference is negative, and playing begins at the start.
    if (u < 0) u = 0;
    a.usedSeconds = u;
    a.totalSeconds = static_cast<int>(std::lround(totalTime));
    // u is at least 0 here, so a total of 0 goes to the other branch and the division never meets
    // a zero. A recording whose end has been reached is reported as 100 percent with its full
    // length used.
    if (u < a.totalSeconds) {
        int64_t p = static_cast<int64_t>(u) * 100 / a.totalSeconds;
        if (p < 0 || p > 99) p = 99;
        a.percent = static_cast<uint32_t>(p);
        a.play = true;
    } else {
        a.percent = 100;
        a.usedSeconds = a.totalSeconds;
    }
    return a;
}

// Adds the fonts the system lacks from the program's Fonts folder and returns how many were
// loaded. A font file that is missing or cannot be loaded is passed over without a message.
int QX_InstallFonts(const std::string& appPath) {
    int added = 0;
    const auto families = QFontDatabase::families();
    for (const char* name : {"MT Extra", "仿宋_GB2312", "楷体_GB2312"}) {
        if (families.contains(QString::fromUtf8(name))) continue;
        const auto file = FindCaseInsensitive(AddDirSuffix(appPath) + "Fonts", std::string(name) + ".ttf");
        if (!file) continue;
        if (QFontDatabase::addApplicationFont(QString::fromStdString(*file)) >= 0) ++added;
    }
    return added;
}

TSessionState& TGStepCtrl::s() const { return Required(m_env.session, "TStepEnv.session"); }
IClock& TGStepCtrl::clock() const { return Required(m_env.clock, "TStepEnv.clock"); }

void TGStepCtrl::debug(const std::string& text) {
    if (m_env.log) m_env.log->Debug(kSource, text);
}

// A logStep hook takes the place of the shared step log; the step is not written to both.
void TGStepCtrl::step(int n, bool dbg) {
    if (m_env.logStep) m_env.logStep(n, dbg);
    else QX_LogStep(s(), m_env.way, n, dbg);
}

// Returns the window's result, or -1 when there is no window factory. The waiting loops end on -1,
// because asking again for a window that does not exist would repeat for ever. Each call also
// leaves a "kind=result" entry in trace, such as "login=1".
int TGStepCtrl::exec(const QString& kind) {
    int r = -1;
    if (m_env.windows)
        r = m_env.windows->Exec(kind, m_env.parent, [this, kind](QDialog& d) {
            if (m_env.setupWindow) m_env.setupWindow(kind, d);
        });
    trace.push_back(kind.toStdString() + "=" + std::to_string(r));
    if (r == -1) debug("no window of kind " + kind.toStdString());
    return r;
}

IMessagePresenter& TGStepCtrl::presenter() const { return Required(m_env.presenter, "TStepEnv.presenter"); }
TLoginCtrl& TGStepCtrl::login() const { return Required(m_env.login, "TStepEnv.login"); }

// A failed load is only logged: the configuration object is installed all the same, so code after
// this finds one, with the values it had when loading stopped.
void TGStepCtrl::loadConfiguration(const char* configSrv, const char* config) {
    TSessionState& ss = s();
    auto svr = std::make_shared<TConfigSvrInfo>(m_env.appPath, m_env.encrypt, m_env.way.EpaperConfig());
    try {
        svr->load(ResolveCaseInsensitive(m_env.appPath, configSrv), "");
    } catch (const std::exception& e) {
        debug(std::string(configSrv) + ": " + e.what());
    }
    ss.g_LocalParam.SetConfigSvrInfo(svr);
    if (m_env.config) {
        m_env.config->SetServerIP(svr->ServerIP);
        m_env.config->Load(ResolveCaseInsensitive(m_env.appPath, config));
    }
}

void TGStepCtrl::makeSessionCode() {
    std::string& code = Required(m_env.sessionCode, "TStepEnv.sessionCode");
    // A code already present is kept, so calling this again in one process does not change it.
    // Without an encrypt service the code stays empty and a later call tries again.
    if (!code.empty()) return;
    std::mt19937 gen(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    if (m_env.encrypt) code = QX_MakeSessionCode(clock().Now(), gen() % 10000, *m_env.encrypt);
}

// The data module reads its own server configuration when it is made; the one loaded here
// stays in force, with a package entry for the package number the run uses.
static void keepConfiguration(TSessionState& ss, const TRunRules& way,
                              const std::shared_ptr<TConfigSvrInfo>& svr) {
    // A null svr leaves the data module's own configuration in force. The package entry is added
    // last, because an entry put into a configuration that is then replaced would be lost.
    if (svr) ss.g_LocalParam.SetConfigSvrInfo(svr);
    QX_EnsureDefaultPackage(ss.g_LocalParam, way);
}

bool TGStepCtrl::DoWork(const TEPAPER& epaper) {
    if (m_env.installFonts) m_env.installFonts();
    // Made before either path runs, since the steps below read and fill it. An examinee object
    // already there is kept.
    if (!s().g_StuExamInfo) s().g_StuExamInfo = std::make_shared<TStuExamInfo>();
    const bool ok = m_env.way.RoomLink() ? DoWork_examroom(epaper) : DoWork_epaper(epaper);
    // The backdrop is a window: it goes with the run, whichever way the run ended, and never
    // with this controller at exit, after the application. The data module is its maker's to free.
    m_backdrop.reset();
    // Cleared only after the path has returned. The exam's message loop runs inside that path, so
    // m_dm still points to the module while the exam is going on.
    m_dm = nullptr;
    return ok;
}

// A run not started by the launcher shows no login windows: it verifies the fixed preview examinee
// and goes straight to the waiting window. A launcher run is handed to DoWork_epaper2.
bool TGStepCtrl::DoWork_epaper(const TEPAPER& epaper) {
    if (m_env.way.StartedByLauncher()) return DoWork_epaper2(epaper);
    TSessionState& ss = s();
    ss.bMultiModuleExamMode = true;
    loadConfiguration();
    // Held before the data module is made, because making the module puts another configuration in
    // its place; keepConfiguration puts this one back.
    const auto svr = ss.g_LocalParam.ConfigSvrInfo();
    if (m_env.createDataModule) m_dm = m_env.createDataModule();
    TellDataPathSwitch(m_env.config, m_env.log, m_env.presenter);
    if (m_dm) m_dm->ConnectToServer({});  // the e-paper paths answer at once
    keepConfiguration(ss, m_env.way, svr);
    step(10);
    if (m_dm) m_dm->sPubMachineNo = m_dm->sMachineNo;
    // Result 1 from the waiting window starts the exam and -1 ends the run. Any other result
    // repeats the verification and shows the window again.
    for (;;) {
        step(30);
        login().LocalVerifyStudentNo(kPreviewPermitCardID, kPreviewCertificateNo, 0);
        step(50);
        if (m_env.config) (void)LowerCase(m_env.config->RandomMode());
        ss.g_LocalParam.StuPaperTactic().Tactic = 1;
        const int r = exec(kKindWaitExam);
        if (r == 1) break;
        if (r == -1) return false;  // no waiting window in this program: nothing can follow
    }
    beginAnswering(false);
    if (m_env.runMessageLoop) m_env.runMessageLoop();
    if (m_env.showTrayWnd) m_env.showTrayWnd(true);
    return true;
}

// The waiting window has let the examinee in: the backdrop goes, the clock starts, and a paper of
// interpretation questions runs its module (examRoom: the exam room's way of running it).
void TGStepCtrl::beginAnswering(bool examRoom) {
    TSessionState& ss = s();
    step(60);
    m_backdrop.reset();
    startExam();
    // The package information may not be there yet, so it is tested before its paper type is read.
    if (ss.bHasKYExamModule && ss.g_LocalParam.TkConfigInfo() &&
        ss.g_LocalParam.TkConfigInfo()->PaperType == 3)
        KYExam_ZH(examRoom);
}

// The session controller is asked for on every call rather than kept. When there is none, this is
// logged and the caller carries on.
void TGStepCtrl::startExam() {
    if (ISessionMain* main = m_env.sessionMain ? m_env.sessionMain() : nullptr) main->ShowSpecQuestion2();
    else debug("no session controller to start the answering clock");
}

// The launcher's run: seat window, login, confirmation, waiting window, then the exam. Result 1 is
// the only one that moves on from a window. Refusing the seat or login window ends the run, while
// refusing a later one leads back to the login.
bool TGStepCtrl::DoWork_epaper2(const TEPAPER& epaper) {
    TSessionState& ss = s();
    qx_examname_init(ss, 0);
    makeSessionCode();
    if (m_env.createBackdrop) m_backdrop = m_env.createBackdrop();
    // The text goes into trace even when there is no backdrop to show it.
    auto info = [this](const std::string& text) {
        trace.push_back("info:" + text);
        if (m_backdrop) m_backdrop->SetInfo(text);
    };
    if (m_backdrop) {
        m_backdrop->SetMachineNo("");
        m_backdrop->SetTitle("考试信息初始化中,请稍候....");
        m_backdrop->SetInfo("");
        m_backdrop->ShowAndPaint();
    }
    ss.bMultiModuleExamMode = true;
    loadConfiguration();
    // Taken before createDataModule for the same reason as in DoWork_epaper: the module installs a
    // configuration of its own.
    const auto svr = ss.g_LocalParam.ConfigSvrInfo();
    if (m_env.createDataModule) m_dm = m_env.createDataModule();
    TellDataPathSwitch(m_env.config, m_env.log, m_env.presenter);
    if (m_dm) m_dm->ConnectToServer({});  // the e-paper paths answer at once
    keepConfiguration(ss, m_env.way, svr);
    step(10);
    if (m_dm) m_dm->sPubMachineNo = m_dm->sMachineNo;
    info("正在加载协议信息,请稍候....");
    if (m_backdrop && m_dm) {
        m_backdrop->SetMachineNo(m_dm->sMachineNo.empty() ? "未设置" : m_dm->sMachineNo);
        m_backdrop->SetTitle(m_dm->sExamProject);
    }
    if (exec(kKindStuNoCollect) != 1) return false;
    info("正在加载登陆信息,请稍候....");
    // Marks the stage within one pass: 0 asks for the login, 20 for the confirmation, and 1 means
    // both are done. Setting it back to 0 sends the next pass to the login window.
    int n = 0;
    bool result = false;
    for (;;) {
        step(20);
        if (n == 0) {
            if (exec(kKindLogin) != 1) {
                result = false;
                break;
            }
            n = 20;
        }
        if (m_dm) m_dm->AddToLogRecList(20, login().Results().qx_sLoginInfo, ss.QX_Now);
        info("正在加载登陆确认信息,请稍候....");
        if (n == 20) {
            if (exec(kKindLoginConfirm) != 1) {
                // A refused confirmation starts over at the login; the waiting window is not
                // reached in this pass.
                n = 0;
                continue;
            }
            n = 1;
        }
        step(30);
        info("正在加载数据,请稍候....");
        if (m_backdrop) m_backdrop->ShowAndPaint();
        step(50);
        if (m_env.config) (void)LowerCase(m_env.config->RandomMode());
        ss.g_LocalParam.StuPaperTactic().Tactic = 1;
        const int r = exec(kKindWaitExam);
        if (r == 1) {
            // The same order as in beginAnswering: the backdrop is gone before the answering clock
            // starts, and the recording comes after the clock.
            step(60);
            m_backdrop.reset();
            startExam();
            if (ss.bHasKYExamModule && ss.g_LocalParam.TkConfigInfo() &&
                ss.g_LocalParam.TkConfigInfo()->PaperType == 3)
                KYExam_ZH(true);
            // Does not return until the exam's message loop has ended; the tray is shown again
            // after that.
            if (m_env.runMessageLoop) m_env.runMessageLoop();
            if (m_env.showTrayWnd) m_env.showTrayWnd(true);
            result = true;
            break;
        }
        if (r == -1) break;  // no waiting window in this program: nothing can follow
        n = 0;
    }
    (void)epaper;
    return result;
}

void TGStepCtrl::HideBackdrop() {
    if (m_backdrop) m_backdrop->HideBackdrop();
}

// With launcherRule the recording starts at the place matching the exam time already used,
// otherwise at 0 percent. False means that nothing was played because of a missing player or a
// failure; the callers here ignore the result, so the exam runs on without sound.
bool TGStepCtrl::KYExam_ZH(bool launcherRule) {
    IPaperAudio* audio = m_env.paperAudio ? m_env.paperAudio() : nullptr;
    if (!audio) return false;
    try {
        uint32_t percent = 0;
        if (launcherRule) {
            const TSessionState& ss = s();
            if (!ss.g_StuExamInfo) return false;
            const TStuExamInfo& stu = *ss.g_StuExamInfo;
            const TAudioStart a = QX_AudioStartPosition(stu, ss.bMultiModuleExamMode, audio->TotalTime());
            // Returns true although nothing plays: a recording whose time has passed is a normal
            // outcome, for example after a late restart.
            if (!a.play) {
                debug("播放试卷音频文件（总时长：" + std::to_string(a.totalSeconds) + "秒，当前播放位置：" +
                      std::to_string(a.totalSeconds) + "秒，已播放完毕）");
                return true;
            }
            percent = a.percent;
            debug("播放试卷音频文件（总时长：" + std::to_string(a.totalSeconds) + "秒，当前播放位置：" +
                  std::to_string(a.usedSeconds) + "秒）");
        } else {
            debug("QXDEBUG: 播放试卷音频文件位置：0%");
        }
        audio->SetPositionPercent(percent);
        // The position is set before Play, so that playback begins there and not at the start.
        if (!audio->Play()) {
            if (m_env.log) m_env.log->Error(kSource, "QXDEBUG: 播放试卷音频文件失败");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        debug(std::string("QXDEBUG: ") + e.what());
        return false;
    }
}

// ---------------- the exam-room path ----------------

void TGStepCtrl::startSibling(const std::string& name, const std::vector<std::string>& args) {
    // Starts a helper program unless one of that name is running already. Both the executable's
    // name and the name it was started under are compared, each in normalized form, so a helper
    // known by only one of them is still found.
    platform::IProcesses& procs = Required(m_env.processes, "TStepEnv.processes");
    const std::string wanted = platform::NormalizeProcessName(name);
    for (const platform::ProcessInfo& p : procs.ListOwn())
        if (platform::NormalizeProcessName(p.exeName) == wanted ||
            platform::NormalizeProcessName(p.argv0Name) == wanted)
            return;
    // By absolute path from the program folder: never a program of that name found elsewhere.
    std::vector<std::string> argv{AddDirSuffix(m_env.appPath) + name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    // The started program is detached at once, and its end is not waited for here. A failed start
    // is logged and does not stop the run.
    if (auto pid = procs.Start(argv, m_env.appPath, &error)) procs.Detach(*pid);
    else if (m_env.log) m_env.log->Error(kSource, "启动" + name + "失败：" + error);
}

// Collects the primary address and all local ones, from the hooks when they are set and otherwise
// from the network adapters, and lets QX_SelectLocalIp choose. Without a server configuration
// there is nothing to match against, and the primary address is returned.
std::string TGStepCtrl::GetLocalIp() {
    std::string primary;
    std::vector<std::string> locals;
    if (m_env.primaryAddress) primary = m_env.primaryAddress();
    else {
        std::string mac;
        platform::get_local_mac_ip(mac, primary);
    }
    if (m_env.localAddresses) locals = m_env.localAddresses();
    else
        for (const platform::AdapterInfo& a : platform::ListNetworkAdapters())
            locals.insert(locals.end(), a.ips.begin(), a.ips.end());
    const auto svr = s().g_LocalParam.ConfigSvrInfo();
    if (!svr) return primary;
    return QX_SelectLocalIp(svr->ServerIP, primary, locals);
}

// The examinee signed out, the reason shown, and the chain ends.
void TGStepCtrl::signOutAndStop(const std::string& text) {
    // The chain stays open until the reply comes, so endRoom is called inside it. A failed
    // sign-out adds a message of its own but does not change the outcome. The captured run number
    // makes a reply that belongs to an earlier run do nothing.
    login().Logout([this, text, chain = m_chain](bool signedOut) {
        if (chain != m_chain || m_roomOutcome) return;
        if (!signedOut) presenter().ShowMessageBox("考生签出失败！", "提示", TMsgIcon::Information);
        presenter().ShowMessageBox(text, "提示", TMsgIcon::Information);
        endRoom(false);
    });
}

// Runs f from the event loop after ms, unless the chain has settled or another run has begun.
void TGStepCtrl::next(std::function<void()> f, int ms) {
    // m_context is the timer's receiver: Qt drops the call once that object is destroyed, so f
    // does not run on a controller that is gone.
    QTimer::singleShot(ms, &m_context, [this, chain = m_chain, f = std::move(f)] {
        if (chain == m_chain && !m_roomOutcome) f();
    });
}

void TGStepCtrl::endRoom(bool examOpen) {
    // The first outcome stands; later calls change nothing. Callers return straight after this,
    // since the steps and replies still waiting give up once the outcome is set.
    if (m_roomOutcome) return;
    m_roomOutcome = examOpen;
    if (m_endStartupLoop) m_endStartupLoop();
}

// The server configuration: a few attempts with a pause between them, so that a missing file or
// a dead server does not keep the examinee on the backdrop for ever. The pause is a timer: the
// backdrop stays live and the next attempt runs from the event loop.
void TGStepCtrl::downloadConfigSrv(int attempt, std::function<void(bool ok)> done) {
    // No download hook counts as success. Exactly one call of done ends the sequence, unless the
    // chain settles during a pause, in which case next drops the retry and done is not called.
    if (!m_env.downLoadAndUpdateConfigSrv) return done(true);
    // A setting of 0 or less still gives one attempt. With 3, the first two failures are each
    // followed by a pause, and the third calls done(false) at once.
    const int attempts = std::max(1, m_env.configSrvAttempts);
    trace.push_back("configsrv");
    if (m_env.downLoadAndUpdateConfigSrv()) return done(true);
    if (m_env.log) m_env.log->Error(kSource, "更新服务配置文件失败，第" + std::to_string(attempt) + "次");
    if (attempt >= attempts) return done(false);
    // done is moved along from attempt to attempt, which is why the lambda has to be mutable.
    auto again = [this, attempt, done = std::move(done)]() mutable {
        downloadConfigSrv(attempt + 1, std::move(done));
    };
    // A pause hook waits in place and the next attempt runs inside this call; without the hook the
    // wait is a timer and this call returns first.
    if (m_env.pause) {
        m_env.pause(m_env.configSrvPauseMs);
        again();
    } else {
        next(std::move(again), m_env.configSrvPauseMs);
    }
}

// The exam-room path moves on the event loop: a step that waits for a reply, a pause or a paint
// returns, and the reply, the timer or the loop runs the next. DoWork runs before the
// application's loop, so the start-up loop below is the only one running; it ends when the chain
// has settled, and the application's loop then runs the exam.
bool TGStepCtrl::DoWork_examroom(const TEPAPER& /*epaper*/) {
    // The new number makes steps and replies left from an earlier run stale: they compare it with
    // the one they captured and do nothing.
    ++m_chain;
    m_roomOutcome.reset();
    roomStart();
    // If the chain has settled already, the loop must not be entered, because the call that would
    // end it has been made.
    if (!m_roomOutcome) {
        QEventLoop loop;
        m_endStartupLoop = [&loop] { loop.quit(); };
        loop.exec();
        // The function refers to the loop on this stack frame, so it is cleared before the loop
        // goes out of scope.
        m_endStartupLoop = {};
    }
    // The loop can also be ended from elsewhere, with no outcome set; that counts as a run that
    // did not open the exam.
    if (!m_roomOutcome.value_or(false)) return false;
    if (m_env.runMessageLoop) m_env.runMessageLoop();
    if (m_env.showTrayWnd) m_env.showTrayWnd(true);
    if (m_env.setCtrlAltDel) m_env.setCtrlAltDel(false);
    return true;
}

void TGStepCtrl::roomInfo(const std::string& text) {
    trace.push_back("info:" + text);
    if (m_backdrop) m_backdrop->SetInfo(text);
}

void TGStepCtrl::roomStart() {
    TSessionState& ss = s();
    step(11, true);
    qx_examname_init(ss, 0);
    makeSessionCode();
    step(12, true);
    // A backdrop still present is used again and only has its texts reset below.
    if (m_env.createBackdrop && !m_backdrop) m_backdrop = m_env.createBackdrop();
    if (m_backdrop) {
        m_backdrop->SetMachineNo("");
        m_backdrop->SetTitle("考试信息初始化中,请稍候....");
        m_backdrop->SetInfo("");
        m_backdrop->ShowAndPaint();
    }
    step(13, true);
    // The backdrop is painted by the loop before the blocking steps that follow.
    next([this] { roomPrepare(); });
}

void TGStepCtrl::roomPrepare() {
    TSessionState& ss = s();
    step(0);
    // Only resetting the services is guarded here. Its error text is shown to the examinee, and
    // the run ends before any helper is started or configuration read.
    try {
        if (m_env.resetServices) m_env.resetServices();
    } catch (const std::exception& e) {
        presenter().ShowMessageBox(e.what(), "提示", TMsgIcon::Information);
        return endRoom(false);
    }
    step(14, true);
    if (m_env.killAllTask) m_env.killAllTask();
    if (m_env.checkAndEmptyUpPath) m_env.checkAndEmptyUpPath();
    // The guard program gets the application handle as its one argument, from the hook when there
    // is one and otherwise from the session.
    startSibling(kGuardProgramName,
                 {m_env.applicationHandle ? m_env.applicationHandle() : std::to_string(ss.qx_app_handle)});
    startSibling(kUploadProgramName, {});
    loadConfiguration("config/ConfigSrv.ini", "config/Config.ini");
    // Held across the making of the data module, which replaces the configuration in the session.
    const auto svr = ss.g_LocalParam.ConfigSvrInfo();
    // A missing hook is treated like a refusal: the run ends before the data module is made.
    if (!m_env.forceClientPath || !m_env.forceClientPath()) return endRoom(false);
    step(15, true);
    if (m_env.createDataModule) m_dm = m_env.createDataModule();
    TellDataPathSwitch(m_env.config, m_env.log, m_env.presenter);
    // The data module reads the server configuration of its own; the one loaded here stays.
    if (svr) ss.g_LocalParam.SetConfigSvrInfo(svr);
    if (!m_dm) {
        presenter().ShowDelayMsg(kLinkFailedText, 6, true);
        return endRoom(false);
    }
    // The reply arrives through a callback, so this step ends here and roomConnected goes on. The
    // run number is compared first, so that a late reply cannot drive a newer run.
    m_dm->ConnectToServer([this, chain = m_chain](bool ok) {
        if (chain == m_chain && !m_roomOutcome) roomConnected(ok);
    });
}

void TGStepCtrl::roomConnected(bool ok) {
    if (!ok) {
        // m_dm is not null here: roomPrepare ended the chain when no module was made.
        presenter().ShowDelayMsg(m_dm->m_errorMsg, 6, true);
        return endRoom(false);
    }
    // A seat without a number cannot take part: the reason is logged and shown, and the
    // application is asked to quit as well as the chain ended.
    if (m_dm->sMachineNo.empty()) {
        const std::string text = "本机未设置机位号，请先在监考端设置机位号，然后再启动考生端。";
        if (m_env.log) m_env.log->Error(kSource, text);
        presenter().ShowDelayMsg(text, 6, true);
        if (m_env.quit) m_env.quit();
        return endRoom(false);
    }
    step(16, true);
    // A missing download hook counts as a failed download. roomPaper relies on this test when it
    // calls the same hook without checking it.
    if (!m_env.startDownData || !m_env.startDownData(0)) return endRoom(false);
    IProtocolResolveClient* protocol = m_env.protocol ? m_env.protocol() : nullptr;
    // Sent before the seat window is opened; without a protocol client the step is skipped and the
    // run goes on.
    if (protocol) protocol->Send_CMD_816(GetLocalIp(), "TfrmStuNoCollect");
    step(10);

    m_dm->sPubMachineNo = m_dm->sMachineNo;
    roomInfo("正在加载协议信息,请稍候....");
    if (m_backdrop) {
        m_backdrop->SetMachineNo(m_dm->sMachineNo.empty() ? "未设置" : m_dm->sMachineNo);
        m_backdrop->SetTitle(m_dm->sExamProject);
    }
    step(17, true);
    if (exec(kKindStuNoCollect) != 1) return endRoom(false);
    roomInfo("正在加载登陆信息,请稍候....");
    step(18, true);
    roomLogin();
}

// The login window, then the confirmation; a step that comes back starts here again.
void TGStepCtrl::roomLogin() {
    TSessionState& ss = s();
    step(20);
    if (exec(kKindLogin) != 1) return endRoom(false);
    m_dm->AddToLogRecList(20, login().Results().qx_sLoginInfo, ss.QX_Now);
    roomInfo("正在加载登陆确认信息,请稍候....");
    step(19, true);
    // Going back through the event loop lets this call return first, so repeated refusals do not
    // pile up on the stack.
    if (exec(kKindLoginConfirm) != 1) return next([this] { roomLogin(); });
    step(30);
    // The records' key is known once the exam-affairs data is there: only a record that checks
    // decides where the newest work lies.
    const std::string fault = CarryWorkOver(
        m_env.config, s().g_StuExamInfo.get(), m_env.answerRecordExt, m_dm->GetEExamSpareValue(),
        FormatDateTime("yyyymmddhhnnss", clock().Now()), m_env.log, &presenter());
    // Nothing has been downloaded for the paper yet at this point. The fault text becomes the
    // reason shown after the sign-out.
    if (!fault.empty()) return signOutAndStop(fault);
    roomInfo("正在加载数据,请稍候....");
    if (m_backdrop) m_backdrop->ShowAndPaint();
    // Returning to the loop first lets the backdrop show the new text before the download blocks.
    next([this] {
        downloadConfigSrv(1, [this, chain = m_chain](bool ok) {
            if (chain != m_chain || m_roomOutcome) return;
            if (!ok) return signOutAndStop("更新服务配置文件失败！");
            roomPaper();
        });
    });
}

void TGStepCtrl::roomPaper() {
    TSessionState& ss = s();
    if (!m_env.startDownData(1)) {
        // In test mode the application is asked to quit, with the failure logged instead of shown
        // in a message box. An ordinary examinee is signed out first and told the reason.
        if (ss.IsTesting) {
            if (m_env.log) m_env.log->Error(kSource, " 测试模式 frmSplash.startDownData(1)下载失败，退出 ");
            if (m_env.quit) m_env.quit();
            return endRoom(false);
        }
        return signOutAndStop("下载题库包失败！");
    }
    step(50);
    TStuPaperTactic& tactic = ss.g_LocalParam.StuPaperTactic();
    const std::string randomMode = m_env.config ? LowerCase(m_env.config->RandomMode()) : std::string();
    // Under tactic 3 the random mode decides who sets the module: "stuselect" opens the selection
    // window, and "auto" copies the module from the examinee's data. RandomMode is lower-cased
    // first, so its case does not matter.
    if (tactic.Tactic == 3 && randomMode == "stuselect") {
        if (exec(kKindSelectModule) != 1) {
            // Giving up the selection signs the examinee out and returns to the login. A failed
            // sign-out is only logged, and the login window appears in either case.
            return login().Logout([this, chain = m_chain](bool signedOut) {
                if (chain != m_chain || m_roomOutcome) return;
                if (!signedOut) debug("签出失败：" + login().m_errMessage);
                next([this] { roomLogin(); });
            });
        }
    } else if (tactic.Tactic == 3 && randomMode == "auto" && ss.g_StuExamInfo) {
        tactic.ModuleID = ss.g_StuExamInfo->ModuleID;
    }
    const int r = exec(kKindWaitExam);
    if (r == 1) {
        if (m_backdrop) m_backdrop->HideBackdrop();
        beginAnswering(true);
        // Ends the start-up loop with a true outcome; DoWork_examroom then runs the exam's own
        // message loop.
        return endRoom(true);
    }
    if (r == -1) return endRoom(false);  // no waiting window in this program: nothing can follow
    next([this] { roomLogin(); });
}

// ---------------- the next subject ----------------

void TGStepCtrl::nextSubjectFailed(const std::string& text) {
    // The text is kept as well as shown, because callers of DoWork2 receive only a bool. The
    // hourglass is switched off here for failures; the successful paths switch it off themselves.
    sLastErrMsg = text;
    presenter().ShowDelayMsg(text, 6, true);
    if (m_env.hourglass) m_env.hourglass(false);
}

// The paper of the next subject checked and drawn, the exam window set up again and the exam
// started; false (after the message) when a step failed.
bool TGStepCtrl::startNextSubject(TStuExamInfo& stu) {
    // Checks the paper, draws it, sets up the exam window and starts the clock, in that order, so
    // a failed check or draw leaves the window and the clock untouched. The message has been shown
    // by the time false is returned, and callers add none.
    if (!m_env.startDownData || !m_env.startDownData(2)) {
        nextSubjectFailed("试卷校验失败");
        return false;
    }
    stu.KSMode = 7;
    std::string reason;
    if (!m_env.judgeNextSubject || !m_env.judgeNextSubject(reason)) {
        nextSubjectFailed("抽卷失败：" + reason);
        return false;
    }
    // The hook replaces the session controller's Init2; only one of the two is called.
    if (m_env.initMainWindow2) m_env.initMainWindow2();
    else if (ISessionMain* main = m_env.sessionMain ? m_env.sessionMain() : nullptr) main->Init2();
    step(60);
    startExam();
    return true;
}

void TGStepCtrl::DoWork2(std::function<void(bool ok)> done) {
    // An empty function is replaced, so that every entry in the waiting list can be called without
    // a test.
    if (!done) done = [](bool) {};
    // A list with entries means a login is under way, so the list serves both as the queue and as
    // the busy mark.
    if (!m_nextSubjectDone.empty()) {
        // A second request while the first waits for its login: it hears the first one's outcome.
        m_nextSubjectDone.push_back(std::move(done));
        return;
    }
    TSessionState& ss = s();
    // A run from an exam pack needs no login: it finishes within this call, and done hears the
    // result before DoWork2 returns.
    if (m_env.way.FromExamPack()) return done(DoWork2_epaper());
    // Queued before the first step that can fail, because settleNextSubject answers only what is
    // in the list.
    m_nextSubjectDone.push_back(std::move(done));
    sLastErrMsg.clear();
    TLoginCtrl* loginCtrl = nullptr;
    TStuExamInfo* stu = nullptr;
    try {
        if (!ss.g_StuExamInfo) throw std::runtime_error("no examinee");
        stu = ss.g_StuExamInfo.get();
        loginCtrl = &login();
        stu->Set_LeftTime1(stu->LeftTime());
        if (m_env.log)
            m_env.log->Debug("TGStepCtrl.DoWork2 QXDEBUG4: ", "科目" + std::to_string(stu->OrderID + 1) +
                                                                  "开始 " + std::to_string(stu->LeftTime()));
        if (m_env.hourglass) m_env.hourglass(true);
    } catch (const std::exception& e) {
        return settleNextSubject(nextSubjectError(e));
    }
    // The login answers once, on its reply or when its bound has passed; a reply after that
    // reaches no one.
    loginCtrl->Login(stu->PermitCardID, stu->CertificateNo, 1,
                     [this, alive = std::weak_ptr<int>(m_alive)](bool loggedIn) {
                         // The weak pointer is tested before any member is used: a reply may come
                         // after the controller is gone, and it expires with m_alive.
                         if (!alive.expired()) nextSubjectLoggedIn(loggedIn);
                     });
}

void TGStepCtrl::nextSubjectLoggedIn(bool loggedIn) {
    if (m_nextSubjectDone.empty()) return;  // settled already
    bool ok = false;
    try {
        // Login, download and start follow one another, and the first failure shows its own
        // message and leaves the application running. An exception is treated as more serious:
        // nextSubjectError also asks the application to quit.
        if (!loggedIn) {
            nextSubjectFailed(login().m_errMessage.empty() ? std::string("请求登录超时！")
                                                           : login().m_errMessage);
        } else if (!m_env.startDownData || !m_env.startDownData(1)) {
            // The run's one splash does the downloads: it is owned, never made anew per subject.
            nextSubjectFailed("下载试卷失败");
        } else if (TStuExamInfo* stu = s().g_StuExamInfo.get(); !stu) {
            throw std::runtime_error("no examinee");
        } else if (startNextSubject(*stu)) {
            if (m_env.handInWindowInitialised) m_env.handInWindowInitialised();
            // Cleared only once the new subject has started; after a failure the mark keeps the
            // value it had.
            s().qx_bHandPapered = false;
            if (m_env.hourglass) m_env.hourglass(false);
            ok = true;
        }
    } catch (const std::exception& e) {
        ok = nextSubjectError(e);
    }
    settleNextSubject(ok);
}

bool TGStepCtrl::nextSubjectError(const std::exception& e) {
    if (m_env.log) m_env.log->Error(kSource, std::string("DoWork2: ") + e.what());
    nextSubjectFailed("进入下一科目出错，请重新启动考生端。");
    if (m_env.log) m_env.log->Error(kSource, "退出系统");
    if (m_env.quit) m_env.quit();
    return false;
}

void TGStepCtrl::settleNextSubject(bool ok) {
    // The list is emptied before anyone is called. A callback that asks for another subject then
    // begins a new request, instead of adding to the list being walked.
    std::vector<std::function<void(bool)>> waiting;
    waiting.swap(m_nextSubjectDone);
    for (auto& d : waiting) d(ok);
}

// Moves the pack on by one subject, fills the examinee's data from the pack's parallel lists,
// checks that the paper file is there and starts the subject. Everything happens in this one call.
bool TGStepCtrl::DoWork2_epaper() {
    TSessionState& ss = s();
    TExamPackSubjects& pack = Required(m_env.examPackSubjects, "TStepEnv.examPackSubjects");
    sLastErrMsg.clear();
    try {
        if (!ss.g_StuExamInfo) throw std::runtime_error("no examinee");
        TStuExamInfo& stu = *ss.g_StuExamInfo;
        if (m_env.log)
            m_env.log->Debug(
                "TGStepCtrl.DoWork2_epaper QXDEBUG4: ",
                "科目" + std::to_string(stu.OrderID + 1) + "开始 " + std::to_string(stu.LeftTime()));
        if (m_env.hourglass) m_env.hourglass(true);
        // Picks the entry at pack.index from a comma-separated list. The lists run in parallel, so
        // one that is too short throws, and the handler below reports it instead of pairing a
        // module with the wrong paper.
        auto item = [&pack](const std::string& list, const char* name) {
            const std::vector<std::string> items = SplitStrict(list, ',');
            if (pack.index < 0 || pack.index >= static_cast<int>(items.size()))
                throw std::out_of_range(std::string(name) + " 列表索引越界 (" + std::to_string(pack.index) +
                                        ")");
            return items[static_cast<size_t>(pack.index)];
        };
        // Raised first, so that the lookups below all read the next subject: with index 0 and
        // OrderIDs "1,2,3", it becomes 1 and OrderID becomes 2. An order number that is not a
        // number becomes 0.
        ++pack.index;
        pack.indexText = std::to_string(pack.index);
        pack.OrderIDText = item(pack.OrderIDs, "OrderID");
        pack.OrderID = StrToIntDef(Trim(pack.OrderIDText), 0);
        stu.OrderID = pack.OrderID;
        stu.Set_LeftTime1(stu.LeftTime());
        const std::string paper = item(pack.TKFileNames, "TKFileName");
        stu.ModuleID = item(pack.ModuleIDs, "ModuleID");
        stu.ModuleName = item(pack.ModuleNames, "ModuleName");
        if (m_env.getStuOrderIDInfo) m_env.getStuOrderIDInfo();
        else if (m_dm) m_dm->QX_GetStuOrderIDInfo();
        stu.EPaperID = paper;
        // The name comes from the pack: only a file of the pack's own folder is opened.
        const std::string file = AddDirSuffix(pack.path) + paper;
        std::error_code ec;
        // Both tests come before the settings are changed, so a name that is not plain or a file
        // that is missing leaves the previous paper file in force.
        if (!IsPlainName(paper) || !std::filesystem::is_regular_file(file, ec)) {
            nextSubjectFailed("离线考试包的电子试卷文件不存在：" + paper);
            return false;
        }
        Required(m_env.settings, "TStepEnv.settings").strTKFileName = file;
        if (!startNextSubject(stu)) return false;
        const std::string id = pack.PermitCardID.empty() ? stu.PermitCardID : pack.PermitCardID;
        // The position is stored only after the subject has started, so a start that fails earlier
        // does not record the new index. The pack's own admission number is preferred, and the
        // examinee's is used when the pack has none.
        const bool saved = m_env.examPackSave
                               ? m_env.examPackSave(id, "ExamPack", "OrderID", pack.indexText)
                               : (m_dm && m_dm->QX_ExamPack_Save(id, "ExamPack", "OrderID", pack.indexText));
        if (!saved) {
            nextSubjectFailed("保存单机作答信息失败");
            return false;
        }
        if (m_env.handInWindowInitialised) m_env.handInWindowInitialised();
        if (m_env.hourglass) m_env.hourglass(false);
        return true;
    } catch (const std::exception& e) {
        // Unlike nextSubjectError, this reports the exception's own text and does not ask the
        // application to quit.
        nextSubjectFailed(std::string("进入下一科目出错：") + e.what());
        return false;
    }
}

}  // namespace qx
