/*
 * Builds the examinee panel once from the given data and lets its corner label switch between two
 * views. The constructor decodes the photo first, because the position of the text rows depends on
 * whether that worked. A release on the corner label goes through eventFilter to lblAutoMoveClick,
 * which flips m_tag and tells the owner through ChangeView; the panel does not resize itself.
 */
#include "startup/forms/frm_stu_info.h"

#include "model/exam/stu_exam_info.h"
#include "theme/theme.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

namespace qx {

TfrmStuInfo::TfrmStuInfo(const TStuExamInfo& stu, const std::string& photo, QWidget* parent)
    : QFrame(parent) {
    InstallCjkFontSubstitutions();
    setFixedSize(260, 420);
    setFont(QX_Font("微软雅黑", 11));
    setStyleSheet("TfrmStuInfo, QFrame{background:#f3f7fc;border:none;} QLabel{color:#1e3a5c;}");
    auto* title = new QLabel("考生信息", this);
    title->setGeometry(0, 8, 260, 30);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(QX_Font("微软雅黑", 13, true));
    imgPhoto = new QLabel(this);
    imgPhoto->setGeometry(80, 46, 100, 133);
    imgPhoto->setScaledContents(true);
    QPixmap pm;
    // Empty bytes skip the decoding, and bytes that are no readable picture count as no photo too.
    const bool hasPhoto = !photo.empty() && pm.loadFromData(reinterpret_cast<const uchar*>(photo.data()),
                                                            static_cast<uint>(photo.size()));
    if (hasPhoto) imgPhoto->setPixmap(pm);
    else imgPhoto->hide();
    // With a photo the five rows start at 192 and the last ends at 382 of 420; without one they
    // start at 56 and end at 246.
    const int top = hasPhoto ? 192 : 56;  // without a photo the data moves up into its place
    const char* captions[] = {"学籍号：", "考生姓名：", "性别：", "选修模块：", "所在学校："};
    QLabel** values[] = {&lblStudentNo, &lblStudentName, &lblSex, &lblModuleName, &lblSchoolName};
    // Must keep the order of captions and values, as all three arrays are read with the same
    // index.
    const std::string texts[] = {stu.StundentNo, stu.StuName, stu.Sex, stu.ModuleName, stu.SchoolName};
    for (int i = 0; i < 5; ++i) {
        auto* c = new QLabel(captions[i], this);
        c->setGeometry(12, top + 40 * i, 90, 30);
        *values[i] = new QLabel(QString::fromStdString(texts[i]), this);
        (*values[i])->setGeometry(100, top + 40 * i, 150, 30);
        (*values[i])->setWordWrap(true);
    }
    lblAutoMove = new QLabel("<<", this);
    lblAutoMove->setGeometry(230, 8, 24, 30);
    lblAutoMove->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the filter supplies the click.
    lblAutoMove->installEventFilter(this);
}

void TfrmStuInfo::lblAutoMoveClick() {
    // 0 is the normal view, 1 the widened one. State and arrow change before the callback, so the
    // owner sees the panel already switched.
    if (m_tag == 0) {
        m_tag = 1;
        lblAutoMove->setText(">>");
        if (ChangeView) ChangeView(2);
    } else {
        m_tag = 0;
        lblAutoMove->setText("<<");
        if (ChangeView) ChangeView(1);
    }
}

bool TfrmStuInfo::eventFilter(QObject* o, QEvent* e) {
    if (o == lblAutoMove && e->type() == QEvent::MouseButtonRelease) {
        lblAutoMoveClick();
        return true;
    }
    return QFrame::eventFilter(o, e);
}

}  // namespace qx
