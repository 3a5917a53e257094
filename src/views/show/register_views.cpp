// One line per paper view of this library.
#include "views/show/quest_show_registry.h"
#include "views/ab/ab_quest_show.h"

namespace qx {

void QX_RegisterQuestShows() {
    QX_RegisterQuestShow(kQuestShowAB, [](QWidget* p) { return new TfrmABQuestShow(p); });
}

}  // namespace qx
