#pragma once
// The paper's own audio as the whole-paper view watches it: what the view uses of the
// interpretation audio facade (playback state and position, the master volume, the playback
// device check, the engine's event callback), the rollback arithmetic, the gate that carries
// engine events into the GUI thread, and a fake for tests. The interpretation layer, which owns
// the engine, installs a provider of the real facade; without one the watch stays idle.
#include "appcore/main_queue.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// The engine's event callback: an event code (WM_KY codes) and its text. May be called on any
// thread.
using TPaperAudioSendFunc = std::function<int(int iMsgID, const std::string& sMsg)>;

class IWholePaperAudio {
public:
    virtual ~IWholePaperAudio() = default;
    virtual bool QX_AC_IsPlaying() = 0;
    // Plays (or resumes) from the current position; false when it cannot.
    virtual bool QX_AC_Play() = 0;
    // Seconds; 0 when nothing is loaded.
    virtual double QX_AC_TotalTime() = 0;
    // False when the position cannot be read.
    virtual bool QX_AC_GetPositionSeconds(double& dCurrentTime) = 0;
    // Position in percent (0-100).
    virtual uint32_t QX_AC_GetPositionPercent2() = 0;
    // Position in hundredths of a percent (0-9999).
    virtual bool QX_AC_SetPositionPercent2(uint32_t iPercent) = 0;
    // Master output volume 0-100.
    virtual int QX_AC_GetSystemVolume() = 0;
    virtual int QX_AC_SetSystemVolume(int Value) = 0;
    // 2: the playback side is present.
    virtual bool QX_Check_SoundDevice(int iSoundDevice) = 0;
    // Binds the engine's event callback; an empty function unbinds it.
    virtual void SetSendMessageFunc(TPaperAudioSendFunc func) = 0;
};

using IWholePaperAudioPtr = std::shared_ptr<IWholePaperAudio>;

// How a new whole-paper view finds the paper audio; installed by the interpretation layer.
inline std::function<IWholePaperAudioPtr()> g_PaperAudioProvider;

// Process-wide watch flags: they keep their values across views.
inline bool qx_bQX_AC_IsPlaying = false;    // the paper audio has been seen playing
inline bool bQX_WM_KY = false;              // a fatal engine event is being handled
inline uint32_t qx_iCheck_SoundDevice = 0;  // tick of the last device check

// ---- rollback arithmetic ----------------------------------------------------------------------

// Rollback while the audio plays. T total and U used in whole seconds, V the new position,
// P hundredths of a percent. ok is false when the audio has no length (nothing to move).
struct TAudioRollbackPlan {
    bool ok = false;
    int T = 0, U = 0, V = 0;
    uint32_t P = 0;
};
// position: the position in seconds when it can be read.
TAudioRollbackPlan QX_PlanRollbackPlaying(double totalSeconds, std::optional<double> position, bool playing,
                                          int iRollbackTime);

// Rollback after the audio ended, from the examinee's used exam time. replay is false when the
// rolled-back time lies at or beyond the audio's end (nothing to replay).
struct TAudioRollbackPlan2 {
    bool replay = false;
    int T = 0, U = 0;
    uint32_t P = 0;
};
TAudioRollbackPlan2 QX_PlanRollbackEnded(int usedSeconds, int iRollbackTime, double totalSeconds);

// ---- events into the GUI thread ------------------------------------------------------------------

// Carries engine events to a GUI object as queued calls with their text. The engine may call
// Post on any thread; after Close no call reaches the target, and calls queued before are
// dropped by Qt with the target.
class TPaperAudioEventGate {
public:
    using THandler = std::function<void(int code, const std::string& text)>;
    // target: the receiving object; made on its thread, which runs handler.
    TPaperAudioEventGate(QObject* target, THandler handler);
    // False once closed.
    bool Post(int code, const std::string& text);
    void Close();

private:
    TMainQueue m_queue;
    THandler m_handler;
};

// ---- fake -------------------------------------------------------------------------------------------

// A paper audio in memory: plays when told, reports what was asked of it. Fire may be called on
// any thread, like the real engine's callback.
class TFakePaperAudio : public IWholePaperAudio {
public:
    bool QX_AC_IsPlaying() override { return playing; }
    bool QX_AC_Play() override;
    double QX_AC_TotalTime() override { return total; }
    bool QX_AC_GetPositionSeconds(double& d) override;
    uint32_t QX_AC_GetPositionPercent2() override { return percent; }
    bool QX_AC_SetPositionPercent2(uint32_t iPercent) override;
    int QX_AC_GetSystemVolume() override { return volume; }
    int QX_AC_SetSystemVolume(int Value) override;
    bool QX_Check_SoundDevice(int iSoundDevice) override;
    void SetSendMessageFunc(TPaperAudioSendFunc func) override;

    // As the engine reporting an event; false when nothing is bound.
    bool Fire(int code, const std::string& text);
    bool Bound();

    bool playing = false;
    bool canPlay = true;
    bool positionReadable = true;
    double total = 600;
    double position = 0;
    uint32_t percent = 0;
    int volume = 50;
    bool device = true;
    std::vector<uint32_t> positionsSet;
    std::vector<int> volumesSet;
    std::vector<int> deviceChecks;
    int playCalls = 0;

private:
    std::mutex m_mutex;
    TPaperAudioSendFunc m_send;
};

}  // namespace qx
