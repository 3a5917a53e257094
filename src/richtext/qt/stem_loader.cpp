#include "richtext/qt/stem_loader.h"

#include <QLabel>

#include "base/codepage.h"
#include "model/exam/question.h"
#include "richtext/qt/rtf_text_document.h"

namespace qx {

std::string FitQuestion(const TQuestion& VQuestion, QLabel* APanel) {
    const bool subOfGroup = VQuestion.ParentQuestion && VQuestion.ParentQuestion->QuestionType == 10;
    if (VQuestion.QuestionType != 7 && !subOfGroup && APanel)
        APanel->setText(QString::number(VQuestion.QFlowID + 1));
    return toAnsi(VQuestion.questiondescription);
}

bool QX_LoadRTFFromStream(QTextDocument* rve, const std::string& ss) {
    if (!rve) return false;
    // RTF is read as bytes: 8-bit characters in it are in their font's code page.
    return rtf::LoadRtf(ss, rve);
}

}  // namespace qx
