#pragma once
// The re-exam password prompt: accepted (result 1) only with the examinee's re-exam password,
// compared exactly; cancel gives 2.
#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace qx {

class IMessagePresenter;

class TfrmReExamVerify : public QDialog {
public:
    // presenter: the refusal's warning box.
    TfrmReExamVerify(std::string reExamPwd, IMessagePresenter& presenter, QWidget* parent = nullptr);
    QLineEdit* EdtPassWord = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancle = nullptr;

private:
    std::string m_pwd;
    IMessagePresenter& m_presenter;
};

}  // namespace qx
