#pragma once
// The re-exam password prompt: accepted (result 1) only with the examinee's re-exam password,
// compared exactly; cancel gives 2.
#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace qx {

class TfrmReExamVerify : public QDialog {
public:
    explicit TfrmReExamVerify(std::string reExamPwd, QWidget* parent = nullptr);
    QLineEdit* EdtPassWord = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancle = nullptr;
    // How the refusal is shown (default: a warning box).
    std::function<void(const std::string& text, const std::string& caption)> showWarning;

private:
    std::string m_pwd;
};

}  // namespace qx
