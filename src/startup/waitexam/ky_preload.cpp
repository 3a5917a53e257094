/*
 * Adapts the run's audio facade to the preload interface: each call goes through facade(), which
 * makes the object on first use and keeps it for later calls.
 */
#include "startup/waitexam/ky_preload.h"

#include "interpretation/ky_exam.h"

namespace qx {
namespace {

class TFacadePreload : public IKYPreload {
public:
    explicit TFacadePreload(std::function<std::shared_ptr<IKYExam>()> make) : m_make(std::move(make)) {}
    bool LoadPaperAudio(const std::string& mp3File) override {
        TKYExam* ky = facade();
        return ky && ky->QX_AC_Load(mp3File, true);
    }
    bool InitPlayback() override {
        TKYExam* ky = facade();
        return ky && ky->QX_AC_Init(false, "", false);
    }
    bool HasPlaybackDevice() override {
        TKYExam* ky = facade();
        return ky && ky->QX_Check_SoundDevice(2);
    }

private:
    TKYExam* facade() {
        // An empty maker or a null result leaves m_ky null, so the next call tries again; the cast
        // then gives null and the callers answer false.
        if (!m_ky && m_make) m_ky = m_make();
        return dynamic_cast<TKYExam*>(m_ky.get());
    }
    std::function<std::shared_ptr<IKYExam>()> m_make;
    std::shared_ptr<IKYExam> m_ky;
};

}  // namespace

std::shared_ptr<IKYPreload> QX_MakeKYPreload(std::function<std::shared_ptr<IKYExam>()> facade) {
    return std::make_shared<TFacadePreload>(std::move(facade));
}

}  // namespace qx
