#pragma once
// The hand-in view: full screen, white, the state picture in the middle, the examinee card at the
// top left, and the buttons of each state. Its rules live in THandPaperViewCtrl.
#include "session/handin/hand_paper_host.h"
#include "session/handin/hand_paper_view_ctrl.h"
#include "views/label_fit.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QFrame;

namespace qx {

// The text the state picture shows ("正在交卷，请稍候……", "交卷成功", ...).
QString QX_HandPaperCaption(THandPaperPicture picture);
// The state picture of the view (our own drawing), at the size asked for.
QPixmap QX_HandPaperPicture(THandPaperPicture picture, QSize size);
// Where the picture draws the ring of its mark, in the picture's coordinates.
QRect QX_HandPaperCircleRect(QSize size);

class TfrmHandPaper : public QWidget, public IHandPaperView {
public:
    explicit TfrmHandPaper(IHandPaperViewHost& host, QWidget* parent = nullptr);
    ~TfrmHandPaper() override;

    THandPaperViewCtrl ctrl;

    // IHandPaperView
    void HandPaperOk() override;
    void HandPaperFail(const std::string& strErrMessage) override;
    void StartHandPaper();
    void Load_StuInfo();
    // Draws the controller's state into the controls.
    void refresh();
    void takeFocus();
    // The ring of the state picture, in the view's coordinates.
    QRect checkMarkRect() const;

    QLabel* img = nullptr;
    TElidedLabel* lblHint = nullptr;
    QLabel* lblBottom = nullptr;
    QFrame* pnlDevInfo = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lblDeviceNo = nullptr;
    QLabel* lblTotalScore = nullptr;
    QLabel* lblNext = nullptr;
    QLabel* lblCurrent = nullptr;
    QLabel* lblAD = nullptr;
    QPushButton* bmpAhand = nullptr;
    QPushButton* RzBmpReTryHander = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnExitPractice = nullptr;
    QPushButton* btnContinueExam = nullptr;
    QPushButton* btnQuitExam = nullptr;
    QFrame* pnlAuth = nullptr;
    QLineEdit* edtStudentNo = nullptr;
    QPushButton* RzBtnOk = nullptr;
    QPushButton* RzBtnCancel = nullptr;
    QFrame* pnlQuitExamHintFirst = nullptr;
    QFrame* pnlQuitExamHintSec = nullptr;
    QPushButton *btnYesFirst = nullptr, *btnNoFirst = nullptr, *btnYesSec = nullptr, *btnNoSec = nullptr;
    QFrame* pnlStuCard = nullptr;  // the examinee card
    QTimer *tmrHandOut = nullptr, *tmrScore = nullptr, *tmrCountdown = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPushButton* m_focusOffered = nullptr;  // the way on that last got the focus
    void layoutControls();
    void layoutTitle();
    void syncTimers();

    IHandPaperViewHost& m_host;
    QLabel* m_cardPhoto = nullptr;
    QLabel* m_cardText = nullptr;
    std::optional<THandPaperPicture> m_drawnPicture;  // what img shows; nothing before the first showing
};

}  // namespace qx
