#include "startup/waitexam/ky_preload.h"

#include "interpretation/ky_exam.h"
#include "model/locator/qx_publib.h"

namespace qx {
namespace {

class TFacadePreload : public IKYPreload {
public:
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
        if (!m_ky) m_ky = TQXPubLib::Instance().GetKYExam();
        return dynamic_cast<TKYExam*>(m_ky.get());
    }
    std::shared_ptr<IKYExam> m_ky;
};

}  // namespace

std::shared_ptr<IKYPreload> QX_MakeKYPreload() { return std::make_shared<TFacadePreload>(); }

}  // namespace qx
