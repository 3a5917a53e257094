/*
 * Adapts the interpretation facade to the audio interface of the whole-paper view by forwarding
 * its calls. Without a facade the calls answer false, 0 or, for the volume, -9. The engine's
 * callback slot is shared, so m_bound records whether this object filled it and has to empty it on
 * destruction.
 */
#include "interpretation/view/paper_audio.h"

#include "interpretation/ky_exam.h"

#include <stdexcept>

namespace qx {

TKYPaperAudio::~TKYPaperAudio() {
    // The engine outlives this object: it must not call into a view that is gone.
    if (m_bound) SetSendMessageFunc({});
}

bool TKYPaperAudio::QX_AC_IsPlaying() { return m_ky && m_ky->QX_AC_IsPlaying(); }
bool TKYPaperAudio::QX_AC_Play() { return m_ky && m_ky->QX_AC_Play(); }
double TKYPaperAudio::QX_AC_TotalTime() { return m_ky ? m_ky->QX_AC_TotalTime() : 0; }
bool TKYPaperAudio::QX_AC_GetPositionSeconds(double& t) { return m_ky && m_ky->QX_AC_GetPositionSeconds(t); }
uint32_t TKYPaperAudio::QX_AC_GetPositionPercent2() { return m_ky ? m_ky->QX_AC_GetPositionPercent2() : 0; }
bool TKYPaperAudio::QX_AC_SetPositionPercent2(uint32_t p) {
    return m_ky && m_ky->QX_AC_SetPositionPercent2(p);
}
int TKYPaperAudio::QX_AC_GetSystemVolume() { return m_ky ? m_ky->QX_AC_GetSystemVolume() : -9; }
int TKYPaperAudio::QX_AC_SetSystemVolume(int v) { return m_ky ? m_ky->QX_AC_SetSystemVolume(v) : -9; }
bool TKYPaperAudio::QX_Check_SoundDevice(int d) { return m_ky && m_ky->QX_Check_SoundDevice(d); }

void TKYPaperAudio::SetSendMessageFunc(TPaperAudioSendFunc func) {
    TfrmBASS* engine = m_ky ? m_ky->Engine() : nullptr;
    if (!engine) return;
    // Must be read before func is moved away on the next line.
    m_bound = static_cast<bool>(func);
    engine->qx_funSendMessageFunc = std::move(func);
}

void QX_InstallPaperAudio(TKYExamFactory facade) {
    // Fails at installation, not later when a view first asks for audio.
    if (!facade) throw std::logic_error("the paper audio's interpretation facade is not bound");
    g_PaperAudioProvider = [facade = std::move(facade)]() -> IWholePaperAudioPtr {
        // The facade is asked for on each request; none, or one that is not a TKYExam, gives the
        // view no audio.
        auto ky = std::dynamic_pointer_cast<TKYExam>(facade());
        if (!ky) return nullptr;
        return std::make_shared<TKYPaperAudio>(std::move(ky));
    };
}

}  // namespace qx
