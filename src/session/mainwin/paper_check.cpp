/*
 * Shows the questions of the paper as small numbered buttons that move the exam to a question
 * through the model's GotoQuestion. The check dialog holds the unanswered questions and reads them
 * once, in its constructor. The question list holds all of them: ShowList creates its buttons, and
 * RefreshBtnState later brings their answered and marked states up to date. Both windows split the
 * paper into obligatory and optional questions by the same rule, so a question has the same number
 * in either.
 */
#include "session/mainwin/paper_check.h"
#include "base/exception_text.h"
#include "model/locator/qx_publib.h"

#include "theme/theme.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <map>

namespace qx {

using namespace mainwin;

namespace {

// Keeps the order within each part. With two set the questions are appended, so l1 and l2 must
// come in empty; otherwise l1 receives the whole paper and l2 is left alone.
void splitLists(const std::vector<TListQuestion>& all, bool two, std::vector<TListQuestion>& l1,
                std::vector<TListQuestion>& l2) {
    if (!two) {
        l1 = all;
        return;
    }
    for (const auto& q : all) (q.obligatory ? l1 : l2).push_back(q);
}

bool isAb(IMainFormModel& model) {
    return QString::fromStdString(model.Flags().paperShowWay).toLower() == "ab";
}

}  // namespace

// ---- paper check -----------------------------------------------------------------------------

TfrmPaperCheck::TfrmPaperCheck(IMainFormModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(364, 492);
    setFont(QX_Font("微软雅黑", 10));
    Label1 = new QLabel("试卷检查", this);
    Label1->setFont(QX_Font("微软雅黑", 14, true));
    Label1->setStyleSheet("color:white;");
    Label1->setGeometry(16, 0, 200, 44);
    // Presses on the title pass through to the dialog, which has no window frame and is dragged by
    // its own mouse handlers.
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
    btnCancel = new QPushButton("退出", this);
    btnCancel->setGeometry(137, 448, 90, 32);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    lblA = new QLabel("必修卷未做试题", this);
    lblA->setGeometry(6, 50, 200, 22);
    gb1 = new QGroupBox(this);
    lblB = new QLabel("选修卷未做试题", this);
    gb2 = new QGroupBox(this);
    // Has to be set before buildList runs, because the button positions depend on it.
    m_two = isAb(model);
    std::vector<TListQuestion> l1, l2;
    splitLists(model.ListQuestions(), m_two, l1, l2);
    if (m_two) {
        gb1->setGeometry(6, 74, 352, 176);
        lblB->setGeometry(6, 256, 200, 22);
        gb2->setGeometry(6, 280, 352, 160);
    } else {
        lblA->setText("未做试题");
        gb1->setGeometry(6, 74, 352, 360);
        lblB->hide();
        gb2->hide();
    }
    lblA_Ok = new QLabel(gb1);
    lblB_Ok = new QLabel(gb2);
    buildList(l1, gb1, lblA_Ok, m_BtnList1, m_quest1Total, gb1->height());
    if (m_two) buildList(l2, gb2, lblB_Ok, m_btnList2, m_quest2Total, gb2->height());
    if (QWidget* p = parentWidget()) move(p->geometry().center() - rect().center());
}

// The buttons are packed without gaps but carry the position in the full list: if 2 and 4 of five
// questions are unanswered, the first two places show "2" and "4". total receives the size of the
// list, answered questions included.
void TfrmPaperCheck::buildList(const std::vector<TListQuestion>& list, QGroupBox* box, QLabel* okLabel,
                               std::vector<QToolButton*>& buttons, int& total, int boxHeight) {
    const std::vector<TCheckResult> results = CheckResults(list, &total);
    auto* area = new QScrollArea(box);
    area->setGeometry(2, 2, box->width() - 4, box->height() - 4);
    area->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    int bottom = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        auto* b = new QToolButton(content);
        b->setFixedSize(25, 25);
        const TTilePos pos = PaperCheckButtonPos(static_cast<int>(i), m_two);
        b->move(pos.left, pos.top);
        b->setText(QString::number(results[i].Index));
        // The handler needs its own copy of the id, as results is gone once this method returns.
        const std::string id = results[i].questionId;
        connect(b, &QToolButton::clicked, this, [this, id] { m_model.GotoQuestion(id); });
        buttons.push_back(b);
        bottom = pos.top + 25 + 10;
    }
    // The content is 20 narrower than the area to leave room for a vertical scroll bar, and at
    // least nearly as tall as the box when there are few buttons.
    content->setFixedSize(area->width() - 20, std::max(bottom, boxHeight - 8));
    area->setWidget(content);
    okLabel->setAlignment(Qt::AlignCenter);
    okLabel->setFont(QX_Font("微软雅黑", 15));
    okLabel->setGeometry(0, box->height() / 2 - 20, box->width(), 40);
    // An empty result alone is not enough for the message: a list without questions has total 0
    // and shows nothing.
    okLabel->setText(results.empty() && total > 0 ? "所有试题已经作答完成" : "");
    okLabel->setVisible(results.empty() && total > 0);
    // The label was created before the scroll area, which would otherwise cover it.
    okLabel->raise();
}

void TfrmPaperCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF4, 0xF8, 0xFB));
    p.fillRect(QRect(0, 0, width(), 44), QColor(0x1D, 0x7D, 0xCA));
    p.setPen(QColor(0x1D, 0x7D, 0xCA));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Keeps the distance from the window's corner to the cursor. With the window at (100, 100) and a
// press at (130, 110) it is (30, 10), so a drag to (230, 160) puts the window at (200, 150).
void TfrmPaperCheck::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragFrom = e->globalPosition().toPoint() - pos();
}

void TfrmPaperCheck::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - m_dragFrom);
}

// ---- question-state button -------------------------------------------------------------------

TQuestStateButton::TQuestStateButton(QWidget* parent) : QWidget(parent) { setFixedSize(25, 25); }

// Like the other setters, repaints only on a real change, so refreshing a long list redraws just
// the buttons that differ.
void TQuestStateButton::setMark(int v) {
    if (v != m_mark) {
        m_mark = v;
        update();
    }
}
void TQuestStateButton::setText(const QString& t) {
    if (t != m_text) {
        m_text = t;
        update();
    }
}
void TQuestStateButton::setAnswered(bool a) {
    if (a != m_answered) {
        m_answered = a;
        update();
    }
}

void TQuestStateButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor fill = m_answered ? QColor(0x1D, 0x7D, 0xCA) : Qt::white;
    // The disabled grey takes precedence over the pressed (2) and hovered (1) shades; any other
    // state, such as the 3 set on leaving, keeps the plain fill.
    if (!isEnabled()) fill = QColor(0xC0, 0xC0, 0xC0);
    else if (m_BtnState == 2) fill = fill.darker(120);
    else if (m_BtnState == 1) fill = fill.lighter(110);
    p.setPen(QColor(0x9C, 0xB8, 0xD0));
    p.setBrush(fill);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(QX_Font("宋体", 9));
    p.setPen(m_answered ? Qt::white : Qt::black);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    if (m_mark == 1) {
        p.setPen(Qt::red);
        p.drawText(QPoint(18, 10), "?");
    }
}

void TQuestStateButton::enterEvent(QEnterEvent*) {
    m_BtnState = 1;
    update();
}
void TQuestStateButton::leaveEvent(QEvent*) {
    m_BtnState = 3;
    update();
}
void TQuestStateButton::mousePressEvent(QMouseEvent*) {
    m_BtnState = 2;
    update();
}
// A press that is dragged off the button and released outside does not count as a click.
void TQuestStateButton::mouseReleaseEvent(QMouseEvent* e) {
    m_BtnState = 1;
    update();
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick(this);
}

// ---- question list ---------------------------------------------------------------------------

TfrmQuestionList::TfrmQuestionList(IMainFormModel& model, std::function<void()> onQuestOrderChange,
                                   QWidget* parent, ILogServicePtr log)
    : QWidget(parent),
      m_model(model),
      m_onQuestOrderChange(std::move(onQuestOrderChange)),
      m_log(std::move(log)) {
    setFixedSize(176, 569);
    setFont(QX_Font("微软雅黑", 10));
    lblAutoMove = new QLabel(">>", this);
    lblAutoMove->setGeometry(150, 4, 24, 20);
    lblAutoMove->setCursor(Qt::PointingHandCursor);
    lblAutoMove->setProperty("tag", 0);
    // QLabel has no clicked signal, so eventFilter watches for the mouse release.
    lblAutoMove->installEventFilter(this);
    Label1 = new QLabel("必修卷", this);
    Label1->setGeometry(6, 28, 100, 20);
    pnla = new QScrollArea(this);
    pnla->setGeometry(3, 50, 170, 250);
    Label2 = new QLabel("选修卷", this);
    Label2->setGeometry(6, 306, 100, 20);
    pnlb = new QScrollArea(this);
    pnlb->setGeometry(3, 328, 170, 200);
    for (QScrollArea* a : {pnla, pnlb}) a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TfrmQuestionList::build(const std::vector<TListQuestion>& list, QScrollArea* box, bool two,
                             std::vector<TQuestStateButton*>& buttons) {
    auto* content = new QWidget;
    int bottom = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        auto* b = new TQuestStateButton(content);
        const TTilePos pos = QuestionListButtonPos(static_cast<int>(i), two);
        b->move(pos.left, pos.top);
        b->setText(QString::number(static_cast<int>(i) + 1));
        b->questionId = list[i].questionId;
        b->onClick = [this](TQuestStateButton* btn) {
            // The callback runs only after a successful move. An exception from either call is
            // caught and logged here, since it must not escape into Qt's event handling.
            try {
                m_model.GotoQuestion(btn->questionId);
                if (m_onQuestOrderChange) m_onQuestOrderChange();
            } catch (...) {
                // a failed move leaves the list as it is
                WriteLog(m_log, lt_Error, "TfrmPaperCheck.btnClick",
                         "move to " + btn->questionId + " failed: " + CurrentExceptionText());
            }
        };
        buttons.push_back(b);
        bottom = pos.top + 25 + 5;
    }
    content->setFixedSize(box->width() - 20, std::max(bottom, box->height() - 4));
    box->setWidget(content);
}

// Once buttons exist a further call does nothing, not even a refresh; RefreshBtnState does that.
// If the model had no questions, the next call tries again, and setWidget deletes the empty
// content put in before.
void TfrmQuestionList::ShowList() {
    if (!m_BtnList1.empty() || !m_btnList2.empty()) return;
    const bool two = isAb(m_model);
    std::vector<TListQuestion> l1, l2;
    splitLists(m_model.ListQuestions(), two, l1, l2);
    if (!two) {
        // One list takes the room of both: with the panel at y = 50 its height becomes 569 - 50 -
        // 40 = 479.
        pnla->setGeometry(0, pnla->y(), width() - 6, height() - pnla->y() - 40);
        Label1->hide();
        Label2->hide();
        pnlb->hide();
    }
    build(l1, pnla, two, m_BtnList1);
    if (two) build(l2, pnlb, two, m_btnList2);
    RefreshBtnState();
}

// Matches by question id rather than by position, so a changed order in the model does no harm. A
// button whose id is no longer found is shown as unanswered and unmarked; buttons are neither
// added nor removed.
void TfrmQuestionList::RefreshBtnState() {
    std::map<std::string, TListQuestion> byId;
    for (const auto& q : m_model.ListQuestions()) byId[q.questionId] = q;
    for (auto* list : {&m_BtnList1, &m_btnList2})
        for (TQuestStateButton* b : *list) {
            const auto it = byId.find(b->questionId);
            b->setAnswered(it != byId.end() && it->second.answered);
            b->setMark(it != byId.end() && it->second.marked ? 1 : 0);
        }
}

// The label's tag holds the current view. From the initial 0 a release sets 1, shows "<<" and
// calls ChangeView(2); the next one returns to 0 and ">>" with ChangeView(1). Returning true keeps
// the label from handling the release as well.
bool TfrmQuestionList::eventFilter(QObject* o, QEvent* e) {
    if (o == lblAutoMove && e->type() == QEvent::MouseButtonRelease) {
        if (lblAutoMove->property("tag").toInt() != 0) {
            lblAutoMove->setProperty("tag", 0);
            lblAutoMove->setText(">>");
            if (ChangeView) ChangeView(1);
        } else {
            lblAutoMove->setProperty("tag", 1);
            lblAutoMove->setText("<<");
            if (ChangeView) ChangeView(2);
        }
        return true;
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
