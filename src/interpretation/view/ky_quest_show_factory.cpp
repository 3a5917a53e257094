#include "interpretation/view/ky_quest_show_factory.h"

#include "base/required.h"
#include "interpretation/ky_exam.h"
#include "interpretation/view/ky_quest_show.h"
#include "model/locator/qx_publib.h"
#include "model/services/session_state.h"

namespace qx {

TfrmQuestShowBase* QX_NewKYQuestShow(QWidget* parent, const TQuestShowParts& parts) {
    auto* facade = dynamic_cast<TKYExam*>(qx_KYExam.get());
    if (!facade) facade = dynamic_cast<TKYExam*>(TQXPubLib::Instance().GetKYExam().get());
    TSessionState& session = Required(parts.session, "the interpretation view's session state");
    return new TfrmKYQuestShow(facade, KYSessionHooks(session), parent, parts);
}

}  // namespace qx
