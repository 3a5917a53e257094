/*
 * Asks for a number of seconds, a reason and a password before time is added or playback rolled
 * back, with one dialog class serving both kinds. QX_Show() prepares the widgets and blocks in
 * exec(); btnOKClick() passes the entered text to QX_SingleExamCheck() and either points to the
 * first wrong field or stores the values and closes. The caller gets just true or false and finds
 * the values in the shared pack record, which must outlive the dialog because it is held by
 * reference.
 */
#include "startup/offline/single_exam_windows.h"

#include "base/convert.h"
#include "base/strings.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/exam_pack_record.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <stdexcept>

namespace qx {

// Tests in the order of the fields and reports the first failure. The second value of the result
// says which field gets the focus: 0 seconds, 1 reason, 2 code. btnOKClick() takes a focus of 0 or
// more as a refusal, so the default result returned at the end must carry a negative one.
TSingleExamCheck QX_SingleExamCheck(TSingleExamKind kind, const std::string& secondsText,
                                    const std::string& reason, const std::string& code,
                                    const std::string& expectedCode) {
    const bool add = kind == TSingleExamKind::AddTime;
    const std::string seconds = Trim(secondsText);
    // Text that is not a number becomes 0, so "abc", "0" and "-5" are refused with the same text
    // as an empty field.
    if (seconds.empty() || StrToIntDef(seconds, 0) <= 0)
        return {add ? "请输入补时时长" : "请输入回滚时长", 0};
    if (Trim(reason).empty()) return {add ? "请输入补时原因" : "请输入回滚原因", 1};
    // Blank input is refused before the comparison, so an empty expected code can never be
    // matched.
    if (Trim(code).empty()) return {"请输入管理员密码", 2};
    // Trimming applies to the blank test alone; the comparison is exact, so "12 " does not match
    // "12".
    if (code != expectedCode) return {"管理员密码不正确。", 2};
    return {};
}

TfrmSingleExamRequest::TfrmSingleExamRequest(TSingleExamKind kind, TExamPackRecord& pack,
                                             IMessagePresenter& presenter,
                                             std::function<std::string(int length)> randomString,
                                             QWidget* parent)
    : QDialog(parent),
      randomString(std::move(randomString)),
      m_kind(kind),
      m_pack(pack),
      m_presenter(presenter) {
    // The parameter has the same name as the member and has already been moved from, so this-> is
    // needed to test the stored function.
    if (!this->randomString) throw std::invalid_argument("single exam window: the random code is required");
    const bool add = kind == TSingleExamKind::AddTime;
    setWindowTitle("考生补时");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // QX_Show() uses the object name as the source of its log entries, which tells the two kinds
    // apart there.
    setObjectName(add ? "frmSingleExamAddTime" : "frmSingleExamRollback");
    setStyleSheet(
        "QDialog{background:#FFFFFF;border:1px solid #1D7DCA;}"
        "#pnlTop{background:#1D7DCA;} #pnlTop QLabel{color:white;font-size:16px;font-weight:bold;}"
        "QLabel{font-size:14px;} QPushButton#btnOK{background:#1D7DCA;color:white;min-width:96px;"
        "min-height:32px;font-size:14px;border:none;}");

    auto* top = new QWidget(this);
    top->setObjectName("pnlTop");
    top->setFixedHeight(44);
    auto* topLayout = new QHBoxLayout(top);
    lblTitle = new QLabel(add ? "考生补时   " : "考生播放回滚", top);
    btnClose = new QPushButton("×", top);
    btnClose->setFlat(true);
    btnClose->setStyleSheet("color:white;font-size:20px;border:none;");
    topLayout->addWidget(lblTitle);
    topLayout->addStretch();
    topLayout->addWidget(btnClose);

    seAddTime = new QSpinBox(this);
    // A provisional range: QX_Show() sets the maximum from the exam length each time. The starting
    // value is set here and nowhere else, so a dialog shown again keeps the seconds last entered.
    seAddTime->setRange(0, 3600);
    seAddTime->setValue(300);
    mmoReason = new QTextEdit(this);
    mmoReason->setAcceptRichText(false);
    mmoReason->setFixedHeight(60);
    edtCode = new QLineEdit(this);
    edtCode->setMaxLength(10);
    lblRandomCode0 = new QLabel("随机码:  ", this);
    lblRandomCode = new QLabel(this);
    btnOK = new QPushButton("确定", this);
    btnOK->setObjectName("btnOK");

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    grid->addWidget(new QLabel(add ? "补时时间: " : "回滚时间: ", this), 0, 0, Qt::AlignRight);
    auto* secRow = new QHBoxLayout;
    secRow->addWidget(seAddTime);
    secRow->addWidget(new QLabel(" 秒 ", this));
    secRow->addStretch();
    grid->addLayout(secRow, 0, 1);
    grid->addWidget(new QLabel(add ? "补时原因: " : "回滚原因: ", this), 1, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(mmoReason, 1, 1);
    grid->addWidget(lblRandomCode0, 2, 0, Qt::AlignRight);
    grid->addWidget(lblRandomCode, 2, 1);
    grid->addWidget(new QLabel("管理员密码:  ", this), 3, 0, Qt::AlignRight);
    grid->addWidget(edtCode, 3, 1);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 16);
    body->addWidget(top);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(24, 12, 24, 0);
    inner->addLayout(grid);
    inner->addSpacing(8);
    inner->addWidget(btnOK, 0, Qt::AlignHCenter);
    body->addLayout(inner);
    setFixedSize(420, 340);

    if (m_kind == TSingleExamKind::Rollback) {
        // At most 100 characters of reason.
        connect(mmoReason, &QTextEdit::textChanged, this, [this] {
            const QString t = mmoReason->toPlainText();
            if (t.size() > 100) {
                // setPlainText() would emit textChanged and enter this handler again, so signals
                // are blocked until the block ends. It also puts the cursor at the start, hence
                // the move to the end, so that typing continues there.
                QSignalBlocker block(mmoReason);
                mmoReason->setPlainText(t.left(100));
                mmoReason->moveCursor(QTextCursor::End);
            }
        });
    }
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(edtCode, &QLineEdit::returnPressed, this, [this] { btnOKClick(); });
}

std::string TfrmSingleExamRequest::expectedCode() const {
    // Only the administrator-password form is in use (the switches are fixed).
    return qx_bSingleExamAuthUseAdminPwd ? m_pack.adminpwd : m_pack.authcode;
}

// Returns true after btnOKClick() has accepted the input, and false when the dialog is closed in
// another way. The call blocks until then.
bool TfrmSingleExamRequest::QX_Show(const std::string& permitCardId, int examLengthMinutes,
                                    const ILogServicePtr& log) {
    WriteLog(log, lt_Debug, objectName().toStdString(), "QX_Show in");
    lblRandomCode->setVisible(qx_bSingleExamAuthUseRandomCode);
    lblRandomCode0->setVisible(qx_bSingleExamAuthUseRandomCode);
    // Without the random code row the reason box takes up the free height, and the code is masked
    // as it is typed.
    if (!qx_bSingleExamAuthUseRandomCode) {
        mmoReason->setFixedHeight(100);
        edtCode->setEchoMode(QLineEdit::Password);
    }
    // Minutes become seconds: 60 gives at most 3600. The spin box lowers its value to fit, so 3
    // minutes turn the initial 300 into 180. A zero or negative length leaves 0, which the check
    // then refuses.
    seAddTime->setMaximum(std::max(0, examLengthMinutes) * 60);
    qx_sPermitcardID = permitCardId;
    // The password is cleared for each showing; the reason text is left as it was.
    edtCode->clear();
    const bool ok = exec() == QDialog::Accepted;
    WriteLog(log, lt_Debug, objectName().toStdString(), "QX_Show out");
    return ok;
}

// Read from the record at each showing, not in the constructor, so the label follows a code that
// has changed in between.
void TfrmSingleExamRequest::showEvent(QShowEvent* e) {
    lblRandomCode->setText(QString::fromStdString(m_pack.randomcode));
    QDialog::showEvent(e);
}

// A refused entry leaves the dialog open and the record untouched, with the focus on the field to
// correct.
void TfrmSingleExamRequest::btnOKClick() {
    const TSingleExamCheck check =
        QX_SingleExamCheck(m_kind, seAddTime->text().toStdString(), mmoReason->toPlainText().toStdString(),
                           edtCode->text().toStdString(), expectedCode());
    if (check.focus >= 0) {
        m_presenter.ShowDelayMsg(check.message, 6, true);
        QWidget* target = check.focus == 0   ? static_cast<QWidget*>(seAddTime)
                          : check.focus == 1 ? static_cast<QWidget*>(mmoReason)
                                             : static_cast<QWidget*>(edtCode);
        target->setFocus();
        return;
    }
    const int seconds = seAddTime->value();
    // A newly drawn code that is stored with the request; it is not the one shown on the label.
    const std::string random = randomString(4);
    const std::string code = edtCode->text().toStdString();
    const std::string reason = mmoReason->toPlainText().toStdString();
    // Each kind has its own set of fields, so a rollback does not overwrite the data of an earlier
    // time extension.
    if (m_kind == TSingleExamKind::AddTime) {
        m_pack.AddTimeSeconds = seconds;
        m_pack.AddTimeRandomCode = random;
        m_pack.AddTimeAuthCode = code;
        m_pack.AddTimeReason = reason;
    } else {
        m_pack.RollbackSeconds = seconds;
        m_pack.RollbackRandomCode = random;
        m_pack.RollbackAuthCode = code;
        m_pack.RollbackReason = reason;
    }
    // Comes last because it ends exec(): when QX_Show() returns true, the record is already
    // complete.
    accept();
}

}  // namespace qx
