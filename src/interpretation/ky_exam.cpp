/*
 * Passes the windows' audio calls on to a single engine that several facades can share. Each
 * TKYExam operation first runs bound, outputSide or recordingSide; all three go through Init,
 * which asks TKYEngineOwner for the engine and creates it when needed. Only after a yes is
 * engine() dereferenced, otherwise the call returns false, zero, -9 or nothing. Once the owner has
 * been freed, Init fails and the operations fall back to those answers.
 */
#include "interpretation/ky_exam.h"

#include <QCoreApplication>

#include "base/required.h"
#include "model/locator/qx_publib.h"

namespace qx {

// Both are checked here because the engine that uses them is made later, on first need, far from
// the place that left one out.
TKYEngineOwner::TKYEngineOwner(TAudioEngineOptions options) : m_options(std::move(options)) {
    Required(m_options.backend, "the audio engines' backend");
    Required(m_options.clock, "the audio engines' clock");
}

TKYEngineOwner::~TKYEngineOwner() { Free(); }

TfrmBASS* TKYEngineOwner::Engine(bool bLog) {
    // bLog matters only to the call that creates the engine. Operations create it through
    // Init(false), so a caller who wants the log must call Init(true) before anything else.
    if (m_engine || m_freed) return m_engine.get();
    // The folder is filled into a copy, so m_options stays as the run gave it. Qt knows the
    // application's folder only while an application object exists; without one the path stays
    // empty.
    TAudioEngineOptions o = m_options;
    if (o.appPath.empty() && QCoreApplication::instance())
        o.appPath = QCoreApplication::applicationDirPath().toStdString();
    // If the constructor throws, m_engine is still null and m_freed still false, so the next call
    // tries again.
    m_engine = std::make_unique<TfrmBASS>(o);
    m_engine->QX_SetLog(bLog);
    return m_engine.get();
}

void TKYEngineOwner::Free() {
    // Set before the engine is destroyed, so a call to Engine during its destruction gets nullptr
    // and cannot start a second one. Calling Free again is harmless, and the destructor relies on
    // that.
    m_freed = true;
    m_engine.reset();
}

void TKYEngineOwner::CloseStreams() {
    // Does not create an engine merely to close it.
    if (m_engine) m_engine->CloseStreams();
}

TKYExam::TKYExam(std::shared_ptr<TKYEngineOwner> engines) : m_engines(std::move(engines)) {
    Required(m_engines.get(), "the interpretation facade's engine owner");
}

// Runs again before each operation through bound(), so FInited follows the owner's present state.
// An exception from the engine's construction ends here as false with its text in sLastErrorMsg_;
// a freed owner gives false without a new text.
bool TKYExam::Init(bool bLog) {
    try {
        FInited = m_engines->Engine(bLog) != nullptr;
        return FInited;
    } catch (const std::exception& e) {
        sLastErrorMsg_ = std::string("音频模块初始化失败：") + e.what();
        FInited = false;
        return false;
    }
}

// Reads the existing engine directly, so asking for the folder neither creates an engine nor
// requires this facade's Init.
std::string TKYExam::ProgramFolder() const {
    const TfrmBASS* e = m_engines->Existing();
    return e ? e->app_path : std::string();
}

// The order matters: engine() may be null until bound() has said yes, and && stops before it is
// used.
bool TKYExam::outputSide() { return bound() && engine()->QX_AC_Init(true, "", false); }

bool TKYExam::recordingSide() { return bound() && engine()->QX_RC_Init(); }

// Uses Engine() and not bound(), so reading an error never creates an engine. Before a successful
// Init the answer is empty; the reason for a failed Init is in the facade's own sLastErrorMsg().
std::string TKYExam::LastErrMsg() {
    TfrmBASS* e = Engine();
    return e ? e->LastLogErrorMsg() : std::string();
}
std::string TKYExam::LastErrMsg2() {
    TfrmBASS* e = Engine();
    return e ? e->sLastErrorMsg : std::string();
}

std::string TKYExam::ExamTypeName(int iExamType) {
    switch (iExamType) {
    case 0: return "经济师考试";
    case 1: return "交替翻译";
    case 2: return "同声传译";
    case 3: return "口译综合";
    default: return "其它考试";
    }
}

// An unknown number is kept in the text for diagnosis: 9 gives "未知口译试题类型9". 0 counts as unknown
// too.
std::string TKYExam::KY_QuestTypeName(int iQuestType) {
    switch (iQuestType) {
    case 1: return "指导语";
    case 2: return "播放试题";
    case 3: return "休息时间";
    case 4: return "回放";
    default: return "未知口译试题类型" + std::to_string(iQuestType);
    }
}

// This and the playback calls that follow need only the engine; they do not open the output first,
// as the volume calls below do.
bool TKYExam::QX_AC_Load(const std::string& f, bool m) { return bound() && engine()->QX_AC_Load(f, m); }
bool TKYExam::QX_AC_LoadMemory(const std::string& b) { return bound() && engine()->QX_AC_LoadMemory(b); }
bool TKYExam::QX_AC_Init(bool i, const std::string& f, bool r) {
    return bound() && engine()->QX_AC_Init(i, f, r);
}
bool TKYExam::QX_AC_Play() { return bound() && engine()->QX_AC_Play(); }
bool TKYExam::QX_AC_Pause() { return bound() && engine()->QX_AC_Pause(); }
bool TKYExam::QX_AC_Resume() { return bound() && engine()->QX_AC_Resume(); }
bool TKYExam::QX_AC_Stop() { return bound() && engine()->QX_AC_Stop(); }
bool TKYExam::QX_AC_Free() { return bound() && engine()->QX_AC_Free(); }
bool TKYExam::QX_AC_IsPlaying() { return bound() && engine()->QX_AC_IsPlaying(); }
double TKYExam::QX_AC_TotalTime() { return bound() ? engine()->QX_AC_TotalTime() : 0; }
double TKYExam::QX_AC_GetCurrentTime() { return bound() ? engine()->QX_AC_GetCurrentTime() : 0; }
bool TKYExam::QX_AC_GetPositionSeconds(double& d) { return bound() && engine()->QX_AC_GetPositionSeconds(d); }
bool TKYExam::QX_AC_GetPositionPercent(uint32_t& p) {
    return bound() && engine()->QX_AC_GetPositionPercent(p);
}
uint32_t TKYExam::QX_AC_GetPositionPercent2() { return bound() ? engine()->QX_AC_GetPositionPercent2() : 0; }
bool TKYExam::QX_AC_SetPositionPercent(uint32_t p) {
    return bound() && engine()->QX_AC_SetPositionPercent(p);
}
bool TKYExam::QX_AC_SetPositionPercent2(uint32_t p) {
    return bound() && engine()->QX_AC_SetPositionPercent2(p);
}
bool TKYExam::QX_AC_ProgressSetup(QProgressBar* g, QLabel* l) {
    return bound() && engine()->QX_AC_ProgressSetup(g, l);
}
bool TKYExam::QX_AC_ProgressUpdate(double t, double c) {
    return bound() && engine()->QX_AC_ProgressUpdate(t, c);
}
// -9 reports that the output side could not be made ready; a 0 could be taken for a silent volume.
int TKYExam::QX_AC_GetSystemVolume() { return outputSide() ? engine()->QX_AC_GetSystemVolume() : -9; }
int TKYExam::QX_AC_SetSystemVolume(int v) { return outputSide() ? engine()->QX_AC_SetSystemVolume(v) : -9; }
void TKYExam::QX_AC_Done() {
    if (bound()) engine()->QX_AC_Done();
}

bool TKYExam::QX_RC_Init() { return recordingSide(); }
// Needs only the engine, whereas QX_RC_Init opens the recording side.
bool TKYExam::QX_RC_Init2(bool b) { return bound() && engine()->QX_RC_Init2(b); }
bool TKYExam::QX_RC_Draw_Init(QSize s, int len, bool init) {
    return bound() && engine()->QX_RC_Draw_Init(s, len, init);
}
bool TKYExam::QX_RC_IsEmpty() { return bound() && engine()->QX_RC_IsEmpty(); }
// iMicrophone is read after recordingSide() has succeeded, so the recording starts on the device
// the engine holds once it is initialised.
bool TKYExam::QX_RC_Start(int len, QSize s) {
    return recordingSide() && engine()->QX_RC_Start(engine()->iMicrophone, len, s);
}
bool TKYExam::QX_RC_StartBar(int len, int w, bool meter) {
    return recordingSide() && engine()->QX_RC_StartBar(engine()->iMicrophone, len, w, meter);
}
bool TKYExam::QX_RC_Stop() { return recordingSide() && engine()->QX_RC_Stop(); }
bool TKYExam::QX_RC_IsRecording() { return recordingSide() && engine()->QX_RC_IsRecording(); }
bool TKYExam::QX_RC_SetAutoSave(int id, const std::string& p1, const std::string& p2,
                                TQXGetAutoSaveFileNameFunc namer, bool mp3, int secs, int index) {
    return recordingSide() && engine()->QX_RC_SetAutoSave(id, p1, p2, std::move(namer), mp3, secs, index);
}
// Replay plays stored recordings: it needs the output side only, so a PC without a microphone
// can still replay.
bool TKYExam::QX_RC_Replay() { return outputSide() && engine()->QX_RC_Replay(); }
bool TKYExam::QX_RC_Replay_Draw() { return outputSide() && engine()->QX_RC_Replay_Draw(); }
// The argument's type picks the overload: an int goes to the whole-percent seek, a double to the
// finer one. 50 and 50.0 reach the same position, but 12.5 needs the double.
bool TKYExam::QX_RC_ReplayByPercent(int p) { return outputSide() && engine()->QX_RC_ReplayByPercentInt(p); }
bool TKYExam::QX_RC_ReplayByPercent(double p) { return outputSide() && engine()->QX_RC_ReplayByPercent(p); }
// Asking, stopping and reading the total time act on a channel that may already exist, so they do
// not open the output for it.
bool TKYExam::QX_RC_IsReplaying() { return bound() && engine()->QX_RC_IsReplaying(); }
bool TKYExam::QX_RC_Replay_Stop() { return bound() && engine()->QX_RC_Replay_Stop(); }
int TKYExam::QX_RC_Replay_TotalTime() { return bound() ? engine()->QX_RC_Replay_TotalTime() : 0; }
bool TKYExam::QX_RC_Replay_Backup(std::string* ms) { return bound() && engine()->QX_RC_Replay_Backup(ms); }
bool TKYExam::QX_RC_Replay_Backup_Restore() {
    return outputSide() && engine()->QX_RC_Replay_Backup_Restore();
}
bool TKYExam::QX_RC_Replay_Restore(const std::vector<std::string>& l) {
    return outputSide() && engine()->QX_RC_Replay_Restore(l);
}
bool TKYExam::QX_RC_Replay_Restore2(const std::string* ms) {
    return outputSide() && engine()->QX_RC_Replay_Restore2(ms);
}
int TKYExam::QX_RC_GetSystemVolume() { return recordingSide() ? engine()->QX_RC_GetSystemVolume() : -9; }
int TKYExam::QX_RC_SetSystemVolume(int v) {
    return recordingSide() ? engine()->QX_RC_SetSystemVolume(v) : -9;
}
void TKYExam::QX_RC_Done() {
    if (bound()) engine()->QX_RC_Done();
}
bool TKYExam::QX_NR_Record(bool keep) { return outputSide() && engine()->QX_NR_Record(keep); }
// Decoding to memory or combining files plays nothing, so it works on a PC without any sound
// device as long as the engine can be made.
bool TKYExam::QX_MP3_LoadMP3FileToMemoryStream(const std::string& f, std::string& ms) {
    return bound() && engine()->QX_MP3_LoadMP3FileToMemoryStream(f, ms);
}
bool TKYExam::QX_MP3_Combine(const std::vector<std::string>& l, const std::string& d) {
    return bound() && engine()->QX_MP3_Combine(l, d);
}
// Check 1 opens the recording side first and fails if that fails. Check 2 goes to the engine
// without opening the output here, and other numbers answer false.
bool TKYExam::QX_Check_SoundDevice(int i) {
    if (i == 1) return recordingSide() && engine()->QX_Check_SoundDevice(1);
    if (i == 2) return bound() && engine()->QX_Check_SoundDevice(2);
    return false;
}

void RegisterInterpretationServices(TQXPubLib& lib, std::shared_ptr<TKYEngineOwner> engines) {
    Required(engines.get(), "the interpretation services' engine owner");
    // This outer lambda only borrows engines, so it has to run before the function returns.
    lib.InstallFactories([&engines](TQXServiceFactories& f) {
        // The stored factory holds its own shared_ptr and so keeps the owner alive. Each call
        // makes a new facade over the same owner, and no engine exists until a facade first needs
        // one.
        f.KYExam = [engines] { return std::make_shared<TKYExam>(engines); };
    });
}

}  // namespace qx
