#pragma once
// The examinee side panel of the main window: the examinee's data and photo, and a toggle that
// asks the owner to widen (2) or restore (1) its view.
#include <QFrame>

#include <functional>
#include <string>

class QLabel;

namespace qx {

class TStuExamInfo;

class TfrmStuInfo : public QFrame {
public:
    // photo: the picture file's bytes, empty for none (the panel then hides the photo).
    TfrmStuInfo(const TStuExamInfo& stu, const std::string& photo, QWidget* parent = nullptr);

    QLabel* lblStudentNo = nullptr;
    QLabel* lblStudentName = nullptr;
    QLabel* lblSex = nullptr;
    QLabel* lblModuleName = nullptr;
    QLabel* lblSchoolName = nullptr;
    QLabel* imgPhoto = nullptr;
    QLabel* lblAutoMove = nullptr;
    std::function<void(int)> ChangeView;
    void lblAutoMoveClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int m_tag = 0;
};

}  // namespace qx
