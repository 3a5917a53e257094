/*
 * Holds one creator per kind in a map made on first use, so a registration during static
 * initialisation finds it ready.
 */
#include "views/show/quest_show_registry.h"

#include <map>

namespace qx {

namespace {
std::map<int, TQuestShowCreator>& Creators() {
    static std::map<int, TQuestShowCreator> creators;
    return creators;
}
}  // namespace

void QX_RegisterQuestShow(int kind, TQuestShowCreator creator) {
    if (creator) Creators()[kind] = std::move(creator);
    else Creators().erase(kind);
}

bool QX_HasQuestShow(int kind) { return Creators().count(kind) != 0; }

void QX_ForgetQuestShows() { Creators().clear(); }

TfrmQuestShowBase* QX_NewQuestShow(int kind, QWidget* parent) {
    // Looked up with find, because operator[] would add an empty creator and make QX_HasQuestShow
    // true.
    auto it = Creators().find(kind);
    return it == Creators().end() ? nullptr : it->second(parent);
}

}  // namespace qx
