/*
 * Installs factories that build the answer-saving service and, when a view factory is given, the
 * paper show, both over the locator's session state.
 */
#include "session/handin/service_registration_handin.h"

#include "session/handin/save_answer.h"
#include "session/papershow/paper_show.h"

namespace qx {

void RegisterHandInServices(TQXPubLib& lib, TAnswerLogState& runLog, const TIntegrityFactor& factor,
                            const TRunRules& run, IClock& clock, IQuestShowFactory* viewFactory) {
    lib.InstallFactories([&lib, &runLog, &factor, &run, &clock, viewFactory](TQXServiceFactories& f) {
        // SessionState is read when the factory runs, not at installation, so lib must still exist
        // then.
        f.SaveAnswer = [&lib, &runLog, &factor, &run, &clock] {
            return std::make_shared<TSaveAnswer>(lib.SessionState(), runLog, factor, run, clock);
        };
        if (viewFactory)
            f.PaperShow = [&lib, viewFactory] {
                return std::make_shared<TPaperShow>(*viewFactory, lib.SessionState());
            };
    });
}

}  // namespace qx
