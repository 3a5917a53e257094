/*
 * Shows an A/B paper on two scrolling pages under two clickable tabs, compulsory questions on the
 * first page and elective ones on the second. ShowPaper takes the sums, walks the parts in order
 * and has LoadPaper draw each question and leave named checkpoints: "T" with the part id, "S" with
 * the number on the page. The two question lists are filled in step with those numbers, so
 * GoToQuest can turn a list position into a checkpoint. Going to a question or answering one
 * updates m_currentquestion. Jumps find nothing until ShowPaper has filled the pages.
 */
#include "views/ab/ab_quest_show.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "base/strings.h"
#include "model/exam/paper.h"
#include "model/exam/question.h"
#include "model/services/message_presenter.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/question_page.h"
#include "views/layout/display_rules.h"

namespace qx {

namespace {

// Hands the new page back through the reference; the scroll area owns it from setWidget on. The
// page follows the width of the view, so only vertical scrolling is offered.
QScrollArea* MakePageScroll(QWidget* parent, TQuestionPage*& page) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page = new TQuestionPage;
    scroll->setWidget(page);
    return scroll;
}

QLabel* MakeTitle(QFrame* tab, const char* caption) {
    auto* l = new QLabel(caption, tab);
    QFont f = QX_Font("宋体", 12, true);
    // Replaces the point size given to QX_Font, so the title is 16 pixels high at any screen
    // resolution.
    f.setPixelSize(16);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setCursor(Qt::PointingHandCursor);
    auto* h = new QHBoxLayout(tab);
    h->setContentsMargins(6, 0, 6, 0);
    h->addWidget(l);
    return l;
}

// The tab of the page shown lies flat and light; the other stands raised and grey.
void PaintTab(QFrame* tab, bool selected) {
    tab->setFrameStyle(selected ? static_cast<int>(QFrame::NoFrame) : (QFrame::Panel | QFrame::Raised));
    tab->setLineWidth(1);
    QLinearGradient g(0, 0, 0, 1);
    // The gradient runs from 0 to 1 in units of the tab's own height, so it needs no update when
    // the tab is resized.
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    g.setColorAt(0, selected ? QColor(255, 255, 255) : QColor(236, 236, 236));
    g.setColorAt(1, selected ? QColor(205, 226, 248) : QColor(208, 208, 208));
    QPalette p = tab->palette();
    p.setBrush(QPalette::Window, QBrush(g));
    p.setColor(QPalette::WindowText, selected ? QColor(0, 0, 128) : QColor(64, 64, 64));
    tab->setPalette(p);
    // Without this the tab, a child widget, would not paint the palette's Window brush and the
    // gradient would not show.
    tab->setAutoFillBackground(true);
}

}  // namespace

TfrmABQuestShow::TfrmABQuestShow(QWidget* parent, const TQuestShowParts& parts)
    : TfrmQuestShowBase(parent, parts) {
    setWindowTitle("AB 卷");
    resize(653, 585);
    // The pages scroll like the whole paper and have no button row: the renderers draw their
    // scrolling layout.
    Package.PaperShowWay = "Whole";

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    pnltop = new QFrame(this);
    pnltop->setFixedHeight(35);
    auto* top = new QHBoxLayout(pnltop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    pnlTA = new QFrame(pnltop);
    pnlTA->setObjectName("pnlTA");
    pnlTB = new QFrame(pnltop);
    pnlTB->setObjectName("pnlTB");
    // Equal stretch keeps each tab at half the row on every resize.
    top->addWidget(pnlTA, 1);
    top->addWidget(pnlTB, 1);
    lblATitle = MakeTitle(pnlTA, "A");
    lblATitle->setObjectName("lblATitle");
    lblBTitle = MakeTitle(pnlTB, "B");
    lblBTitle->setObjectName("lblBTitle");
    // The label covers its tab except for the 6 px side margins, so both are watched: a click on
    // either must select the page.
    for (QObject* o : {static_cast<QObject*>(pnlTA), static_cast<QObject*>(pnlTB),
                       static_cast<QObject*>(lblATitle), static_cast<QObject*>(lblBTitle)})
        o->installEventFilter(this);
    v->addWidget(pnltop);

    nb = new QStackedWidget(this);
    m_scrollA = MakePageScroll(nb, RV_A);
    m_scrollA->setObjectName("RV_A");
    m_scrollB = MakePageScroll(nb, RV_B);
    m_scrollB->setObjectName("RV_B");
    nb->addWidget(m_scrollA);
    nb->addWidget(m_scrollB);
    v->addWidget(nb, 1);
    // Comes last because it uses the page stack and both tabs, which must exist by then.
    ShowPage(true);
}

// Runs while the pages still exist; the QWidget destructor deletes them as children only
// afterwards.
TfrmABQuestShow::~TfrmABQuestShow() { ClearQuestionControls(); }

// Forgets everything tied to the paper shown before. The lists and the current question are plain
// pointers into that paper, so none may outlive it here. The remembered headings are emptied too,
// so that the first part of the next paper gets its heading again.
void TfrmABQuestShow::ClearPages() {
    ClearQuestionControls();
    RV_A->Clear();
    RV_B->Clear();
    m_bquestlist.clear();
    m_xquestlist.clear();
    m_BTitlePre.clear();
    m_BTitleNext.clear();
    m_XTitlePre.clear();
    m_XTitleNext.clear();
    m_BPartPre.clear();
    m_XPartPre.clear();
    qx_lastquestion = nullptr;
    m_currentquestion = nullptr;
}

void TfrmABQuestShow::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                IPaperEventPtr paperEvent) {
    // Shows the window on every way out of the function, including the early return without a
    // paper, and only after the pages have been filled.
    struct ShowAtEnd {
        QWidget* w;
        ~ShowAtEnd() { w->show(); }
    } showAtEnd{this};
    TfrmQuestShowBase::ShowPaper(paper, answers, config, std::move(paperEvent));
    ClearPages();
    // Must come before the loop: LoadPaper reads the part figures for its headings from m_sums.
    // Without a paper the sums are zero and both titles stay empty.
    m_sums = paper ? SumData(*paper) : TABPaperSums{};
    lblATitle->clear();
    lblBTitle->clear();
    if (!paper) return;
    int b = 0, x = 0;
    bool stop = false;
    for (const auto& part : paper->ClassifyList) {
        auto order = paper->OrderList.find(part->ID);
        if (order == paper->OrderList.end()) continue;
        for (int index : order->second) {
            // A bad index ends the loading of all further parts, not just this one. The questions
            // drawn so far stay, and the titles are still set below.
            if (index < 0 || index >= static_cast<int>(paper->QuestionList.size())) {
                if (Log)
                    Log->Error("TfrmABQuestShow.ShowPaper",
                               "试卷分类数据有误: part " + part->ID + ", index " + std::to_string(index));
                Messages().ShowMessageBox("试卷分类数据有误", "提示", TMsgIcon::Warning);
                stop = true;
                break;
            }
            TQuestion* q = paper->QuestionList[static_cast<size_t>(index)].get();
            if (IsCompulsoryQuestion(*q)) {
                // Each page numbers its own questions from 1: compulsory, elective, compulsory
                // become A1, B1, A2. The question joins its list even when LoadPaper has logged an
                // error for it, so list position k always belongs to number k + 1.
                LoadPaper(true, RV_A, ++b, q);
                m_bquestlist.push_back(q);
            } else {
                LoadPaper(false, RV_B, ++x, q);
                m_xquestlist.push_back(q);
            }
        }
        if (stop) break;
    }
    lblATitle->setText(QString::fromStdString(ABCompulsoryTitle(m_sums.bScoreAll)));
    lblBTitle->setText(QString::fromStdString(ABElectiveTitle(paper->ModuleName, m_sums.xScoreAll)));
    lblATitle->setToolTip(lblATitle->text());
    lblBTitle->setToolTip(lblBTitle->text());
    // Rendering leaves no question current until one is gone to or answered.
    m_currentquestion = nullptr;
}

// Draws one question at the end of its page. An exception is logged and ends this question only:
// the blocks already added stay, and the caller goes on with the next one.
void TfrmABQuestShow::LoadPaper(bool compulsory, TQuestionPage* rv, int no, TQuestion* q) {
    try {
        std::string partName;
        if (m_paperInfo)
            for (const auto& part : m_paperInfo->ClassifyList)
                if (part->ID == q->ClassifyID) {
                    partName = part->Name;
                    break;
                }
        const std::string heading =
            ABPartHeading(partName, GetScoreCount(m_sums, compulsory ? "B" : "X", q->ClassifyID));
        // The heading memory is kept per page, because the questions of one part may alternate
        // between the pages. With a shared memory each switch could repeat the part's heading.
        std::string& pre = compulsory ? m_BTitlePre : m_XTitlePre;
        std::string& next = compulsory ? m_BTitleNext : m_XTitleNext;
        std::string& prePart = compulsory ? m_BPartPre : m_XPartPre;
        next = heading;
        // A new part always gets its heading and checkpoint, even when its heading reads like
        // the previous part's.
        if (heading != pre || q->ClassifyID != prePart) {
            // Set before the heading is added, so a jump to the part lands on the heading and not
            // on its first question.
            rv->AddCheckpoint("T" + q->ClassifyID);
            QWidget* h = rv->AddHeading(QString::fromStdString(heading));
            h->setObjectName("partHeading");
            setTextColour(h, QColor(0, 0, 128));
        }
        pre = heading;
        prePart = q->ClassifyID;

        // The same number is used in the checkpoint and in the visible label; GoToQuest builds
        // this name again from the list position.
        rv->AddCheckpoint("S" + std::to_string(no));
        auto* number = new QLabel(QString::fromStdString("【第" + std::to_string(no) + "题】"));
        number->setObjectName("questionNumber");
        number->setFont(QX_Font("宋体", 12));
        rv->AddBlock(number);
        AddStem(rv, FitQuestion(*q, nullptr));

        // Called only in the cases for kinds 1 to 4, which need options. The other kinds never
        // reach this cast, so they are not rejected for being of another class.
        auto ext = [q] {
            auto* e = dynamic_cast<TExternalQuestion*>(q);
            if (!e)
                throw std::runtime_error("question of kind " + std::to_string(q->QuestionType) +
                                         " has no options");
            return e;
        };
        TQuestionAnswer* a = AnswerOf(q);
        // The height of one text line in the page's font, used as the gap after a question.
        const int blank = rv->fontMetrics().lineSpacing();
        switch (q->QuestionType) {
        case 1: ShowChoiceQuestion(ext(), a, rv); break;
        case 2: ShowAnyChoiceQuestion(ext(), a, rv); break;
        case 3: ShowAdjustQuestion(ext(), a, rv); break;
        case 4: ShowFillQuestion(ext(), a, rv); break;
        case 5:
        case 6: {
            auto* op = dynamic_cast<TOperationQuestion*>(q);
            if (!op) throw std::runtime_error("operation question without its settings");
            ShowOperateQuestion(op, a, rv);
            if (!compulsory) {
                auto* rule = new QLabel(QString(81, '-'));
                rule->setObjectName("operationRule");
                rv->AddBlock(rule);
            }
            // Adds to the gap after the switch, so an operation question is followed by two blank
            // lines.
            rv->AddSpace(blank);
            break;
        }
        case 7: {
            auto* comp = dynamic_cast<TCompagesQuestion*>(q);
            if (!comp) throw std::runtime_error("composite question without sub-questions");
            DrawComposite(comp, rv);
            break;
        }
        case 8: {
            auto* sub = dynamic_cast<TSubjectiveQuestion*>(q);
            if (!sub) throw std::runtime_error("work question without its settings");
            ShowSubjectiveQuestion(sub, a, rv);
            break;
        }
        case 9: ShowSimpleQuestion(q, a, rv); break;
        default: break;  // kind 10: the stem only
        }
        // Reached only when nothing above has thrown; a question that failed gets no closing gap.
        rv->AddSpace(blank);
    } catch (const std::exception& e) {
        if (Log)
            Log->Error("TfrmABQuestShow.LoadPaper",
                       std::string(compulsory ? "载入必修题出错" : "载入选修题出错") +
                           "， QuestId:" + q->QuestionID + ",ERROR:" + e.what());
    }
}

// Draws the shared material, if there is some, and then the sub-questions below it. Only kinds 1
// to 4 get answer controls here; a sub-question of another kind shows its heading and stem. An
// exception leaves through LoadPaper's handler, so the sub-questions after it are not drawn.
void TfrmABQuestShow::DrawComposite(TCompagesQuestion* q, TQuestionPage* rv) {
    if (q->HaveMaterial) ShowOpenMaterial(rv, q);
    // Every sub-question at once, as the page scrolls; each keeps its own answer.
    int j = 0;
    for (auto& sub : q->SubQuestionList) {
        ++j;
        // Written for each sub-question on every drawing, so only the last one in the list carries
        // the mark and an older value cannot remain.
        sub->IsLastSubQuestion = sub == q->SubQuestionList.back();
        rv->AddHeading(
            QString::fromStdString(WholeSubQuestionHeading(j, j, sub->Score, Package.ShowQuestScore == 1)));
        AddStem(rv, FitQuestion(*sub, nullptr));
        TQuestionAnswer* a = AnswerOf(sub.get());
        switch (sub->QuestionType) {
        case 1: ShowChoiceQuestion(sub.get(), a, rv); break;
        case 2: ShowAnyChoiceQuestion(sub.get(), a, rv); break;
        case 3: ShowAdjustQuestion(sub.get(), a, rv); break;
        case 4: ShowFillQuestion(sub.get(), a, rv); break;
        default: break;
        }
    }
}

// ---- pages -------------------------------------------------------------------------------------

std::string TfrmABQuestShow::CurrentPage() const { return nb->currentIndex() == 0 ? "A" : "B"; }

// Keeps the visible page and the look of the tabs together. Index 0 is page A because the
// constructor adds m_scrollA first.
void TfrmABQuestShow::ShowPage(bool pageA) {
    nb->setCurrentIndex(pageA ? 0 : 1);
    OnSelectAB(pageA ? "A" : "B");
}

// Only repaints the tabs and leaves the page as it is; use ShowPage to change both. "a" and "A"
// select the first tab, any other text the second.
void TfrmABQuestShow::OnSelectAB(const std::string& abtype) {
    const bool a = UpperCase(abtype) == "A";
    PaintTab(pnlTA, a);
    PaintTab(pnlTB, !a);
}

void TfrmABQuestShow::lblATitleClick() { ShowPage(true); }
void TfrmABQuestShow::lblBTitleClick() { ShowPage(false); }

// Handles the release on a tab or its label and stops it there; all other events go on to the base
// class.
bool TfrmABQuestShow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblATitle || watched == pnlTA) {
            lblATitleClick();
            return true;
        }
        if (watched == lblBTitle || watched == pnlTB) {
            lblBTitleClick();
            return true;
        }
    }
    return TfrmQuestShowBase::eventFilter(watched, event);
}

// The answered question becomes current before the base class handles the answer. A sender that
// belongs to no question leaves the current one unchanged.
void TfrmABQuestShow::DoFinishedOpe(QObject* sender) {
    if (TQuestion* q = QuestionOf(sender)) m_currentquestion = q;
    TfrmQuestShowBase::DoFinishedOpe(sender);
}

void TfrmABQuestShow::DoOpClick1(QObject* sender) {
    if (TQuestion* q = QuestionOf(sender)) m_currentquestion = q;
}

void TfrmABQuestShow::DoSimpleClick1(QObject* sender) {
    if (TQuestion* q = QuestionOf(sender)) m_currentquestion = q;
}

// Moves the given page without bringing it to the front; callers switch with ShowPage where
// needed. Returns false and moves nothing when the checkpoint is not on that page.
bool TfrmABQuestShow::ScrollTo(bool pageA, const std::string& checkpoint) {
    TQuestionPage* page = pageA ? RV_A : RV_B;
    QScrollArea* scroll = pageA ? m_scrollA : m_scrollB;
    if (!page->HasCheckpoint(checkpoint)) return false;
    // The page may have been filled while hidden: bring its size and the scroll range up to
    // date before moving.
    page->layout()->activate();
    // The first activation makes the size hint current, the resize applies the view's width, and
    // the second activation places the blocks for that width. Only then does CheckpointTop give
    // the right position.
    const int width = scroll->viewport()->width();
    page->resize(width, std::max(page->minimumSizeHint().height(), scroll->viewport()->height()));
    page->layout()->activate();
    // The bar limits the value to its range: with a page 3000 px high in a view of 550, a
    // checkpoint at 2800 scrolls to 2450, the end of the page.
    scroll->verticalScrollBar()->setValue(std::max(page->CheckpointTop(checkpoint), 0));
    return true;
}

// Goes to a part's heading, where 3 means the part with id "3". A part can have questions on both
// pages, so the page in view is tried first. Otherwise the other page is shown, even if it lacks
// the part too, and then it is not scrolled.
void TfrmABQuestShow::GoToBookmark(int questionType) {
    const std::string name = "T" + std::to_string(questionType);
    const bool onA = CurrentPage() == "A";
    if ((onA ? RV_A : RV_B)->HasCheckpoint(name)) {
        ScrollTo(onA, name);
        return;
    }
    ShowPage(!onA);
    ScrollTo(!onA, name);
}

void TfrmABQuestShow::GoToQuest(const std::string& QuestID) {
    // The question itself, or the composite that holds it. Sub-questions carry their
    // composite's id: the session's flow id (m_subquestindex) tells which one is meant.
    auto find = [&](const std::vector<TQuestion*>& list, TQuestion*& hit) -> int {
        for (size_t k = 0; k < list.size(); ++k) {
            TQuestion* q = list[k];
            auto* comp = dynamic_cast<TCompagesQuestion*>(q);
            TQuestion* sub = nullptr;
            // The first sub-question with the id is taken, and a later one replaces it only if its
            // flow id matches. With flow ids 11, 12 and 13 under one id and m_subquestindex 12,
            // the second is chosen.
            if (comp)
                for (auto& s : comp->SubQuestionList)
                    if (s->QuestionID == QuestID && (!sub || s->QFlowID == m_subquestindex)) sub = s.get();
            if (q->QuestionID != QuestID && !sub) continue;
            // When the composite has the id itself, a sub-question is the hit only if its flow id
            // matches; otherwise the composite is. When only the sub-question has the id, it is
            // the hit whatever its flow id.
            hit = sub && (q->QuestionID != QuestID || sub->QFlowID == m_subquestindex) ? sub : q;
            return static_cast<int>(k) + 1;
        }
        // Positions count from 1 like the question numbers, which leaves 0 free to mean not found.
        return 0;
    };
    TQuestion* hit = nullptr;
    bool pageA = true;
    int k = find(m_bquestlist, hit);
    if (k == 0) {
        pageA = false;
        k = find(m_xquestlist, hit);
    }
    // An unknown id changes nothing: page, scroll position and current question stay.
    if (k == 0) return;
    // The page is brought to the front first, so that ScrollTo measures the view of the page being
    // shown.
    ShowPage(pageA);
    ScrollTo(pageA, "S" + std::to_string(k));
    m_currentquestion = hit;
}

}  // namespace qx
