#pragma once
// The examinee identity pop-up: admission number, name, sex, certificate number and type with a
// photo. A click closes it with 1; the mouse leaving it closes it.
#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;

namespace qx {

class TStuExamInfo;

class TfrmStu : public QDialog {
public:
    explicit TfrmStu(QWidget* parent = nullptr);
    void Fill(const TStuExamInfo& stu, const QPixmap& photo);

    QLabel* lblStudentNo = nullptr;
    QLabel* Label1 = nullptr;  // name
    QLabel* Label5 = nullptr;  // sex
    QLabel* lblCertNo = nullptr;
    QLabel* lblCerName = nullptr;
    QLabel* imgPhoto = nullptr;
    QLabel* lbl_ForMove = nullptr;
    bool isShowing = false;
    QTimer Timer1;
    // Where the pointer is, on the desktop (tests replace it).
    std::function<QPoint()> cursorPos;
    void Timer1Timer();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace qx
