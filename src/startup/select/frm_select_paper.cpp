/*
 * Runs a modal window that lists papers by title and lets the examinee pick one. QX_Show fills the
 * list from a borrowed data set, preselects a paper by id and runs the dialog. A confirmed choice
 * moves the data set's cursor to the chosen record and leaves the id readable through
 * ChosenPaperID. The visible rows and lstPaperList2 are filled and cleared together, so one row
 * number indexes both.
 */
#include "startup/select/frm_select_paper.h"

#include "model/exam/stu_exam_info.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/data_set.h"
#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

TfrmSelectPaper::TfrmSelectPaper(IMessagePresenter& presenter, TSessionState& session, QWidget* parent)
    : QDialog(parent), m_presenter(presenter), m_session(session) {
    setWindowTitle(QStringLiteral("选择试卷"));
    QX_KeepFromMinimising(this);
    auto* root = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("科目："), this);
    lblModuleName = new QLabel(this);
    QFont f = font();
    f.setPointSize(11);
    caption->setFont(f);
    lblModuleName->setFont(f);
    head->addWidget(caption);
    head->addWidget(lblModuleName, 1);
    root->addLayout(head);
    lstPaperList = new QListWidget(this);
    lstPaperList->setFont(f);
    root->addWidget(lstPaperList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnPreview = new QPushButton(QStringLiteral("预览 "), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    QX_StyleButton(btnPreview, TButtonKind::Primary);
    QX_StyleButton(btnClose, TButtonKind::Secondary);
    for (QPushButton* b : {btnPreview, btnClose}) {
        b->setMinimumSize(96, 34);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    resize(460, 340);
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(lstPaperList, &QListWidget::itemDoubleClicked, this, [this] { btnPreviewClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSelectPaper::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(0x7A, 0x8C, 0xA0));
    // drawRect paints its right and bottom edges one pixel beyond the given size, so the rectangle
    // is shrunk by one to stay visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmSelectPaper::SetModuleName(const std::string& name) {
    lblModuleName->setText(QString::fromStdString(name));
}

void TfrmSelectPaper::ClearPaperList() {
    lstPaperList->clear();
    lstPaperList2.clear();
}

void TfrmSelectPaper::loadpaperlist() {
    // Returning before the clear keeps the earlier rows when there is no data set.
    if (!ds) return;
    ClearPaperList();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        lstPaperList->addItem(QString::fromStdString(ds->FieldByName("papertitle").AsString()));
        lstPaperList2.push_back(ds->FieldByName("paperid").AsString());
    }
}

void TfrmSelectPaper::btnPreviewClick() {
    const int index = lstPaperList->currentRow();
    // A list can have a current row that is not selected, so the selection is tested as well as
    // the row number.
    if (index < 0 || !lstPaperList->currentItem() || !lstPaperList->currentItem()->isSelected()) {
        m_presenter.ShowMessageBox("请选择试卷", "提示", TMsgIcon::Information);
        return;
    }
    if (ds) {
        // Rows were added in data set order, so row 2 is reached by First and two Next calls.
        ds->First();
        for (int i = 0; i < index && !ds->Eof(); ++i) ds->Next();
    }
    accept();
}

std::string TfrmSelectPaper::ChosenPaperID() const {
    // currentRow is -1 without a current item; the sign is tested before the cast, which would
    // turn -1 into a huge index.
    const int row = lstPaperList->currentRow();
    return row >= 0 && static_cast<size_t>(row) < lstPaperList2.size()
               ? lstPaperList2[static_cast<size_t>(row)]
               : std::string();
}

void TfrmSelectPaper::SelectPaperID(const std::string& id) {
    // The first match wins, and an unknown id leaves the current row as it was.
    for (size_t i = 0; i < lstPaperList2.size(); ++i)
        if (lstPaperList2[i] == id && static_cast<int>(i) < lstPaperList->count()) {
            lstPaperList->setCurrentRow(static_cast<int>(i));
            return;
        }
}

bool TfrmSelectPaper::QX_Show(TDataSet* dsPaper, const std::string& presetPaperId) {
    TSessionState& s = m_session;
    s.qx_bSelectPaper = true;
    SetModuleName(s.g_StuExamInfo ? s.g_StuExamInfo->ModuleName : std::string());
    // Without a data set (the waiting controller's is gone once the exam window shows) the kept
    // lists serve.
    ds = dsPaper;
    if (dsPaper) loadpaperlist();
    // This has to follow the loading, which clears the rows and with them any selection.
    if (!presetPaperId.empty()) SelectPaperID(presetPaperId);
    const bool accepted = exec() == QDialog::Accepted;
    // The window stays for the next choice, its pixels do not: the native window and its buffer
    // go until it is shown again.
    destroy();
    return accepted;
}

}  // namespace qx
