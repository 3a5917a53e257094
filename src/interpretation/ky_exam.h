#pragma once
// The interpretation audio facade: every window reaches the one audio engine through it. Each
// operation first makes sure of what it needs (the engine, the output side, the recording
// side) and answers a neutral value when that is missing, so callers never deal with a
// missing engine or device.
#include <memory>
#include <string>
#include <vector>

#include "interpretation/audio_engine.h"
#include "model/contracts/neighbour_intf.h"

namespace qx {

class TQXPubLib;

// The run's one audio engine: made on first need with the run's options (an empty program folder
// is the application's), shared by the run and every facade it hands out, stopped and freed by
// the run (Free) or with the last holder.
class TKYEngineOwner {
public:
    explicit TKYEngineOwner(TAudioEngineOptions options);
    ~TKYEngineOwner();
    TKYEngineOwner(const TKYEngineOwner&) = delete;
    TKYEngineOwner& operator=(const TKYEngineOwner&) = delete;

    // The engine, made now if there is none (its memo log on when bLog); nullptr once freed.
    // Throws what the engine's construction throws.
    TfrmBASS* Engine(bool bLog);
    // The engine if one was made and not freed yet.
    TfrmBASS* Existing() const { return m_engine.get(); }
    // Stops playback and recording, joins the engine's worker and frees it; none is made after.
    void Free();
    // Closes the engine's streams for the program's end (TfrmBASS::CloseStreams); the engine stays.
    void CloseStreams();

private:
    TAudioEngineOptions m_options;
    std::unique_ptr<TfrmBASS> m_engine;
    bool m_freed = false;
};

class TKYExam : public IKYExam {
public:
    // std::logic_error without the engines' owner.
    explicit TKYExam(std::shared_ptr<TKYEngineOwner> engines);
    // The engine stays with its owner for the next facade.
    ~TKYExam() override = default;

    bool Init(bool bLog) override;
    std::string sLastErrorMsg() override { return sLastErrorMsg_; }
    IAudioEngine* BASSFORM() override { return Engine(); }
    // The engine once this facade is bound to it (after Init), while its owner keeps it.
    TfrmBASS* Engine() { return FInited ? m_engines->Existing() : nullptr; }
    // The program folder the engine works in (its AnsPath/ and the upload folder lie there);
    // empty before an engine is made.
    std::string ProgramFolder() const;

    std::string LastErrMsg();
    std::string LastErrMsg2();
    static std::string ExamTypeName(int iExamType);
    static std::string KY_QuestTypeName(int iQuestType);

    bool QX_AC_Load(const std::string& sFile, bool bMp3);
    bool QX_AC_LoadMemory(const std::string& bytes);
    bool QX_AC_Init(bool bInitOnly, const std::string& sMp3File, bool bReInit);
    bool QX_AC_Play();
    bool QX_AC_Pause();
    bool QX_AC_Resume();
    bool QX_AC_Stop();
    bool QX_AC_Free();
    bool QX_AC_IsPlaying();
    double QX_AC_TotalTime();
    double QX_AC_GetCurrentTime();
    bool QX_AC_GetPositionSeconds(double& dCurrentTime);
    bool QX_AC_GetPositionPercent(uint32_t& iPercent);
    uint32_t QX_AC_GetPositionPercent2();
    bool QX_AC_SetPositionPercent(uint32_t iPercent);
    bool QX_AC_SetPositionPercent2(uint32_t iPercent);
    bool QX_AC_ProgressSetup(QProgressBar* gauge, QLabel* label);
    bool QX_AC_ProgressUpdate(double dTotalTime, double dCurrentTime);
    int QX_AC_GetSystemVolume();
    int QX_AC_SetSystemVolume(int Value);
    void QX_AC_Done();

    bool QX_RC_Init();
    bool QX_RC_Init2(bool bInited);
    bool QX_RC_Draw_Init(QSize imageSize, int iRecLen, bool bInitImage);
    bool QX_RC_IsEmpty();
    bool QX_RC_Start(int iRecordLength, QSize imageSize);
    bool QX_RC_StartBar(int iRecordLength, int iWidth, bool bMeter);
    bool QX_RC_Stop();
    bool QX_RC_IsRecording();
    bool QX_RC_SetAutoSave(int id, const std::string& sSavePath, const std::string& sSavePath2,
                           TQXGetAutoSaveFileNameFunc funGetSaveFileName, bool bSaveMP3, int iSaveSeconds,
                           int iSaveFileIndex);
    bool QX_RC_Replay();
    bool QX_RC_Replay_Draw();
    bool QX_RC_ReplayByPercent(int iPercent);
    bool QX_RC_ReplayByPercent(double dPercent);
    bool QX_RC_IsReplaying();
    bool QX_RC_Replay_Stop();
    int QX_RC_Replay_TotalTime();
    bool QX_RC_Replay_Backup(std::string* msWave);
    bool QX_RC_Replay_Backup_Restore();
    bool QX_RC_Replay_Restore(const std::vector<std::string>& lstFile);
    bool QX_RC_Replay_Restore2(const std::string* msWave);
    int QX_RC_GetSystemVolume();
    int QX_RC_SetSystemVolume(int Value);
    void QX_RC_Done();
    bool QX_NR_Record(bool bReserveRecordFile);
    bool QX_MP3_LoadMP3FileToMemoryStream(const std::string& sMp3FileName, std::string& msWave);
    bool QX_MP3_Combine(const std::vector<std::string>& lstFile, const std::string& dstFile);
    bool QX_Check_SoundDevice(int iSoundDevice);

private:
    bool bound() { return Init(false); }
    bool outputSide();
    bool recordingSide();
    // The bound engine; only after bound(), outputSide() or recordingSide() said yes.
    TfrmBASS* engine() { return m_engines->Existing(); }

    std::shared_ptr<TKYEngineOwner> m_engines;
    bool FInited = false;
    std::string sLastErrorMsg_;
};

// Installs the facade over the run's engine into the run's service locator.
void RegisterInterpretationServices(TQXPubLib& lib, std::shared_ptr<TKYEngineOwner> engines);

}  // namespace qx
