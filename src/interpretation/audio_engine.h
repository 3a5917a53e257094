#pragma once
// The audio engine of the interpretation exam: devices and volumes, playback of question audio,
// recording into one in-memory WAV with its waveform and silence watch, replay, restore from
// MP3 segments, and the auto-save worker that writes the recording as MP3 segments while it
// grows. One engine per process (a second one is refused), made and freed by its owner, which
// hands it to its users; every operation runs on the GUI thread except the capture callback and
// the auto-save worker.
#include <QImage>
#include "appcore/main_queue.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appcore/wait_until.h"
#include "appcore/window_messages.h"
#include "interpretation/lame_enc.h"
#include "model/contracts/neighbour_intf.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/capture_buffer.h"
#include "platform/audio/wave_header.h"

class QLabel;
class QProgressBar;

namespace qx {

// WM_KY (window_messages.h) codes between the engine, the step thread and their host windows.
enum TKYCode {
    KY_SoundAgain = 0,
    KY_Silence = 1,
    KY_NoRecordDevice = 2,
    KY_NoPlayDevice = 3,
    KY_Fatal = 4,
    KY_ReplayPanel = 5,
    KY_ReplayButtons = 6,
    KY_ReplayDraw = 7,
    KY_Draw = 8,
    KY_StartRecord = 9,
    KY_PlayStopped = 10,
    KY_PlayBroken = 11,
};

using TQXGetAutoSaveFileNameFunc = std::function<std::string(int iIndex)>;
using TQXAutoSaveFileDone =
    std::function<bool(int id, const std::string& sFileName, const std::string& dstPath,
                       const std::string& dstPath2, std::string& sSignFileName)>;
using TQXRecordEmptyFunc =
    std::function<bool(int id, int iZeroBytes, int iZeroBytesMax, int iZeroSecondsMax)>;
using TQXSendMessageFunc = std::function<int(int iMsgID, const std::string& sMsg)>;
using TQXNoiseReduceFunc =
    std::function<bool(const std::string& srcFile, const std::string& dstPath, int msTimeOut, int& msUsed)>;

class IClock;

struct TAudioEngineOptions {
    std::string appPath;                         // program folder; configsound.ini and AnsPath/ live here
    platform::IAudioBackend* backend = nullptr;  // required: the devices and streams
    IClock* clock = nullptr;                     // required: log times, file names, the gauge's tick
    bool startTimer = true;                      // run the 200 ms play timer (tests tick by hand)
};

class TfrmBASS : public QObject, public IAudioEngine {
    Q_OBJECT
public:
    // std::logic_error without the backend or the clock, or while another engine lives.
    explicit TfrmBASS(const TAudioEngineOptions& options);
    // Stops playback and recording and joins the worker.
    ~TfrmBASS() override;

    // ---- IAudioEngine ----
    ILogServicePtr GetLog() override;
    void SetLog(ILogServicePtr log) override;

    // ---- log ----
    void LOG(const std::string& sMsg, bool bShow = false);
    void QX_SetLog(bool bEnable) { qx_bUsemmoLog = bEnable; }
    void QX_SaveLog();
    std::vector<std::string> memoLines() const;

    // ---- devices ----
    bool QX_AC_FindSpeaker();
    bool QX_RC_FindMicrophone();
    bool QX_RC_Init();
    bool QX_RC_Init2(bool bInited);
    bool QX_RC_Free();
    // 1: a recording device; 2: a playback device; other values false.
    bool QX_Check_SoundDevice(int iSoundDevice);

    // ---- volumes ----
    int QX_AC_GetSystemVolume();
    int QX_AC_SetSystemVolume(int Value);
    bool QX_AC_GetVolume();
    bool QX_AC_SetVolume(float vol);
    int QX_RC_GetSystemVolume();
    int QX_RC_SetSystemVolume(int Value);

    // ---- playback ----
    bool QX_AC_Load(const std::string& sFile, bool bMp3);
    bool QX_AC_LoadMemory(const std::string& bytes);
    bool QX_AC_Init(bool bInitOnly, const std::string& sMp3File, bool bReInit);
    bool QX_AC_Play();
    bool QX_AC_Pause();
    bool QX_AC_Resume();
    bool QX_AC_Stop();
    bool QX_AC_Free();
    // Aborts and closes every stream (playback, replay, capture), which joins their threads, and
    // ends a recording where it stands, its samples kept in memory and no last segment written:
    // for the program's end, which a device that went away must not hold up.
    void CloseStreams();
    bool QX_AC_IsPlaying() const { return isPlaying; }
    double QX_AC_TotalTime() const { return TotalTime; }
    // The playback position in seconds (0 without a stream).
    double QX_AC_GetCurrentTime();
    double QX_AC_GetTotalTimeLength(const std::string& AuidoFileName);
    bool QX_AC_GetPosition(int64_t& ipos);
    bool QX_AC_GetPositionPercent(uint32_t& iPercent);
    uint32_t QX_AC_GetPositionPercent2();
    bool QX_AC_GetPositionSeconds(double& dCurrentTime);
    bool QX_AC_SetPosition(int64_t ipos);
    bool QX_AC_SetPositionPercent(uint32_t iPercent);
    bool QX_AC_SetPositionPercent2(uint32_t iPercent);
    bool QX_AC_ProgressSetup(QProgressBar* guagePlayProgress, QLabel* labelPlayProgress);
    bool QX_AC_ProgressUpdate(double dTotalTime, double dCurrentTime);
    void QX_AC_Done();
    // The 200 ms play timer's body (also the recording tick).
    void playTimerTimer();

    // ---- recording ----
    bool QX_RC_Start(int iInputDevice, int iRecordLength, QSize imageSize);
    bool QX_RC_StartBar(int iInputDevice, int iRecordLength, int iWidth, bool bMeter);
    bool QX_RC_Stop();
    bool QX_RC_IsRecording() const { return bRecording; }
    bool QX_RC_IsEmpty() const { return qx_iWaveStreamValue < 10; }
    void QX_RC_Done();
    bool QX_RC_Draw_Init(QSize imageSize, int iRecLen, bool bInitImage);
    bool QX_RC_Draw_InitBar(int iRecLen, int iWidth, bool bMeter);
    bool QX_RC_Draw_Draw(bool bDrawAll);
    bool QX_RC_Draw_Draw_EngineBar(bool bDrawAll);
    bool QX_RC_ProgressUpdate(int64_t iPos, int64_t iLen);
    bool QX_RC_RecordEmptyFunc(int id, int iZeroBytes, int iZeroBytesMax, int iZeroSecondsMax);

    // ---- replay ----
    bool QX_RC_Replay_Init();
    bool QX_RC_Replay();
    bool QX_RC_ReplayByPercent(double dPercent);
    bool QX_RC_ReplayByPercentInt(int iPercent);
    bool QX_RC_IsReplaying();
    bool QX_RC_Replay_Stop();
    int QX_RC_Replay_TotalTime() const;
    bool QX_RC_Replay_Draw();
    bool QX_RC_Replay_Backup(std::string* msWave);
    bool QX_RC_Replay_Backup_Restore();
    bool QX_RC_Replay_Restore2(const std::string* msWave);
    bool QX_RC_Replay_Restore(const std::vector<std::string>& lstFile);
    bool QX_MP3_LoadMP3FileToMemoryStream(const std::string& sMp3FileName, std::string& msWave);
    bool QX_MP3_Combine(const std::vector<std::string>& lstFile, const std::string& dstFile);
    bool QX_NR_Handle(const std::string& srcFile, const std::string& dstPath, int msTimeOut, int& msUsed);
    bool QX_NR_Record(bool bReserveRecordFile);

    // ---- auto-save ----
    bool QX_RC_SetAutoSave(int id, const std::string& sSavePath, const std::string& sSavePath2,
                           TQXGetAutoSaveFileNameFunc funGetSaveFileName, bool bSaveMP3, int iSaveSeconds,
                           int iSaveFileIndex);
    bool QX_RC_DoAutoSave();
    bool QX_RC_Encode(const std::string& msWave, const std::string& sMP3File);
    void QX_RC_SetEncParams();
    void QX_RC_SetEncParams2();
    static std::string QX_RC_GetAutoSaveFileNameFunc(int iIndex, bool bMp3 = true);

    // The last text passed to LOG (any thread).
    std::string LastLogErrorMsg() const;

    // ---- state read by hosts and tests ----
    std::string sLastErrorMsg;
    int iSpeaker = -1;
    int iMicrophone = -1;
    int64_t iPlayPos = -1, iPlayPos2 = -1;
    uint32_t iPlayPosPercent = 0;
    int64_t TotalBytes = 0;
    double TotalTime = 0, CurrentTime = 0;
    float PlayVol = 0;
    bool isPlaying = false;
    bool bBASS_Init = false;
    bool bBASS_RecordInit = false;
    int iplayTimerTimer_ErrCnt = 0;
    int64_t TotalBytes2 = 0;
    double TotalTime2 = 0;
    bool bqx_rc_replaying = false;

    // configuration
    int qx_SampleRate = 22050, qx_BitRate = 32, qx_Channels = 1, qx_BitsPerSample = 16, qx_IsVBR = 0;
    int64_t qx_iMinFileSize = 1024;
    std::atomic<bool> qx_bUsemmoLog{false};
    // properties of the last decoded MP3 (and the encoder's parameters)
    int iSampleRate = 0, iBitrate = 0, iChannels = 0, iBitsPerSample = 0;
    bool bIsVBR = false;

    std::string app_path, app_path_tmp, FSysTempPath;
    std::string sMp3File;
    std::string MP3MemoryStream;  // MP3 bytes, or decoded PCM when m_memoryIsPcm
    platform::CaptureBuffer WaveStream;
    std::string WaveStream2;
    std::string WaveHdr;

    // recording
    std::atomic<bool> bRecording{false};
    int iRecordLength = 0;
    bool qx_bEngineBar = false, qx_bEngineBar2 = false;
    bool qx_bRecordStopping = false;
    int64_t qx_iZeroBytes = 0, qx_iZeroBytesMax = 0;
    int qx_iZeroSecondsMax = 15;
    int qx_iRecordEmptyCount = 0;
    bool qx_bRecordEmpty = false;
    uint32_t qx_iWaveStreamValue = 0;
    int iEngineBarWidth = 0;
    int levelBarValue = 0;       // the level bar's width (label) or value (meter, 0..1000)
    QImage imageRecordProgress;  // the waveform drawn into
    bool imageVisible = false;
    int shapeProgressX = 0;      // the progress mark's left edge
    bool qx_DrawHandle = false;  // the host draws on KY code 8

    // auto-save (shared with the worker; the mutex guards the settings and offsets)
    std::string qx_sAutoSavePath, qx_sAutoSavePath2, qx_sAutoSavePath_Temp, qx_sSignFileName;
    bool qx_bAutoSaveMP3 = true;
    std::atomic<bool> qx_bAutoSaving{false};
    std::atomic<bool> qx_bAutoSaveLast{false};
    int qx_iAutoSaveSeconds = 0;
    int qx_iAutoSaveFileIndex = 0;
    int qx_AutoSaveID = 0;
    int64_t qx_iAutoSaveStart = 44;
    int64_t qx_iAutoSaveBytes = 0;
    int64_t qx_iAutoSaveBytesMin = 44;
    TQXGetAutoSaveFileNameFunc qx_funGetAutoSaveFileName;

    // host callbacks
    TQXAutoSaveFileDone qx_funAutoSaveFileDone;  // runs on the GUI thread
    TQXRecordEmptyFunc qx_funRecordEmptyFunc;
    TQXSendMessageFunc qx_funSendMessageFunc;
    TQXNoiseReduceFunc qx_funNoiseReduceFunc;

    // Longest wait of a stop for the last segment, in ms.
    int msStopWait = 30000;
    // Tests: a play tick raises while this is set (the failure counter's path).
    std::function<void()> tickFault;

    int BytesPerSecond() const { return qx_Channels * qx_SampleRate * qx_BitsPerSample / 8; }
    platform::IAudioBackend& backend() { return *m_backend; }
    std::mutex& autoSaveMutex() { return m_autoSaveMutex; }

signals:
    // A WM_KY code for the host window (code 8 when qx_DrawHandle is set).
    void KYMessage(int code, int lParam);
    // A message the user must see (LOG with bShow).
    void showMessage(const QString& text);
    void waveformChanged();
    void autoSaveDone(int index, bool ok, const QString& file);

private:
    void readConfig();
    void fillWaveHdr();
    bool makePlayStream(const std::string& sFile);
    bool makeReplayStream(const std::string& prefix, const std::string& exceptionPrefix,
                          const std::function<bool()>& fillBuffer);
    void recTimerTimer();
    void replayProgress();
    bool drawStart(int iInputDevice, int iRecordLength, const std::function<bool()>& drawInit);
    void silenceStep(bool soundNow, bool bDrawAll);
    bool decodeFile(const std::string& sFile, platform::DecodedAudio& audio, bool& notValid);
    // decodeFile with the samples appended to pcm (audio gets the format only).
    bool decodeFileAppend(const std::string& sFile, std::string& pcm, platform::DecodedAudio& audio,
                          bool& notValid);
    void autoSaveLoop();
    void completeHeader();
    // Waits with events running until done() holds, checked when m_stopStep is woken.
    bool pumpWait(const std::function<bool()>& done, int timeoutMs);

    platform::IAudioBackend* m_backend;
    IClock& m_clock;
    std::unique_ptr<platform::IAudioPlayStream> chan;
    std::unique_ptr<platform::IAudioPlayStream> chanRecordReplay;
    std::unique_ptr<platform::IAudioCapture> rchan;
    bool m_memoryIsPcm = false;
    platform::DecodedAudio m_memoryFormat;
    ILogServicePtr m_Log;
    mutable std::mutex m_logMutex;
    std::string sLastLogErrorMsg;
    std::vector<std::string> m_memo;
    QPointer<QProgressBar> guagePlayProgress;
    QPointer<QLabel> labelPlayProgress;
    uint64_t qx_iLastAcDoneTime = 0;
    class QTimer* m_playTimer = nullptr;
    bool m_timerBusy = false;

    // waveform drawing
    double xScale = 0, yScale = 0, yScale0 = 500.0 / 65535.0;
    int xCenter = 0, yCenter = 0, x0 = 0, yLow = 0, yHigh = 0;
    int64_t xStart = 0, xEnd = 0, xCnt = 0;

    // encoder
    std::mutex m_encMutex;
    TBEConfig vConfig;
    int FMp3BlockAlign = 2;
    bool bQX_RC_SetEncParams = false;

    // auto-save worker
    std::mutex m_autoSaveMutex;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_terminate = false;
    std::thread m_autoSaveThread;
    // Woken on the GUI thread when a stop may go on: the last segment written, a stop ended.
    TWakeup m_stopStep;
    TMainQueue m_main;  // the auto-save thread's way to the GUI thread
};

}  // namespace qx
