/*
 * Runs the sound devices, the volumes and the playback of the one audio engine a process may have,
 * on top of m_backend. Audio goes from QX_AC_Load or QX_AC_LoadMemory into MP3MemoryStream,
 * QX_AC_Init opens the output and turns that buffer or a named file into chan, and QX_AC_Play
 * starts it. From then on playTimerTimer refreshes isPlaying, the position and the progress
 * widgets, and drives the recording tick as well. Playback and recording share the backend, so
 * freeing the output also ends a recording. The auto-save thread lives from the constructor to the
 * destructor.
 */
#include "interpretation/audio_engine.h"
#include "base/exception_text.h"

#include "appcore/wait_until.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/clock.h"
#include "base/durable_file.h"
#include "base/required.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "platform/platform_log.h"

#include "interpretation/audio_engine_internal.h"

namespace qx {

namespace fs = std::filesystem;
using namespace audio_detail;

// ---- creation ----

namespace {
// The devices and the system volumes are the machine's: two engines would fight over them.
std::atomic<int> liveEngines{0};
}  // namespace

// The thread is started last, when the folders, the configuration and the wave header are in
// place. A later step that threw would destroy a joinable std::thread, which ends the program.
TfrmBASS::TfrmBASS(const TAudioEngineOptions& options)
    : m_backend(&Required(options.backend, "the audio engine's backend")),
      m_clock(Required(options.clock, "the audio engine's clock")) {
    // Counted until the constructor completes; the destructor lets it go from then on.
    struct TCounted {
        bool kept = false;
        ~TCounted() {
            if (!kept) liveEngines.fetch_sub(1);
        }
    } counted;
    // The guard is declared before the count goes up, so a refused second engine takes its own
    // count back: 1 becomes 2, the throw runs ~TCounted, and 1 is left for the engine that is
    // alive.
    if (liveEngines.fetch_add(1) != 0) throw std::logic_error("a second audio engine in one process");
    // No process-wide formats are changed: every text here is formatted explicitly.
    std::error_code ec;
    app_path = withSlash(options.appPath.empty() ? fs::current_path(ec).string() : options.appPath);
    FSysTempPath = withSlash(fs::temp_directory_path(ec).string());
    app_path_tmp = app_path + "tmp/";
    fs::create_directories(app_path_tmp, ec);
    // Tests the folder itself, not the result of creating it: one that already exists is fine, and
    // where none can be made the system's temporary folder takes its place.
    if (!fs::is_directory(app_path_tmp, ec)) app_path_tmp = FSysTempPath;
    // Must come before fillWaveHdr, which builds the header from the sample rate read here.
    readConfig();
    fillWaveHdr();
    qx_sAutoSavePath = app_path;
    qx_sAutoSavePath2 = app_path;
    qx_sAutoSavePath_Temp = app_path + "AnsPath/";
    fs::create_directories(qx_sAutoSavePath_Temp, ec);
    // Integer division gives the bytes of one millisecond: 44100 bytes per second give 44. A rate
    // below 1000 would give 0, so 100 is used instead.
    qx_iAutoSaveBytesMin = BytesPerSecond() / 1000 ? BytesPerSecond() / 1000 : 100;
    if (options.startTimer) {
        m_playTimer = new QTimer(this);
        m_playTimer->setInterval(200);
        connect(m_playTimer, &QTimer::timeout, this, &TfrmBASS::playTimerTimer);
        m_playTimer->start();
    }
    m_autoSaveThread = std::thread([this] { autoSaveLoop(); });
    counted.kept = true;
}

// The order matters. Playback and recording stop while the auto-save thread still runs, because
// stopping a recording waits for that thread's last segment. Then the thread is ended and joined,
// and the streams are released after it. The log is saved late enough to hold what the thread
// logged, and the engine count is given back at the very end.
TfrmBASS::~TfrmBASS() {
    try {
        if (chan) QX_AC_Stop();
        if (bRecording) QX_RC_Stop();
    } catch (...) {
        // An exception leaving a destructor would end the program, so it is logged and the
        // teardown goes on.
        platform::log(lt_Error, "TfrmBASS",
                      "playback or recording not stopped at the end: " + CurrentExceptionText());
    }
    {
        // Set under the mutex that goes with m_wake, so that a waiter holding it between its test
        // and its sleep cannot miss the notify.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_terminate = true;
    }
    m_wake.notify_all();
    if (m_autoSaveThread.joinable()) m_autoSaveThread.join();
    if (rchan) rchan->Stop();
    rchan.reset();
    chan.reset();
    chanRecordReplay.reset();
    QX_SaveLog();
    liveEngines.fetch_sub(1);
}

// Without the file the members keep the values they already have.
void TfrmBASS::readConfig() {
    const std::string file = app_path + "configsound.ini";
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    try {
        TMemIniFile ini(file);
        qx_SampleRate = std::stoi(ini.ReadString("config", "SampleRate", "22050"));
        qx_BitRate = std::stoi(ini.ReadString("config", "BitRate", "32"));
    } catch (const std::exception& e) {
        // Both values go back together: a good SampleRate of 44100 beside an unreadable BitRate
        // still ends as 22050 and 32, never as a mix of file and fallback.
        qx_SampleRate = 22050;
        qx_BitRate = 32;
        LOG(std::string("加载配置出错：") + e.what());
    }
}

// The last argument is the size of the sample data, 0 here because there is none yet;
// makePlayStream passes the real size for its own header.
void TfrmBASS::fillWaveHdr() { WaveHdr = MakeWaveHeader(qx_SampleRate, qx_Channels, qx_BitsPerSample, 0); }

// ---- log ----

ILogServicePtr TfrmBASS::GetLog() { return m_Log; }
void TfrmBASS::SetLog(ILogServicePtr log) { m_Log = std::move(log); }

// The mutex covers the last message and the memo, and is released before the platform log and the
// signal. A slot that runs directly and calls LOG or LastLogErrorMsg would otherwise block on it.
void TfrmBASS::LOG(const std::string& sMsg, bool bShow) {
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        // Takes every message, including plain notices such as the device list, so the text is the
        // latest line and not necessarily an error.
        sLastLogErrorMsg = sMsg;
        if (qx_bUsemmoLog) {
            const TDateTime now = m_clock.Now();
            m_memo.push_back(FormatDateTime("yyyy-mm-dd hh:nn:ss:zzz", now) + "  " + sMsg);
        }
    }
    platform::log(lt_Debug, kSource, sMsg);
    if (bShow) emit showMessage(QString::fromStdString(sMsg));
}

std::string TfrmBASS::LastLogErrorMsg() const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return sLastLogErrorMsg;
}

std::vector<std::string> TfrmBASS::memoLines() const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_memo;
}

// Works on a copy, so the file is written without holding the log mutex. The memo is not emptied:
// a second save repeats the earlier lines. An empty memo makes no file.
void TfrmBASS::QX_SaveLog() {
    std::vector<std::string> lines = memoLines();
    if (lines.empty()) return;
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    const std::string file = app_path + "log_" + FormatDateTime("yyyymmddhhnnss", m_clock.Now()) + ".log";
    std::string error;
    if (!WriteFileDurable(file, text, &error))
        platform::log(lt_Error, "TfrmBASS.QX_SaveLog", file + " not written: " + error);
}

bool TfrmBASS::pumpWait(const std::function<bool()>& done, int timeoutMs) {
    // A stop waits for the auto-save thread's last segment with the window live, and its callers
    // need the result: the playback tick and the examinee's clicks go on meanwhile. The wait ends
    // on the event that makes done() hold, or the limit.
    return waitUntil(done, m_stopStep, timeoutMs, RealClock());
}

// ---- devices ----

bool TfrmBASS::QX_AC_FindSpeaker() {
    // Cleared first, so a device found earlier does not survive a failed search. Only the first 12
    // devices are looked at, and without a default among them the search fails even if others
    // exist.
    iSpeaker = -1;
    const auto devices = m_backend->OutputDevices();
    for (size_t i = 0; i < devices.size() && i < 12; ++i) {
        const auto& d = devices[i];
        LOG(Format("%d: info.name=%s,info.driver=%s,info.flags=%d", d.index, d.name.c_str(), d.driver.c_str(),
                   (d.enabled ? 1 : 0) | (d.isDefault ? 2 : 0)));
        // The first default wins. Its own index is kept, not the loop position, because
        // SelectOutput is given that number.
        if (iSpeaker < 0 && d.isDefault) iSpeaker = d.index;
    }
    if (iSpeaker < 0) return false;
    if (!m_backend->SelectOutput(iSpeaker)) {
        LOG("获取系统音量失败：设置播放设备失败 " + m_backend->LastError());
        return false;
    }
    return true;
}

// Success leaves the input open, and so does finding no usable line; QX_RC_Init therefore frees it
// before opening it again.
bool TfrmBASS::QX_RC_FindMicrophone() {
    iMicrophone = -1;
    try {
        if (!m_backend->InitInput(-1)) {
            LOG("QX_RC_FindMicrophone INIT ERROR");
            return false;
        }
        const auto lines = m_backend->InputLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            LOG(Format("%d: devicename=%s level=%f Val=%08X", static_cast<int>(i), lines[i].name.c_str(),
                       static_cast<double>(lines[i].level), lines[i].off ? 0x10000u : 0u));
            if (!lines[i].off) iMicrophone = static_cast<int>(i);
        }
        return iMicrophone >= 0;
    } catch (const std::exception& e) {
        LOG(std::string("QX_RC_FindMicrophone ERROR: ") + e.what());
        return false;
    }
}

// Repeated calls are cheap: once bBASS_RecordInit is set, neither the search nor the opening is
// done again until QX_RC_Free, QX_AC_Free or QX_RC_Init2 clears it.
bool TfrmBASS::QX_RC_Init() {
    if (bBASS_RecordInit) return true;
    try {
        if (!QX_RC_FindMicrophone()) {
            LOG("找不到麦克风");
            return false;
        }
        m_backend->FreeInput();
        if (!m_backend->InitInput(-1)) {
            LOG("麦克风初始化失败（" + m_backend->LastError() + "）");
            return false;
        }
        bBASS_RecordInit = true;
        return true;
    } catch (const std::exception& e) {
        LOG(std::string("QX_RC_Init ERROR: ") + e.what());
        return false;
    }
}

// Changes the flag alone and opens or closes nothing. After true, QX_RC_Init returns at once and
// iMicrophone keeps whatever value it had.
bool TfrmBASS::QX_RC_Init2(bool bInited) {
    bBASS_RecordInit = bInited;
    return true;
}

// Drops the recording stream directly, without QX_RC_Stop and its wait for the last segment. The
// stream goes before the input device it runs on.
bool TfrmBASS::QX_RC_Free() {
    if (rchan) rchan->Stop();
    rchan.reset();
    m_backend->FreeInput();
    bBASS_RecordInit = false;
    bRecording = false;
    return true;
}

// The backend lists the devices afresh each time, marking those that went away (a sound server
// stopped, a card pulled out) as not enabled.
bool TfrmBASS::QX_Check_SoundDevice(int iSoundDevice) {
    // 1 asks for the input devices and 2 for the output devices; any other number answers false
    // without asking the backend.
    if (iSoundDevice != 1 && iSoundDevice != 2) return false;
    const auto devices = iSoundDevice == 1 ? m_backend->InputDevices() : m_backend->OutputDevices();
    return std::any_of(devices.begin(), devices.end(),
                       [](const platform::AudioDeviceInfo& d) { return d.enabled; });
}

// ---- volumes ----

int TfrmBASS::QX_AC_GetSystemVolume() {
    // The backend reports failure as a negative level. It is returned as 0, so a caller cannot
    // tell an unreadable volume from a silent one except by the log.
    const float v = m_backend->GetMasterVolume();
    if (v < 0) {
        LOG("获取系统音量失败：获取音量失败 " + m_backend->LastError());
        return 0;
    }
    return std::max(0, static_cast<int>(std::lround(v * 100)));
}

// Value is in percent, 50 becoming 0.5, and is passed on without a range check here. The result is
// 0 for success and -1 for failure.
int TfrmBASS::QX_AC_SetSystemVolume(int Value) {
    return m_backend->SetMasterVolume(static_cast<float>(Value) / 100.0f) ? 0 : -1;
}

bool TfrmBASS::QX_AC_GetVolume() {
    if (!chan) return false;
    if (!chan->GetVolume(PlayVol)) {
        LOG("获取音量失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_AC_SetVolume(float vol) {
    if (!chan || !chan->SetVolume(vol)) {
        LOG("设置音量失败");
        return false;
    }
    return true;
}

// May open the input as a side effect. Negative results are errors: -1 when the input cannot be
// opened, -2 when no microphone is known or its index is past the lines now listed.
int TfrmBASS::QX_RC_GetSystemVolume() {
    if (!QX_RC_Init()) return -1;
    const auto lines = m_backend->InputLines();
    if (iMicrophone < 0 || iMicrophone >= static_cast<int>(lines.size())) return -2;
    return static_cast<int>(std::lround(lines[static_cast<size_t>(iMicrophone)].level * 100));
}

// Uses the same -1 and -2 as the getter, with -3 when the backend refuses the new level.
int TfrmBASS::QX_RC_SetSystemVolume(int Value) {
    if (!QX_RC_Init()) return -1;
    if (iMicrophone < 0) return -2;
    if (!m_backend->SetInputLine(iMicrophone, true, static_cast<float>(Value) / 100.0f)) return -3;
    return 0;
}

// ---- playback ----

bool TfrmBASS::decodeFile(const std::string& sFile, platform::DecodedAudio& audio, bool& notValid) {
    // There are three outcomes: true with audio filled, false with notValid set when the bytes are
    // not valid audio, and an exception for an unreadable file or any other decoding failure.
    // Callers need to handle all three.
    notValid = false;
    std::string bytes, error;
    if (!ReadFileBytes(sFile, bytes, &error, platform::kAudioFileMaxBytes)) throw std::runtime_error(error);
    const auto r = m_backend->DecodeMp3(bytes, audio);
    if (r == platform::DecodeResult::NotValid) {
        notValid = true;
        return false;
    }
    if (r != platform::DecodeResult::Ok) throw std::runtime_error(m_backend->LastError());
    return true;
}

// Has the same three outcomes as decodeFile, but hands the caller's pcm buffer to the backend
// without clearing it first.
bool TfrmBASS::decodeFileAppend(const std::string& sFile, std::string& pcm, platform::DecodedAudio& audio,
                                bool& notValid) {
    notValid = false;
    std::string bytes, error;
    if (!ReadFileBytes(sFile, bytes, &error, platform::kAudioFileMaxBytes)) throw std::runtime_error(error);
    const auto r = m_backend->DecodeMp3Append(bytes, pcm, audio);
    if (r == platform::DecodeResult::NotValid) {
        notValid = true;
        return false;
    }
    if (r != platform::DecodeResult::Ok) throw std::runtime_error(m_backend->LastError());
    return true;
}

bool TfrmBASS::QX_AC_Load(const std::string& sFile, bool bMp3) {
    std::error_code ec;
    if (!fs::is_regular_file(sFile, ec)) {
        LOG("文件不存在：" + sFile);
        return false;
    }
    bool result = false;
    try {
        // Emptied before anything is read, so the previous sound cannot be played by mistake after
        // a file that fails to decode; QX_AC_Init then finds no audio loaded.
        MP3MemoryStream.clear();
        m_memoryIsPcm = false;
        // In this mode the file's bytes are kept as they are and decoding is left to the stream
        // made later, so the format checks below do not apply.
        if (bMp3) {
            std::string error;
            if (!ReadFileBytes(sFile, MP3MemoryStream, &error, platform::kAudioFileMaxBytes))
                throw std::runtime_error(error);
            return true;
        }
        platform::DecodedAudio audio;
        bool notValid = false;
        if (!decodeFile(sFile, audio, notValid)) {
            // Not audio at all: a failure, not an empty success.
            LOG("MP3文件无效：" + sFile);
            return false;
        }
        const auto size = static_cast<int64_t>(fs::file_size(sFile, ec));
        if (audio.bitsPerSample != 16) {
            // A file smaller than qx_iMinFileSize is let through with true, but the buffer stays
            // empty. True therefore does not promise audio, and QX_AC_Init without a file name
            // still reports nothing loaded.
            if (size < qx_iMinFileSize) return true;
            LOG("MP3文件采样位数不正确：要求16位，实际" + std::to_string(audio.bitsPerSample) + "位");
            return false;
        }
        if (audio.channels != 1 && audio.channels != 2) {
            if (size < qx_iMinFileSize) return true;
            LOG("MP3文件声道不正确：要求单声道或立体声");
            return false;
        }
        bIsVBR = audio.vbr;
        iSampleRate = audio.sampleRate;
        iBitrate = audio.bitrate;
        iChannels = audio.channels;
        iBitsPerSample = audio.bitsPerSample;
        MP3MemoryStream = std::move(audio.pcm);
        // A moved-from string has unspecified content, so it is cleared before audio is copied:
        // m_memoryFormat then carries the format and not a second set of samples.
        audio.pcm.clear();
        m_memoryFormat = audio;
        m_memoryIsPcm = true;
        result = true;
    } catch (const std::exception& e) {
        LOG(std::string("加载MP3文件出错: ") + e.what());
    }
    return result;
}

// The bytes are not examined here. Clearing m_memoryIsPcm makes makePlayStream pass them on as
// they are, so bad data shows up only when the stream is made.
bool TfrmBASS::QX_AC_LoadMemory(const std::string& bytes) {
    try {
        MP3MemoryStream = bytes;
        m_memoryIsPcm = false;
        return true;
    } catch (const std::exception& e) {
        LOG(std::string("加载音频到内存出错: ") + e.what());
        return false;
    }
}

// A file name takes precedence over the memory buffer, which is left untouched. The old stream is
// dropped first, so after a failure chan is null and not the previous sound.
bool TfrmBASS::makePlayStream(const std::string& sFile) {
    chan.reset();
    if (!sFile.empty()) {
        std::string bytes;
        if (ReadFileBytes(sFile, bytes, nullptr, platform::kAudioFileMaxBytes))
            chan = m_backend->CreateStream(bytes);
    } else if (m_memoryIsPcm) {
        // Decoded samples carry no header, so one is put in front for CreateStream. The rate and
        // channels are those of the loaded file, not the recording's; 16 bits is fixed because
        // QX_AC_Load keeps no other depth.
        chan = m_backend->CreateStream(MakeWaveHeader(m_memoryFormat.sampleRate, m_memoryFormat.channels, 16,
                                                      static_cast<uint32_t>(MP3MemoryStream.size())) +
                                       MP3MemoryStream);
    } else {
        chan = m_backend->CreateStream(MP3MemoryStream);
    }
    return chan != nullptr;
}

// Can be called again for each new sound: an output that is already open is kept unless bReInit is
// set, while the speaker is looked for every time. bReInit goes through QX_AC_Free and so also
// ends a recording.
bool TfrmBASS::QX_AC_Init(bool bInitOnly, const std::string& sMp3File, bool bReInit) {
    try {
        if (m_backend->Version() != platform::kAudioBackendVersion) {
            LOG("播放器初始化失败：音频后端版本不匹配");
            return false;
        }
        if (bReInit) QX_AC_Free();
        if (!bBASS_Init) {
            if (!m_backend->InitOutput(-1, qx_SampleRate)) {
                LOG("播放器初始化失败：初始化出错（" + m_backend->LastError() + "）");
                return false;
            }
            bBASS_Init = true;
        }
        if (!QX_AC_FindSpeaker()) {
            LOG("找不到音响设备");
            return false;
        }
        if (bInitOnly) {
            LOG("只初始化，不加载音频");
            return true;
        }
        // Up to three attempts. After a failed one the output is closed and reopened, as the
        // device may be at fault; MP3MemoryStream survives QX_AC_Free, so the next attempt can use
        // the same audio.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            chan.reset();
            if (sMp3File.empty() && MP3MemoryStream.empty()) {
                LOG("播放器初始化失败：音频文件还未加载");
                return false;
            }
            if (makePlayStream(sMp3File)) {
                // playTimerTimer updates the position only while iPlayPos2 is negative, so without
                // this reset the progress could stand still for the new sound.
                iPlayPos = iPlayPos2 = -1;
                iPlayPosPercent = 0;
                TotalBytes = chan->Length();
                const int bps = chan->BytesPerSecond();
                // Length divided by byte rate: 441000 bytes at 44100 per second give 10 seconds.
                // It is set before QX_AC_ProgressUpdate, which tests this member as well as its
                // argument.
                TotalTime = bps > 0 ? static_cast<double>(TotalBytes) / bps : 0;
                chan->GetVolume(PlayVol);
                QX_AC_ProgressUpdate(TotalTime, 0);
                return true;
            }
            LOG("播放器初始化失败：" + std::to_string(attempt) + "加载音频失败=0（" + m_backend->LastError() +
                "）");
            // Re-initialising the output would end a recording under way.
            if (bRecording || attempt == 3) return false;
            QX_AC_Free();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_backend->InitOutput(-1, qx_SampleRate)) {
                LOG("播放器初始化失败：初始化出错（" + m_backend->LastError() + "）");
                return false;
            }
            // QX_AC_Free cleared the flag, and it is set again only after the output has opened.
            // If the reopening failed, the next QX_AC_Init starts with InitOutput.
            bBASS_Init = true;
            if (!QX_AC_FindSpeaker()) {
                LOG("找不到音响设备");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    } catch (const std::exception& e) {
        LOG(std::string("播放器初始化出错：") + e.what());
        return false;
    }
}

bool TfrmBASS::QX_AC_Play() {
    // The flag is refreshed by the timer tick, so just after a sound has run out a new start is
    // refused until the next tick or a QX_AC_Stop.
    if (isPlaying) {
        LOG("播放失败：当前正在播放中");
        return false;
    }
    try {
        if (!chan) {
            LOG("播放失败：开始播放失败");
            return false;
        }
        iPlayPosPercent = 0;
        isPlaying = true;
        if (!chan->Play(false)) {
            LOG("播放失败：开始播放失败");
            isPlaying = false;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // With a handler set, the failure goes there as KY_Fatal with a fixed text; the
        // exception's own text is logged only when there is none.
        if (qx_funSendMessageFunc) qx_funSendMessageFunc(KY_Fatal, "开始播放出错");
        else LOG(std::string("开始播放出错: ") + e.what());
        return false;
    }
}

// isPlaying is left alone here; the next tick takes it from the stream's IsActive.
bool TfrmBASS::QX_AC_Pause() {
    if (!chan || !chan->Pause()) {
        LOG("暂停播放失败：暂停播放失败");
        return false;
    }
    return true;
}

// Makes the same stream call as QX_AC_Play but skips its isPlaying test and leaves the percentage
// as it was.
bool TfrmBASS::QX_AC_Resume() {
    if (!chan || !chan->Play(false)) {
        LOG("继续播放失败：继续播放失败");
        return false;
    }
    return true;
}

// The stream is destroyed, not rewound, so Resume and the position calls fail afterwards.
// QX_AC_Init can rebuild it from MP3MemoryStream without another load.
bool TfrmBASS::QX_AC_Stop() {
    if (chan) chan->Stop();
    chan.reset();
    isPlaying = false;
    return true;
}

bool TfrmBASS::QX_AC_Free() {
    // Freeing the device ends a recording: stop it properly so its last segment is written.
    if (bRecording) QX_RC_Stop();
    if (rchan) rchan->Stop();
    rchan.reset();
    chan.reset();
    chanRecordReplay.reset();
    // Streams are gone before their devices are freed. The input is freed along with the output,
    // which is why both init flags are cleared below and QX_RC_Init has to open the microphone
    // anew.
    m_backend->FreeInput();
    m_backend->FreeOutput();
    bBASS_Init = false;
    bBASS_RecordInit = false;
    isPlaying = false;
    return true;
}

// Unlike QX_AC_Free it leaves the devices open and their init flags set, so new streams can be
// made without initialising again. It does not go through QX_RC_Stop.
void TfrmBASS::CloseStreams() {
    // A stream whose device failed has its thread ended but not joined: closing joins it.
    if (rchan) rchan->Stop();
    rchan.reset();
    bRecording = false;
    chan.reset();
    chanRecordReplay.reset();
    isPlaying = false;
}

double TfrmBASS::QX_AC_GetCurrentTime() {
    double d = 0;
    return QX_AC_GetPositionSeconds(d) ? d : 0;
}

// The file name is ignored: the length is the one QX_AC_Init worked out for the current stream,
// and 0 once that stream is gone.
double TfrmBASS::QX_AC_GetTotalTimeLength(const std::string&) { return chan ? TotalTime : 0; }

bool TfrmBASS::QX_AC_GetPosition(int64_t& ipos) {
    ipos = chan ? chan->Position() : -1;
    if (ipos < 0) {
        LOG("获取播放位置失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_AC_GetPositionPercent(uint32_t& iPercent) {
    int64_t pos = 0;
    if (!QX_AC_GetPosition(pos)) return false;
    // Multiplied before dividing, as integers, so the result is cut and not rounded: 999 of 1000
    // bytes is 99. The cap covers a position past the end, and an unknown length gives 0.
    iPercent = TotalBytes > 0 ? static_cast<uint32_t>(std::min<int64_t>(100, pos * 100 / TotalBytes)) : 0;
    return true;
}

uint32_t TfrmBASS::QX_AC_GetPositionPercent2() {
    uint32_t p = 0;
    // Falls back to the percentage stored by the last tick when the stream has no readable
    // position.
    return QX_AC_GetPositionPercent(p) ? p : iPlayPosPercent;
}

bool TfrmBASS::QX_AC_GetPositionSeconds(double& dCurrentTime) {
    dCurrentTime = 0;
    const int64_t pos = chan ? chan->Position() : -1;
    if (pos < 0) {
        LOG("获取播放秒数失败");
        return false;
    }
    const int bps = chan->BytesPerSecond();
    dCurrentTime = bps > 0 ? static_cast<double>(pos) / bps : 0;
    return true;
}

bool TfrmBASS::QX_AC_SetPosition(int64_t ipos) {
    if (!chan || !chan->SetPosition(ipos)) {
        LOG("设置播放位置失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_AC_SetPositionPercent(uint32_t iPercent) {
    iPercent = std::min<uint32_t>(iPercent, 100);
    return QX_AC_SetPosition(static_cast<int64_t>(iPercent) * TotalBytes / 100);
}

// Takes hundredths of a percent for finer seeking: 2550 means 25.5 percent, which in 441000 bytes
// is position 112455. Larger values are cut to 10000, the end.
bool TfrmBASS::QX_AC_SetPositionPercent2(uint32_t iPercent) {
    iPercent = std::min<uint32_t>(iPercent, 10000);
    return QX_AC_SetPosition(static_cast<int64_t>(iPercent) * TotalBytes / 10000);
}

// The widgets are created elsewhere. If either is null, QX_AC_ProgressUpdate does nothing and
// returns false.
bool TfrmBASS::QX_AC_ProgressSetup(QProgressBar* gauge, QLabel* label) {
    guagePlayProgress = gauge;
    labelPlayProgress = label;
    return true;
}

bool TfrmBASS::QX_AC_ProgressUpdate(double dTotalTime, double dCurrentTime) {
    if (!guagePlayProgress || !labelPlayProgress) return false;
    if (TotalTime > 0 && dTotalTime > 0) {
        const int value =
            static_cast<int>(std::lround(guagePlayProgress->maximum() * dCurrentTime / dTotalTime));
        // The label is rewritten only when the gauge moves, which spares a repaint on most ticks
        // of a long sound. With a maximum of 100 and 10 seconds in all, 2.00 and 2.04 seconds both
        // give 20, so the second changes nothing.
        if (value != guagePlayProgress->value()) {
            guagePlayProgress->setValue(value);
            labelPlayProgress->setText(timeText(dCurrentTime) + " / " + timeText(dTotalTime) + "  ");
        }
    } else {
        guagePlayProgress->setValue(0);
        labelPlayProgress->setText(timeText(0) + " / " + timeText(0) + "  ");
    }
    return true;
}

void TfrmBASS::QX_AC_Done() {
    if (!guagePlayProgress) return;
    const uint64_t now = m_clock.MonotonicMs();
    // Every tick without playback comes here, five a second with the 200 ms timer; the widgets are
    // touched at most once in 1000 ms.
    if (now - qx_iLastAcDoneTime <= 999) return;
    qx_iLastAcDoneTime = now;
    if (guagePlayProgress->value() != 0) guagePlayProgress->setValue(0);
    if (labelPlayProgress && !labelPlayProgress->text().isEmpty()) labelPlayProgress->clear();
}

void TfrmBASS::playTimerTimer() {
    // A tick that pumps messages (a stop) must not run itself again.
    if (m_timerBusy) return;
    m_timerBusy = true;
    try {
        if (tickFault) tickFault();
        // Read from the stream on each tick, so a sound that ends by itself clears the flag
        // without a call to QX_AC_Stop.
        isPlaying = chan && chan->IsActive();
        if (isPlaying && iPlayPos2 < 0) {
            const int64_t pos = chan->Position();
            if (pos < 0) throw TickFault("position unreadable");
            iPlayPos = pos;
            // Rounded here, while QX_AC_GetPositionPercent cuts: 999 of 1000 bytes is 100 here and
            // 99 there.
            iPlayPosPercent =
                TotalBytes > 0
                    ? static_cast<uint32_t>(std::lround(static_cast<double>(pos) / TotalBytes * 100))
                    : 0;
            const int bps = chan->BytesPerSecond();
            CurrentTime = bps > 0 ? static_cast<double>(pos) / bps : 0;
            QX_AC_ProgressUpdate(TotalTime, CurrentTime);
        }
        if (!isPlaying) QX_AC_Done();
        // One good tick starts the count again, so only failures in a row add up.
        iplayTimerTimer_ErrCnt = 0;
    } catch (const std::exception& e) {
        ++iplayTimerTimer_ErrCnt;
        // Short disturbances pass silently: the first report comes at the 31st failure in a row,
        // about 6 seconds at 200 ms, and is repeated on each failing tick after that.
        if (iplayTimerTimer_ErrCnt > 30) {
            if (qx_funSendMessageFunc)
                qx_funSendMessageFunc(KY_Fatal,
                                      "播放出错，请检查播放设备。\r\n系统即将退出，请联系监考人员处理。");
            else LOG(std::string("播放出错：") + e.what());
        }
    }
    // Stands outside the try block, so recording is served even on a tick where playback failed.
    // It must let no exception out: m_timerBusy would stay set and every later tick would return
    // at the guard.
    recTimerTimer();
    m_timerBusy = false;
}

// ---- recording ----

}  // namespace qx
