#pragma once
// The interpretation view as the paper host makes it: bound to the one audio facade and to the
// session state of the run.
#include <QWidget>

#include "views/base/quest_show_parts.h"

namespace qx {

class TfrmQuestShowBase;

// A new interpretation view owned by parent (none: the caller owns it), made with parts. The audio
// facade is the one the service locator hands out; the view's hooks reach the parts' session state.
TfrmQuestShowBase* QX_NewKYQuestShow(QWidget* parent, const TQuestShowParts& parts);

}  // namespace qx
