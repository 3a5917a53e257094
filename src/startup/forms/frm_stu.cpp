/*
 * Shows an examinee's data in a frameless pop-up that goes away by itself. Fill puts the texts and
 * photo into labels built by the constructor. Presses on the labels arrive through the event
 * filter and presses on the bare background through mousePressEvent, and both end with result 1.
 * Leaving the window, or the timer finding the pointer outside it, closes it through close(),
 * which gives QDialog's rejected result 0.
 */
#include "startup/forms/frm_stu.h"

#include "model/exam/stu_exam_info.h"
#include "theme/theme.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>

namespace qx {

TfrmStu::TfrmStu(QWidget* parent) : QDialog(parent) {
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFixedSize(430, 190);
    setStyleSheet("TfrmStu, QDialog{background:white;border:1px solid #8aa5c4;}");
    setFont(QX_Font("微软雅黑", 11));
    const QString caption = QString("color:%1;").arg(TColorToQColor(13665312).name());
    const QString value = QString("color:%1;").arg(TColorToQColor(30975).name());
    const char* captions[] = {"准考证号：", "姓名：", "性别：", "证件号码:", "证件类型:"};
    // Runs parallel to captions: entry i of both arrays makes row i. Rows are 32 apart, so the
    // fifth starts at 146 and ends at 172, inside the height of 190.
    QLabel** values[] = {&lblStudentNo, &Label1, &Label5, &lblCertNo, &lblCerName};
    for (int i = 0; i < 5; ++i) {
        auto* c = new QLabel(captions[i], this);
        c->setGeometry(140, 18 + 32 * i, 90, 26);
        c->setStyleSheet(caption);
        *values[i] = new QLabel(this);
        (*values[i])->setGeometry(230, 18 + 32 * i, 190, 26);
        (*values[i])->setStyleSheet(i == 3 ? caption : value);
        (*values[i])->installEventFilter(this);
        c->installEventFilter(this);
    }
    imgPhoto = new QLabel(this);
    imgPhoto->setGeometry(18, 22, 105, 140);
    imgPhoto->setScaledContents(true);
    imgPhoto->installEventFilter(this);
    lbl_ForMove = new QLabel(this);
    lbl_ForMove->setGeometry(0, 0, width(), 14);
    lbl_ForMove->setAttribute(Qt::WA_TranslucentBackground);
    lbl_ForMove->installEventFilter(this);
    isShowing = false;
    Timer1.setInterval(500);
    // The timer is only prepared here. Its check runs after Timer1.start(), and it closes the
    // window only while isShowing is true.
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TfrmStu::Fill(const TStuExamInfo& stu, const QPixmap& photo) {
    lblStudentNo->setText(QString::fromStdString(stu.PermitCardID));
    Label1->setText(QString::fromStdString(stu.StuName));
    Label5->setText(QString::fromStdString(stu.Sex));
    lblCertNo->setText(QString::fromStdString(stu.CertificateNo));
    lblCerName->setText(QString::fromStdString(stu.CertificateName));
    imgPhoto->setPixmap(photo.isNull() ? QX_Picture(TPicture::Photo, QSize(105, 140)) : photo);
}

void TfrmStu::Timer1Timer() {
    const QPoint p = cursorPos ? cursorPos() : QCursor::pos();
    // Both sides are in desktop coordinates, since the pop-up is a top-level window. Once the
    // pointer is outside, the polling stops until the timer is started again.
    if (!frameGeometry().contains(p)) {
        if (isShowing) close();
        isShowing = false;
        Timer1.stop();
    }
}

void TfrmStu::mousePressEvent(QMouseEvent*) { done(1); }

void TfrmStu::leaveEvent(QEvent* e) {
    QDialog::leaveEvent(e);
    close();
}

bool TfrmStu::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        done(1);
        // Consumes the press, so it does not travel on to the dialog and call done a second time.
        return true;
    }
    if (e->type() == QEvent::Leave && o == lbl_ForMove) close();
    return QDialog::eventFilter(o, e);
}

}  // namespace qx
