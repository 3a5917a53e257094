#pragma once
// The interpretation audio facade: every window reaches the one audio engine through it. Each
// operation first makes sure of what it needs (the engine, the output side, the recording
// side) and answers a neutral value when that is missing, so callers never deal with a
// missing engine or device.
#include <string>
#include <vector>

#include "interpretation/audio_engine.h"
#include "model/contracts/neighbour_intf.h"

namespace qx {

class TQXPubLib;

class TKYExam : public IKYExam {
public:
    // How a facade makes the engine when none exists yet (program folder, backend).
    static void SetEngineOptions(const TAudioEngineOptions& options);

    TKYExam() = default;
    // Forgets the engine; the engine stays for the next facade.
    ~TKYExam() override { BASSFORM_ = nullptr; }

    bool Init(bool bLog) override;
    std::string sLastErrorMsg() override { return sLastErrorMsg_; }
    IAudioEngine* BASSFORM() override { return BASSFORM_; }
    TfrmBASS* Engine() { return BASSFORM_; }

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

    bool FInited = false;
    std::string sLastErrorMsg_;
    TfrmBASS* BASSFORM_ = nullptr;
};

// Installs the facade into the service locator.
void RegisterInterpretationServices(TQXPubLib& lib);
void RegisterInterpretationServices();

}  // namespace qx
