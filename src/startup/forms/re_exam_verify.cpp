/*
 * Asks for the re-exam password and ends with 1 on an exact match or 2 on cancel, staying open
 * after a wrong entry.
 */
#include "startup/forms/re_exam_verify.h"

#include "model/services/message_presenter.h"
#include "theme/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qx {

TfrmReExamVerify::TfrmReExamVerify(std::string reExamPwd, IMessagePresenter& presenter, QWidget* parent)
    : QDialog(parent), m_pwd(std::move(reExamPwd)), m_presenter(presenter) {
    InstallCjkFontSubstitutions();
    setWindowTitle("请输入重考密码");
    setFont(QX_Font("微软雅黑", 11));
    setFixedSize(340, 150);
    auto* label = new QLabel("密码：", this);
    label->setGeometry(30, 32, 60, 28);
    EdtPassWord = new QLineEdit(this);
    EdtPassWord->setGeometry(90, 32, 210, 28);
    EdtPassWord->setEchoMode(QLineEdit::Password);
    BtnOK = new QPushButton("确定", this);
    BtnOK->setGeometry(70, 92, 90, 34);
    BtnCancle = new QPushButton("取消", this);
    BtnCancle->setGeometry(180, 92, 90, 34);
    QX_StyleButton(BtnOK, TButtonKind::Primary);
    QX_StyleButton(BtnCancle, TButtonKind::Secondary);
    // Enter in the password field presses this button, so it runs the same check as a click.
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, [this] {
        // Case and spaces count, as nothing is trimmed.
        if (EdtPassWord->text().toStdString() != m_pwd) {
            m_presenter.ShowMessageBox("密码错误,请重新输入!", "警告", TMsgIcon::Warning);
            // The dialog keeps running with the typed text in place, and the number of tries is
            // not limited here.
            return;
        }
        done(1);
    });
    connect(BtnCancle, &QPushButton::clicked, this, [this] { done(2); });
}

}  // namespace qx
