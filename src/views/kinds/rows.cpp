// Operation, subjective and written-answer questions.
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/strings.h"
#include "model/config/qx_config.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "records/answer_values.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/base/picture_button.h"
#include "views/base/quest_show_base.h"
#include "views/base/question_controls.h"
#include "views/base/question_page.h"
#include "views/editors/editor_box.h"
#include "views/editors/rich_editor.h"
#include "views/pen/pen_pad.h"

#include <algorithm>
#include <filesystem>

namespace qx {

namespace {

QWidget* OperationRow(TfrmQuestShowBase& v, TQuestion* q, int icon, const QString& hint, TQuestionControls& c,
                      QPointer<TPictureButton>& iconOut, QPointer<QCheckBox>& boxOut,
                      QPointer<QPushButton>& redoOut) {
    auto* row = new QWidget;
    row->setObjectName("operationRow");
    fillBackground(row, Qt::white);
    auto* pic = new TPictureButton(row);
    pic->setPixmap(QX_OpTypeIcon(icon));
    pic->setGeometry(5, 11, 30, 30);
    pic->setAccessibleName(hint);  // the icon is known by what clicking it does
    auto* label = new QLabel(hint, row);
    label->setFont(QX_Font("宋体", 14));
    label->setStyleSheet("color: blue");
    // The hint keeps its whole text (the typing hint is longer than the usual one); the box and
    // the button move right as far as it needs.
    const int labelWidth = std::max(255, label->sizeHint().width());
    label->setGeometry(40, 11, labelWidth, 30);
    const int boxLeft = std::max(300, 40 + labelWidth + 5);
    auto* box = new QCheckBox("本题已做", row);
    box->setObjectName(QString::fromStdString("TCheckBox" + q->QuestionID));
    box->setFont(QX_Font("宋体", 14));
    // At least the given sizes, wider where the screen's scale draws the text wider.
    const int boxWidth = std::max(95, box->sizeHint().width());
    box->setGeometry(boxLeft, 11, boxWidth, 26);
    auto* redo = new QPushButton("重做本题", row);
    redo->setFont(QX_Font("宋体", 14));
    redo->setGeometry(boxLeft + boxWidth + 5, 9, std::max(100, redo->sizeHint().width()), 30);
    row->setFixedSize(std::max(740, redo->geometry().right() + 11), 48);
    iconOut = pic;
    boxOut = box;
    redoOut = redo;
    c.icon = pic;
    c.doneBox = box;
    c.redoButton = redo;
    return row;
}

}  // namespace

void TfrmQuestShowBase::ShowOperateQuestion(TOperationQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowOperateQuestion", "");
    TQuestionControls& c = Register(q);
    const QString hint =
        q->OpType == 11 ? "这是一道打字题,单击此图标进入打字界面" : "单击图标打开相关应用程序！";
    QPointer<TPictureButton> icon;
    QPointer<QCheckBox> box;
    QPointer<QPushButton> redo;
    QWidget* row = OperationRow(*this, q, q->OpType, hint, c, icon, box, redo);
    // The saved state is shown before the click is bound, so drawing never reports it.
    box->setChecked(a && QString::fromStdString(a->StuAnswer).toLower() == "true");
    for (QObject* w : {static_cast<QObject*>(icon.data()), static_cast<QObject*>(box.data()),
                       static_cast<QObject*>(redo.data())})
        Bind(w, q, c);
    connect(icon, &TPictureButton::clicked, this, [this, icon] { DoOpClick(icon); });
    connect(box, &QCheckBox::clicked, this, [this, box] { DoFinishedOpe(box); });
    connect(redo, &QPushButton::clicked, this, [this, redo] { DoReDoOpClick(redo); });
    rv->AddBlock(row);
    CreateExtBtnGroup(row, 480, 0, q, a);
}

void TfrmQuestShowBase::ShowSubjectiveQuestion(TSubjectiveQuestion* q, TQuestionAnswer* a,
                                               TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowSubjectiveQuestion", "");
    TQuestionControls& c = Register(q);
    QPointer<TPictureButton> icon;
    QPointer<QCheckBox> box;
    QPointer<QPushButton> redo;
    QWidget* row = OperationRow(*this, q, 19, "单击图标打开相关应用程序！", c, icon, box, redo);
    box->setChecked(a && !a->StuAnswer.empty());
    for (QObject* w : {static_cast<QObject*>(icon.data()), static_cast<QObject*>(box.data()),
                       static_cast<QObject*>(redo.data())})
        Bind(w, q, c);
    connect(icon, &TPictureButton::clicked, this, [this, icon] { DoSimpleClick(icon); });
    connect(box, &QCheckBox::clicked, this, [this, box] { DoFinishedOpe(box); });
    connect(redo, &QPushButton::clicked, this, [this, redo] { DoReDoOpClick(redo); });
    rv->AddBlock(row);
    CreateExtBtnGroup(row, 480, 0, q, a);
}

void TfrmQuestShowBase::DoFinishedOpe(QObject* sender) {
    auto* box = qobject_cast<QCheckBox*>(sender);
    if (!m_paperEvent || !box) return;
    TAnswerChange change;
    change.question = QuestionOf(box);
    change.action = CmdType_MarkFinish;
    change.value = box->isChecked() ? "true" : "false";
    ChangeAnswer(change);
}

void TfrmQuestShowBase::DoOpClick(QObject* sender) {
    DoOpClick1(sender);
    DoOpClick_base(sender);
    DoOpClick2(sender);
}

void TfrmQuestShowBase::DoSimpleClick(QObject* sender) {
    DoSimpleClick1(sender);
    DoOpClick_base(sender);
    DoSimpleClick2(sender);
}

namespace {

void OpenQuestion(TfrmQuestShowBase& v, QObject* sender, const std::string& value,
                  const std::function<void(TQuestion*, const std::string&)>& report) {
    TQuestion* q = v.QuestionOf(sender);
    TQuestionControls* c = v.ControlsOfWidget(sender);
    if (!q) return;
    // Checking the done box as a click reports action 2 when its state changes.
    if (c && c->doneBox && !c->doneBox->isChecked()) c->doneBox->click();
    report(q, value);
}

}  // namespace

void TfrmQuestShowBase::DoOpClick_base(QObject* sender) {
    if (!m_paperEvent) return;
    DoClick(sender);
    OpenQuestion(*this, sender, "true",
                 [this](TQuestion* q, const std::string& v) { ReportAction(q, CmdType_Open, v); });
}

void TfrmQuestShowBase::DoSimpleClick_base(QObject* sender) {
    if (!m_paperEvent) return;
    DoClick(sender);
    OpenQuestion(*this, sender, "",
                 [this](TQuestion* q, const std::string& v) { ReportAction(q, CmdType_Open, v); });
}

void TfrmQuestShowBase::DoReDoOpClick(QObject* sender) {
    auto* button = qobject_cast<QPushButton*>(sender);
    TQuestion* q = QuestionOf(sender);
    if (!m_paperEvent || !button || !q) return;
    button->setEnabled(false);
    struct Enable {
        QPushButton* b;
        ~Enable() { b->setEnabled(true); }
    } enable{button};
    // Unchecking goes as a click, so the done box reports its own change first.
    if (TQuestionControls* c = ControlsOfWidget(sender); c && c->doneBox && c->doneBox->isChecked())
        c->doneBox->click();
    ReportAction(q, CmdType_Redo, "false");
}

// ---- written answers --------------------------------------------------------------------------------

void TfrmQuestShowBase::ShowSimpleQuestion(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Package.SAQInWay == 1) ShowSimpleQuestion_3(q, a, rv);
    else ShowSimpleQuestion_2(q, a, rv);
}

void TfrmQuestShowBase::ShowSimpleQuestion_2(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowSimpleQuestion_2", " in ");
    auto* panel = new QWidget;
    panel->setObjectName("writtenPanel");
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    const int viewHeight = rv->parentWidget() ? rv->parentWidget()->height() : rv->height();
    panel->setFixedHeight(WrittenPanelHeight(viewHeight, 120));
    TQuestionControls& c = Register(q);
    c.editors.clear();
    const bool rtl = State().qx_bArab12;
    auto editorOf = [rtl](QWidget* parent) {
        auto* editor = new TWrittenAnswerEditor(parent);
        if (rtl) editor->edit()->setLayoutDirection(Qt::RightToLeft);
        return editor;
    };
    // The editor in the panel (in place of its box, when drawn with a box first).
    QPointer<QWidget> holder(panel);
    TQuestionControls* controls = &c;
    auto build = [this, q, controls, holder, editorOf](TEditorBox* standIn) -> TWrittenAnswerEditor* {
        if (!holder) return nullptr;
        TWrittenAnswerEditor* editor = editorOf(holder);
        TQXRichEdit* e = editor->edit();
        controls->editors.clear();
        controls->editors.emplace_back(e);
        Bind(e, q, *controls);
        connect(e, &TQXRichEdit::userEdited, this, [this, e] { DoSimAnsClick(e); });
        connect(e, &TQXRichEdit::entered, this, [this, e] { QX_RichEditOnEnter(e); });
        connect(e, &TQXRichEdit::keyReleased, this, [this, e](int key) { QX_RichEditOnKeyUp(e, key); });
        if (!standIn) {
            holder->layout()->addWidget(editor);
            return editor;
        }
        // The box's layout item comes back to us; the box itself goes once it lost the focus.
        delete holder->layout()->replaceWidget(standIn, editor);
        editor->UpdateWordCount();
        // The editor's own focus order (bold, italic, text) where the box stood.
        QWidget* last = standIn;
        QWidget* const order[] = {editor->boldButton(), editor->italicButton(), e};
        for (QWidget* w : order) {
            QWidget::setTabOrder(last, w);
            last = w;
        }
        editor->show();
        if (!standIn->hasFocus()) {
            standIn->hide();
            standIn->deleteLater();
        }
        return editor;
    };
    if (m_lazyEditors && (!a || a->StuAnswer.empty())) {
        const std::string key = KeyOf(q);
        auto* standIn = new TEditorBox(
            "written",
            [editorOf](QWidget* parent) {
                TWrittenAnswerEditor* sample = editorOf(parent);
                sample->UpdateWordCount();
                return static_cast<QWidget*>(sample);
            },
            [this, key, controls]() -> QWidget* {
                if (ControlsOf(key) != controls) return nullptr;
                controls->EnsureEditors();
                if (controls->editors.empty() || !controls->editors[0]) return nullptr;
                return controls->editors[0]->parentWidget();
            },
            panel);
        v->addWidget(standIn);
        QPointer<TEditorBox> guard(standIn);
        c.makeEditors = [build, guard] {
            if (guard) build(guard);
        };
    } else {
        c.makeEditors = nullptr;
        TWrittenAnswerEditor* editor = build(nullptr);
        if (a) SetEditorValue(editor->edit(), a->StuAnswer);
        editor->UpdateWordCount();
    }
    q->bInsert = true;
    rv->AddBlock(panel);
    CreateExtBtnGroup(panel, 370, 0, q, a);
}

namespace {

// A pen panel is as wide as its page allows (at most 1024) at the page's proportion. The page
// may get its width only after the paper was built (the view is laid out when shown), so the
// panel, and the pad docked in it, follow the page's later widths.
class TPenPanelFit : public QObject {
public:
    TPenPanelFit(QWidget* panel, QWidget* page) : QObject(panel), m_panel(panel), m_page(page) {
        page->installEventFilter(this);
    }
    void Fit() {
        const int w = PenPanelWidth(std::max(m_page->width(), 400));
        if (m_panel->width() == w && m_panel->height() == PenPanelHeight(w)) return;
        m_panel->setFixedSize(w, PenPanelHeight(w));
        for (auto* pad : m_panel->findChildren<pen::TfrmPen_TStudy*>(Qt::FindDirectChildrenOnly))
            pad->resize(m_panel->size());
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_page && e->type() == QEvent::Resize) Fit();
        return false;
    }

private:
    QWidget* m_panel;
    QWidget* m_page;
};

}  // namespace

void TfrmQuestShowBase::ShowSimpleQuestion_3(TQuestion* q, TQuestionAnswer* a, TQuestionPage* rv) {
    if (Log) Log->Debug("TfrmQuestShowBase.ShowSimpleQuestion_3", " in ");
    auto* panel = new QWidget;
    panel->setObjectName("penPanel");
    const int w = PenPanelWidth(std::max(rv->width(), 400));
    panel->setFixedSize(w, PenPanelHeight(w));
    // The pen answer folder: the examinee's folder (by admission number) and the question's.
    std::string anspath;
    if (m_Config) {
        // Without a configured data folder (the practice path) the examinee's own data folder,
        // never a folder relative to wherever the program was started.
        const std::string root =
            !m_Config->ClientDataPath().empty() ? m_Config->ClientDataPath() : m_Config->OwnDataPath();
        if (auto folder = MakeAnswerRecordRoutes(root, m_StuPermitcardId, q->QuestionID, ".qtx")) {
            std::error_code ec;
            std::filesystem::create_directories(folder->questionFolder, ec);
            anspath = folder->questionFolder + "/";
            panel->setProperty("qx_sAnspath", QString::fromStdString(anspath));
        } else if (Log) {
            Log->Error("TfrmQuestShowBase.ShowSimpleQuestion_3", "答案目录名称无效: " + q->QuestionID);
        }
    }
    TQuestionControls& c = Register(q);
    Bind(panel, q, c);
    if (!anspath.empty()) {
        auto* pad = static_cast<pen::TfrmPen_TStudy*>(QX_SimplePenEdit_Create(panel, anspath, q->QuestionID));
        c.penPad = pad;
        Bind(pad, q, c);
        q->bInsert = true;
        connect(pad, &pen::TfrmPen_TStudy::strokesChanged, this, [this, pad] { DoPenAnsClick(pad); });
        // The stroke file is the answer, written after every stroke: strokes kept from an earlier
        // run answer the question even when nothing else of that run was saved, and a pen answer
        // whose strokes are gone (a damaged file moved aside) is withdrawn.
        const std::string value = PenAnswerValue(q->QuestionID);
        const bool holds = pad->Model().HoldsStrokes();
        if (holds && (!a || a->StuAnswer.empty())) ChangeAnswer(q, value);
        else if (!holds && a && a->StuAnswer == value) ChangeAnswer(q, "");
    } else {
        // Without a safe answer folder nothing may be written: the panel keeps its place only.
        auto* placeholder = new QLabel("手写板", panel);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setFont(QX_Font("微软雅黑", 14));
        placeholder->setStyleSheet("background: #f4f4f4; border: 1px dashed #999; color: #666");
        placeholder->setGeometry(0, 0, panel->width(), panel->height());
    }
    rv->AddBlock(panel);
    (new TPenPanelFit(panel, rv))->Fit();
    CreateExtBtnGroup(panel, 370, 0, q, a);
}

QWidget* TfrmQuestShowBase::QX_SimplePenEdit_Create(QWidget* pnlParent, const std::string& anspath,
                                                    const std::string& questionId) {
    // Every pen question has its own pad: each pad takes the tablet events of its own surface
    // and writes its own stroke file. A pad shown full screen has left its panel; it goes with it.
    auto* pad = new pen::TfrmPen_TStudy(pnlParent, pnlParent->size(),
                                        QString::fromStdString(anspath + questionId + ".qtxd"), Log);
    connect(pnlParent, &QObject::destroyed, pad, &QObject::deleteLater);
    pad->show();
    return pad;
}

void TfrmQuestShowBase::DoPenAnsClick(QObject* sender) {
    auto* pad = qobject_cast<pen::TfrmPen_TStudy*>(sender);
    TQuestion* q = QuestionOf(sender);
    if (!m_paperEvent || !pad || !q) return;
    DoSimAnsClick1(sender);
    // The answer of another question still waiting is saved first. The pad itself never becomes
    // the answer to save: its stroke file already holds the answer (see DoSaveAns).
    SavePendingAnswerOfOther(q);
    const std::string value = pad->Model().HoldsStrokes() ? PenAnswerValue(q->QuestionID) : std::string();
    m_currentquestion = q;
    SetImageBackColor();
    ChangeAnswer(q, value);
    if (m_SetTimerEnable) m_SetTimerEnable();
    DoSimAnsClick2(sender);
}

void TfrmQuestShowBase::DoSimAnsClick(QObject* sender) {
    DoSimAnsClick1(sender);
    DoSimAnsClick_2(sender);
    DoSimAnsClick2(sender);
}

void TfrmQuestShowBase::DoSimAnsClick_2(QObject* sender) {
    if (b_click_doing) return;
    b_click_doing = true;
    struct Guard {
        bool& f;
        ~Guard() { f = false; }
    } guard{b_click_doing};
    DoClick(sender);
    if (!m_paperEvent) return;
    auto* e = qobject_cast<TQXRichEdit*>(sender);
    TQuestion* q = QuestionOf(sender);
    if (!e || !q) {
        if (Log) Log->Error("TfrmQuestShowBase.DoSimAnsClick_2", " QXDEBUG: nil");
        return;
    }
    m_CurrentAnsObj = nullptr;
    m_currentquestion = q;
    const std::string value = EditorValue(e);
    SetImageBackColor();
    TAnswerChange change;
    change.question = q;
    change.value = value;
    change.kept = true;
    change.recordValue = value;
    change.recordKind = 9;
    change.recordFlowId = q->QFlowID;
    ChangeAnswer(change);
    m_CurrentAnsObj = sender;
    if (m_SetTimerEnable) m_SetTimerEnable();
}

}  // namespace qx
