// One line per paper view of this library, over the process's session, clock and keyboard.
#include "base/clock.h"
#include "model/services/session_state.h"
#include "platform/input/keyboard_state.h"
#include "views/ab/ab_quest_show.h"
#include "views/one/quest_show_one.h"
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

namespace qx {

void QX_RegisterQuestShows() {
    QX_RegisterQuestShow(kQuestShowAB, [](QWidget* p) { return new TfrmABQuestShow(p, Session()); });
    QX_RegisterQuestShow(kQuestShowWhole, [](QWidget* p) {
        return new TfrmAllQuestShow(p, Session(), Clock(), platform::KeyboardState());
    });
    QX_RegisterQuestShow(kQuestShowOne, [](QWidget* p) {
        return new TfrmQuestShowOne(p, Session(), Clock(), platform::KeyboardState());
    });
}

}  // namespace qx
