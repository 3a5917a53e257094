// One line per paper view of this library, each made with its owner's parts.
#include "views/ab/ab_quest_show.h"
#include "views/one/quest_show_one.h"
#include "views/show/quest_show_registry.h"
#include "views/whole/all_quest_show.h"

namespace qx {

void QX_RegisterQuestShows(const TQuestShowParts& parts) {
    QX_RegisterQuestShow(kQuestShowAB, [parts](QWidget* p) { return new TfrmABQuestShow(p, parts); });
    QX_RegisterQuestShow(kQuestShowWhole, [parts](QWidget* p) { return new TfrmAllQuestShow(p, parts); });
    QX_RegisterQuestShow(kQuestShowOne, [parts](QWidget* p) { return new TfrmQuestShowOne(p, parts); });
}

}  // namespace qx
