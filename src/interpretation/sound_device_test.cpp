/*
 * Lets an examinee try microphone and headphones, or headphones alone when listening is set, and
 * confirm that they work. TSoundDeviceTest holds the logic without touching the layout: it drives
 * the sound engine through TKYExam and writes what should be seen into its ui fields.
 * TSoundTestPanel builds the Qt widgets, passes clicks and a 100 ms timer to the test, then copies
 * ui to the widgets in refresh(). The panel is also the test's host, so messages, questions,
 * events and reports come back through it. A click starts recording or playing and sets ui.status;
 * later timer ticks poll the engine until it ends, and the end of playing leads to the question.
 */
#include "interpretation/sound_device_test.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "base/clock.h"
#include "base/durable_file.h"
#include "interpretation/ky_exam.h"
#include "model/services/message_presenter.h"
#include "platform/platform_log.h"

namespace qx {

namespace fs = std::filesystem;

namespace {
// These two texts are also the state of the test: OnRefreshTimer compares ui.status with them to
// choose what to poll. Setting any other text, or clearing it, ends the polling.
const QString kRecording = QStringLiteral("录音中");
const QString kPlaying = QStringLiteral("播放进度");

// Seconds as hours, minutes and seconds: 3725 gives "01:02:05". Hours are not wrapped at 24.
QString hms(int64_t s) {
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}
}  // namespace

TSoundDeviceTest::TSoundDeviceTest(TKYExam& ky, ISoundTestHost& host, IClock& clock, std::string appPath,
                                   bool listening)
    : m_ky(ky), m_host(host), m_clock(clock), m_app(std::move(appPath)), m_listening(listening) {
    // File names are appended directly to this path. An empty path stays empty, so the names are
    // then relative to the current directory rather than to "/".
    if (!m_app.empty() && m_app.back() != '/') m_app += '/';
}

// The widgets stay the caller's and must outlive their use here. Bind them before ShowTests, which
// resets both in listening mode.
void TSoundDeviceTest::BindGauge(QProgressBar* gauge, QLabel* label) {
    m_gauge = gauge;
    m_gaugeLabel = label;
}

// Stops whatever the engine is still recording, playing or replaying, then restores the layout
// with both buttons. ShowTests must come after it, since listening mode overrides several of these
// fields.
void TSoundDeviceTest::QX_KY_Init() {
    if (m_ky.QX_RC_IsRecording()) m_ky.QX_RC_Stop();
    m_ky.QX_AC_Stop();
    m_ky.QX_RC_Replay_Stop();
    ui.recordVisible = ui.recordEnabled = true;
    ui.playEnabled = true;
    ui.playX = 358;
}

// Prepares ui for the chosen mode. False comes back only in listening mode, when the test sound
// could not be loaded; by then the host has shown the reason and been asked to quit.
bool TSoundDeviceTest::ShowTests() {
    ui.recordEnabled = true;
    ui.playEnabled = ui.okEnabled = ui.failEnabled = false;
    ui.recordGroupVisible = true;
    if (m_listening) {
        if (!QX_KY_LoadPlayTestFile()) {
            m_host.ShowMessage(m_errMessage, 15);
            m_host.Quit();
            return false;
        }
        ui.recordVisible = false;
        ui.playX = 0;  // in the record button's place
        // It stands for the record button, so it starts enabled as that one does.
        ui.playEnabled = true;
        ui.waveVisible = ui.recordGroupVisible = false;
        ui.gaugeVisible = true;
        if (m_gauge) m_gauge->setValue(0);
        if (m_gaugeLabel) m_gaugeLabel->clear();
    }
    // One short line per step: a line the window wraps itself may break inside a button's name.
    ui.hint = ui.waveVisible
                  ? QStringLiteral("请正确佩戴耳机。\n点击“录音”按钮录音，\n点击“播放”按钮试听录音效果。")
                  : QStringLiteral(
                        "请正确佩戴耳机。\n点击“播放”按钮试听播放效果，\n如果声音太小或太大，请调整音量。");
    // QX_Check_SoundDevice works this flag out again and reads it to decide whether a missing
    // recorder counts as a failure.
    ui.recordSliderEnabled = !m_listening;
    QX_KY_ShowInfo_SoundVolume(1);
    QX_KY_ShowInfo_SoundVolume(2);
    return true;
}

// Loads the test sound once and keeps it in memory for later plays. The first of the two places
// holding a regular file decides: if reading it fails, the second is not tried. Both kinds of
// failure leave their text in m_errMessage for ShowTests.
bool TSoundDeviceTest::QX_KY_LoadPlayTestFile() {
    if (m_playTestLoaded) return true;
    for (const std::string& f : {m_app + "playtest.mp3", m_app + "config/playtest.mp3"}) {
        // With an error code the check does not throw; a path that cannot be examined simply
        // counts as no file.
        std::error_code ec;
        if (!fs::is_regular_file(f, ec)) continue;
        std::string error;
        if (!ReadFileBytes(f, qx_KYMS_PlayTest, &error)) {
            m_errMessage = "加载播放测试MP3文件出错：" + error;
            m_host.Log(m_errMessage);
            return false;
        }
        m_playTestLoaded = true;
        return true;
    }
    m_errMessage = "播放测试MP3文件不存在";
    m_host.Log(m_errMessage);
    return false;
}

// Device 1 records, device 2 plays. The player is always required, the recorder only while its
// slider is enabled: during a replay recordEnabled is false, so a missing microphone still gives
// true. The timer asks silently; the buttons ask with a message.
bool TSoundDeviceTest::QX_Check_SoundDevice(bool bShowMsg) {
    const bool r = m_ky.QX_Check_SoundDevice(1);
    const bool p = m_ky.QX_Check_SoundDevice(2);
    // The picture flag still holds the previous result, so a device present now with its picture
    // set has just come back. Only then is the engine initialised again and the slider reread; the
    // flag must therefore be updated afterwards.
    if (r && ui.noRecordDevicePicture) {
        m_ky.QX_AC_Init(true, "", true);
        QX_KY_ShowInfo_SoundVolume(1);
    }
    ui.noRecordDevicePicture = !r;
    ui.recordSliderEnabled = !m_listening && ui.recordEnabled;
    if (p && ui.noPlayDevicePicture) {
        m_ky.QX_AC_Init(true, "", true);
        QX_KY_ShowInfo_SoundVolume(2);
    }
    ui.noPlayDevicePicture = !p;
    if (p && (r || !ui.recordSliderEnabled)) return true;
    if (bShowMsg) {
        sLastErrMsg = !r && !p ? "系统检测不到录音设备和播放设备。"
                      : !r     ? "系统检测不到录音设备。"
                               : "系统检测不到播放设备。";
        m_host.ShowMessage(sLastErrMsg, 6);
    }
    return false;
}

// Reads the system volume into the slider field. A negative reading shows as 0, and a recording
// volume above qx_iRecordVolumePercent shows as 60.
void TSoundDeviceTest::QX_KY_ShowInfo_SoundVolume(int device) {
    if (device == 1) {
        const int v = m_ky.QX_RC_GetSystemVolume();
        ui.recordSlider = v > qx_iRecordVolumePercent ? 60 : std::max(0, v);
    } else {
        ui.playSlider = std::max(0, m_ky.QX_AC_GetSystemVolume());
    }
}

// The position is stored as dragged, because refresh() writes it back to the slider and an old
// value would pull the handle away. Only the volume sent to the device is capped at
// qx_iRecordVolumePercent.
void TSoundDeviceTest::OnRecordSlider(int value) {
    ui.recordSlider = value;
    m_ky.QX_RC_SetSystemVolume(std::min(value, qx_iRecordVolumePercent));
}

void TSoundDeviceTest::OnPlaySlider(int value) {
    ui.playSlider = value;
    m_ky.QX_AC_SetSystemVolume(value);
}

// Runs the steps in table order and stops at the first that fails, logging its name with the
// engine's error, which is also kept in sLastErrMsg. The lambdas capture by reference, which holds
// because they run before this function returns.
bool TSoundDeviceTest::startPlayback() {
    struct Step {
        const char* name;
        std::function<bool()> run;
    } steps[] = {
        {"QX_AC_Stop", [&] { return m_ky.QX_AC_Stop(); }},
        {"QX_AC_Load", [&] { return m_ky.QX_AC_LoadMemory(qx_KYMS_PlayTest); }},
        {"QX_AC_Init", [&] { return m_ky.QX_AC_Init(false, "", false); }},
        {"QX_AC_ProgressSetup", [&] { return m_ky.QX_AC_ProgressSetup(m_gauge, m_gaugeLabel); }},
        {"QX_AC_Play", [&] { return m_ky.QX_AC_Play(); }},
    };
    for (const auto& s : steps) {
        if (s.run()) continue;
        sLastErrMsg = m_ky.LastErrMsg();
        m_host.Log(std::string(s.name) + " ERROR QXDEBUG: " + sLastErrMsg);
        return false;
    }
    return true;
}

// Listening mode plays the loaded test sound; otherwise the recording just made is replayed. The
// status becomes kPlaying only after a successful start, so a failed one is not polled.
void TSoundDeviceTest::OnPlayClick() {
    if (!QX_Check_SoundDevice(true)) return;
    if (m_listening) {
        qx_iTestRecordLength = 20;
        if (!startPlayback()) {
            m_host.ShowMessage("播放失败", 6);
            ui.playEnabled = true;
            return;
        }
        qx_iRecordStartTime = m_clock.MonotonicMs();
        ui.recordEnabled = ui.playEnabled = false;
        ui.status = kPlaying;
        return;
    }
    ui.recordEnabled = ui.playEnabled = false;
    // A failed noise reduction is only logged; the replay goes on.
    if (!m_ky.QX_NR_Record(false)) m_host.Log("录音降噪失败");
    if (!m_ky.QX_RC_Draw_Init(kWaveSize, qx_iTestRecordLength, true)) {
        // Let the examinee record again instead of leaving both buttons dead.
        m_host.Log("QX_RC_Draw_Init ERROR QXDEBUG: " + m_ky.LastErrMsg2());
        ui.recordEnabled = true;
        return;
    }
    m_ky.QX_RC_Replay_Draw();
    if (!m_ky.QX_RC_Replay()) {
        sLastErrMsg = m_ky.LastErrMsg2();
        m_host.Log("QX_RC_Replay ERROR QXDEBUG: " + sLastErrMsg);
        m_host.ShowMessage("录音回放失败，请重新录音", 6);
        ui.recordEnabled = true;
        return;
    }
    // Taken once the replay has started, since pollReplay counts the elapsed time from here.
    qx_iRecordStartTime = m_clock.MonotonicMs();
    ui.status = kPlaying;
}

// Starts a test recording after stopping playback. On success the record button stays disabled
// until the examinee has replayed the result and answered no, or a step fails, so a recording is
// heard before it is replaced.
void TSoundDeviceTest::OnRecordClick() {
    if (!QX_Check_SoundDevice(true)) return;
    qx_iRecordStartTime = m_clock.MonotonicMs();
    if (!m_ky.QX_AC_Stop()) m_host.Log("QX_AC_Stop ERROR QXDEBUG: " + m_ky.LastErrMsg());
    if (m_ky.QX_RC_Start(qx_iTestRecordLength, kWaveSize)) {
        ui.recordGroupVisible = ui.waveVisible = true;
        ui.recordEnabled = false;
        ui.status = kRecording;
        ui.progressMarkX = 0;
        return;
    }
    sLastErrMsg = m_ky.LastErrMsg2();
    m_host.Log("QX_RC_Start ERROR QXDEBUG: " + sLastErrMsg);
    m_host.ShowMessage("录音失败，请重新录音", 6);
    ui.recordEnabled = true;
    ui.playEnabled = false;
}

void TSoundDeviceTest::pollPlayback() {
    if (!m_ky.QX_Check_SoundDevice(2)) {
        m_host.ShowMessage("系统检测不到播放设备。", 6);
        ui.status = QStringLiteral("播放出错");
        ui.playEnabled = true;
        return;
    }
    if (m_ky.QX_AC_IsPlaying()) return;
    // Shows the bar full at the end, whatever position the last progress update left.
    if (m_gauge) m_gauge->setValue(m_gauge->maximum());
    // The status must leave kPlaying before the question: if the question box runs an event loop,
    // timer ticks go on arriving, and each would find the playback ended and ask again.
    ui.status = QStringLiteral("播放完成");
    askConfirmation();
    ui.playEnabled = true;
    ui.status.clear();
}

// Called on each tick while the status is kRecording. The engine ends the recording itself; this
// only notices that, and then enables the play button, which is held disabled until then.
void TSoundDeviceTest::pollRecording() {
    if (!m_ky.QX_Check_SoundDevice(1)) {
        m_host.ShowMessage("系统检测不到录音设备。", 6);
        ui.status = QStringLiteral("录音出错");
        ui.recordEnabled = true;
        return;
    }
    ui.timeLabel.clear();
    if (m_ky.QX_RC_IsRecording()) {
        ui.playEnabled = ui.okEnabled = ui.failEnabled = false;
        return;
    }
    ui.status = QStringLiteral("录音完成");
    ui.playEnabled = true;
    ui.progressMarkX = kWaveSize.width();
}

// Follows the replay of the recording: updates the time line while it runs, and asks for
// confirmation once it has ended.
void TSoundDeviceTest::pollReplay(uint64_t nowMs) {
    if (!m_ky.QX_Check_SoundDevice(2)) {
        m_host.ShowMessage("系统检测不到播放设备。", 6);
        ui.status = QStringLiteral("回放出错");
        ui.playEnabled = true;
        return;
    }
    const int length = m_ky.QX_RC_Replay_TotalTime();
    if (m_ky.QX_RC_IsReplaying()) {
        // Rounded to the nearest second and capped at the total: 2600 ms into a 10 second
        // recording shows "00:00:03 / 00:00:10", and a replay that runs late stays at 10.
        const int64_t elapsed = std::min<int64_t>(
            length, static_cast<int64_t>(std::llround((nowMs - qx_iRecordStartTime) / 1000.0)));
        ui.timeLabel = hms(elapsed) + " / " + hms(length);
        return;
    }
    ui.progressMarkX = kWaveSize.width();
    // Changed before the question for the same reason as in pollPlayback: a tick during the
    // question must not ask again.
    ui.status = QStringLiteral("回放完成");
    ui.timeLabel.clear();
    askConfirmation();
    ui.playEnabled = true;
}

// Common end of playback and replay. Yes closes the test screen, then records the event and sends
// the report; no records the event and allows a new recording.
void TSoundDeviceTest::askConfirmation() {
    m_ky.QX_RC_Replay_Stop();
    if (m_host.AskYesNo("请确认您使用的设备是否正常？")) {
        m_host.HideTestScreen();
        m_host.RecordEvent(kEvent, "清晰");
        // Zero means the report was sent. A failure is only logged and does not hold the examinee
        // back.
        m_host.Log(m_host.SendStateReport(kReport, 1) == 0 ? " 发送试音情况 511 成功！ "
                                                           : " 发送试音情况 511 失败！ ");
    } else {
        m_host.RecordEvent(kEvent, "不清晰");
        ui.recordEnabled = true;
    }
}

void TSoundDeviceTest::OnOkClick() { askConfirmation(); }

void TSoundDeviceTest::OnFailClick() {
    m_ky.QX_RC_Replay_Stop();
    m_host.RecordEvent(kEvent, "不清晰");
    m_host.ShowMessage("请调整音量后再重新测试一次，如果还不清晰请联系监考老师处理。", 6);
    ui.status.clear();
    ui.recordEnabled = true;
    ui.playEnabled = ui.okEnabled = ui.failEnabled = false;
}

// Called every 100 ms, but looks for the devices at most once a second: after a check at 5000 the
// next is at 6000. m_checkedOnce makes the first call check whatever the clock reads.
void TSoundDeviceTest::OnRefreshTimer(uint64_t nowMs) {
    if (!m_checkedOnce || nowMs - iQX_Check_SoundDevice >= 1000) {
        m_checkedOnce = true;
        iQX_Check_SoundDevice = nowMs;
        ui.volumeEnabled = QX_Check_SoundDevice(false);
    }
    if (ui.status == kRecording) pollRecording();
    else if (ui.status == kPlaying) m_listening ? pollPlayback() : pollReplay(nowMs);
}

// Reacts to code 8 alone: has the engine draw its wave and takes over the position of the progress
// mark, which refresh() then shows.
void TSoundDeviceTest::OnKY(int code) {
    if (code != 8) return;
    if (TfrmBASS* e = m_ky.Engine()) {
        e->QX_RC_Draw_Draw(false);
        ui.progressMarkX = e->shapeProgressX;
    }
}

// ---- panel ----

TSoundTestPanel::TSoundTestPanel(TKYExam& ky, IClock& clock, IMessagePresenter& presenter,
                                 const std::string& appPath, bool listening, QWidget* parent)
    : QWidget(parent),
      m_ky(ky),
      m_clock(clock),
      m_presenter(presenter),
      m_test(ky, *this, clock, appPath, listening) {
    auto* root = new QVBoxLayout(this);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    root->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    m_record = new QPushButton(QStringLiteral("录音"), this);
    m_play = new QPushButton(QStringLiteral("播放"), this);
    m_ok = new QPushButton(QStringLiteral("正常"), this);
    m_fail = new QPushButton(QStringLiteral("不正常"), this);
    for (auto* b : {m_record, m_play, m_ok, m_fail}) b->setMinimumSize(96, 36);
    m_ok->hide();
    m_fail->hide();
    m_status = new QLabel(this);
    buttons->addWidget(m_record);
    buttons->addWidget(m_play);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_fail);
    buttons->addSpacing(16);
    buttons->addWidget(m_status, 1);
    root->addLayout(buttons);

    m_recordGroup = new QGroupBox(QStringLiteral("录音"), this);
    auto* rg = new QVBoxLayout(m_recordGroup);
    m_wave = new QLabel(m_recordGroup);
    m_wave->setFixedSize(TSoundDeviceTest::kWaveSize);
    // A child of the wave label, so its position is counted in pixels of the wave picture and it
    // disappears along with it.
    m_mark = new QLabel(m_wave);
    m_mark->setStyleSheet(QStringLiteral("background: red"));
    m_mark->setGeometry(0, 0, 2, TSoundDeviceTest::kWaveSize.height());
    m_time = new QLabel(m_recordGroup);
    rg->addWidget(m_wave);
    rg->addWidget(m_time);
    root->addWidget(m_recordGroup);

    auto* gaugeRow = new QHBoxLayout;
    m_gauge = new QProgressBar(this);
    m_gauge->setRange(0, 10000);
    m_gauge->setTextVisible(false);
    m_gaugeTime = new QLabel(this);
    gaugeRow->addWidget(m_gauge, 1);
    gaugeRow->addWidget(m_gaugeTime);
    root->addLayout(gaugeRow);

    m_volumeGroup = new QGroupBox(QStringLiteral("音量"), this);
    auto* vg = new QGridLayout(m_volumeGroup);
    m_recSlider = new QSlider(Qt::Horizontal, m_volumeGroup);
    m_playSlider = new QSlider(Qt::Horizontal, m_volumeGroup);
    m_recSlider->setRange(0, 100);
    m_playSlider->setRange(0, 100);
    m_noMic = new QLabel(QStringLiteral("未检测到麦克风"), m_volumeGroup);
    m_noSpeaker = new QLabel(QStringLiteral("未检测到耳机"), m_volumeGroup);
    for (auto* l : {m_noMic, m_noSpeaker}) l->setStyleSheet(QStringLiteral("color: #c00000"));
    vg->addWidget(new QLabel(QStringLiteral("录音音量"), m_volumeGroup), 0, 0);
    vg->addWidget(m_recSlider, 0, 1);
    vg->addWidget(m_noMic, 0, 2);
    vg->addWidget(new QLabel(QStringLiteral("播放音量"), m_volumeGroup), 1, 0);
    vg->addWidget(m_playSlider, 1, 1);
    vg->addWidget(m_noSpeaker, 1, 2);
    root->addWidget(m_volumeGroup);
    root->addStretch(1);

    m_test.BindGauge(m_gauge, m_gaugeTime);
    // Handlers change only the test's ui fields, so each one must end with refresh() for the
    // change to be seen.
    connect(m_record, &QPushButton::clicked, this, [this] {
        m_test.OnRecordClick();
        refresh();
    });
    connect(m_play, &QPushButton::clicked, this, [this] {
        m_test.OnPlayClick();
        refresh();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_test.OnOkClick();
        refresh();
    });
    connect(m_fail, &QPushButton::clicked, this, [this] {
        m_test.OnFailClick();
        refresh();
    });
    // sliderMoved follows the user's drag. valueChanged would also fire on the setValue calls in
    // refresh() and send a merely displayed volume back to the device.
    connect(m_recSlider, &QSlider::sliderMoved, this, [this](int v) { m_test.OnRecordSlider(v); });
    connect(m_playSlider, &QSlider::sliderMoved, this, [this](int v) { m_test.OnPlaySlider(v); });
    // The engine may be absent; the panel then works without the wave picture. Naming this as the
    // receiver ends the connection when the panel is destroyed, even if the engine lives on.
    if (TfrmBASS* e = ky.Engine()) {
        e->qx_DrawHandle = true;
        connect(e, &TfrmBASS::KYMessage, this, [this](int code, int) {
            m_test.OnKY(code);
            refresh();
        });
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_test.OnRefreshTimer(m_clock.MonotonicMs());
        refresh();
    });
    m_timer->start();
    // The order matters: QX_KY_Init makes the record button visible again and would undo the
    // listening layout if it ran second.
    m_test.QX_KY_Init();
    m_test.ShowTests();
    refresh();
}

// Copies in one direction, from ui to the widgets. It runs on every tick as well as after clicks,
// so anything set directly on these widgets is soon overwritten.
void TSoundTestPanel::refresh() {
    const auto& u = m_test.ui;
    m_record->setVisible(u.recordVisible);
    m_record->setEnabled(u.recordEnabled);
    m_play->setEnabled(u.playEnabled);
    m_ok->setEnabled(u.okEnabled);
    m_fail->setEnabled(u.failEnabled);
    m_status->setText(u.status);
    m_time->setText(u.timeLabel);
    m_hint->setText(u.hint);
    m_recordGroup->setVisible(u.recordGroupVisible);
    m_wave->setVisible(u.waveVisible);
    m_gauge->setVisible(u.gaugeVisible);
    m_gaugeTime->setVisible(u.gaugeVisible);
    m_noMic->setVisible(u.noRecordDevicePicture);
    m_noSpeaker->setVisible(u.noPlayDevicePicture);
    m_volumeGroup->setEnabled(u.volumeEnabled);
    m_recSlider->setEnabled(u.recordSliderEnabled);
    m_recSlider->setValue(u.recordSlider);
    m_playSlider->setValue(u.playSlider);
    TfrmBASS* e = m_ky.Engine();
    // Until the engine has drawn an image the label keeps what it has.
    if (e && !e->imageRecordProgress.isNull()) m_wave->setPixmap(QPixmap::fromImage(e->imageRecordProgress));
    // The mark is 2 pixels wide. A finished recording sets its position to the full width, which
    // would put it just outside the label; the clamp keeps it visible at the right edge.
    m_mark->move(std::clamp(u.progressMarkX, 0, TSoundDeviceTest::kWaveSize.width() - 2), 0);
}

// Blocks until the box is closed by the user or by its timer, while other events go on being
// handled. A set messageHook takes the place of the box.
void TSoundTestPanel::ShowMessage(const std::string& text, int seconds) {
    if (messageHook) return messageHook(text);
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示信息"),
                                QString::fromStdString(text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With the box as context, the pending call is dropped if the user closes it first. Six
    // seconds become 6000 ms.
    QTimer::singleShot(seconds * 1000, box, &QMessageBox::accept);
    box->exec();
}

bool TSoundTestPanel::AskYesNo(const std::string& text) {
    if (askHook) return askHook(text);
    // The system's own question box with "是，进入考试" / "否，重新试音".
    return m_presenter.ShowBooleanMsg(text, 4, '\0');
}

void TSoundTestPanel::RecordEvent(int code, const std::string& remark) {
    if (onEvent) onEvent(code, remark);
}
int TSoundTestPanel::SendStateReport(int state, int progress) {
    // Without a handler the result is 1, which askConfirmation logs as a failed report.
    return onReport ? onReport(state, progress) : 1;
}
void TSoundTestPanel::Quit() {
    if (onQuit) onQuit();
}
// The panel does not hide itself; whoever set onDone must do that.
void TSoundTestPanel::HideTestScreen() {
    if (onDone) onDone();
}
void TSoundTestPanel::Log(const std::string& line) { WriteLog(log, lt_Info, "sound test", line); }

}  // namespace qx
