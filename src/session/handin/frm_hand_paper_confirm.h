#pragma once
// The hand-in confirmation window (568 x 369) and the early-hand-in notice (484 x 337): small
// borderless dialogs dragged by their top 70 pixels. Their texts come from hand_paper_texts.h.
#include <QDialog>
#include <QPoint>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qx {

class IMessagePresenter;

// Drag by the top strip, the picture background and the title: what both windows share.
class THandInSmallWindow : public QDialog {
public:
    explicit THandInSmallWindow(QSize size, QWidget* parent);

    QLabel* Label1 = nullptr;  // "信息提示"
    QLabel* Image1 = nullptr;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_dragging = false;
    QPoint m_dragOffset;
};

class TfrmHandPaperConfirm2 : public THandInSmallWindow {
public:
    explicit TfrmHandPaperConfirm2(QWidget* parent = nullptr);

    void SetSummaryText(const QString& text);
    QString SummaryText() const;
    // ask: the hand-in button asks "确定要交卷吗?" through presenter (not in an automatic test run).
    // Until this is called the button cannot ask, so it does not hand in.
    void SetAskConfirm(bool ask, IMessagePresenter& presenter);

    QLabel* MsgPan = nullptr;
    QPushButton* btnRet = nullptr;
    QPushButton* RzBmpButton1 = nullptr;
    QCheckBox* chkGoUndo = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void btnRetClick();

    bool m_ask = true;
    IMessagePresenter* m_presenter = nullptr;
};

class TfrmCheckDo60Min : public THandInSmallWindow {
public:
    explicit TfrmCheckDo60Min(QWidget* parent = nullptr);

    void SetNoticeText(const QString& text);
    int LeftCount() const { return m_nLeftCnt; }
    // One second of the countdown (the timer's handler).
    void AutoTimerTimer();
    void btnRetClick();

    QLabel* Label2 = nullptr;
    QPushButton* btnRet = nullptr;
    QTimer* AutoTimer = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int m_nLeftCnt = 6;
};

}  // namespace qx
