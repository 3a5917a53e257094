#include "session/handin/service_registration_handin.h"

#include "session/handin/save_answer.h"
#include "session/papershow/paper_show.h"

namespace qx {

void RegisterHandInServices(TQXPubLib& lib, IQuestShowFactory* viewFactory) {
    lib.InstallFactories([viewFactory](TQXServiceFactories& f) {
        f.SaveAnswer = [] { return std::make_shared<TSaveAnswer>(); };
        if (viewFactory) f.PaperShow = [viewFactory] { return std::make_shared<TPaperShow>(*viewFactory); };
    });
}

}  // namespace qx
