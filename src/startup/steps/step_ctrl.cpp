#include "startup/steps/step_ctrl.h"

#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"
#include "link/datamodule/dm_main.h"
#include "model/config/config_svr_info.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/client_intf.h"
#include "model/contracts/encrypt_factory_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "model/services/step_log.h"
#include "startup/epaper.h"
#include "startup/login/login_ctrl.h"
#include "startup/steps/default_package.h"
#include "views/frame/window_factory.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

namespace qx {

namespace {
constexpr const char* kSource = "TGStepCtrl";
}

std::string QX_DescribeSettings(const TEPAPER& e) {
    std::string o;
    auto line = [&o](const std::string& k, const std::string& v) { o += k + "=" + v + "\n"; };
    line("CallType", e.sCallType);
    line("bEpaperMode", std::to_string(e.bEpaperMode));
    line("bEpaperMode2", std::to_string(e.bEpaperMode2));
    line("bEpaperMode3", std::to_string(e.bEpaperMode3));
    line("strTKFileName", e.strTKFileName);
    line("epaper_questconfuse", std::to_string(e.epaper_questconfuse));
    line("epaper_previewmode", std::to_string(e.epaper_previewmode));
    line("epaper_examtype", std::to_string(e.epaper_examtype));
    line("epaper_examtype2", e.epaper_examtype2);
    line("epaper_ModuleID", e.epaper_ModuleID);
    line("epaper_ModuleName", e.epaper_ModuleName);
    line("epaper_ExamProject", e.epaper_ExamProject);
    return o;
}

std::string& qx_SessionCode() {
    static std::string code;
    return code;
}

std::string QX_MakeSessionCode(TDateTime now, uint32_t r, IEncryptFactory& encrypt) {
    const std::string text = "QXexam" + FormatDateTime("yyyymmddhhnnsszzz", now) + std::to_string(r + 10000);
    int32_t err = 0;
    return encrypt.GetValidateCode(2, text, err);
}

TAudioStart QX_AudioStartPosition(const TStuExamInfo& stu, bool multiModule, double totalTime) {
    TAudioStart a;
    const int length = multiModule ? stu.ExamLength2 : stu.ExamLength;
    const int left = multiModule ? stu.LeftTime2() : stu.LeftTime();
    int u = length * 60 - left - stu.DelTime();
    u -= 15;
    if (u < 0) u = 0;
    a.usedSeconds = u;
    a.totalSeconds = static_cast<int>(std::lround(totalTime));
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

TGStepCtrl& TGStepCtrl::Instance() {
    static TGStepCtrl c;
    return c;
}

TSessionState& TGStepCtrl::s() const { return m_env.session ? *m_env.session : Session(); }

void TGStepCtrl::debug(const std::string& text) {
    if (m_env.log) m_env.log->Debug(kSource, text);
}

void TGStepCtrl::step(int n, bool dbg) {
    if (m_env.logStep) m_env.logStep(n, dbg);
    else QX_LogStep(s(), n, dbg);
}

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

void TGStepCtrl::loadConfiguration() {
    TSessionState& ss = s();
    auto svr = std::make_shared<TConfigSvrInfo>(m_env.appPath, m_env.encrypt, &ss);
    try {
        svr->load(ResolveCaseInsensitive(m_env.appPath, "config/ConfigSrv_epaper.ini"), "");
    } catch (const std::exception& e) {
        debug(std::string("ConfigSrv_epaper.ini: ") + e.what());
    }
    ss.g_LocalParam.SetConfigSvrInfo(svr);
    if (m_env.config) {
        m_env.config->SetServerIP(svr->ServerIP);
        m_env.config->Load(ResolveCaseInsensitive(m_env.appPath, "config/Config_epaper.ini"));
    }
}

// The data module reads its own server configuration when it is made; the one loaded here
// stays in force, with a package entry for the package number the run uses.
static void keepConfiguration(TSessionState& ss, const std::shared_ptr<TConfigSvrInfo>& svr) {
    if (svr) ss.g_LocalParam.SetConfigSvrInfo(svr);
    QX_EnsureDefaultPackage(ss.g_LocalParam);
}

bool TGStepCtrl::DoWork(const TEPAPER& epaper) {
    if (m_env.installFonts) m_env.installFonts();
    if (!s().g_StuExamInfo) s().g_StuExamInfo = std::make_shared<TStuExamInfo>();
    // This client always takes an e-paper path; the exam-room path is added beside it.
    if (!epaper.bEpaperMode) {
        debug("exam-room path not available in this program");
        return false;
    }
    return DoWork_epaper(epaper);
}

bool TGStepCtrl::DoWork_epaper(const TEPAPER& epaper) {
    if (epaper.bEpaperMode2) return DoWork_epaper2(epaper);
    TSessionState& ss = s();
    ss.bMultiModuleExamMode = true;
    loadConfiguration();
    const auto svr = ss.g_LocalParam.ConfigSvrInfo();
    if (m_env.createDataModule) m_dm = m_env.createDataModule();
    if (m_dm) m_dm->ConnectToServer();
    keepConfiguration(ss, svr);
    step(10);
    if (m_dm) m_dm->sPubMachineNo = m_dm->sMachineNo;
    for (;;) {
        step(30);
        g_loginCtrl().LocalVerifyStudentNo(kPreviewPermitCardID, kPreviewCertificateNo, 0);
        step(50);
        if (m_env.config) (void)LowerCase(m_env.config->RandomMode());
        ss.g_LocalParam.StuPaperTactic().Tactic = 1;
        const int r = exec(kKindWaitExam);
        if (r == 1) break;
        if (r == -1) return false;  // no waiting window in this program: nothing can follow
    }
    step(60);
    m_backdrop.reset();
    startExam();
    if (ss.bHasKYExamModule && ss.g_LocalParam.TkConfigInfo() && ss.g_LocalParam.TkConfigInfo()->PaperType == 3)
        KYExam_ZH(false);
    if (m_env.runMessageLoop) m_env.runMessageLoop();
    if (m_env.showTrayWnd) m_env.showTrayWnd(true);
    return true;
}

void TGStepCtrl::startExam() {
    if (ISessionMain* main = m_env.sessionMain ? m_env.sessionMain() : nullptr) main->ShowSpecQuestion2();
    else debug("no session controller to start the answering clock");
}

bool TGStepCtrl::DoWork_epaper2(const TEPAPER& epaper) {
    TSessionState& ss = s();
    qx_examname_init(ss, 0);
    if (qx_SessionCode().empty()) {
        IClock& clock = m_env.clock ? *m_env.clock : Clock();
        std::mt19937 gen(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        IEncryptFactory* enc = m_env.encrypt ? m_env.encrypt : DefaultEncryptFactory();
        if (enc) qx_SessionCode() = QX_MakeSessionCode(clock.Now(), gen() % 10000, *enc);
    }
    if (m_env.createBackdrop) m_backdrop = m_env.createBackdrop();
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
    const auto svr = ss.g_LocalParam.ConfigSvrInfo();
    if (m_env.createDataModule) m_dm = m_env.createDataModule();
    if (m_dm) m_dm->ConnectToServer();
    keepConfiguration(ss, svr);
    step(10);
    if (m_dm) m_dm->sPubMachineNo = m_dm->sMachineNo;
    info("正在加载协议信息,请稍候....");
    if (m_backdrop && m_dm) {
        m_backdrop->SetMachineNo(m_dm->sMachineNo.empty() ? "未设置" : m_dm->sMachineNo);
        m_backdrop->SetTitle(m_dm->sExamProject);
    }
    if (exec(kKindStuNoCollect) != 1) return false;
    info("正在加载登陆信息,请稍候....");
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
        if (m_dm) m_dm->AddToLogRecList(20, LoginGlobals().qx_sLoginInfo, ss.QX_Now);
        info("正在加载登陆确认信息,请稍候....");
        if (n == 20) {
            if (exec(kKindLoginConfirm) != 1) {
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
            step(60);
            m_backdrop.reset();
            startExam();
            if (ss.bHasKYExamModule && ss.g_LocalParam.TkConfigInfo() &&
                ss.g_LocalParam.TkConfigInfo()->PaperType == 3)
                KYExam_ZH(true);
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

}  // namespace qx
