/*
 * Rebuilds a playable channel from recorded audio and turns MP3 files into WAV bytes or one joined
 * MP3. Each way of opening or restoring the replay ends in makeReplayStream, which optionally
 * refills WaveStream and then opens chanRecordReplay on a snapshot of it. Playing, seeking,
 * stopping and the total time work on that channel and on the TotalBytes2 and TotalTime2 measured
 * when it was opened, so one of those calls must have succeeded first. The MP3 functions assign
 * neither WaveStream nor the channel.
 */
#include "interpretation/audio_engine.h"
// Replay of the recording, its backup and restore from segments, MP3 loading and combining.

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

namespace {

// Sizes the buffer that the segments of a list are decoded onto, one after the other: once the
// first has been decoded, its ratio of samples to file bytes sizes the buffer for the whole list,
// so the buffer grows once and no segment is copied again.
class TJoinedPcm {
public:
    // A file whose size cannot be read counts as 0 bytes. That makes the estimate smaller but is
    // no error here; the decoding loop judges the file itself.
    explicit TJoinedPcm(const std::vector<std::string>& files) {
        for (const auto& f : files) {
            std::error_code ec;
            const auto n = fs::file_size(f, ec);
            m_fileBytes.push_back(ec ? 0 : static_cast<uint64_t>(n));
            m_total += m_fileBytes.back();
        }
    }
    // files[index] has just been decoded onto the end of joined.
    void Added(std::string& joined, size_t index) {
        // Only the first call sizes the buffer. Its index need not be 0, because damaged segments
        // at the front of a list are skipped without a call.
        if (m_sized) return;
        m_sized = true;
        const uint64_t fileBytes = index < m_fileBytes.size() ? m_fileBytes[index] : 0;
        // Without a known size there is no ratio to take, and when this file is the whole total
        // nothing is left to reserve for.
        if (fileBytes > 0 && m_total > fileBytes) {
            const double perByte = static_cast<double>(joined.size()) / static_cast<double>(fileBytes);
            // The 2 percent and the 64 KB absorb segments that compress a little better than the
            // first. For example, 10,000 file bytes decoded to 110,000 give 11 per byte; a list of
            // 100,000 bytes then reserves 11 * 100,000 * 1.02 + 65,536 = 1,187,536.
            const double want = perByte * static_cast<double>(m_total) * 1.02 + 65536.0;
            // Larger estimates are ignored and the string grows as it needs to; the result is the
            // same, only with more copying.
            if (want < 4e9) joined.reserve(static_cast<size_t>(want));
        }
    }

private:
    std::vector<uint64_t> m_fileBytes;
    uint64_t m_total = 0;
    bool m_sized = false;
};

}  // namespace

// Both prefixes are formats with one %s for the reason. Failures found here and exceptions end up
// in sLastErrorMsg and the log, but a fillBuffer that returns false must leave its own message. A
// null fillBuffer replays what WaveStream already holds.
bool TfrmBASS::makeReplayStream(const std::string& prefix, const std::string& exceptionPrefix,
                                const std::function<bool()>& fillBuffer) {
    try {
        if (!bBASS_Init && !QX_AC_Init(true, "", false)) {
            sLastErrorMsg = fmt(prefix.c_str(), "初始化录音音频失败");
            LOG(sLastErrorMsg);
            return false;
        }
        // The old channel goes before the buffer is refilled and the new one is created, so the
        // two do not exist side by side.
        chanRecordReplay.reset();
        if (fillBuffer && !fillBuffer()) return false;
        chanRecordReplay = m_backend->CreateStream(WaveStream.Snapshot());
        if (!chanRecordReplay) {
            // Zeroed so that the total time does not go on reporting the previous recording.
            TotalBytes2 = 0;
            TotalTime2 = 0;
            sLastErrorMsg = fmt(prefix.c_str(), "生成录音音频失败");
            LOG(sLastErrorMsg);
            return false;
        }
        TotalBytes2 = chanRecordReplay->Length();
        // The lower bound of 1 prevents a division by zero when the channel reports no byte rate.
        // 1,920,000 bytes at 32,000 per second give 60 seconds.
        TotalTime2 = static_cast<double>(TotalBytes2) / std::max(1, chanRecordReplay->BytesPerSecond());
        LOG("恢复录音回放成功");
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt(exceptionPrefix.c_str(), e.what());
        LOG(sLastErrorMsg);
        return false;
    }
}

bool TfrmBASS::QX_RC_Replay_Init() {
    return makeReplayStream("录音回放初始化失败：%s", "录音回放初始化出错：%s", nullptr);
}

bool TfrmBASS::QX_RC_Replay() { return chanRecordReplay && chanRecordReplay->Play(true); }

// Works in millionths of the length, so fractions of a percent count: 12.5 becomes 125,000, which
// in 1,920,000 bytes is position 240,000. Values outside 0 to 100 are clamped to the ends, and
// multiplying before dividing keeps the precision in integers.
bool TfrmBASS::QX_RC_ReplayByPercent(double dPercent) {
    const int64_t p = std::clamp<int64_t>(std::llround(dPercent * 10000), 0, 1000000);
    if (!chanRecordReplay || !chanRecordReplay->SetPosition(p * TotalBytes2 / 1000000)) {
        LOG("设置录音重放播放位置失败");
        return false;
    }
    return true;
}

// The whole-percent variant: 25 of 1,920,000 bytes is position 480,000.
bool TfrmBASS::QX_RC_ReplayByPercentInt(int iPercent) {
    const int64_t p = std::clamp(iPercent, 0, 100);
    if (!chanRecordReplay || !chanRecordReplay->SetPosition(p * TotalBytes2 / 100)) {
        LOG("设置录音重放播放位置失败");
        return false;
    }
    return true;
}

bool TfrmBASS::QX_RC_IsReplaying() { return chanRecordReplay && chanRecordReplay->IsActive(); }

// Having no channel counts as stopped, so callers may stop at any time.
bool TfrmBASS::QX_RC_Replay_Stop() {
    if (chanRecordReplay) chanRecordReplay->Stop();
    return true;
}

// Rounds to the nearest second, so 59.6 gives 60 and a recording under half a second gives 0.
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

// A null msWave selects the engine's own copy, WaveStream2, which QX_RC_Replay_Backup_Restore
// reads. A copy kept by the caller goes back through QX_RC_Replay_Restore2.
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
    // Refused before makeReplayStream runs, so the current channel and buffer stay as they are.
    if (!msWave) return false;
    return makeReplayStream("恢复录音回放失败：%s", "恢复录音回放出错：%s", [&] {
        WaveStream.Assign(*msWave);
        return true;
    });
}

// Joins the segments in list order into one WAV. The whole list is decoded before makeReplayStream
// is called, so a failure while loading leaves the present replay in place.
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
    TJoinedPcm joined(lstFile);
    try {
        for (const auto& file : lstFile) {
            platform::DecodedAudio audio;
            bool notValid = false;
            std::error_code ec;
            // A missing file leaves notValid false and therefore fails the whole restore below,
            // while a file the decoder reports as not valid is only skipped.
            const bool ok = fs::is_regular_file(file, ec) && decodeFileAppend(file, pcm, audio, notValid);
            if (!ok && notValid) {
                // A damaged segment must not keep the examinee from hearing the others.
                LOG("MP3文件无效：" + file);
                if (firstInvalid.empty()) firstInvalid = baseName(file);
                continue;
            }
            // A sampleRate of 0 means no segment has been accepted yet. Later ones must match the
            // first, since one header describes all the samples: a 44,100 Hz segment after a
            // 16,000 Hz one ends the restore.
            if (!ok || (format.sampleRate &&
                        (audio.sampleRate != format.sampleRate || audio.channels != format.channels))) {
                sLastErrorMsg = "恢复录音回放失败：加载 " + baseName(file) + " 失败";
                LOG(sLastErrorMsg);
                return false;
            }
            // The index comes from the element's address in the vector, so the loop variable has
            // to stay a reference; a copy would give a meaningless index.
            joined.Added(pcm, static_cast<size_t>(&file - lstFile.data()));
            if (!format.sampleRate) format = audio;
        }
    } catch (const std::exception& e) {
        sLastErrorMsg = fmt("恢复录音回放出错：%s", e.what());
        LOG(sLastErrorMsg);
        return false;
    }
    // Reached with nothing decoded, for instance when all segments were skipped as damaged. There
    // may then be no format to build a header from, so the first damaged file is named instead.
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

// msWave is written only on success. A missing file is just logged, while a decoding failure also
// sets sLastErrorMsg.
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
        msWave =
            MakeWaveHeader(audio.sampleRate, audio.channels, 16, static_cast<uint32_t>(audio.pcm.size())) +
            audio.pcm;
        return true;
    } catch (const std::exception& e) {
        sLastErrorMsg = "加载MP3文件失败：" + baseName(sMp3FileName);
        LOG(std::string("加载MP3文件出错: ") + e.what());
        return false;
    }
}

// Stricter than QX_RC_Replay_Restore: a damaged file is not skipped but fails the whole
// combination, and nothing is encoded until the full list has been decoded.
bool TfrmBASS::QX_MP3_Combine(const std::vector<std::string>& lstFile, const std::string& dstFile) {
    if (lstFile.empty()) {
        sLastErrorMsg = "合并MP3失败：没有MP3文件";
        LOG(sLastErrorMsg);
        return false;
    }
    try {
        std::string pcm;
        platform::DecodedAudio last;
        TJoinedPcm joined(lstFile);
        for (const auto& file : lstFile) {
            bool notValid = false;
            std::error_code ec;
            platform::DecodedAudio audio;
            // Comparing with the previous file is enough: if each one matches its predecessor, all
            // match the first.
            if (!fs::is_regular_file(file, ec) || !decodeFileAppend(file, pcm, audio, notValid) ||
                (last.sampleRate &&
                 (audio.sampleRate != last.sampleRate || audio.channels != last.channels))) {
                sLastErrorMsg = "合并MP3失败：加载 " + file + " 失败";
                LOG(sLastErrorMsg);
                return false;
            }
            joined.Added(pcm, static_cast<size_t>(&file - lstFile.data()));
            // After the loop this holds the last file's parameters, which choose the output's
            // encoding. Its bit rate is divided by 1000 for the encoder, so 64,000 becomes 64;
            // when it is unknown, qx_BitRate is used.
            last = std::move(audio);
        }
        // The combined file's own parameters; the recording's segment encoder is left as it is.
        const TBEConfig config = MakeBEConfig(last.sampleRate, last.channels,
                                              last.bitrate > 0 ? last.bitrate / 1000 : qx_BitRate, last.vbr);
        std::string error;
        // The samples are 16-bit, so one block is 2 bytes per channel, 4 for stereo.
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

}  // namespace qx
