/*
 * Records into WaveStream, a WAV header followed by the captured samples, and draws them as a
 * waveform or level bar while they arrive. A start lays down the header, prepares the drawing and
 * opens the capture, whose callback appends samples. Each timer tick then draws what is new, feeds
 * the silence count and stops the recording at its length limit. The stop closes the capture,
 * completes the header, waits for the auto-save worker and builds the replay stream. Drawing
 * position and column extremes live in members, so each tick resumes where the last one ended.
 */
#include "interpretation/audio_engine.h"
// Recording into memory: start and stop, the waveform and level drawing, silence detection.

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

// The common part of both starts; the caller passes in its own drawing setup. A start that fails
// after the header was laid down empties WaveStream again, so no header without samples is left
// behind.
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
        // The replay stream belongs to the previous recording, so it goes together with those
        // samples.
        chanRecordReplay.reset();
        WaveStream.Clear();
    }
    fillWaveHdr();
    // The header goes in first: drawing, auto-save and completeHeader all count on samples
    // beginning at byte 44. Its lengths are filled in at the stop.
    WaveStream.Append(WaveHdr);
    // With 44100 bytes per second and 15 s the silence limit is 661500 bytes.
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
    // Up to three tries with 50 ms between them, so a failing setup holds the calling thread for
    // about 100 ms.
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
    // Counts the samples above the noise level; QX_RC_IsEmpty calls a recording empty while it is
    // below 10.
    qx_iWaveStreamValue = 0;
    LOG("启动录音");
    // The callback runs on the capture thread, so it does nothing but append; drawing and silence
    // detection read the buffer later on the GUI thread.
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
    // Set once the capture is open, since the tick and the auto-save worker act on this flag.
    // Samples that came in before it are already in the buffer and are not lost.
    bRecording = true;
    LOG("启动录音OK");
    return true;
}

bool TfrmBASS::QX_RC_Start(int iInputDevice, int iRecLen, QSize imageSize) {
    // Passing true makes a fresh picture even when the size is unchanged, so the previous waveform
    // does not show through.
    return drawStart(iInputDevice, iRecLen, [&] { return QX_RC_Draw_Init(imageSize, iRecLen, true); });
}

bool TfrmBASS::QX_RC_StartBar(int iInputDevice, int iRecLen, int iWidth, bool bMeter) {
    return drawStart(iInputDevice, iRecLen, [&] { return QX_RC_Draw_InitBar(iRecLen, iWidth, bMeter); });
}

// Writes the two length fields that were unknown at the start: the RIFF size at byte 4 and the
// data size at byte 40. One second at 44100 bytes per second makes 44144 bytes in all, giving
// 44136 and 44100.
void TfrmBASS::completeHeader() {
    const auto size = static_cast<uint32_t>(WaveStream.Size());
    if (size < 44) return;
    const std::string riff = le32(size - 8), data = le32(size - 44);
    WaveStream.Overwrite(4, riff.data(), 4);
    WaveStream.Overwrite(40, data.data(), 4);
}

// The order matters: the capture ends, the header is completed, the worker writes the last
// segments, the replay stream is built, and then bRecording falls. The waits keep events running,
// so ticks and further stop calls can come in meanwhile.
bool TfrmBASS::QX_RC_Stop() {
    if (!bRecording) {
        LOG("当前不在录音，无需停止录音");
        return true;
    }
    // A second stop arriving during those waits does not repeat the steps; it waits for the first
    // one to clear bRecording.
    if (qx_bRecordStopping) {
        if (pumpWait([this] { return !bRecording; }, msStopWait)) return true;
        LOG("等待停止录音失败：超时");
        return false;
    }
    qx_bRecordStopping = true;
    try {
        // Ending the capture first fixes the buffer's size, so the header and the last segment
        // cover the same samples.
        if (rchan) rchan->Stop();
        rchan.reset();
        completeHeader();
        // The last segment first: the recording must reach the disk whatever happens to replay.
        const size_t size = WaveStream.Size();
        bool wantLast;
        {
            std::lock_guard<std::mutex> lock(m_autoSaveMutex);
            // These are the worker's own conditions; asking for a last segment it would skip means
            // waiting in vain.
            wantLast = qx_iAutoSaveSeconds >= 1 && qx_iAutoSaveBytes > 0 && size > 44;
        }
        if (wantLast) {
            qx_bAutoSaveLast = true;
            m_wake.notify_all();
            // A timeout is logged and the stop goes on, so a slow disk does not keep the replay
            // from being made.
            if (!pumpWait([this] { return !qx_bAutoSaveLast; }, msStopWait)) LOG("停止录音失败：超时");
        }
        // The segments' done callbacks are queued for this thread by now: run them here, so the
        // answer lists every segment before the stop returns.
        m_main.runPending();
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
        // The lower bound of 1 keeps a stream that reports no byte rate from causing a division by
        // zero.
        TotalTime2 = static_cast<double>(TotalBytes2) / std::max(1, chanRecordReplay->BytesPerSecond());
        // Cleared after the wait for the worker, which ignores its work once this is false, and
        // before the wake below, since a waiting stop tests it.
        bRecording = false;
        if (qx_bEngineBar) levelBarValue = 0;
        qx_bRecordStopping = false;
        m_stopStep.Wake();  // a stop asked again meanwhile goes on
        return true;
    } catch (const std::exception& e) {
        LOG(fmt("停止录音失败：%s", e.what()), true);
        qx_bRecordStopping = false;
        return false;
    }
}

void TfrmBASS::QX_RC_Done() { imageVisible = false; }

// Sets the scales and rewinds the drawing position to the first sample. Without bInitImage a
// picture of the right size keeps its content.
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
        // Pixels per byte of sound: 600 pixels for 60 s at 44100 bytes per second give one column
        // for every 4410 bytes. A length of 0 gives scale 0, and no column is ever completed.
        xScale = iRecLen > 0
                     ? static_cast<double>(size.width()) / (static_cast<double>(iRecLen) * BytesPerSecond())
                     : 0;
        // The full 16-bit range spans the height, so the loudest sample reaches the edge from the
        // centre line.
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
        sLastErrorMsg =
            bMeter ? "录音能量柱初始化出错：没有TEngineBar对象" : "录音能量柱初始化出错：没有TLabel对象";
        return false;
    }
    imageVisible = false;
    iRecordLength = iRecLen;
    xCenter = yCenter = iWidth / 2;
    xScale =
        iRecLen > 0 ? static_cast<double>(iWidth) / (static_cast<double>(iRecLen) * BytesPerSecond()) : 0;
    // Half the width for the full sample range; the drawing doubles the swing again, so a
    // full-scale signal fills the bar.
    yScale = static_cast<double>(yCenter) / 65535.0;
    iEngineBarWidth = iWidth;
    x0 = yLow = yHigh = 0;
    xStart = xEnd = xCnt = 0;
    levelBarValue = 0;
    qx_bEngineBar = true;
    qx_bEngineBar2 = bMeter;
    return true;
}

// Called once per sample with whether it was above the noise level. A silent stretch is counted in
// bytes, two per sample, and one loud sample resets it. A full redraw goes over old samples, so it
// must not count them again.
void TfrmBASS::silenceStep(bool soundNow, bool bDrawAll) {
    if (bDrawAll) return;
    if (soundNow) {
        qx_iZeroBytes = 0;
        if (qx_bRecordEmpty) {
            // The first sound after a report calls the host with zero silent bytes, which tells it
            // that the silence is over.
            if (qx_funRecordEmptyFunc)
                qx_funRecordEmptyFunc(qx_AutoSaveID, 0, static_cast<int>(qx_iZeroBytesMax),
                                      qx_iZeroSecondsMax);
            qx_bRecordEmpty = false;
        }
    } else {
        qx_iZeroBytes += 2;
    }
    // With a limit of 661500 the report comes at 661502 bytes.
    if (qx_iZeroBytes > qx_iZeroBytesMax && qx_funRecordEmptyFunc) {
        qx_funRecordEmptyFunc(qx_AutoSaveID, static_cast<int>(qx_iZeroBytes),
                              static_cast<int>(qx_iZeroBytesMax), qx_iZeroSecondsMax);
        qx_bRecordEmpty = true;
        ++qx_iRecordEmptyCount;
        // Starting over makes the next report wait for another full stretch instead of coming with
        // every further sample.
        qx_iZeroBytes = 0;
    }
}

// Draws from xStart to the end of the buffer. bDrawAll lifts the limit per call but does not
// rewind xStart, so a redraw from the beginning needs QX_RC_Draw_Init first.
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
        // At 22050 Hz a 200 ms tick brings about 4410 samples, so 10000 lets the drawing catch up
        // after a delay while keeping one tick short.
        if (!bDrawAll) xCnt = std::min<int64_t>(xCnt, 10000);
        const std::string samples =
            WaveStream.Read(static_cast<size_t>(44 + xStart), static_cast<size_t>(xCnt * 2));
        const int h = imageRecordProgress.height();
        QPainter p(&imageRecordProgress);
        p.setPen(Qt::green);
        bool colLevel = false;
        for (size_t i = 0; i < samples.size() / 2; ++i) {
            const int s = sampleAt(samples, i);
            const int x = static_cast<int>(std::lround(static_cast<double>(xStart) * xScale));
            const int y = static_cast<int>(std::lround(s * yScale));
            // The noise level uses a fixed scale, not the picture's height, so silence is judged
            // alike at any size: a sample of 65 rounds to 0 and one of 66 to 1.
            const long level = std::lround(s * yScale0);
            if (level != 0) ++qx_iWaveStreamValue;
            silenceStep(level != 0, bDrawAll);
            // Many samples share a column. When x moves on, the extremes gathered so far are drawn
            // as one vertical line and then start again; an unfinished column carries over to the
            // next call.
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
            // Moved on sample by sample, so the next call resumes right after the last one read.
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

// Walks the samples as the waveform does but keeps the widest column swing of this call. Here the
// noise level follows the bar's width: at 300 a sample must reach 219 to count as sound.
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
    const std::string samples =
        WaveStream.Read(static_cast<size_t>(44 + xStart), static_cast<size_t>(xCnt * 2));
    int maximum = 0;
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        const int level = static_cast<int>(std::lround(sampleAt(samples, i) * yScale));
        silenceStep(level != 0, bDrawAll);
        const int x = static_cast<int>(std::lround(static_cast<double>(xStart) * xScale));
        if (x > x0) {
            // At width 300 a full-scale swing has extremes of 75 and -75, and doubling their
            // distance gives 300, the whole bar.
            maximum = std::max(maximum, std::min(2 * yHigh - 2 * yLow, iEngineBarWidth));
            x0 = x;
            yLow = yHigh = 0;
        }
        yHigh = std::max(yHigh, level);
        yLow = std::min(yLow, level);
        xStart += 2;
    }
    // A meter takes thousandths of the width, so 150 of 300 becomes 500; a label takes the pixels
    // themselves.
    levelBarValue = qx_bEngineBar2 ? maximum * 1000 / iEngineBarWidth : maximum;
    emit waveformChanged();
    return true;
}

bool TfrmBASS::QX_RC_ProgressUpdate(int64_t iPos, int64_t iLen) {
    if (imageRecordProgress.isNull() || iLen <= 0) return false;
    // Position and length share one unit, so halfway through a 600 pixel picture the mark stands
    // at 300.
    shapeProgressX =
        static_cast<int>(std::lround(static_cast<double>(imageRecordProgress.width()) / iLen * iPos));
    emit waveformChanged();
    return true;
}

bool TfrmBASS::QX_RC_RecordEmptyFunc(int id, int, int, int iZeroSecondsMax) {
    sLastErrorMsg =
        "试题" + std::to_string(id + 1) + "录音空白连续超过" + std::to_string(iZeroSecondsMax) + "秒";
    LOG(sLastErrorMsg);
    return false;
}

void TfrmBASS::replayProgress() {
    // The header is left out, so the length can be compared with a position that counts sample
    // bytes.
    const int64_t len = static_cast<int64_t>(WaveStream.Size()) - 44;
    const int64_t pos = chanRecordReplay ? chanRecordReplay->Position() : -1;
    if (pos < 0) return;
    QX_RC_ProgressUpdate(pos, len);
    // Reaching the end stops the stream here, and the next tick then sees it inactive.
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
        // Ticks still arrive while a stop waits with events running; they must neither draw nor
        // ask for another stop.
        if (bRecording && !qx_bRecordStopping) {
            if (qx_bEngineBar) QX_RC_Draw_Draw_EngineBar(false);
            else if (qx_DrawHandle) emit KYMessage(KY_Draw, 0);
            else QX_RC_Draw_Draw(false);
            // Whole seconds, rounded down: a 60 s limit is met at 2646044 bytes, not before. A
            // length of 0 is met on the first tick.
            const int64_t secs = (static_cast<int64_t>(WaveStream.Size()) - 44) / BytesPerSecond();
            if (secs >= iRecordLength) {
                LOG("录音" + std::to_string(secs) + "秒（已到" + std::to_string(iRecordLength) +
                    "秒），自动停止录音");
                const auto t0 = std::chrono::steady_clock::now();
                // This runs inside the tick and may take up to msStopWait for the last segment,
                // which is why the time is logged.
                QX_RC_Stop();
                if (qx_bEngineBar) levelBarValue = 0;
                LOG("耗时：" +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - t0)
                                       .count()) +
                    "毫秒");
            }
        }
    } catch (const std::exception& e) {
        LOG(std::string("录音出错：") + e.what(), true);
    }
}

// ---- replay ----

}  // namespace qx
