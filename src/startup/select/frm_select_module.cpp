/*
 * Lets the user pick either a given paper or a module to draw from at random, and hands the choice
 * to ctrl. The window first builds its widgets, then a one-shot timer loads the module list on the
 * same thread with painted progress. Choosing a module in paper mode fills the paper list. The OK
 * button passes the current choice to ctrl.Confirm, and the dialog closes as accepted only if that
 * agrees.
 */
#include "startup/select/frm_select_module.h"

#include "theme/theme.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qx {

TfrmSelectModule::TfrmSelectModule(TSelectModuleEnv env, QWidget* parent)
    : QDialog(parent), ctrl(std::move(env)) {
    setWindowTitle(QStringLiteral("模块选择"));
    QX_KeepFromMinimising(this);
    QFont f = font();
    f.setPointSize(11);
    setFont(f);
    auto* root = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("模块选择"), this);
    QFont big = f;
    big.setPointSize(14);
    big.setBold(true);
    Label1->setFont(big);
    root->addWidget(Label1);
    lblHint = new QLabel(QStringLiteral("系统根据选择的模块进行随机抽卷。"), this);
    root->addWidget(lblHint);
    Gauge1 = new QProgressBar(this);
    lblProgress = new QLabel(this);
    root->addWidget(Gauge1);
    root->addWidget(lblProgress);

    gb = new QGroupBox(this);
    auto* g = new QVBoxLayout(gb);
    auto* radios = new QHBoxLayout;
    rbSelectPaper = new QRadioButton(QStringLiteral("指定试卷"), gb);
    rbSelectModule = new QRadioButton(QStringLiteral("按模块随机"), gb);
    rbSelectPaper->setChecked(true);
    radios->addWidget(rbSelectPaper);
    radios->addWidget(rbSelectModule);
    radios->addStretch();
    g->addLayout(radios);
    cmbModuleList = new QComboBox(gb);
    g->addWidget(cmbModuleList);
    root->addWidget(gb);

    gbPaperList = new QGroupBox(QStringLiteral("试卷列表"), this);
    auto* pl = new QVBoxLayout(gbPaperList);
    lbPaperList = new QListWidget(gbPaperList);
    pl->addWidget(lbPaperList);
    root->addWidget(gbPaperList, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    resize(520, 480);

    // clicked is sent for user clicks, not for setChecked, so the initial choice above does not
    // run the handler.
    connect(rbSelectPaper, &QRadioButton::clicked, this, [this] { ChoiceTypeClick(); });
    connect(rbSelectModule, &QRadioButton::clicked, this, [this] { ChoiceTypeClick(); });
    // activated fires only on a user's choice, so filling the box and resetting its index in
    // Timer1Timer does not ask for papers.
    connect(cmbModuleList, QOverload<int>::of(&QComboBox::activated), this,
            [this] { cmbModuleListChange(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Timer1.setSingleShot(true);
    // The load waits for the event loop, so the constructor returns first and the caller can show
    // the dialog.
    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();
}

void TfrmSelectModule::Timer1Timer() {
    Timer1.stop();
    // The load blocks this thread: the window and each report are painted at once, and nothing
    // else (a click, a timer) runs inside the load.
    repaint();
    std::vector<TSelectItem> modules;
    // Direct repaints are needed because no paint events are handled during the load. The flag
    // parameter is left untouched, so this callback never changes it.
    const TProgressFunc progress = [this](const std::string& text, int current, int count, bool&) {
        Gauge1->setMaximum(count);
        Gauge1->setValue(current);
        lblProgress->setText(QString::fromStdString(text));
        Gauge1->repaint();
        lblProgress->repaint();
    };
    const bool ok = ctrl.LoadModules(progress, modules);
    Gauge1->hide();
    lblHint->hide();
    lblHint->clear();
    // After a failed load the module box stays empty; the progress bar and hint are already hidden
    // by then.
    if (!ok) return;
    cmbModuleList->clear();
    for (const auto& m : modules)
        cmbModuleList->addItem(QString::fromStdString(m.title), QString::fromStdString(m.id));
    // Adding the first item to an empty combo box selects it. Clearing the index makes the user
    // choose, and until then btnOkClick passes no module.
    cmbModuleList->setCurrentIndex(-1);
}

void TfrmSelectModule::ChoiceTypeClick() {
    const bool paper = rbSelectPaper->isChecked();
    gbPaperList->setVisible(paper);
    // The text must be set again and not just shown, because Timer1Timer clears it after loading.
    lblHint->setText(paper ? QString() : QStringLiteral("系统根据选择的模块进行随机抽卷。"));
    lblHint->setVisible(!paper);
    update();
}

void TfrmSelectModule::cmbModuleListChange() {
    // In module mode the paper is drawn at random, so no paper list is fetched.
    if (rbSelectModule->isChecked()) return;
    if (cmbModuleList->currentIndex() < 0) {
        lbPaperList->clear();
        return;
    }
    std::vector<TSelectItem> items;
    // The old list is cleared only after this succeeds, so a refused module leaves the former
    // papers in place.
    if (!ctrl.ModuleChosen(cmbModuleList->currentData().toString().toStdString(), items)) return;
    lbPaperList->clear();
    for (const auto& i : items) {
        // Giving the list as parent both inserts the item and hands over its ownership.
        auto* item = new QListWidgetItem(QString::fromStdString(i.title), lbPaperList);
        item->setData(Qt::UserRole, QString::fromStdString(i.id));
    }
}

void TfrmSelectModule::btnOkClick() {
    std::optional<std::string> paper, module;
    // A list's current item can be unselected, so both are checked; otherwise a paper the user did
    // not pick could be sent.
    if (auto* item = lbPaperList->currentItem(); item && item->isSelected())
        paper = item->data(Qt::UserRole).toString().toStdString();
    if (cmbModuleList->currentIndex() >= 0) module = cmbModuleList->currentData().toString().toStdString();
    // Both choices are passed in either mode, an absent one as nullopt, and the first argument
    // says which mode is on. A false answer leaves the dialog open for another try.
    if (ctrl.Confirm(rbSelectPaper->isChecked(), paper, module)) accept();
}

}  // namespace qx
