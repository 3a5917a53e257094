#include "interpretation/audio_engine.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/clock.h"
#include "base/durable_file.h"
#include "model/config/ini_reader_writer.h"
#include "platform/platform_log.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "audio engine";

std::string fmt(const char* pattern, const std::string& a) {
    std::string s = pattern;
    const auto at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, a);
    return s;
}

std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    put32(s, 0, v);
    return s;
}

int16_t sampleAt(const std::string& b, size_t i) {
    return static_cast<int16_t>(static_cast<unsigned char>(b[2 * i]) | static_cast<unsigned char>(b[2 * i + 1]) << 8);
}

// Seconds as a time of day, "hh:mm:ss".
QString timeText(double seconds) {
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    s %= 86400;
    return QString::asprintf("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

std::string baseName(const std::string& path) { return fs::path(path).filename().string(); }

struct TickFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

std::string MakeWaveHeader(int sampleRate, int channels, int bitsPerSample, uint32_t dataSize) {
    std::string h = "RIFF" + le32(36 + dataSize) + "WAVEfmt " + le32(16);
    h += static_cast<char>(1);
    h += static_cast<char>(0);
    h += static_cast<char>(channels & 0xff);
    h += static_cast<char>((channels >> 8) & 0xff);
    h += le32(static_cast<uint32_t>(sampleRate));
    h += le32(static_cast<uint32_t>(channels * sampleRate * bitsPerSample / 8));
    const int align = channels * (bitsPerSample / 8);
    h += static_cast<char>(align & 0xff);
    h += static_cast<char>((align >> 8) & 0xff);
    h += static_cast<char>(bitsPerSample & 0xff);
    h += static_cast<char>((bitsPerSample >> 8) & 0xff);
    h += "data" + le32(dataSize);
    return h;
}

// ---- creation ----

TfrmBASS* TfrmBASS::Instance() { return frmBASS; }

TfrmBASS* TfrmBASS::CreateInstance(const TAudioEngineOptions& options) {
    if (!frmBASS) frmBASS = new TfrmBASS(options);
    return frmBASS;
}

void TfrmBASS::FreeInstance() {
    TfrmBASS* e = frmBASS;
    frmBASS = nullptr;
    delete e;
}

TfrmBASS::TfrmBASS(const TAudioEngineOptions& options)
    : m_backend(options.backend ? options.backend : &platform::AudioBackend()) {
    // No process-wide formats are changed: every text here is formatted explicitly.
    std::error_code ec;
    app_path = withSlash(options.appPath.empty() ? fs::current_path(ec).string() : options.appPath);
    FSysTempPath = withSlash(fs::temp_directory_path(ec).string());
    app_path_tmp = app_path + "tmp/";
    fs::create_directories(app_path_tmp, ec);
    if (!fs::is_directory(app_path_tmp, ec)) app_path_tmp = FSysTempPath;
    readConfig();
    fillWaveHdr();
    qx_sAutoSavePath = app_path;
    qx_sAutoSavePath2 = app_path;
    qx_sAutoSavePath_Temp = app_path + "AnsPath/";
    fs::create_directories(qx_sAutoSavePath_Temp, ec);
    qx_iAutoSaveBytesMin = BytesPerSecond() / 1000 ? BytesPerSecond() / 1000 : 100;
    if (options.startTimer) {
        m_playTimer = new QTimer(this);
        m_playTimer->setInterval(200);
        connect(m_playTimer, &QTimer::timeout, this, &TfrmBASS::playTimerTimer);
        m_playTimer->start();
    }
    m_autoSaveThread = std::thread([this] { autoSaveLoop(); });
}

TfrmBASS::~TfrmBASS() {
    try {
        if (chan) QX_AC_Stop();
        if (bRecording) QX_RC_Stop();
    } catch (...) {
    }
    {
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
}

void TfrmBASS::readConfig() {
    const std::string file = app_path + "configsound.ini";
    std::error_code ec;
    if (!fs::exists(file, ec)) return;
    try {
        TMemIniFile ini(file);
        qx_SampleRate = std::stoi(ini.ReadString("config", "SampleRate", "22050"));
        qx_BitRate = std::stoi(ini.ReadString("config", "BitRate", "32"));
    } catch (const std::exception& e) {
        qx_SampleRate = 22050;
        qx_BitRate = 32;
        LOG(std::string("加载配置出错：") + e.what());
    }
}

void TfrmBASS::fillWaveHdr() { WaveHdr = MakeWaveHeader(qx_SampleRate, qx_Channels, qx_BitsPerSample, 0); }

// ---- log ----

ILogServicePtr TfrmBASS::GetLog() { return m_Log; }
void TfrmBASS::SetLog(ILogServicePtr log) { m_Log = std::move(log); }

void TfrmBASS::LOG(const std::string& sMsg, bool bShow) {
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        sLastLogErrorMsg = sMsg;
        if (qx_bUsemmoLog) {
            const TDateTime now = Clock().Now();
            m_memo.push_back(FormatDateTime("yyyy-mm-dd hh:nn:ss:zzz", now) + "  " + sMsg);
        }
    }
    platform::log(platform::LogLevel::Debug, kSource, sMsg);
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

void TfrmBASS::QX_SaveLog() {
    std::vector<std::string> lines = memoLines();
    if (lines.empty()) return;
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    WriteFileDurable(app_path + "log_" + FormatDateTime("yyyymmddhhnnss", Clock().Now()) + ".log", text);
}

bool TfrmBASS::pumpWait(const std::function<bool()>& done, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) return false;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- devices ----

bool TfrmBASS::QX_AC_FindSpeaker() {
    iSpeaker = -1;
    const auto devices = m_backend->OutputDevices();
    for (size_t i = 0; i < devices.size() && i < 12; ++i) {
        const auto& d = devices[i];
        char line[512];
        std::snprintf(line, sizeof line, "%d: info.name=%s,info.driver=%s,info.flags=%d", d.index, d.name.c_str(),
                      d.driver.c_str(), (d.enabled ? 1 : 0) | (d.isDefault ? 2 : 0));
        LOG(line);
        if (iSpeaker < 0 && d.isDefault) iSpeaker = d.index;
    }
    if (iSpeaker < 0) return false;
    if (!m_backend->SelectOutput(iSpeaker)) {
        LOG("获取系统音量失败：设置播放设备失败 " + m_backend->LastError());
        return false;
    }
    return true;
}

bool TfrmBASS::QX_RC_FindMicrophone() {
    iMicrophone = -1;
    try {
        if (!m_backend->InitInput(-1)) {
            LOG("QX_RC_FindMicrophone INIT ERROR");
            return false;
        }
        const auto lines = m_backend->InputLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            char line[512];
            std::snprintf(line, sizeof line, "%d: devicename=%s level=%f Val=%08X", static_cast<int>(i),
                          lines[i].name.c_str(), static_cast<double>(lines[i].level), lines[i].off ? 0x10000u : 0u);
            LOG(line);
            if (!lines[i].off) iMicrophone = static_cast<int>(i);
        }
        return iMicrophone >= 0;
    } catch (const std::exception& e) {
        LOG(std::string("QX_RC_FindMicrophone ERROR: ") + e.what());
        return false;
    }
}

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

bool TfrmBASS::QX_RC_Init2(bool bInited) {
    bBASS_RecordInit = bInited;
    return true;
}

bool TfrmBASS::QX_RC_Free() {
    if (rchan) rchan->Stop();
    rchan.reset();
    m_backend->FreeInput();
    bBASS_RecordInit = false;
    bRecording = false;
    return true;
}

bool TfrmBASS::QX_Check_SoundDevice(int iSoundDevice) {
    if (iSoundDevice == 1) return !m_backend->InputDevices().empty();
    if (iSoundDevice == 2) return !m_backend->OutputDevices().empty();
    return false;
}

// ---- volumes ----

int TfrmBASS::QX_AC_GetSystemVolume() {
    const float v = m_backend->GetMasterVolume();
    if (v < 0) {
        LOG("获取系统音量失败：获取音量失败 " + m_backend->LastError());
        return 0;
    }
    return std::max(0, static_cast<int>(std::lround(v * 100)));
}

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

int TfrmBASS::QX_RC_GetSystemVolume() {
    if (!QX_RC_Init()) return -1;
    const auto lines = m_backend->InputLines();
    if (iMicrophone < 0 || iMicrophone >= static_cast<int>(lines.size())) return -2;
    return static_cast<int>(std::lround(lines[static_cast<size_t>(iMicrophone)].level * 100));
}

int TfrmBASS::QX_RC_SetSystemVolume(int Value) {
    if (!QX_RC_Init()) return -1;
    if (iMicrophone < 0) return -2;
    if (!m_backend->SetInputLine(iMicrophone, true, static_cast<float>(Value) / 100.0f)) return -3;
    return 0;
}

// ---- playback ----

bool TfrmBASS::decodeFile(const std::string& sFile, platform::DecodedAudio& audio, bool& notValid) {
    notValid = false;
    std::string bytes, error;
    if (!ReadFileBytes(sFile, bytes, &error)) throw std::runtime_error(error);
    const auto r = m_backend->DecodeMp3(bytes, audio);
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
        MP3MemoryStream.clear();
        m_memoryIsPcm = false;
        if (bMp3) {
            std::string error;
            if (!ReadFileBytes(sFile, MP3MemoryStream, &error)) throw std::runtime_error(error);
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
        audio.pcm.clear();
        m_memoryFormat = audio;
        m_memoryIsPcm = true;
        result = true;
    } catch (const std::exception& e) {
        LOG(std::string("加载MP3文件出错: ") + e.what());
    }
    return result;
}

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

bool TfrmBASS::makePlayStream(const std::string& sFile) {
    chan.reset();
    if (!sFile.empty()) {
        std::string bytes;
        if (ReadFileBytes(sFile, bytes)) chan = m_backend->CreateStream(bytes);
    } else if (m_memoryIsPcm) {
        chan = m_backend->CreateStream(MakeWaveHeader(m_memoryFormat.sampleRate, m_memoryFormat.channels, 16,
                                                      static_cast<uint32_t>(MP3MemoryStream.size())) +
                                       MP3MemoryStream);
    } else {
        chan = m_backend->CreateStream(MP3MemoryStream);
    }
    return chan != nullptr;
}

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
        for (int attempt = 1; attempt <= 3; ++attempt) {
            chan.reset();
            if (sMp3File.empty() && MP3MemoryStream.empty()) {
                LOG("播放器初始化失败：音频文件还未加载");
                return false;
            }
            if (makePlayStream(sMp3File)) {
                iPlayPos = iPlayPos2 = -1;
                iPlayPosPercent = 0;
                TotalBytes = chan->Length();
                const int bps = chan->BytesPerSecond();
                TotalTime = bps > 0 ? static_cast<double>(TotalBytes) / bps : 0;
                chan->GetVolume(PlayVol);
                QX_AC_ProgressUpdate(TotalTime, 0);
                return true;
            }
            LOG("播放器初始化失败：" + std::to_string(attempt) + "加载音频失败=0（" + m_backend->LastError() + "）");
            // Re-initialising the output would end a recording under way.
            if (bRecording || attempt == 3) return false;
            QX_AC_Free();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_backend->InitOutput(-1, qx_SampleRate)) {
                LOG("播放器初始化失败：初始化出错（" + m_backend->LastError() + "）");
                return false;
            }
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
        if (qx_funSendMessageFunc) qx_funSendMessageFunc(KY_Fatal, "开始播放出错");
        else LOG(std::string("开始播放出错: ") + e.what());
        return false;
    }
}

bool TfrmBASS::QX_AC_Pause() {
    if (!chan || !chan->Pause()) {
        LOG("暂停播放失败：暂停播放失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_AC_Resume() {
    if (!chan || !chan->Play(false)) {
        LOG("继续播放失败：继续播放失败");
        return false;
    }
    return true;
}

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
    m_backend->FreeInput();
    m_backend->FreeOutput();
    bBASS_Init = false;
    bBASS_RecordInit = false;
    isPlaying = false;
    return true;
}

double TfrmBASS::QX_AC_GetCurrentTime() {
    double d = 0;
    return QX_AC_GetPositionSeconds(d) ? d : 0;
}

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
    iPercent = TotalBytes > 0 ? static_cast<uint32_t>(std::min<int64_t>(100, pos * 100 / TotalBytes)) : 0;
    return true;
}

uint32_t TfrmBASS::QX_AC_GetPositionPercent2() {
    uint32_t p = 0;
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

bool TfrmBASS::QX_AC_SetPositionPercent2(uint32_t iPercent) {
    iPercent = std::min<uint32_t>(iPercent, 10000);
    return QX_AC_SetPosition(static_cast<int64_t>(iPercent) * TotalBytes / 10000);
}

bool TfrmBASS::QX_AC_ProgressSetup(QProgressBar* gauge, QLabel* label) {
    guagePlayProgress = gauge;
    labelPlayProgress = label;
    return true;
}

bool TfrmBASS::QX_AC_ProgressUpdate(double dTotalTime, double dCurrentTime) {
    if (!guagePlayProgress || !labelPlayProgress) return false;
    if (TotalTime > 0 && dTotalTime > 0) {
        const int value = static_cast<int>(std::lround(guagePlayProgress->maximum() * dCurrentTime / dTotalTime));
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
    const uint64_t now = Clock().MonotonicMs();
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
        isPlaying = chan && chan->IsActive();
        if (isPlaying && iPlayPos2 < 0) {
            const int64_t pos = chan->Position();
            if (pos < 0) throw TickFault("position unreadable");
            iPlayPos = pos;
            iPlayPosPercent = TotalBytes > 0 ? static_cast<uint32_t>(std::lround(static_cast<double>(pos) / TotalBytes * 100)) : 0;
            const int bps = chan->BytesPerSecond();
            CurrentTime = bps > 0 ? static_cast<double>(pos) / bps : 0;
            QX_AC_ProgressUpdate(TotalTime, CurrentTime);
        }
        if (!isPlaying) QX_AC_Done();
        iplayTimerTimer_ErrCnt = 0;
    } catch (const std::exception& e) {
        ++iplayTimerTimer_ErrCnt;
        if (iplayTimerTimer_ErrCnt > 30) {
            if (qx_funSendMessageFunc)
                qx_funSendMessageFunc(KY_Fatal, "播放出错，请检查播放设备。\r\n系统即将退出，请联系监考人员处理。");
            else
                LOG(std::string("播放出错：") + e.what());
        }
    }
    recTimerTimer();
    m_timerBusy = false;
}

// ---- recording ----

bool TfrmBASS::drawStart(int iInputDevice, int iRecLen, const std::function<bool()>& drawInit) {
    if (iInputDevice < 0) {
        sLastErrorMsg = "录音设备号无效：" + std::to_string(iInputDevice);
        return false;
    }
    if (bRecording) {
        sLastErrorMsg = "启动录音失败：当前正在录音";
        return false;
    }
    if (!WaveStream.Empty()) {
        chanRecordReplay.reset();
        WaveStream.Clear();
    }
    fillWaveHdr();
    WaveStream.Append(WaveHdr);
    qx_iZeroBytesMax = static_cast<int64_t>(BytesPerSecond()) * qx_iZeroSecondsMax;
    qx_iZeroBytes = 0;
    qx_bRecordEmpty = false;
    {
        // Segments of this recording start after its own header.
        std::lock_guard<std::mutex> lock(m_autoSaveMutex);
        qx_iAutoSaveStart = 44;
    }
    LOG("录音初始化");
    bool drawn = false;
    for (int i = 0; i < 3 && !drawn; ++i) {
        drawn = drawInit();
        if (!drawn && i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!drawn) {
        LOG("录音初始化ERR");
        WaveStream.Clear();
        return false;
    }
    iRecordLength = iRecLen;
    LOG("录音初始化OK");
    qx_iWaveStreamValue = 0;
    LOG("启动录音");
    rchan = m_backend->StartCapture(qx_SampleRate, qx_Channels, [this](const char* data, size_t n) {
        WaveStream.Append(data, n);
        return true;
    });
    if (!rchan) {
        // The backend's reason, not a bare error number.
        sLastErrorMsg = "启动录音失败：" + m_backend->LastError();
        WaveStream.Clear();
        bRecording = false;
        return false;
    }
    bRecording = true;
    LOG("启动录音OK");
    return true;
}

bool TfrmBASS::QX_RC_Start(int iInputDevice, int iRecLen, QSize imageSize) {
    return drawStart(iInputDevice, iRecLen, [&] { return QX_RC_Draw_Init(imageSize, iRecLen, true); });
}

bool TfrmBASS::QX_RC_StartBar(int iInputDevice, int iRecLen, int iWidth, bool bMeter) {
    return drawStart(iInputDevice, iRecLen, [&] { return QX_RC_Draw_InitBar(iRecLen, iWidth, bMeter); });
}

void TfrmBASS::completeHeader() {
    const auto size = static_cast<uint32_t>(WaveStream.Size());
    if (size < 44) return;
    const std::string riff = le32(size - 8), data = le32(size - 44);
    WaveStream.Overwrite(4, riff.data(), 4);
    WaveStream.Overwrite(40, data.data(), 4);
}

bool TfrmBASS::QX_RC_Stop() {
    if (!bRecording) {
        LOG("当前不在录音，无需停止录音");
        return true;
    }
    if (qx_bRecordStopping) {
        if (pumpWait([this] { return !bRecording; }, msStopWait)) return true;
        LOG("等待停止录音失败：超时");
        return false;
    }
    qx_bRecordStopping = true;
    try {
        if (rchan) rchan->Stop();
        rchan.reset();
        completeHeader();
        // The last segment first: the recording must reach the disk whatever happens to replay.
        const size_t size = WaveStream.Size();
        bool wantLast;
        {
            std::lock_guard<std::mutex> lock(m_autoSaveMutex);
            wantLast = qx_iAutoSaveSeconds >= 1 && qx_iAutoSaveBytes > 0 && size > 44;
        }
        if (wantLast) {
            qx_bAutoSaveLast = true;
            m_wake.notify_all();
            if (!pumpWait([this] { return !qx_bAutoSaveLast; }, msStopWait)) LOG("停止录音失败：超时");
        }
        // The done callbacks come to this thread as posted calls; let them run now.
        pumpWait([this] { return m_pendingDone == 0; }, msStopWait);
        if (!bBASS_Init && !QX_AC_Init(true, "", false)) {
            LOG("停止录音失败：播放器初始化失败");
            qx_bRecordStopping = false;
            return false;
        }
        chanRecordReplay.reset();
        chanRecordReplay = m_backend->CreateStream(WaveStream.Snapshot());
        if (!chanRecordReplay) {
            TotalBytes2 = 0;
            TotalTime2 = 0;
            sLastErrorMsg = "停止录音失败：生成录音音频失败";
            LOG(sLastErrorMsg);
            qx_bRecordStopping = false;
            return false;
        }
        TotalBytes2 = chanRecordReplay->Length();
        TotalTime2 = static_cast<double>(TotalBytes2) / std::max(1, chanRecordReplay->BytesPerSecond());
        bRecording = false;
        if (qx_bEngineBar) levelBarValue = 0;
        qx_bRecordStopping = false;
        return true;
    } catch (const std::exception& e) {
        LOG(fmt("停止录音失败：%s", e.what()), true);
        qx_bRecordStopping = false;
        return false;
    }
}

void TfrmBASS::QX_RC_Done() { imageVisible = false; }

bool TfrmBASS::QX_RC_Draw_Init(QSize size, int iRecLen, bool bInitImage) {
    try {
        if (!size.isValid() || size.isEmpty()) {
            sLastErrorMsg = "录音绘制波形初始化出错：没有TImage对象";
            LOG(sLastErrorMsg);
            return false;
        }
        iRecordLength = iRecLen;
        if (bInitImage || imageRecordProgress.size() != size) {
            imageRecordProgress = QImage(size, QImage::Format_RGB32);
            imageRecordProgress.fill(Qt::black);
            QPainter p(&imageRecordProgress);
            p.setPen(Qt::blue);
            p.drawLine(0, size.height() / 2, size.width(), size.height() / 2);
        }
        imageVisible = true;
        shapeProgressX = 0;
        xScale = iRecLen > 0 ? static_cast<double>(size.width()) / (static_cast<double>(iRecLen) * BytesPerSecond()) : 0;
        yScale = static_cast<double>(size.height()) / 65535.0;
        yCenter = size.height() / 2;
        x0 = yLow = yHigh = 0;
        xStart = xEnd = xCnt = 0;
        qx_bEngineBar = false;
        emit waveformChanged();
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt("录音绘制波形初始化出错：%s", e.what());
        return false;
    }
}

bool TfrmBASS::QX_RC_Draw_InitBar(int iRecLen, int iWidth, bool bMeter) {
    if (iWidth <= 0) {
        sLastErrorMsg = bMeter ? "录音能量柱初始化出错：没有TEngineBar对象" : "录音能量柱初始化出错：没有TLabel对象";
        return false;
    }
    imageVisible = false;
    iRecordLength = iRecLen;
    xCenter = yCenter = iWidth / 2;
    xScale = iRecLen > 0 ? static_cast<double>(iWidth) / (static_cast<double>(iRecLen) * BytesPerSecond()) : 0;
    yScale = static_cast<double>(iWidth / 2) / 65535.0;
    iEngineBarWidth = iWidth;
    x0 = yLow = yHigh = 0;
    xStart = xEnd = xCnt = 0;
    levelBarValue = 0;
    qx_bEngineBar = true;
    qx_bEngineBar2 = bMeter;
    return true;
}

void TfrmBASS::silenceStep(bool soundNow, bool bDrawAll) {
    if (bDrawAll) return;
    if (soundNow) {
        qx_iZeroBytes = 0;
        if (qx_bRecordEmpty) {
            if (qx_funRecordEmptyFunc)
                qx_funRecordEmptyFunc(qx_AutoSaveID, 0, static_cast<int>(qx_iZeroBytesMax), qx_iZeroSecondsMax);
            qx_bRecordEmpty = false;
        }
    } else {
        qx_iZeroBytes += 2;
    }
    if (qx_iZeroBytes > qx_iZeroBytesMax && qx_funRecordEmptyFunc) {
        qx_funRecordEmptyFunc(qx_AutoSaveID, static_cast<int>(qx_iZeroBytes), static_cast<int>(qx_iZeroBytesMax),
                              qx_iZeroSecondsMax);
        qx_bRecordEmpty = true;
        ++qx_iRecordEmptyCount;
        qx_iZeroBytes = 0;
    }
}

bool TfrmBASS::QX_RC_Draw_Draw(bool bDrawAll) {
    if (qx_bEngineBar) return QX_RC_Draw_Draw_EngineBar(bDrawAll);
    if (WaveStream.Empty()) {
        LOG("绘画波形失败：没有录音数据");
        return false;
    }
    if (imageRecordProgress.isNull()) {
        LOG("绘画波形失败：没有TImage对象");
        return false;
    }
    try {
        imageVisible = true;
        if (bDrawAll) qx_iWaveStreamValue = 0;
        xEnd = static_cast<int64_t>(WaveStream.Size()) - 44;
        xCnt = std::max<int64_t>(0, (xEnd - xStart) / 2);
        if (!bDrawAll) xCnt = std::min<int64_t>(xCnt, 10000);
        const std::string samples = WaveStream.Read(static_cast<size_t>(44 + xStart), static_cast<size_t>(xCnt * 2));
        const int h = imageRecordProgress.height();
        QPainter p(&imageRecordProgress);
        p.setPen(Qt::green);
        bool colLevel = false;
        for (size_t i = 0; i < samples.size() / 2; ++i) {
            const int s = sampleAt(samples, i);
            const int x = static_cast<int>(std::lround(static_cast<double>(xStart) * xScale));
            const int y = static_cast<int>(std::lround(s * yScale));
            const long level = std::lround(s * yScale0);
            if (level != 0) ++qx_iWaveStreamValue;
            silenceStep(level != 0, bDrawAll);
            if (x > x0) {
                x0 = x;
                const int y1 = std::clamp(yCenter - yLow, 0, h);
                int y2 = std::clamp(yCenter - yHigh, 0, h);
                // A faint column still shows as a dot.
                if (yLow == 0 && yHigh == 0 && colLevel) y2 = std::clamp(y2 + 1, 0, h);
                p.drawLine(x0, y1, x0, y2);
                yLow = yHigh = 0;
                colLevel = false;
            }
            yHigh = std::max(yHigh, y);
            yLow = std::min(yLow, y);
            colLevel = colLevel || level != 0;
            xStart += 2;
        }
        p.end();
        if (!bDrawAll) shapeProgressX = x0;
        emit waveformChanged();
        return true;
    } catch (const std::exception& e) {
        LOG(std::string("绘画录音波形出错：") + e.what());
        return false;
    }
}

bool TfrmBASS::QX_RC_Draw_Draw_EngineBar(bool bDrawAll) {
    if (WaveStream.Empty()) {
        LOG("刷新能量柱失败：没有录音数据");
        return false;
    }
    if (iEngineBarWidth <= 0) {
        LOG(qx_bEngineBar2 ? "刷新能量柱失败：没有TEngineBar对象" : "刷新能量柱失败：没有TLabel对象");
        return false;
    }
    xEnd = static_cast<int64_t>(WaveStream.Size()) - 44;
    xCnt = std::max<int64_t>(0, (xEnd - xStart) / 2);
    if (!bDrawAll) xCnt = std::min<int64_t>(xCnt, 10000);
    const std::string samples = WaveStream.Read(static_cast<size_t>(44 + xStart), static_cast<size_t>(xCnt * 2));
    int maximum = 0;
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const int level = static_cast<int>(std::lround(sampleAt(samples, i) * yScale));
        silenceStep(level != 0, bDrawAll);
        const int x = static_cast<int>(std::lround(static_cast<double>(xStart) * xScale));
        if (x > x0) {
            maximum = std::max(maximum, std::min(2 * yHigh - 2 * yLow, iEngineBarWidth));
            x0 = x;
            yLow = yHigh = 0;
        }
        yHigh = std::max(yHigh, level);
        yLow = std::min(yLow, level);
        xStart += 2;
    }
    levelBarValue = qx_bEngineBar2 ? maximum * 1000 / iEngineBarWidth : maximum;
    emit waveformChanged();
    return true;
}

bool TfrmBASS::QX_RC_ProgressUpdate(int64_t iPos, int64_t iLen) {
    if (imageRecordProgress.isNull() || iLen <= 0) return false;
    shapeProgressX = static_cast<int>(std::lround(static_cast<double>(imageRecordProgress.width()) / iLen * iPos));
    emit waveformChanged();
    return true;
}

bool TfrmBASS::QX_RC_RecordEmptyFunc(int id, int, int, int iZeroSecondsMax) {
    sLastErrorMsg = "试题" + std::to_string(id + 1) + "录音空白连续超过" + std::to_string(iZeroSecondsMax) + "秒";
    LOG(sLastErrorMsg);
    return false;
}

void TfrmBASS::replayProgress() {
    const int64_t len = static_cast<int64_t>(WaveStream.Size()) - 44;
    const int64_t pos = chanRecordReplay ? chanRecordReplay->Position() : -1;
    if (pos < 0) return;
    QX_RC_ProgressUpdate(pos, len);
    if (pos >= len && chanRecordReplay) chanRecordReplay->Stop();
}

void TfrmBASS::recTimerTimer() {
    if (WaveStream.Empty()) return;
    try {
        const bool active = chanRecordReplay && chanRecordReplay->IsActive();
        if (active) {
            replayProgress();
            bqx_rc_replaying = true;
        } else if (bqx_rc_replaying) {
            replayProgress();
            bqx_rc_replaying = false;
        }
        if (bRecording && !qx_bRecordStopping) {
            if (qx_bEngineBar) QX_RC_Draw_Draw_EngineBar(false);
            else if (qx_DrawHandle) emit KYMessage(KY_Draw, 0);
            else QX_RC_Draw_Draw(false);
            const int64_t secs = (static_cast<int64_t>(WaveStream.Size()) - 44) / BytesPerSecond();
            if (secs >= iRecordLength) {
                LOG("录音" + std::to_string(secs) + "秒（已到" + std::to_string(iRecordLength) + "秒），自动停止录音");
                const auto t0 = std::chrono::steady_clock::now();
                QX_RC_Stop();
                if (qx_bEngineBar) levelBarValue = 0;
                LOG("耗时：" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - t0).count()) + "毫秒");
            }
        }
    } catch (const std::exception& e) {
        LOG(std::string("录音出错：") + e.what(), true);
    }
}

// ---- replay ----

bool TfrmBASS::makeReplayStream(const std::string& prefix, const std::string& exceptionPrefix,
                                const std::function<bool()>& fillBuffer) {
    try {
        if (!bBASS_Init && !QX_AC_Init(true, "", false)) {
            sLastErrorMsg = fmt(prefix.c_str(), "初始化录音音频失败");
            LOG(sLastErrorMsg);
            return false;
        }
        chanRecordReplay.reset();
        if (fillBuffer && !fillBuffer()) return false;
        chanRecordReplay = m_backend->CreateStream(WaveStream.Snapshot());
        if (!chanRecordReplay) {
            TotalBytes2 = 0;
            TotalTime2 = 0;
            sLastErrorMsg = fmt(prefix.c_str(), "生成录音音频失败");
            LOG(sLastErrorMsg);
            return false;
        }
        TotalBytes2 = chanRecordReplay->Length();
        TotalTime2 = static_cast<double>(TotalBytes2) / std::max(1, chanRecordReplay->BytesPerSecond());
        LOG("恢复录音回放成功");
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt(exceptionPrefix.c_str(), e.what());
        LOG(sLastErrorMsg);
        return false;
    }
}

bool TfrmBASS::QX_RC_Replay_Init() { return makeReplayStream("录音回放初始化失败：%s", "录音回放初始化出错：%s", nullptr); }

bool TfrmBASS::QX_RC_Replay() { return chanRecordReplay && chanRecordReplay->Play(true); }

bool TfrmBASS::QX_RC_ReplayByPercent(double dPercent) {
    const int64_t p = std::clamp<int64_t>(std::llround(dPercent * 10000), 0, 1000000);
    if (!chanRecordReplay || !chanRecordReplay->SetPosition(p * TotalBytes2 / 1000000)) {
        LOG("设置录音重放播放位置失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_RC_ReplayByPercentInt(int iPercent) {
    const int64_t p = std::clamp(iPercent, 0, 100);
    if (!chanRecordReplay || !chanRecordReplay->SetPosition(p * TotalBytes2 / 100)) {
        LOG("设置录音重放播放位置失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_RC_IsReplaying() { return chanRecordReplay && chanRecordReplay->IsActive(); }

bool TfrmBASS::QX_RC_Replay_Stop() {
    if (chanRecordReplay) chanRecordReplay->Stop();
    return true;
}

int TfrmBASS::QX_RC_Replay_TotalTime() const { return static_cast<int>(std::lround(TotalTime2)); }

bool TfrmBASS::QX_RC_Replay_Draw() {
    xStart = 0;
    x0 = yLow = yHigh = 0;
    const bool ok = qx_bEngineBar ? QX_RC_Draw_Draw_EngineBar(true) : QX_RC_Draw_Draw(true);
    if (!ok) {
        sLastErrorMsg = "录音重放绘画波形失败";
        LOG(sLastErrorMsg);
    }
    return true;
}

bool TfrmBASS::QX_RC_Replay_Backup(std::string* msWave) {
    (msWave ? *msWave : WaveStream2) = WaveStream.Snapshot();
    return true;
}

bool TfrmBASS::QX_RC_Replay_Backup_Restore() {
    return makeReplayStream("从备份恢复录音回放失败：%s", "从备份恢复录音回放出错：%s", [this] {
        WaveStream.Assign(WaveStream2);
        return true;
    });
}

bool TfrmBASS::QX_RC_Replay_Restore2(const std::string* msWave) {
    if (!msWave) return false;
    return makeReplayStream("恢复录音回放失败：%s", "恢复录音回放出错：%s", [&] {
        WaveStream.Assign(*msWave);
        return true;
    });
}

bool TfrmBASS::QX_RC_Replay_Restore(const std::vector<std::string>& lstFile) {
    const std::string prefix = "恢复录音回放失败：%s";
    if (lstFile.empty()) {
        sLastErrorMsg = fmt(prefix.c_str(), "没有MP3文件");
        LOG(sLastErrorMsg);
        return false;
    }
    std::string pcm;
    platform::DecodedAudio format;
    std::string firstInvalid;
    try {
        for (const auto& file : lstFile) {
            platform::DecodedAudio audio;
            bool notValid = false;
            std::error_code ec;
            const bool ok = fs::is_regular_file(file, ec) && decodeFile(file, audio, notValid);
            if (!ok && notValid) {
                // A damaged segment must not keep the examinee from hearing the others.
                LOG("MP3文件无效：" + file);
                if (firstInvalid.empty()) firstInvalid = baseName(file);
                continue;
            }
            if (!ok || (format.sampleRate && (audio.sampleRate != format.sampleRate || audio.channels != format.channels))) {
                sLastErrorMsg = "恢复录音回放失败：加载 " + baseName(file) + " 失败";
                LOG(sLastErrorMsg);
                return false;
            }
            if (!format.sampleRate) format = audio;
            pcm += audio.pcm;
        }
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt("恢复录音回放出错：%s", e.what());
        LOG(sLastErrorMsg);
        return false;
    }
    if (pcm.empty()) {
        sLastErrorMsg = "恢复录音回放失败：加载 " + firstInvalid + " 失败";
        LOG(sLastErrorMsg);
        return false;
    }
    // The header carries the segments' own rate and channels.
    const std::string wav =
        MakeWaveHeader(format.sampleRate, format.channels, 16, static_cast<uint32_t>(pcm.size())) + pcm;
    return makeReplayStream(prefix, "恢复录音回放出错：%s", [&] {
        WaveStream.Assign(wav);
        return true;
    });
}

bool TfrmBASS::QX_MP3_LoadMP3FileToMemoryStream(const std::string& sMp3FileName, std::string& msWave) {
    std::error_code ec;
    if (!fs::is_regular_file(sMp3FileName, ec)) {
        LOG("文件不存在：" + sMp3FileName);
        return false;
    }
    try {
        platform::DecodedAudio audio;
        bool notValid = false;
        if (!decodeFile(sMp3FileName, audio, notValid)) {
            sLastErrorMsg = "加载MP3文件失败：" + baseName(sMp3FileName);
            LOG(sLastErrorMsg);
            return false;
        }
        msWave = MakeWaveHeader(audio.sampleRate, audio.channels, 16, static_cast<uint32_t>(audio.pcm.size())) + audio.pcm;
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = "加载MP3文件失败：" + baseName(sMp3FileName);
        LOG(std::string("加载MP3文件出错: ") + e.what());
        return false;
    }
}

bool TfrmBASS::QX_MP3_Combine(const std::vector<std::string>& lstFile, const std::string& dstFile) {
    if (lstFile.empty()) {
        sLastErrorMsg = "合并MP3失败：没有MP3文件";
        LOG(sLastErrorMsg);
        return false;
    }
    try {
        std::string pcm;
        platform::DecodedAudio last;
        for (const auto& file : lstFile) {
            bool notValid = false;
            std::error_code ec;
            platform::DecodedAudio audio;
            if (!fs::is_regular_file(file, ec) || !decodeFile(file, audio, notValid) ||
                (last.sampleRate && (audio.sampleRate != last.sampleRate || audio.channels != last.channels))) {
                sLastErrorMsg = "合并MP3失败：加载 " + file + " 失败";
                LOG(sLastErrorMsg);
                return false;
            }
            pcm += audio.pcm;
            last = std::move(audio);
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
        }
        // The combined file's own parameters; the recording's segment encoder is left as it is.
        const TBEConfig config = MakeBEConfig(last.sampleRate, last.channels,
                                              last.bitrate > 0 ? last.bitrate / 1000 : qx_BitRate, last.vbr);
        std::string error;
        if (!EncodePcmToMp3File(pcm, config, 2 * last.channels, dstFile, &error)) {
            sLastErrorMsg = "合并MP3失败";
            LOG(sLastErrorMsg + "：" + error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt("合并MP3出错：%s", e.what());
        LOG(sLastErrorMsg);
        return false;
    }
}

bool TfrmBASS::QX_NR_Handle(const std::string& srcFile, const std::string& dstPath, int msTimeOut, int& msUsed) {
    if (!qx_funNoiseReduceFunc) return true;
    return qx_funNoiseReduceFunc(srcFile, dstPath, msTimeOut, msUsed);
}

bool TfrmBASS::QX_NR_Record(bool bReserveRecordFile) {
    if (!qx_funNoiseReduceFunc) return true;
    const std::string name = FormatDateTime("yyyymmddhhnnsszzz", Clock().Now()) + ".wav";
    const std::string src = app_path + name;
    const std::string dst = app_path_tmp + name;
    std::error_code ec;
    if (!WriteFileDurable(src, WaveStream.Snapshot())) return false;
    int used = 0;
    bool result = false;
    std::string bytes;
    if (QX_NR_Handle(src, app_path_tmp, 300000, used) && fs::exists(dst, ec) && ReadFileBytes(dst, bytes)) {
        result = makeReplayStream("录音回放初始化失败：%s", "录音回放初始化出错：%s", [&] {
            WaveStream.Assign(bytes);
            return true;
        });
    }
    if (!bReserveRecordFile) fs::remove(src, ec);
    fs::remove(dst, ec);
    return result;
}

// ---- auto-save ----

bool TfrmBASS::QX_RC_SetAutoSave(int id, const std::string& sSavePath, const std::string& sSavePath2,
                                 TQXGetAutoSaveFileNameFunc funGetSaveFileName, bool bSaveMP3, int iSaveSeconds,
                                 int iSaveFileIndex) {
    if (bRecording) {
        LOG("设置录音自动保存参数失败：当前正在录音，不能设置录音自动保存参数");
        return false;
    }
    std::error_code ec;
    fs::create_directories(sSavePath, ec);
    if (!fs::is_directory(sSavePath, ec)) {
        LOG("创建录音自动保存路径失败：" + sSavePath);
        return false;
    }
    if (!sSavePath2.empty()) {
        fs::create_directories(sSavePath2, ec);
        if (!fs::is_directory(sSavePath2, ec)) {
            LOG("创建录音自动保存路径2失败：" + sSavePath2);
            return false;
        }
    }
    if (iSaveSeconds < 0) iSaveSeconds = 60;
    if (iSaveSeconds > 3600) iSaveSeconds = 3600;
    std::lock_guard<std::mutex> lock(m_autoSaveMutex);
    qx_AutoSaveID = id;
    qx_sAutoSavePath = sSavePath;
    qx_sAutoSavePath2 = sSavePath2;
    qx_bAutoSaveMP3 = bSaveMP3;
    qx_bAutoSaving = false;
    qx_bAutoSaveLast = false;
    qx_iAutoSaveSeconds = iSaveSeconds;
    qx_iAutoSaveFileIndex = std::max(0, iSaveFileIndex);
    qx_iAutoSaveStart = 44;
    qx_iAutoSaveBytes = static_cast<int64_t>(BytesPerSecond()) * iSaveSeconds;
    qx_iAutoSaveBytesMin = BytesPerSecond() / 1000 ? BytesPerSecond() / 1000 : 100;
    qx_funGetAutoSaveFileName = std::move(funGetSaveFileName);
    return true;
}

std::string TfrmBASS::QX_RC_GetAutoSaveFileNameFunc(int iIndex, bool bMp3) {
    char name[32];
    std::snprintf(name, sizeof name, bMp3 ? "%.4d.mp3" : "%.4d.wav", iIndex);
    return name;
}

void TfrmBASS::QX_RC_SetEncParams() {
    std::lock_guard<std::mutex> lock(m_encMutex);
    if (bQX_RC_SetEncParams) return;
    bQX_RC_SetEncParams = true;
    vConfig = MakeBEConfig(qx_SampleRate, qx_Channels, qx_BitRate, qx_IsVBR != 0);
    FMp3BlockAlign = qx_BitsPerSample / 8 * qx_Channels;
}

void TfrmBASS::QX_RC_SetEncParams2() {
    std::lock_guard<std::mutex> lock(m_encMutex);
    if (bQX_RC_SetEncParams) return;
    bQX_RC_SetEncParams = true;
    vConfig = MakeBEConfig(iSampleRate, iChannels, iBitrate / 1000, bIsVBR);
    FMp3BlockAlign = iBitsPerSample / 8 * iChannels;
}

bool TfrmBASS::QX_RC_Encode(const std::string& msWave, const std::string& sMP3File) {
    try {
        // Raw PCM of any length encodes, down to a single sample frame.
        if (msWave.size() < 2) {
            LOG("生成MP3文件失败：WAVE内存流无效");
            return false;
        }
        QX_RC_SetEncParams();
        TBEConfig config;
        int align;
        {
            std::lock_guard<std::mutex> lock(m_encMutex);
            config = vConfig;
            align = FMp3BlockAlign;
        }
        std::string error;
        if (!EncodePcmToMp3File(msWave, config, align, sMP3File, &error)) {
            LOG("生成MP3文件失败：" + error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LOG(std::string("生成MP3文件出错: ") + e.what());
        return false;
    }
}

bool TfrmBASS::QX_RC_DoAutoSave() {
    if (qx_bAutoSaving.exchange(true)) {
        LOG("自动分段保存：out saving");
        return false;
    }
    struct Clear {
        std::atomic<bool>& f;
        ~Clear() { f = false; }
    } clear{qx_bAutoSaving};
    const auto t0 = std::chrono::steady_clock::now();
    try {
        int64_t start, bytes, minBytes;
        int index, id;
        bool mp3;
        std::string temp, path1, path2;
        TQXGetAutoSaveFileNameFunc namer;
        {
            std::lock_guard<std::mutex> lock(m_autoSaveMutex);
            start = qx_iAutoSaveStart;
            bytes = qx_iAutoSaveBytes;
            minBytes = qx_iAutoSaveBytesMin;
            index = qx_iAutoSaveFileIndex + 1;
            id = qx_AutoSaveID;
            mp3 = qx_bAutoSaveMP3;
            temp = qx_sAutoSavePath_Temp;
            path1 = qx_sAutoSavePath;
            path2 = qx_sAutoSavePath2;
            namer = qx_funGetAutoSaveFileName;
        }
        const int64_t length = std::min<int64_t>(bytes, static_cast<int64_t>(WaveStream.Size()) - start);
        if (length < minBytes) return true;
        const std::string pcm = WaveStream.Read(static_cast<size_t>(start), static_cast<size_t>(length));
        const std::string name = namer ? namer(index) : QX_RC_GetAutoSaveFileNameFunc(index, mp3);
        const std::string file = temp + name;
        if (mp3) {
            if (!QX_RC_Encode(pcm, file)) {
                LOG(fmt("自动分段保存失败：%s", file));
                return false;
            }
        } else {
            const std::string wav = MakeWaveHeader(qx_SampleRate, qx_Channels, qx_BitsPerSample,
                                                   static_cast<uint32_t>(pcm.size())) + pcm;
            std::string error;
            if (!WriteFileDurable(file, wav, &error)) {
                LOG(fmt("自动分段保存失败：%s", file) + "（" + error + "）");
                return false;
            }
        }
        {
            // Only a segment on disk moves the offsets on; a failed one is written again.
            std::lock_guard<std::mutex> lock(m_autoSaveMutex);
            qx_iAutoSaveFileIndex = index;
            qx_iAutoSaveStart = start + length;
        }
        // The host signs the file and lists it in the answer: GUI-thread work, and the callback
        // itself is only ever read there.
        ++m_pendingDone;
        QMetaObject::invokeMethod(
            this,
            [this, id, file, path1, path2, index, mp3] {
                bool ok = true;
                if (mp3 && qx_funAutoSaveFileDone) {
                    std::string sign = qx_sSignFileName;
                    ok = qx_funAutoSaveFileDone(id, file, path1, path2, sign);
                    qx_sSignFileName = sign;
                }
                LOG(fmt(ok ? "自动分段保存成功：%s" : "自动分段保存失败2：%s", file));
                emit autoSaveDone(index, ok, QString::fromStdString(file));
                --m_pendingDone;
            },
            Qt::QueuedConnection);
        LOG("自动分段保存结束：耗时" +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count()) +
            "毫秒，");
        return true;
    } catch (const std::exception& e) {
        LOG(std::string("自动分段保存录音到MP3文件文件出错: ") + e.what());
        return false;
    }
}

void TfrmBASS::autoSaveLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_terminate || qx_bAutoSaveLast.load(); });
            if (m_terminate) return;
        }
        if (!bRecording) continue;
        int64_t seconds, bytes, start, minBytes;
        {
            std::lock_guard<std::mutex> lock(m_autoSaveMutex);
            seconds = qx_iAutoSaveSeconds;
            bytes = qx_iAutoSaveBytes;
            start = qx_iAutoSaveStart;
            minBytes = qx_iAutoSaveBytesMin;
        }
        const auto size = static_cast<int64_t>(WaveStream.Size());
        if (seconds <= 0 || bytes <= 0 || size <= 44) continue;
        if (!qx_bAutoSaveLast) {
            if (size - start >= bytes) LOG(QX_RC_DoAutoSave() ? "自动分段保存成功" : "自动分段保存失败");
            continue;
        }
        LOG("QXDEBUG: AutoSaveLast");
        // Everything not yet written goes out now, however many segments that is; a failing
        // segment is tried three times.
        int failures = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_autoSaveMutex);
                start = qx_iAutoSaveStart;
            }
            if (static_cast<int64_t>(WaveStream.Size()) - start < std::max<int64_t>(minBytes, 1)) break;
            if (QX_RC_DoAutoSave()) {
                failures = 0;
                LOG("自动分段保存成功");
            } else {
                LOG("自动分段保存失败");
                if (++failures >= 3) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        qx_bAutoSaveLast = false;
    }
}

}  // namespace qx
