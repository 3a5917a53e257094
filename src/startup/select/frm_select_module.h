#pragma once
// The module choice before the waiting window: a specific paper (or paper parameter) of a module,
// or a random draw by module. OK once a choice is confirmed; the tactic then holds it.
#include "startup/select/select_module_ctrl.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qx {

class TfrmSelectModule : public QDialog {
public:
    explicit TfrmSelectModule(TSelectModuleEnv env, QWidget* parent = nullptr);

    // The first tick: the module list is read (the progress shows on the gauge).
    void Timer1Timer();
    void ChoiceTypeClick();
    void cmbModuleListChange();
    void btnOkClick();

    QLabel* Label1 = nullptr;
    QLabel* lblHint = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QLabel* lblProgress = nullptr;
    QGroupBox* gb = nullptr;
    QRadioButton* rbSelectPaper = nullptr;
    QRadioButton* rbSelectModule = nullptr;
    QComboBox* cmbModuleList = nullptr;
    QGroupBox* gbPaperList = nullptr;
    QListWidget* lbPaperList = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer Timer1;
    TSelectModuleCtrl ctrl;
};

}  // namespace qx
