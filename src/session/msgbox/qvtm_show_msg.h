#pragma once
// The two message-box windows: TfrmQVTMShowMsg (484 x 337, the text in a title cell) and
// TfrmQVTMShowMsg2 (800 x 400, the text in a memo for long texts). Borderless, dragged by their
// top strip; their rules live in TMsgBoxModel.
#include "base/clock.h"
#include "session/msgbox/msg_box_model.h"

#include <cstdint>

#include <QDialog>
#include <QPixmap>
#include <QPoint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace qx {

class TfrmQVTMShowMsg : public QDialog {
public:
    explicit TfrmQVTMShowMsg(QWidget* parent = nullptr) : TfrmQVTMShowMsg(TMsgBoxKind::First, parent) {}
    ~TfrmQVTMShowMsg() override;

    TMsgBoxModel model;

    // The clock its countdown runs on (the system's monotonic clock unless set before it shows).
    void SetClock(IClock& clock) { m_clock = &clock; }
    // How often the countdown looks at the clock: its count changes within this of each second.
    static constexpr int kTickMs = 200;

    // Replaces the text (also while shown).
    void SetMsgCaption(const QString& AMsg);
    QString msgCaption() const;

    // Controls, named as the box's parts (tests and callers read them).
    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* MsgPan = nullptr;          // first box
    QPlainTextEdit* mmoMsg = nullptr;  // second box
    QPushButton* btnRet = nullptr;
    QPushButton* RzBtnOk = nullptr;
    QPushButton* RzBtnCancel = nullptr;
    QCheckBox* chkNtRepeat = nullptr;
    QWidget* pnlVerify = nullptr;
    QLabel* lblVerify = nullptr;
    QLineEdit* edtVerify = nullptr;
    QLabel* imgVerifyCode = nullptr;
    QLabel* lblMsg = nullptr;
    QTimer* AutoTimer = nullptr;
    QTimer* tmrRefresh = nullptr;  // first box only

    // The first box's message type, in pixels: as designed, and the smallest a long message gets.
    static constexpr int kMsgPanPixels = 17;
    static constexpr int kMsgPanMinPixels = 12;

protected:
    TfrmQVTMShowMsg(TMsgBoxKind kind, QWidget* parent);
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void apply();
    void finish(TMsgBoxClose how);
    void stopTimers();
    void fitMsgPan();

    SystemClock m_systemClock;
    IClock* m_clock = &m_systemClock;
    uint64_t m_shownMs = 0;  // on m_clock
    bool m_dragging = false;
    QPoint m_dragOffset;
    QPixmap m_background;  // the background drawing at the box's size
};

class TfrmQVTMShowMsg2 : public TfrmQVTMShowMsg {
public:
    explicit TfrmQVTMShowMsg2(QWidget* parent = nullptr) : TfrmQVTMShowMsg(TMsgBoxKind::Second, parent) {}
};

// A first box without owner: button set AType, verification digit cVerify ('\0' none), shown
// modally; True exactly when it closed with OK.
bool QVTMShowMsg(const QString& AMst, int AType, char cVerify);

}  // namespace qx
