/*
 * Asks for the authorisation code and hands it to its owner, without judging it. Clicks on the
 * label and Enter in the code box arrive through eventFilter and meet in btnAuthClick, which calls
 * onConfirm. The owner sets the callbacks after construction and decides whether the panel goes
 * away.
 */
#include "startup/offline/exam_pack_auth_panel.h"

#include "theme/theme.h"
#include "theme/widget_style.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace qx {

TExamPackAuthPanel::TExamPackAuthPanel(const std::string& randomCode, QWidget* parent) : QWidget(parent) {
    setObjectName("pnlAuth");
    // Covers the input panel while the packs are locked.
    fillBackground(this, Qt::white);
    lblRandomCode0 = new QLabel("随机码：", this);
    lblRandomCode = new QLabel(QString::fromStdString(randomCode), this);
    lblRandomCode->setObjectName("lblRandomCode");
    lblRandomCode->setStyleSheet("font-size:20px;font-weight:bold;letter-spacing:4px;");
    lblAuth = new QLabel("授权码：", this);
    edtAuth = new QLineEdit(this);
    edtAuth->setObjectName("edtAuth");
    edtAuth->setMaxLength(4);
    // Digits only (backspace is always allowed).
    edtAuth->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), edtAuth));
    edtAuth->setMinimumHeight(32);
    edtAuth->installEventFilter(this);
    // A label has no clicked signal, so the event filter supplies both the press and the hover
    // colour.
    btnAuth = new QLabel("确定", this);
    btnAuth->setObjectName("btnAuth");
    btnAuth->setAlignment(Qt::AlignCenter);
    btnAuth->setMinimumSize(120, 36);
    btnAuth->setCursor(Qt::PointingHandCursor);
    btnAuth->installEventFilter(this);
    setButtonColor(kNormalColor);

    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(14);
    grid->addWidget(lblRandomCode0, 0, 0, Qt::AlignRight);
    grid->addWidget(lblRandomCode, 0, 1);
    grid->addWidget(lblAuth, 1, 0, Qt::AlignRight);
    grid->addWidget(edtAuth, 1, 1);
    grid->addWidget(btnAuth, 2, 0, 1, 2, Qt::AlignHCenter);
}

// The whole style sheet is replaced each time, so the fixed parts are repeated here. name() yields
// the "#rrggbb" form that style sheets accept.
void TExamPackAuthPanel::setButtonColor(uint32_t tcolor) {
    btnAuth->setStyleSheet(QString("color:white;font-size:16px;background:%1;border-radius:4px;")
                               .arg(TColorToQColor(tcolor).name()));
}

// The text may be empty or shorter than four digits, since the validator does not hold back this
// call; the callback has to cope with that.
void TExamPackAuthPanel::btnAuthClick() {
    if (onConfirm) onConfirm(edtAuth->text().toStdString());
}

bool TExamPackAuthPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == btnAuth) {
        if (e->type() == QEvent::Enter) setButtonColor(kHoverColor);
        if (e->type() == QEvent::Leave) setButtonColor(kNormalColor);
        // The action fires on release, whichever mouse button it was.
        if (e->type() == QEvent::MouseButtonRelease) btnAuthClick();
    } else if (o == edtAuth && e->type() == QEvent::MouseButtonPress) {
        if (onEditClicked) onEditClicked(edtAuth);
    } else if (o == edtAuth && e->type() == QEvent::KeyPress) {
        // Enter confirms the code and goes no further: in the login dialog it would also press
        // the dialog's default button (the touch keyboard).
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnAuthClick();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
