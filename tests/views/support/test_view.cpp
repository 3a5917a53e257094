/*
 * Draws one question at a time on a plain layout over the base view. The constructor builds the
 * number, the tile panel and the scrolling page once, above the base's button bar. Show empties
 * the page, adds the stem and lets the base's ShowQuestion draw the rest, so it can be called
 * again for another question.
 */
#include "views/support/test_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/exam/question.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"

namespace qxtest {

TestView::TestView(const qx::TQuestShowParts& parts) : TfrmQuestShowBase(nullptr, parts) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* body = new QHBoxLayout;
    qx_subpanel = new QWidget(this);
    qx_subpanel->setFixedWidth(50);
    number = new QLabel(this);
    number->setFont(qx::QX_Font("微软雅黑", 14, true));
    number->setFixedWidth(50);
    number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    page = new qx::TQuestionPage;
    scroll->setWidget(page);
    body->addWidget(number);
    body->addWidget(qx_subpanel);
    body->addWidget(scroll, 1);
    v->addLayout(body, 1);
    ButtonBar()->show();
    v->addWidget(ButtonBar());
    qx_pnlQuestionID_Init(false);
    // Tiles stand 45 pixels apart from y = 4, so the third is at 94.
    for (int i = 0; i < 50; ++i) qx_pnlQuestionID[i]->move(4, 4 + i * 45);
}

void TestView::Show(qx::TQuestion* q) {
    ClearQuestionControls();
    page->Clear();
    qx_pnlQuestionID_Init(true);
    qx_lastquestion = nullptr;
    // Kind 9 counts as composite here, yet below it gets a numbered stem like a simple question.
    m_IsCompQuestion = q->QuestionType == 7 || q->QuestionType == 9 || q->QuestionType == 10;
    page->resize(scroll->viewport()->width(), page->height());
    if (q->QuestionType != 7 && q->QuestionType != 10) {
        AddStem(page, qx::FitQuestion(*q, number));
    } else {
        number->clear();
        AddStem(page, q->questiondescription);
        // An index already past the first sub-question is kept, so a caller can choose where to
        // open.
        if (!static_cast<qx::TCompagesQuestion*>(q)->SubQuestionList.empty() && m_subquestindex < q->QFlowID)
            m_subquestindex = q->QFlowID;
    }
    ShowQuestion(q, page, number);
    if (!m_currentquestion) m_currentquestion = q;
}

}  // namespace qxtest
