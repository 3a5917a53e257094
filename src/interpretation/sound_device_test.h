#pragma once
// The sound-device tests of the confirmation screen: the listening test (play a test sound,
// adjust the playback volume) and the record-and-replay test (ten seconds through the
// microphone, replayed with its waveform). The controller holds the rules and the state the
// window draws; the confirmation window is its host.
#include "model/services/log_service.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace qx {

class IClock;
class IMessagePresenter;
class TKYExam;

// What the confirmation window does for the tests.
class ISoundTestHost {
public:
    virtual ~ISoundTestHost() = default;
    // A message that closes itself after the seconds.
    virtual void ShowMessage(const std::string& text, int seconds) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void RecordEvent(int code, const std::string& remark) = 0;
    // State report to the invigilator (511 with progress 1): 0 when sent.
    virtual int SendStateReport(int state, int progress) = 0;
    virtual void Quit() = 0;
    // Yes to the question: the test screen goes, the confirmation panel shows.
    virtual void HideTestScreen() = 0;
    virtual void Log(const std::string& line) = 0;
};

// The test screen's state, drawn by the window.
struct TSoundTestUi {
    bool recordVisible = true, recordEnabled = true;
    bool playEnabled = false;
    int playX = 358;
    bool okEnabled = false, failEnabled = false;
    QString status, timeLabel, hint;
    bool recordGroupVisible = true, waveVisible = true;
    bool gaugeVisible = false;
    bool noRecordDevicePicture = false, noPlayDevicePicture = false;
    bool volumeEnabled = true;
    int recordSlider = 0, playSlider = 0;
    bool recordSliderEnabled = true;
    int progressMarkX = 0;  // within the waveform
};

class TSoundDeviceTest {
public:
    static constexpr int kEvent = 22;
    static constexpr int kReport = 511;
    static inline const QSize kWaveSize{872, 100};

    // listening: the subject's specialty code is "1" (play only); otherwise record and replay.
    // clock: the recording's and the replay's start times.
    TSoundDeviceTest(TKYExam& ky, ISoundTestHost& host, IClock& clock, std::string appPath, bool listening);

    void QX_KY_Init();
    // Lays the test screen out; false when the listening test's sound is missing (the host quits).
    bool ShowTests();
    bool QX_KY_LoadPlayTestFile();
    bool QX_Check_SoundDevice(bool bShowMsg);
    void QX_KY_ShowInfo_SoundVolume(int device);

    void OnRecordClick();
    void OnPlayClick();
    void OnOkClick();
    void OnFailClick();
    void OnRecordSlider(int value);
    void OnPlaySlider(int value);
    // The confirmation window's 100 ms refresh timer.
    void OnRefreshTimer(uint64_t nowMs);
    void OnKY(int code);

    // The playback gauge (maximum 10000) and its time label, bound by the window.
    void BindGauge(QProgressBar* gauge, QLabel* label);

    TSoundTestUi ui;
    std::string sLastErrMsg, m_errMessage;
    int qx_iTestRecordLength = 10;
    static constexpr int qx_iRecordVolumePercent = 80;

private:
    bool startPlayback();
    void pollPlayback();
    void pollRecording();
    void pollReplay(uint64_t nowMs);
    void askConfirmation();

    TKYExam& m_ky;
    ISoundTestHost& m_host;
    IClock& m_clock;
    std::string m_app;
    bool m_listening;
    std::string qx_KYMS_PlayTest;
    bool m_playTestLoaded = false;
    uint64_t qx_iRecordStartTime = 0;
    uint64_t iQX_Check_SoundDevice = 0;
    bool m_checkedOnce = false;
    QPointer<QProgressBar> m_gauge;
    QPointer<QLabel> m_gaugeLabel;
};

// The test screen as a plain panel: buttons, status, waveform, gauge and the volume sliders.
class TSoundTestPanel : public QWidget, public ISoundTestHost {
    Q_OBJECT
public:
    // presenter: the device question's box; clock: the refresh timer's tick.
    TSoundTestPanel(TKYExam& ky, IClock& clock, IMessagePresenter& presenter, const std::string& appPath,
                    bool listening, QWidget* parent = nullptr);
    TSoundDeviceTest& controller() { return m_test; }
    void refresh();

    // ISoundTestHost: messages as boxes that close themselves; the rest goes to the hooks.
    void ShowMessage(const std::string& text, int seconds) override;
    bool AskYesNo(const std::string& text) override;
    void RecordEvent(int code, const std::string& remark) override;
    int SendStateReport(int state, int progress) override;
    void Quit() override;
    void HideTestScreen() override;
    void Log(const std::string& line) override;

    std::function<void(int, const std::string&)> onEvent;
    std::function<int(int, int)> onReport;
    std::function<void()> onQuit, onDone;
    std::function<bool(const std::string&)> askHook;  // tests answer the question
    std::function<void(const std::string&)> messageHook;
    ILogServicePtr log;  // the run's log

private:
    TKYExam& m_ky;
    IClock& m_clock;
    IMessagePresenter& m_presenter;
    TSoundDeviceTest m_test;
    QPushButton *m_record, *m_play, *m_ok, *m_fail;
    QLabel *m_status, *m_wave, *m_mark, *m_time, *m_gaugeTime, *m_hint, *m_noMic, *m_noSpeaker;
    QProgressBar* m_gauge;
    QWidget *m_recordGroup, *m_volumeGroup;
    QSlider *m_recSlider, *m_playSlider;
    QTimer* m_timer;
    bool m_updating = false;
};

}  // namespace qx
