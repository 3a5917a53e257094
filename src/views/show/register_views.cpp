// One line per paper view of this library.
#include "views/show/quest_show_registry.h"

namespace qx {

void QX_RegisterQuestShows() {
}

}  // namespace qx
