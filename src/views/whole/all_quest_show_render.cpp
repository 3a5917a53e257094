#include "views/whole/all_quest_show.h"
// Rendering the whole paper: every question group and question onto the page, in order.

#include "platform/input/keyboard_state.h"
#include "views/connstate/conn_state_display.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpacerItem>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "appcore/window_messages.h"
#include "model/config/file_ext_config.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/contracts/neighbour_intf.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/helpers/examinee_folders.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "views/base/picture_button.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/rich_editor.h"
#include "views/whole/whole_headings.h"

namespace qx {

namespace {

// Question pages per band of the paper at most. Painting a widget walks the siblings after it, and
// every level of pages below holds only a few dozen children, so drawing and zooming the paper stay
// in proportion to its questions.
constexpr int kQuestionsPerBand = 20;
// A band below the first screen also ends once its questions took this long to make (laying them
// out takes about twice that): a band is built, laid out and later zoomed in one turn of the event
// loop each, and the examinee's keys and the clocks wait for that turn. Twenty long questions took
// well over 50 ms.
constexpr qint64 kBandBuildNs = 3'000'000;

constexpr const char* kSource = "TfrmAllQuestShow.";
bool IsComposite(const TQuestion* q) { return q && q->QuestionType == 7; }

}  // namespace

// ---- rendering -------------------------------------------------------------------------------------

void TfrmAllQuestShow::SumData(TPaper* paperInfo) {
    m_ScoreAll = 0;
    m_ScoreSumList.clear();
    if (!paperInfo) return;
    for (const auto& part : paperInfo->ClassifyList) {
        auto it = paperInfo->OrderList.find(part->ID);
        if (it == paperInfo->OrderList.end()) continue;
        for (int index : it->second) {
            if (index < 0 || index >= static_cast<int>(paperInfo->QuestionList.size())) continue;
            const TQuestion* q = paperInfo->QuestionList[index].get();
            if (q->QuestionType == 5 || q->QuestionType == 6)
                if (auto* op = dynamic_cast<const TOperationQuestion*>(q); op && !op->GroupNo.empty())
                    continue;
            m_ScoreAll += q->Score;
            m_ScoreSumList[part->ID] += q->Score;
        }
    }
}

bool TfrmAllQuestShow::CountItems(int& count) {
    count = 0;
    const int n = static_cast<int>(m_paperInfo->QuestionList.size());
    for (const auto& part : m_paperInfo->ClassifyList) {
        auto it = m_paperInfo->OrderList.find(part->ID);
        if (it == m_paperInfo->OrderList.end()) continue;
        for (int index : it->second) {
            if (index < 0 || index >= n) {
                if (Log) Log->Error(std::string(kSource) + "ShowPaper", "试卷分类数据有误");
                Messages().ShowMessageBox("试卷分类数据有误", "提示", TMsgIcon::Warning);
                return false;
            }
            const TQuestion* q = m_paperInfo->QuestionList[index].get();
            if (IsComposite(q))
                count += static_cast<int>(static_cast<const TCompagesQuestion*>(q)->SubQuestionList.size());
            else ++count;
        }
    }
    return true;
}

void TfrmAllQuestShow::AddCheckpoint(TQuestionPage* page, const std::string& name) {
    page->AddCheckpoint(name);
    // The page keeps the last marker of a name; the view keeps its own, so a renderer's marker
    // of the same name never moves an item's place. The marker is the page's newest child.
    if (auto* marker = qobject_cast<QWidget*>(page->children().constLast())) m_anchors[name] = marker;
}

void TfrmAllQuestShow::LoadRtf(TQuestionPage* page, const std::string& rtf) {
    TRichTextBlock* b = AddStem(page, rtf);
    b->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

bool TfrmAllQuestShow::RenderPaper() {
    StopBuild();
    ClearQuestionControls();
    m_questlist.clear();
    m_questlist2.clear();
    m_anchors.clear();
    m_itemAnchor.clear();
    m_questionPage.clear();
    m_bandStart.clear();
    m_bands.clear();
    lstNamedCheckpoint.clear();
    m_ClassifyID_Pre.clear();
    m_QuestionTypeID.clear();
    m_QuestionTypeID2.clear();
    iCompQuestionOrderID = 0;
    m_currentquestion = nullptr;
    m_CurrentAnsObj = nullptr;

    // The new page is built apart, at the width it will have, and replaces the old one (which
    // goes with its widgets) only when complete: its blocks are laid out once, not once per block
    // added to a visible column.
    TQuestionPage* page = NewPage();
    page->resize(scroll->viewport()->width(), page->height());
    rv = page;
    m_bandHeight = page->height();
    m_bandSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    static_cast<QBoxLayout*>(page->layout())->insertItem(0, m_bandSpace);
    m_bandsDirtyFrom = static_cast<size_t>(-1);
    page->installEventFilter(this);
    struct Place {
        QScrollArea* scroll;
        TQuestionPage* page;
        bool tall = false;
        ~Place() {
            // A tall page goes in with the scroll area's bar already shown and with a range to
            // scroll (the bar otherwise appears a turn of the loop later): its blocks are first
            // laid out at the width beside the bar, not at the whole width and then again.
            if (tall) {
                if (QWidget* old = scroll->widget()) old->hide();  // not laid out again on its way out
                page->setMinimumHeight(scroll->maximumViewportSize().height() + 1);
                scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
            scroll->setWidget(page);
            if (tall) {
                page->setMinimumHeight(0);
                scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            }
        }
    } place{scroll, page};
    if (State().g_StuExamInfo && State().g_StuExamInfo->languageid == 4)
        rv->setLayoutDirection(Qt::RightToLeft);
    if (!m_paperInfo) return false;

    int count = 0;
    if (!CountItems(count)) return false;
    lstNamedCheckpoint.assign(count, "");
    m_itemAnchor.assign(count, nullptr);

    // Every item is listed now (the session steps and hands in through these lists); the
    // widgets of the first band are built now, the rest a band per turn of the event loop.
    int n = 1;
    for (const auto& part : m_paperInfo->ClassifyList) {
        auto it = m_paperInfo->OrderList.find(part->ID);
        if (it == m_paperInfo->OrderList.end()) continue;
        const std::vector<int>& order = it->second;
        for (size_t i = 0; i < order.size(); ++i) {
            TQuestion* q = m_paperInfo->QuestionList[order[i]].get();
            q->IsLastQuestion = false;
            TQuestion* next = i + 1 < order.size() ? m_paperInfo->QuestionList[order[i + 1]].get() : nullptr;
            m_buildQueue.push_back({part.get(), q, next, n});
            m_questlist.push_back(q);
            if (IsComposite(q)) {
                for (auto& sub : static_cast<TCompagesQuestion*>(q)->SubQuestionList) {
                    sub->IsLastQuestion = false;
                    m_questlist2.push_back(sub.get());
                }
                n += static_cast<int>(static_cast<TCompagesQuestion*>(q)->SubQuestionList.size());
            } else {
                m_questlist2.push_back(q);
                ++n;
            }
        }
    }
    if (!m_questlist2.empty()) m_questlist2.back()->IsLastQuestion = true;
    // A paper of more than a band is longer than any screen: it is laid out from the start at the
    // width beside the vertical scroll bar, instead of at the whole width and then, once the bar
    // appears, all over again.
    if (m_buildQueue.size() > static_cast<size_t>(kQuestionsPerBand) &&
        scroll->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        page->resize(scroll->maximumViewportSize().width() - scroll->verticalScrollBar()->sizeHint().width(),
                     page->height());
        place.tall = true;
    }
    return BuildBand(false);
}

bool TfrmAllQuestShow::BuildBand(bool shown) {
    if (!Building() || m_inBand) return true;
    m_inBand = true;
    struct Leave {
        bool& f;
        ~Leave() { f = false; }
    } leave{m_inBand};
    // A band added to the shown paper is filled while hidden and shown once complete, so that it
    // is laid out once.
    TQuestionPage* band = NewBand();
    m_bandStart.push_back({lstRichEdit.size(), lstZoomWidget.size()});
    m_bands.emplace_back(band);
    const size_t richFrom = lstRichEdit.size();
    const bool wasShowing = bShowPaper;
    const int hostSubIndex = m_subquestindex;
    // Drawing a composite makes its sub-question current; the examinee's item stays current.
    TQuestion* const current = m_currentquestion;
    bShowPaper = true;
    m_subquestindex = 0;  // every sub-question is drawn
    bool ok = true;
    // The first band holds the first screen and no more; the bands below end after their time. A
    // paper built before the view is shown fills the screen the view will be shown on.
    int screen = 0;
    if (!shown) {
        screen = scroll->viewport()->height();
        if (QScreen* shownOn = this->screen(); shownOn && !isVisible())
            screen = std::max(screen, shownOn->availableGeometry().height());
    }
    const QMargins margins = rv->layout()->contentsMargins();
    const int width = rv->width() - margins.left() - margins.right();  // where the paper places it
    int filled = 0;
    QElapsedTimer clock;
    clock.start();
    for (int inBand = 0; inBand < kQuestionsPerBand && Building(); ++inBand) {
        if (inBand > 0 && (shown ? clock.nsecsElapsed() >= kBandBuildNs : filled > screen)) break;
        const TPendingQuestion p = m_buildQueue[m_buildPos++];
        questCls = p.part;
        // Everything of one question (its part and type descriptions, heading, stem and answer
        // area) lives in the question's own page.
        TQuestionPage* own = NewInnerPage(band, QString::fromStdString("question" + p.question->QuestionID));
        m_questionPage[p.question] = own;
        try {
            ShowQuest(own, p.number, p.question, p.next);
            if (!shown) {
                QLayout* l = own->layout();
                filled +=
                    l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
            }
        } catch (const std::exception& e) {
            if (Log)
                Log->Error(std::string(kSource) + "ShowQuest",
                           "载入试题出错， QuestId:" + p.question->QuestionID + ",ERROR:" + e.what());
            m_buildQueue.clear();
            m_buildPos = 0;
            Messages().ShowDelayMsg("载入试题出错，请联系监考人员处理", 30, true);
            Quit();
            ok = false;
            break;
        }
    }
    m_subquestindex = hostSubIndex;
    bShowPaper = wasShowing;
    if (m_currentquestion != current) {
        m_currentquestion = current;
        RefreshButtons();
    }
    // Stems take text selections (for highlighting); option texts keep their own clicks.
    for (size_t i = richFrom; i < lstRichEdit.size(); ++i)
        if (auto& b = lstRichEdit[i]; b && !b->property("optionIndex").isValid())
            b->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The band is placed alone below the bands before it, at the height its questions take at
    // the paper's width. Shown, its texts take their widths and heights; its question pages are
    // laid out once, then the band once, and it is placed again where that changed its height.
    PlaceBandsFrom(m_bands.size() - 1);
    band->show();
    if (shown) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(band, QEvent::LayoutRequest);
        if (m_bandsDirtyFrom < m_bands.size()) PlaceBandsFrom(m_bandsDirtyFrom);
    }
    if (!Building()) {
        m_buildQueue.clear();
        m_buildPos = 0;
    }
    return ok;
}

void TfrmAllQuestShow::BuildNextBand(unsigned run) {
    if (run != m_buildRun || !Building()) return;
    // A loop run inside a band (a message box) comes back to the band being built.
    if (!m_inBand) {
        try {
            if (!BuildBand(true)) return;
        } catch (const std::exception& e) {
            if (Log) Log->Error(std::string(kSource) + "BuildNextBand", e.what());
            StopBuild();
            Messages().ShowDelayMsg("载入试题出错，请联系监考人员处理", 30, true);
            Quit();
            return;
        }
    }
    if (Building()) QTimer::singleShot(0, this, [this, run] { BuildNextBand(run); });
}

void TfrmAllQuestShow::BuildThrough(size_t entry) {
    if (m_inBand) return;
    while (Building() && (entry >= m_itemAnchor.size() || !m_itemAnchor[entry]))
        if (!BuildBand(true)) return;
}

void TfrmAllQuestShow::FinishBuild() {
    if (m_inBand) return;
    while (Building())
        if (!BuildBand(true)) return;
}

void TfrmAllQuestShow::StopBuild() {
    ++m_buildRun;
    m_buildQueue.clear();
    m_buildPos = 0;
}

std::vector<IAnswerControls*> TfrmAllQuestShow::AllAnswerControls() {
    FinishBuild();
    return TfrmQuestShowBase::AllAnswerControls();
}

void TfrmAllQuestShow::ShowQuest(TQuestionPage* page, int n, TQuestion* question, TQuestion* next) {
    TSessionState& s = State();
    s.qx_bArab1 = s.qx_bArab11 = question->ShowDirection == 1;
    s.qx_bArab2 = s.qx_bArab12 = question->InputDirection == 1;
    const size_t entry = static_cast<size_t>(n - 1);
    const std::string partId = question->ClassifyID;
    bool named = false;
    QWidget* first = nullptr;
    auto mark = [&](const std::string& name) {
        AddCheckpoint(page, name);
        if (!first) first = m_anchors[name];
    };
    const int lineHeight = fontMetrics().lineSpacing();

    if (partId != m_ClassifyID_Pre) {
        iCompQuestionOrderID = 0;
        const std::string name = "T" + partId;
        if (entry < lstNamedCheckpoint.size()) lstNamedCheckpoint[entry] = name;
        named = true;
        mark(name);
        page->AddSpace(lineHeight);
        const TClassify* part = nullptr;
        for (const auto& c : m_paperInfo->ClassifyList)
            if (c->ID == partId) part = c.get();
        if (part && part->QuestionGroupDescIsVisible && !part->descInfo.empty())
            LoadRtf(page, part->descInfo);
        m_ClassifyID_Pre = partId;
    }

    m_QuestionTypeID2 = question->QuestionTypeID;
    if (m_QuestionTypeID2 != m_QuestionTypeID && question->QuestionTypeDescIsVisible) {
        const std::string name = "T" + partId + "_QT" + m_QuestionTypeID2;
        if (!named && entry < lstNamedCheckpoint.size()) lstNamedCheckpoint[entry] = name;
        named = true;
        mark(name);
        LoadRtf(page, question->questiontypedesc);
        page->AddSpace(lineHeight);
        m_QuestionTypeID = m_QuestionTypeID2;
    }
    const std::string itemName = "S" + std::to_string(n);
    if (!named && entry < lstNamedCheckpoint.size()) lstNamedCheckpoint[entry] = itemName;

    if (!IsComposite(question)) {
        iCompQuestionOrderID = 0;
        mark(itemName);
        QWidget* h = page->AddHeading(QString::fromStdString("【" + std::to_string(n) + "】"), s.qx_bArab1);
        // A number never wraps: the paper's layout need not ask its height for every width.
        static_cast<QLabel*>(h)->setWordWrap(false);
        h->setFont(QX_Font("宋体", 12 + m_VZoomParam));
        QX_AddZoomedWidget(h, 12);
    } else {
        const bool run = iCompQuestionOrderID > 0 ||
                         (IsComposite(next) && next->QuestionTypeID == question->QuestionTypeID);
        if (run) {
            ++iCompQuestionOrderID;
            mark(itemName);
            const int language = s.g_StuExamInfo ? s.g_StuExamInfo->languageid : 0;
            const auto& tk = s.g_LocalParam.TkConfigInfo();
            const std::string level = tk ? tk->ExamLevel : std::string();
            const std::string cstring = LanguageCString ? LanguageCString(language) : std::string();
            const TSubItemHeading h =
                QX_GenCompQuestionOrderIDString(iCompQuestionOrderID, language, level, cstring);
            if (h.rtf) {
                LoadRtf(page, h.text);
            } else if (!h.text.empty()) {
                QWidget* w = page->AddHeading(QString::fromStdString(h.text), s.qx_bArab1);
                w->setFont(QX_Font("Arial", 10 + m_VZoomParam, true));
                QX_AddZoomedWidget(w, 10);
            }
        } else {
            iCompQuestionOrderID = 0;
        }
    }
    if (!first) {
        // A composite outside a run has no checkpoint of its own: an unnamed place marks it.
        auto* marker = new QWidget;
        marker->setFixedHeight(0);
        page->AddBlock(marker);
        first = marker;
    }
    if (entry < m_itemAnchor.size()) m_itemAnchor[entry] = first;

    // The stem.
    LoadRtf(page, FitQuestion(*question, nullptr));
    if (IsComposite(question) && s.qx_bArab1) page->AddSpace(lineHeight);

    TQuestionAnswer* a = AnswerOf(question);
    switch (question->QuestionType) {
    case 1: ShowChoiceQuestion(static_cast<TExternalQuestion*>(question), a, page); break;
    case 2: ShowAnyChoiceQuestion(static_cast<TExternalQuestion*>(question), a, page); break;
    case 3: ShowAdjustQuestion(static_cast<TExternalQuestion*>(question), a, page); break;
    case 4: ShowFillQuestion(static_cast<TExternalQuestion*>(question), a, page); break;
    case 5:
    case 6:
        ShowOperateQuestion(static_cast<TOperationQuestion*>(question), a, page);
        page->AddSpace(lineHeight);
        break;
    case 7: {
        auto* comp = static_cast<TCompagesQuestion*>(question);
        qx_lastquestion = nullptr;  // every rendering draws it anew
        const qsizetype before = page->children().size();
        ShowCompQuestion(comp, a, page, nullptr);
        // Where each further sub-question starts: the renderer's checkpoint among the blocks it
        // added, "S" + flow id in the layout with tiles, "S" + flow id + 1 otherwise.
        const bool tiles = qx_getQuestionGroupShowType(question->QPartID) == 2;
        std::map<QString, QWidget*> added;
        const QObjectList& children = page->children();
        for (qsizetype i = before; i < children.size(); ++i)
            if (auto* w = qobject_cast<QWidget*>(children[i]); w && !w->objectName().isEmpty())
                added[w->objectName()] = w;
        for (size_t k = 1; k < comp->SubQuestionList.size(); ++k) {
            const size_t pos = entry + k;
            if (pos >= m_itemAnchor.size()) break;
            const int flow = comp->SubQuestionList[k]->QFlowID;
            auto it = added.find(QString::number(tiles ? flow : flow + 1).prepend('S'));
            m_itemAnchor[pos] = it == added.end() ? first : it->second;
        }
        break;
    }
    case 8: ShowSubjectiveQuestion(static_cast<TSubjectiveQuestion*>(question), a, page); break;
    case 9: ShowSimpleQuestion(question, a, page); break;
    default: break;
    }
}

void TfrmAllQuestShow::ShowEmptyPaper() {
    sEmptyPaperMsg = "本试卷没有需要作答的试题。";
    if (Log) Log->Warn(std::string(kSource) + "ShowPaper", sEmptyPaperMsg);
    QWidget* h = rv->AddHeading(QString::fromStdString(sEmptyPaperMsg));
    if (auto* l = qobject_cast<QLabel*>(h)) l->setAlignment(Qt::AlignCenter);
    h->setFont(QX_Font("宋体", 16, true));
    for (QWidget* slot : {rvMark, rvPrio, rvNext, rvCalc})
        for (QWidget* w : slot->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->hide();
}

void TfrmAllQuestShow::ShowPaper(TPaper* paper, TPaperAnswer* answers, TQXConfig* config,
                                 IPaperEventPtr paperEvent) {
    QElapsedTimer timer;
    timer.start();
    bShowPaper = true;
    const int hostSubIndex = m_subquestindex;
    struct End {
        TfrmAllQuestShow* v;
        QElapsedTimer& t;
        ~End() {
            v->bShowPaper = false;
            v->show();
            // Every widget shown asks to be drawn again a turn of the loop later; taken now, the
            // first screen is drawn once, not once more while the questions below it are built.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
            v->m_lastRenderMs = static_cast<int>(t.elapsed());
            if (v->Log)
                v->Log->Debug(std::string(kSource) + "ShowPaper",
                              " out=" + std::to_string(v->m_lastRenderMs) + "ms");
        }
    } end{this, timer};
    if (Log) Log->Debug(std::string(kSource) + "ShowPaper", " in ");
    StopZoom();
    rvCalc->setVisible(CalculatorType != "0");
    sEmptyPaperMsg.clear();

    // Answer and paper files take the question-file extension of the program folder the session
    // names; without a session there is no folder to read it from.
    std::string programFolder;
    if (paperEvent) {
        const TStringDictionary params = paperEvent->fnGetSaveAnswerParams();
        if (auto it = params.find("ProgramFolder"); it != params.end()) programFolder = it->second;
    }
    const std::string ext =
        programFolder.empty() ? CN_QuestFileExtDefault : TFileExtConfig::GetQuestFileExt(programFolder);
    m_ClientFileExt.sPaperExt = ext;
    m_ClientFileExt.sStuAnsFileExt = ext;
    // The base keeps the paper and fills the answer paths under the data folder.
    TfrmQuestShowBase::ShowPaper(paper, answers, config, paperEvent);
    if (m_paperEvent) {
        const TStringDictionary params = m_paperEvent->fnGetSaveAnswerParams();
        if (params.count("serverstarttime")) qx_set_serverstarttime();
    }
    SumData(paper);
    lblATitle->clear();

    m_subquestindex = 0;  // every sub-question is drawn
    const bool rendered = RenderPaper();
    m_subquestindex = hostSubIndex;
    lblATitle->setText(QString::fromStdString(QX_WholePaperTitle(m_ScoreAll)));
    scroll->verticalScrollBar()->setValue(0);
    m_questIndex = 0;

    bShowPaper = false;  // the row below is refreshed for the first item
    if (rendered && m_questlist2.empty()) ShowEmptyPaper();
    if (!m_questlist.empty() && !m_questlist2.empty()) {
        CreateExtBtnGroup_Whole(pnlButton, 0, 0, m_questlist.front(), AnswerOf(m_questlist.front()), false);
        MakeCurrent(m_questlist2.front());
        RefreshButtons();
    }

    // The paper's copy beside the answers, outside the practice path.
    if (RunRules().WritesRecords()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string examinee = config ? TExamineeFolders{.dataFolder = config->ClientDataPath(),
                                                               .admissionNo = m_StuPermitcardId}
                                                  .Path(TExamineeFolder::Examinee)
                                            : std::string();
        for (const std::string& dir : {AnsRec.m_answerpath, AnsRec.m_backuppahth})
            if (!dir.empty()) fs::create_directories(dir, ec);
        if (!examinee.empty()) {
            const fs::path source = fs::path(examinee) / ("Paper" + m_ClientFileExt.sPaperExt);
            for (const std::string& dir : {AnsRec.m_answerpath, AnsRec.m_backuppahth}) {
                if (dir.empty()) continue;
                fs::copy_file(source, fs::path(dir) / ("Paper" + m_ClientFileExt.sPaperExt),
                              fs::copy_options::overwrite_existing, ec);
                if (ec && Log) Log->Warn(std::string(kSource) + "ShowPaper", "试卷备份失败: " + ec.message());
            }
        }
    }
    if (m_currentquestion) {
        if (TQuestionControls* c = ControlsOf(KeyOf(m_currentquestion))) {
            if (c->options.empty()) c->EnsureEditors();
            if (!c->options.empty()) m_CurrentAnsObj = c->options.front();
            else if (!c->blanks.empty()) m_CurrentAnsObj = c->blanks.front().data();
            else if (!c->editors.empty()) m_CurrentAnsObj = c->editors.front().data();
            else if (c->doneBox) m_CurrentAnsObj = c->doneBox;
        }
        SaveNullAns();
    }

    // The rest of the paper follows the first screen's layout and paint, on a turn of the loop of
    // its own: the paint waits for the turn after this one, whose timers would build a band too.
    if (Building()) {
        const unsigned run = m_buildRun;
        QTimer::singleShot(0, this, [this, run] {
            if (run == m_buildRun) QTimer::singleShot(0, this, [this, run] { BuildNextBand(run); });
        });
    }

    const bool watched = PaperAudioWatched();
    pnlVolume->setVisible(watched);
    if (watched && m_audio) {
        const QSignalBlocker block(trackbarPlay);
        trackbarPlay->setValue(m_audio->QX_AC_GetSystemVolume());
    }
    tmrRefresh.start();
}

void TfrmAllQuestShow::ShowPaper2() {
    FinishBuild();
    m_zoomTimer.start();
    tmrRefresh.start();
    // The main window hears of the step on the next turn of the loop, as of its end.
    PostMain(0, 0);

    // The paper's widgets stay: the answers, the selection and the focus in them stay with them.
    // Only their fonts and what follows from them change, a band of questions per turn of the
    // event loop, so that the clocks, the link and the input keep running during a zoom of a
    // long paper. The session stays bound: what the examinee types meanwhile is reported as ever.
    bShowPaper = true;
    m_zoomBand = 0;
    m_zooming = true;
    ++m_zoomRun;
    ZoomNextBand(m_zoomRun);
}

void TfrmAllQuestShow::ZoomNextBand(unsigned run) {
    if (!m_zooming || run != m_zoomRun) return;
    const size_t bands = m_bandStart.size();
    if (m_zoomBand < bands) {
        const auto [richFrom, zoomFrom] = m_bandStart[m_zoomBand];
        const size_t richTo = m_zoomBand + 1 < bands ? m_bandStart[m_zoomBand + 1].first : lstRichEdit.size();
        const size_t zoomTo =
            m_zoomBand + 1 < bands ? m_bandStart[m_zoomBand + 1].second : lstZoomWidget.size();
        try {
            for (size_t i = richFrom; i < richTo && i < lstRichEdit.size(); ++i)
                if (lstRichEdit[i]) lstRichEdit[i]->ApplyZoom(m_VZoomParam);
            QX_ApplyZoomToWidgets(zoomFrom, std::min(zoomTo, lstZoomWidget.size()));
            // The band takes the height its zoomed questions need now, so that it lays them out
            // once, on this turn, and the paper only moves the bands below it: left at its old
            // height, it squeezed or spread them and they were all laid out again at the end of
            // the step, in one turn of the loop.
            if (QWidget* band = m_bands[m_zoomBand]) {
                int h = band->heightForWidth(band->width());
                if (h < 0) h = band->sizeHint().height();
                band->resize(band->width(), h);
            }
        } catch (const std::exception& e) {
            if (Log) Log->Error(std::string(kSource) + "ShowPaper2", e.what());
        }
        ++m_zoomBand;
        // The band lays itself out on this turn of the loop; the next one follows.
        QTimer::singleShot(0, this, [this, run] { ZoomNextBand(run); });
        return;
    }
    // Anything drawn outside the bands (the paper's own blocks) follows too.
    const size_t richEnd = bands ? m_bandStart.front().first : lstRichEdit.size();
    for (size_t i = 0; i < richEnd && i < lstRichEdit.size(); ++i)
        if (lstRichEdit[i]) lstRichEdit[i]->ApplyZoom(m_VZoomParam);
    FinishZoom();
}

void TfrmAllQuestShow::FinishZoom() {
    m_zooming = false;
    PlaceBands();
    QCoreApplication::postEvent(scroll->viewport(), new QEvent(QEvent::LayoutRequest));
    // Back to the item current now (the session may have moved it meanwhile).
    TQuestion* current = m_currentquestion;
    const int currentFlow = current ? current->QFlowID : -1;
    std::string currentId;
    if (current)
        currentId = current->ParentQuestion && IsComposite(current->ParentQuestion)
                        ? current->ParentQuestion->QuestionID
                        : current->QuestionID;
    scroll->verticalScrollBar()->setValue(0);
    if (!currentId.empty()) {
        m_subquestindex = currentFlow;
        bShowPaper = false;
        GoToQuest(currentId);
    }
    bShowPaper = false;
    RefreshButtons();
    LiftMask();
    show();
    m_lastRenderMs = static_cast<int>(m_zoomTimer.elapsed());
    if (Log) Log->Debug(std::string(kSource) + "ShowPaper2", " out=" + std::to_string(m_lastRenderMs) + "ms");
    PostMain(0, 1);
}

void TfrmAllQuestShow::PlaceBands() { PlaceBandsFrom(0); }

void TfrmAllQuestShow::PlaceBandsFrom(size_t first) {
    m_bandsDirtyFrom = static_cast<size_t>(-1);
    if (!rv || !m_bandSpace) return;
    QLayout* paper = rv->layout();
    const QMargins m = paper->contentsMargins();
    const int spacing = paper->spacing();
    const int width = std::max(0, rv->width() - m.left() - m.right());
    int top = m.top();
    for (size_t i = std::min(first, m_bands.size()); i-- > 0;)
        if (QWidget* before = m_bands[i]) {
            top = before->geometry().bottom() + 1 + spacing;
            break;
        }
    for (size_t i = first; i < m_bands.size(); ++i) {
        QWidget* band = m_bands[i];
        if (!band) continue;
        int h = band->heightForWidth(width);
        if (h < 0) h = band->sizeHint().height();
        const QRect place(m.left(), top, width, h);
        if (band->geometry() != place) band->setGeometry(place);
        top += h + spacing;
    }
    const int total = std::max(0, top - spacing - m.top());
    if (m_bandSpace->sizeHint().height() != total) {
        m_bandSpace->changeSize(0, total, QSizePolicy::Minimum, QSizePolicy::Fixed);
        paper->invalidate();
    }
}

void TfrmAllQuestShow::LiftMask() {
    pnlMask->hide();
    if (m_maskCursor) QApplication::restoreOverrideCursor();
    m_maskCursor = false;
    pnlQuestionIndex->setEnabled(true);
    pnlButton->setEnabled(true);
}

void TfrmAllQuestShow::StopZoom() {
    if (!m_zooming) return;
    m_zooming = false;
    PlaceBands();
    ++m_zoomRun;
    QCoreApplication::postEvent(scroll->viewport(), new QEvent(QEvent::LayoutRequest));
    bShowPaper = false;
    LiftMask();
    PostMain(0, 1);
}

void TfrmAllQuestShow::PostMain(int wParam, int lParam) {
    QWidget* main = window();
    if (main && main != this) QX_PostMessage(main, WM_QX, wParam, lParam);
}

}  // namespace qx
