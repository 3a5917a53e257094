#pragma once
// The whole-paper view's paper audio over the interpretation facade: the view's watch plays,
// seeks and checks the device through it, and the engine's events reach the view's callback.
#include "views/whole/paper_audio.h"

#include <memory>

#include "model/contracts/neighbour_intf.h"

namespace qx {

class TKYExam;

class TKYPaperAudio : public IWholePaperAudio {
public:
    explicit TKYPaperAudio(std::shared_ptr<TKYExam> ky) : m_ky(std::move(ky)) {}
    ~TKYPaperAudio() override;

    bool QX_AC_IsPlaying() override;
    bool QX_AC_Play() override;
    double QX_AC_TotalTime() override;
    bool QX_AC_GetPositionSeconds(double& dCurrentTime) override;
    uint32_t QX_AC_GetPositionPercent2() override;
    bool QX_AC_SetPositionPercent2(uint32_t iPercent) override;
    int QX_AC_GetSystemVolume() override;
    int QX_AC_SetSystemVolume(int Value) override;
    bool QX_Check_SoundDevice(int iSoundDevice) override;
    // Binds (or, empty, unbinds) the engine's event callback; nothing without an engine.
    void SetSendMessageFunc(TPaperAudioSendFunc func) override;

private:
    std::shared_ptr<TKYExam> m_ky;
    bool m_bound = false;
};

// Installs the views' paper-audio provider over the interpretation facade the run hands out
// (facade: required; it may answer none, and the view then has no paper audio).
void QX_InstallPaperAudio(TKYExamFactory facade);

}  // namespace qx
