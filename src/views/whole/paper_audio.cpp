/*
 * Turns a rollback in seconds into a seek target in hundredths of a percent, with one calculation
 * for audio in progress and another for audio that has ended. Engine events reach the handler
 * through a queue, so the posting thread never runs it. The in-memory audio records requests and
 * applies seeks to its own position.
 */
#include "views/whole/paper_audio.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace qx {

TAudioRollbackPlan QX_PlanRollbackPlaying(double totalSeconds, std::optional<double> position, bool playing,
                                          int iRollbackTime) {
    TAudioRollbackPlan p;
    p.T = static_cast<int>(std::lround(std::max(totalSeconds, 0.0)));
    // An unreadable position counts as the end of the audio.
    p.U = position ? static_cast<int>(std::lround(std::max(*position, 0.0))) : p.T;
    // Stopped at 0 is also taken as the end, so the rollback counts back from T.
    if (p.U == 0 && !playing) p.U = p.T;
    // An audio without length has no position to move to.
    if (p.T <= 0) return p;
    // With T 600, U 100 and a rollback of 30, V is 70 and P is 700000 / 600 = 1166.
    p.V = std::clamp(p.U - iRollbackTime, 0, p.T);
    // 64-bit, because V * 10000 overflows an int once V passes 214748 seconds.
    const int64_t percent = std::max<int64_t>(static_cast<int64_t>(p.V) * 10000 / p.T, 0);
    p.P = percent > 9999 ? 9990 : static_cast<uint32_t>(percent);
    p.ok = true;
    return p;
}

TAudioRollbackPlan2 QX_PlanRollbackEnded(int usedSeconds, int iRollbackTime, double totalSeconds) {
    TAudioRollbackPlan2 p;
    // 620 used seconds less 30 gives 590, which replays in a 600-second audio; 650 gives 620 and
    // does not.
    p.U = std::max(usedSeconds - iRollbackTime, 0);
    p.T = static_cast<int>(std::lround(std::max(totalSeconds, 0.0)));
    if (p.U >= p.T) return p;  // also an audio without length: nothing to replay
    const int64_t percent = std::max<int64_t>(static_cast<int64_t>(p.U) * 10000 / p.T, 0);
    p.P = percent >= 10000 ? 9990 : static_cast<uint32_t>(percent);
    p.replay = true;
    return p;
}

TPaperAudioEventGate::TPaperAudioEventGate(QObject* target, THandler handler)
    : m_handler(std::move(handler)) {
    (void)target;  // the queue serves the thread that makes the gate, the target's
}

bool TPaperAudioEventGate::Post(int code, const std::string& text) {
    // The text travels with the call: nothing is shared with the engine's thread.
    return m_queue.post([handler = m_handler, code, text] { handler(code, text); });
}

void TPaperAudioEventGate::Close() { m_queue.close(); }

bool TFakePaperAudio::QX_AC_Play() {
    ++playCalls;
    if (canPlay) playing = true;
    return canPlay;
}

bool TFakePaperAudio::QX_AC_GetPositionSeconds(double& d) {
    // On failure d keeps the caller's value.
    if (!positionReadable) return false;
    d = position;
    return true;
}

bool TFakePaperAudio::QX_AC_SetPositionPercent2(uint32_t iPercent) {
    positionsSet.push_back(iPercent);
    // Seeking to 1166 in 600 seconds gives 69.96; the percent field is not updated.
    position = total * iPercent / 10000.0;
    return true;
}

int TFakePaperAudio::QX_AC_SetSystemVolume(int Value) {
    volumesSet.push_back(Value);
    volume = Value;
    return Value;
}

bool TFakePaperAudio::QX_Check_SoundDevice(int iSoundDevice) {
    deviceChecks.push_back(iSoundDevice);
    return device;
}

void TFakePaperAudio::SetSendMessageFunc(TPaperAudioSendFunc func) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_send = std::move(func);
}

// The lock is held while the callback runs, so unbinding from another thread waits for it to
// return. The callback must not call Fire, Bound or SetSendMessageFunc itself, as the mutex is not
// recursive.
bool TFakePaperAudio::Fire(int code, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_send) return false;
    m_send(code, text);
    return true;
}

bool TFakePaperAudio::Bound() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_send);
}

}  // namespace qx
