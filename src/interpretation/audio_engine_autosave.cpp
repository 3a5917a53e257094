/*
 * Cuts the growing recording into numbered segment files while capture goes on, encodes PCM to
 * MP3, and runs the recording through the host's noise reduction. The worker loop polls the buffer
 * and calls QX_RC_DoAutoSave, which writes the bytes from the start offset and then moves offset
 * and index on. Settings and offsets are shared under m_autoSaveMutex and copied out before slow
 * work. Finished segments are announced through m_main on the GUI thread, and a stop waits there
 * until the worker has written the rest.
 */
#include "interpretation/audio_engine.h"
// Noise reduction, segment auto-save and MP3 encoding.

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

#include "interpretation/audio_engine_internal.h"

namespace qx {

namespace fs = std::filesystem;
using namespace audio_detail;

// With no host function set this answers true without producing a file or touching msUsed, so true
// alone does not mean that dstPath holds a result.
bool TfrmBASS::QX_NR_Handle(const std::string& srcFile, const std::string& dstPath, int msTimeOut,
                            int& msUsed) {
    if (!qx_funNoiseReduceFunc) return true;
    return qx_funNoiseReduceFunc(srcFile, dstPath, msTimeOut, msUsed);
}

// Makes a round trip through disk: the recording is written under a timestamp name in app_path,
// the host function is expected to leave a file of the same name in app_path_tmp, and that file's
// bytes replace the recording. Without a host function the recording stays as it is and the answer
// is true.
bool TfrmBASS::QX_NR_Record(bool bReserveRecordFile) {
    if (!qx_funNoiseReduceFunc) return true;
    const std::string name = FormatDateTime("yyyymmddhhnnsszzz", m_clock.Now()) + ".wav";
    const std::string src = app_path + name;
    const std::string dst = app_path_tmp + name;
    std::error_code ec;
    if (!WriteFileDurable(src, WaveStream.Snapshot())) return false;
    int used = 0;
    bool result = false;
    std::string bytes;
    // The result must exist and be readable before the recording is touched, so a failed reduction
    // leaves WaveStream unchanged. The host gets 300000 ms, five minutes.
    if (QX_NR_Handle(src, app_path_tmp, 300000, used) && fs::exists(dst, ec) && ReadFileBytes(dst, bytes)) {
        result = makeReplayStream("录音回放初始化失败：%s", "录音回放初始化出错：%s", [&] {
            WaveStream.Assign(bytes);
            return true;
        });
    }
    if (!bReserveRecordFile) fs::remove(src, ec);
    // The reduced copy is already in memory here, so it goes in either case; bReserveRecordFile
    // keeps just the source file.
    fs::remove(dst, ec);
    return result;
}

// ---- auto-save ----

bool TfrmBASS::QX_RC_SetAutoSave(int id, const std::string& sSavePath, const std::string& sSavePath2,
                                 TQXGetAutoSaveFileNameFunc funGetSaveFileName, bool bSaveMP3,
                                 int iSaveSeconds, int iSaveFileIndex) {
    if (bRecording) {
        LOG("设置录音自动保存参数失败：当前正在录音，不能设置录音自动保存参数");
        return false;
    }
    std::error_code ec;
    // The error code form does not throw, and its result is ignored because an existing folder is
    // fine; the is_directory test decides.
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
    // A negative length becomes 60 s and 5000 is cut to 3600. Zero passes through and switches
    // auto-save off, since the worker and the stop both need at least one second.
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
    // The index is that of the last segment written, and QX_RC_DoAutoSave adds one before naming,
    // so 0 here makes the first default name 0001.mp3.
    qx_iAutoSaveFileIndex = std::max(0, iSaveFileIndex);
    qx_iAutoSaveStart = 44;
    // At 22050 Hz, mono, 16 bits a second is 44100 bytes, so 60 s gives segments of 2646000 bytes.
    qx_iAutoSaveBytes = static_cast<int64_t>(BytesPerSecond()) * iSaveSeconds;
    // About one millisecond of sound, 44 bytes at 44100 bytes per second; a shorter remainder is
    // not worth a file. The 100 applies when the division gives zero.
    qx_iAutoSaveBytesMin = BytesPerSecond() / 1000 ? BytesPerSecond() / 1000 : 100;
    qx_funGetAutoSaveFileName = std::move(funGetSaveFileName);
    return true;
}

std::string TfrmBASS::QX_RC_GetAutoSaveFileNameFunc(int iIndex, bool bMp3) {
    char name[32];
    // The precision pads to four digits, so 7 gives 0007.mp3, while 12345 keeps all its five.
    std::snprintf(name, sizeof name, bMp3 ? "%.4d.mp3" : "%.4d.wav", iIndex);
    return name;
}

// Shares its flag with QX_RC_SetEncParams2: whichever runs first fixes the encoder settings, and
// while the flag is set later calls of either change nothing.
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
    // iBitrate is divided by 1000 to bring it to the scale of qx_BitRate, so 32000 becomes 32.
    vConfig = MakeBEConfig(iSampleRate, iChannels, iBitrate / 1000, bIsVBR);
    FMp3BlockAlign = iBitsPerSample / 8 * iChannels;
}

// Takes samples without a WAV header, as QX_RC_DoAutoSave cuts them. Exceptions end here as a
// logged false, so the worker can count a failure and try again.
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
            // The settings are copied so that the encoding itself runs without holding the mutex.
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

// Writes at most one segment. True also covers "too little to write yet"; false leaves offset and
// index alone, so the next call takes the same bytes under the same number.
bool TfrmBASS::QX_RC_DoAutoSave() {
    // A second caller is turned away instead of waiting, which keeps two threads from writing the
    // same segment.
    if (qx_bAutoSaving.exchange(true)) {
        LOG("自动分段保存：out saving");
        return false;
    }
    // Clears the flag on every way out, exceptions included. It is set up after the exchange so
    // that a refused caller does not clear the flag of the one still saving.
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
        // With start 44, 2646000 bytes per segment and 3000044 in the buffer, the first call takes
        // 2646000 and moves start to 2646044; a later call takes the remaining 354000.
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
            // Each WAV segment gets a header for its own length, so it plays without the others.
            const std::string wav = MakeWaveHeader(qx_SampleRate, qx_Channels, qx_BitsPerSample,
                                                   static_cast<uint32_t>(pcm.size())) +
                                    pcm;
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
        m_main.post([this, id, file, path1, path2, index, mp3] {
            bool ok = true;
            // The host callback is for MP3 segments; a WAV segment counts as done and is just
            // signalled.
            if (mp3 && qx_funAutoSaveFileDone) {
                std::string sign = qx_sSignFileName;
                // A refusal by the host changes the log text and the signal but not the offsets,
                // which have already moved, so the segment is not written again.
                ok = qx_funAutoSaveFileDone(id, file, path1, path2, sign);
                qx_sSignFileName = sign;
            }
            LOG(fmt(ok ? "自动分段保存成功：%s" : "自动分段保存失败2：%s", file));
            emit autoSaveDone(index, ok, QString::fromStdString(file));
        });
        LOG("自动分段保存结束：耗时" +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                    .count()) +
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
            // The timeout doubles as the poll for full segments, and it bounds the delay if a
            // notify comes while the worker is busy elsewhere.
            m_wake.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return m_terminate || qx_bAutoSaveLast.load(); });
            if (m_terminate) return;
        }
        // QX_RC_Stop keeps bRecording set while it waits for the last segments; cleared sooner, it
        // would make the worker skip them here.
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
        // QX_RC_Stop tests the same conditions before raising qx_bAutoSaveLast, because a request
        // skipped here would leave the flag up and the stop waiting until its timeout.
        if (seconds <= 0 || bytes <= 0 || size <= 44) continue;
        if (!qx_bAutoSaveLast) {
            // One segment per round; a backlog of several is worked off in the following rounds.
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
            // This limit must not be lower than the one in QX_RC_DoAutoSave, which answers true
            // below its minimum without moving the offset: the loop would then never end.
            if (static_cast<int64_t>(WaveStream.Size()) - start < std::max<int64_t>(minBytes, 1)) break;
            if (QX_RC_DoAutoSave()) {
                failures = 0;
                LOG("自动分段保存成功");
            } else {
                LOG("自动分段保存失败");
                // Three failures in a row give up the rest, but the flag is still cleared below so
                // that the stop can go on.
                if (++failures >= 3) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        // Cleared before the wake is posted, since the waiting stop tests this flag when it is
        // woken.
        qx_bAutoSaveLast = false;
        // The stop waiting for this goes on from here, after the segments' callbacks queued above.
        m_main.post([this] { m_stopStep.Wake(); });
    }
}

}  // namespace qx
