#include "interpretation/ky_exam.h"

#include <QCoreApplication>

#include "model/locator/qx_publib.h"

namespace qx {

namespace {
TAudioEngineOptions& engineOptions() {
    static TAudioEngineOptions options;
    return options;
}
}  // namespace

void TKYExam::SetEngineOptions(const TAudioEngineOptions& options) { engineOptions() = options; }

bool TKYExam::Init(bool bLog) {
    if (FInited && BASSFORM_ == TfrmBASS::Instance()) return true;
    try {
        TfrmBASS* engine = TfrmBASS::Instance();
        if (!engine) {
            TAudioEngineOptions o = engineOptions();
            if (o.appPath.empty() && QCoreApplication::instance())
                o.appPath = QCoreApplication::applicationDirPath().toStdString();
            engine = TfrmBASS::CreateInstance(o);
            engine->QX_SetLog(bLog);
        }
        BASSFORM_ = engine;
        FInited = true;
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg_ = std::string("音频模块初始化失败：") + e.what();
        return false;
    }
}

bool TKYExam::outputSide() { return bound() && BASSFORM_->QX_AC_Init(true, "", false); }

bool TKYExam::recordingSide() { return bound() && BASSFORM_->QX_RC_Init(); }

std::string TKYExam::LastErrMsg() { return BASSFORM_ ? BASSFORM_->LastLogErrorMsg() : std::string(); }
std::string TKYExam::LastErrMsg2() { return BASSFORM_ ? BASSFORM_->sLastErrorMsg : std::string(); }

std::string TKYExam::ExamTypeName(int iExamType) {
    switch (iExamType) {
    case 0: return "经济师考试";
    case 1: return "交替翻译";
    case 2: return "同声传译";
    case 3: return "口译综合";
    default: return "其它考试";
    }
}

std::string TKYExam::KY_QuestTypeName(int iQuestType) {
    switch (iQuestType) {
    case 1: return "指导语";
    case 2: return "播放试题";
    case 3: return "休息时间";
    case 4: return "回放";
    default: return "未知口译试题类型" + std::to_string(iQuestType);
    }
}

bool TKYExam::QX_AC_Load(const std::string& f, bool m) { return bound() && BASSFORM_->QX_AC_Load(f, m); }
bool TKYExam::QX_AC_LoadMemory(const std::string& b) { return bound() && BASSFORM_->QX_AC_LoadMemory(b); }
bool TKYExam::QX_AC_Init(bool i, const std::string& f, bool r) {
    return bound() && BASSFORM_->QX_AC_Init(i, f, r);
}
bool TKYExam::QX_AC_Play() { return bound() && BASSFORM_->QX_AC_Play(); }
bool TKYExam::QX_AC_Pause() { return bound() && BASSFORM_->QX_AC_Pause(); }
bool TKYExam::QX_AC_Resume() { return bound() && BASSFORM_->QX_AC_Resume(); }
bool TKYExam::QX_AC_Stop() { return bound() && BASSFORM_->QX_AC_Stop(); }
bool TKYExam::QX_AC_Free() { return bound() && BASSFORM_->QX_AC_Free(); }
bool TKYExam::QX_AC_IsPlaying() { return bound() && BASSFORM_->QX_AC_IsPlaying(); }
double TKYExam::QX_AC_TotalTime() { return bound() ? BASSFORM_->QX_AC_TotalTime() : 0; }
double TKYExam::QX_AC_GetCurrentTime() { return bound() ? BASSFORM_->QX_AC_GetCurrentTime() : 0; }
bool TKYExam::QX_AC_GetPositionSeconds(double& d) {
    return bound() && BASSFORM_->QX_AC_GetPositionSeconds(d);
}
bool TKYExam::QX_AC_GetPositionPercent(uint32_t& p) {
    return bound() && BASSFORM_->QX_AC_GetPositionPercent(p);
}
uint32_t TKYExam::QX_AC_GetPositionPercent2() { return bound() ? BASSFORM_->QX_AC_GetPositionPercent2() : 0; }
bool TKYExam::QX_AC_SetPositionPercent(uint32_t p) {
    return bound() && BASSFORM_->QX_AC_SetPositionPercent(p);
}
bool TKYExam::QX_AC_SetPositionPercent2(uint32_t p) {
    return bound() && BASSFORM_->QX_AC_SetPositionPercent2(p);
}
bool TKYExam::QX_AC_ProgressSetup(QProgressBar* g, QLabel* l) {
    return bound() && BASSFORM_->QX_AC_ProgressSetup(g, l);
}
bool TKYExam::QX_AC_ProgressUpdate(double t, double c) {
    return bound() && BASSFORM_->QX_AC_ProgressUpdate(t, c);
}
int TKYExam::QX_AC_GetSystemVolume() { return outputSide() ? BASSFORM_->QX_AC_GetSystemVolume() : -9; }
int TKYExam::QX_AC_SetSystemVolume(int v) { return outputSide() ? BASSFORM_->QX_AC_SetSystemVolume(v) : -9; }
void TKYExam::QX_AC_Done() {
    if (bound()) BASSFORM_->QX_AC_Done();
}

bool TKYExam::QX_RC_Init() { return recordingSide(); }
bool TKYExam::QX_RC_Init2(bool b) { return bound() && BASSFORM_->QX_RC_Init2(b); }
bool TKYExam::QX_RC_Draw_Init(QSize s, int len, bool init) {
    return bound() && BASSFORM_->QX_RC_Draw_Init(s, len, init);
}
bool TKYExam::QX_RC_IsEmpty() { return bound() && BASSFORM_->QX_RC_IsEmpty(); }
bool TKYExam::QX_RC_Start(int len, QSize s) {
    return recordingSide() && BASSFORM_->QX_RC_Start(BASSFORM_->iMicrophone, len, s);
}
bool TKYExam::QX_RC_StartBar(int len, int w, bool meter) {
    return recordingSide() && BASSFORM_->QX_RC_StartBar(BASSFORM_->iMicrophone, len, w, meter);
}
bool TKYExam::QX_RC_Stop() { return recordingSide() && BASSFORM_->QX_RC_Stop(); }
bool TKYExam::QX_RC_IsRecording() { return recordingSide() && BASSFORM_->QX_RC_IsRecording(); }
bool TKYExam::QX_RC_SetAutoSave(int id, const std::string& p1, const std::string& p2,
                                TQXGetAutoSaveFileNameFunc namer, bool mp3, int secs, int index) {
    return recordingSide() && BASSFORM_->QX_RC_SetAutoSave(id, p1, p2, std::move(namer), mp3, secs, index);
}
// Replay plays stored recordings: it needs the output side only, so a PC without a microphone
// can still replay.
bool TKYExam::QX_RC_Replay() { return outputSide() && BASSFORM_->QX_RC_Replay(); }
bool TKYExam::QX_RC_Replay_Draw() { return outputSide() && BASSFORM_->QX_RC_Replay_Draw(); }
bool TKYExam::QX_RC_ReplayByPercent(int p) { return outputSide() && BASSFORM_->QX_RC_ReplayByPercentInt(p); }
bool TKYExam::QX_RC_ReplayByPercent(double p) { return outputSide() && BASSFORM_->QX_RC_ReplayByPercent(p); }
bool TKYExam::QX_RC_IsReplaying() { return bound() && BASSFORM_->QX_RC_IsReplaying(); }
bool TKYExam::QX_RC_Replay_Stop() { return bound() && BASSFORM_->QX_RC_Replay_Stop(); }
int TKYExam::QX_RC_Replay_TotalTime() { return bound() ? BASSFORM_->QX_RC_Replay_TotalTime() : 0; }
bool TKYExam::QX_RC_Replay_Backup(std::string* ms) { return bound() && BASSFORM_->QX_RC_Replay_Backup(ms); }
bool TKYExam::QX_RC_Replay_Backup_Restore() {
    return outputSide() && BASSFORM_->QX_RC_Replay_Backup_Restore();
}
bool TKYExam::QX_RC_Replay_Restore(const std::vector<std::string>& l) {
    return outputSide() && BASSFORM_->QX_RC_Replay_Restore(l);
}
bool TKYExam::QX_RC_Replay_Restore2(const std::string* ms) {
    return outputSide() && BASSFORM_->QX_RC_Replay_Restore2(ms);
}
int TKYExam::QX_RC_GetSystemVolume() { return recordingSide() ? BASSFORM_->QX_RC_GetSystemVolume() : -9; }
int TKYExam::QX_RC_SetSystemVolume(int v) {
    return recordingSide() ? BASSFORM_->QX_RC_SetSystemVolume(v) : -9;
}
void TKYExam::QX_RC_Done() {
    if (bound()) BASSFORM_->QX_RC_Done();
}
bool TKYExam::QX_NR_Record(bool keep) { return outputSide() && BASSFORM_->QX_NR_Record(keep); }
bool TKYExam::QX_MP3_LoadMP3FileToMemoryStream(const std::string& f, std::string& ms) {
    return bound() && BASSFORM_->QX_MP3_LoadMP3FileToMemoryStream(f, ms);
}
bool TKYExam::QX_MP3_Combine(const std::vector<std::string>& l, const std::string& d) {
    return bound() && BASSFORM_->QX_MP3_Combine(l, d);
}
bool TKYExam::QX_Check_SoundDevice(int i) {
    if (i == 1) return recordingSide() && BASSFORM_->QX_Check_SoundDevice(1);
    if (i == 2) return bound() && BASSFORM_->QX_Check_SoundDevice(2);
    return false;
}

void RegisterInterpretationServices(TQXPubLib& lib) {
    lib.InstallFactories(
        [](TQXServiceFactories& f) { f.KYExam = [] { return std::make_shared<TKYExam>(); }; });
}

void RegisterInterpretationServices() { RegisterInterpretationServices(TQXPubLib::Instance()); }

}  // namespace qx
