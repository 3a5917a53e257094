#pragma once
// Which Qt widget shows a paper in which way. Each paper view registers a creator under its show
// kind; the session's view factory asks here, so the session needs no view's header and a view
// that lives in a higher library (the interpretation view) registers itself the same way.
// GUI thread only.
#include <functional>

#include "views/base/quest_show_parts.h"

class QWidget;

namespace qx {

class TfrmQuestShowBase;

// The show kinds; the first three are the package's show modes.
inline constexpr int kQuestShowAB = 0;
inline constexpr int kQuestShowWhole = 1;
inline constexpr int kQuestShowOne = 2;
inline constexpr int kQuestShowInterpretation = 3;

using TQuestShowCreator = std::function<TfrmQuestShowBase*(QWidget* parent)>;

// Replaces any creator of that kind; an empty creator removes it.
void QX_RegisterQuestShow(int kind, TQuestShowCreator creator);
bool QX_HasQuestShow(int kind);
// A new view of that kind with parent as its Qt parent; nullptr when no view of that kind exists.
TfrmQuestShowBase* QX_NewQuestShow(int kind, QWidget* parent);

// Registers every paper view of this library (A/B, whole paper, one question), each made with
// the given parts (which must outlive the registration: QX_ForgetQuestShows ends it).
void QX_RegisterQuestShows(const TQuestShowParts& parts);
// Removes every creator, so no view is made with parts that are gone.
void QX_ForgetQuestShows();

}  // namespace qx
