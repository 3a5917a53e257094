// One line per paper view of this library.
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

namespace qx {

void QX_RegisterQuestShows() {
    QX_RegisterQuestShow(kQuestShowWhole, [](QWidget* p) { return new TfrmAllQuestShow(p); });
}

}  // namespace qx
