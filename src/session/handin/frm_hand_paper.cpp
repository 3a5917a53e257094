/*
 * Draws the hand-in screen and keeps it in step with ctrl, which holds the state. The constructor
 * builds the child widgets and wires the buttons and timers to ctrl methods followed by refresh().
 * refresh() copies ctrl's flags and texts into the widgets, gives out the keyboard focus, places
 * everything through layoutControls() and lets syncTimers() arm or stop the timers. Picture, title
 * and focus wait until the view is visible, so showEvent() does the first full pass. The ring's
 * rectangle is shared by drawing and layout, which must agree on it.
 */
#include "session/handin/frm_hand_paper.h"

#include <QApplication>

#include "base/clock.h"
#include "link/lockdown/window_control.h"
#include "model/exam/stu_exam_info.h"
#include "model/services/session_state.h"
#include "theme/theme.h"
#include "theme/widget_style.h"

#include <QEvent>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace qx {

namespace {

constexpr QSize kPictureSize(640, 420);
// The title (the exam project) is one line: shrunk to fit its room, not below a size still read
// as a title, and elided beyond it with the whole title in the tooltip.
constexpr int kTitlePoints = 30;
constexpr int kTitleLeastPoints = 16;

QFrame* confirmPanel(QWidget* parent, const QString& text, QPushButton*& yes, QPushButton*& no) {
    auto* p = new QFrame(parent);
    p->setFixedSize(460, 190);
    p->setStyleSheet("QFrame{background:#fffbe8;border:2px solid #d9a400;border-radius:6px;}");
    auto* l = new QLabel(text, p);
    l->setGeometry(20, 24, 420, 70);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("border:none;background:transparent;color:#c00000;font-size:21px;font-weight:bold;");
    yes = new QPushButton("是", p);
    no = new QPushButton("否", p);
    yes->setGeometry(60, 120, 150, 42);
    no->setGeometry(250, 120, 150, 42);
    QX_StyleButton(yes, TButtonKind::Primary);
    QX_StyleButton(no, TButtonKind::Secondary);
    p->hide();
    return p;
}
}  // namespace

// For the 640 by 420 picture this is the square from (236, 6), 168 px wide. The height plays no
// part, since the mark hangs from the top edge.
QRect QX_HandPaperCircleRect(QSize size) {
    // The ring around the mark: radius 70 + 14, centred 90 px below the picture's top.
    return QRect(size.width() / 2 - 84, 90 - 84, 168, 168);
}

QString QX_HandPaperCaption(THandPaperPicture picture) {
    switch (picture) {
    case THandPaperPicture::imgdoing: break;
    case THandPaperPicture::imgok: return "交卷成功";
    case THandPaperPicture::imgFail: return "交卷失败";
    case THandPaperPicture::img_FocHandOk: return "集中收卷成功";
    case THandPaperPicture::img_FocHandFail: return "集中收卷失败";
    case THandPaperPicture::img_TeacherHandPaper_OK: return "监考员收卷成功";
    case THandPaperPicture::img_TeacherHandPaper_Fail: return "监考员收卷失败";
    }
    return "正在交卷，请稍候……";
}

QPixmap QX_HandPaperPicture(THandPaperPicture picture, QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    enum { Doing, Ok, Fail } kind = Doing;
    switch (picture) {
    case THandPaperPicture::imgdoing: break;
    case THandPaperPicture::imgok:
    case THandPaperPicture::img_FocHandOk:
    case THandPaperPicture::img_TeacherHandPaper_OK: kind = Ok; break;
    case THandPaperPicture::imgFail:
    case THandPaperPicture::img_FocHandFail:
    case THandPaperPicture::img_TeacherHandPaper_Fail: kind = Fail; break;
    }
    const QString caption = QX_HandPaperCaption(picture);
    const QColor colour = kind == Ok     ? QColor(0x2e, 0x9d, 0x4f)
                          : kind == Fail ? QColor(0xd0, 0x33, 0x2b)
                                         : QColor(0x2a, 0x6f, 0xc9);
    const int r = 70;
    // QRect::center() rounds down for an even width: x runs from 236 to 403 and gives 319, y from
    // 6 to 173 gives 89. Adding (1, 1) restores the centre at (320, 90).
    const QPoint c = QX_HandPaperCircleRect(size).center() + QPoint(1, 1);
    p.setPen(Qt::NoPen);
    // The pale disc is drawn first and the full one over it, which leaves a pale ring 14 px wide.
    p.setBrush(colour.lighter(185));
    p.drawEllipse(c, r + 14, r + 14);
    p.setBrush(colour);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(Qt::white, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == Ok) {
        QPainterPath tick;
        tick.moveTo(c + QPoint(-34, 2));
        tick.lineTo(c + QPoint(-8, 28));
        tick.lineTo(c + QPoint(36, -24));
        p.drawPath(tick);
    } else if (kind == Fail) {
        p.drawLine(c + QPoint(-28, -28), c + QPoint(28, 28));
        p.drawLine(c + QPoint(28, -28), c + QPoint(-28, 28));
    } else {
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this one
        // starts at twelve and runs 270 degrees clockwise to nine. The two lines from the centre
        // complete it as a clock.
        p.drawArc(QRect(c - QPoint(36, 36), QSize(72, 72)), 90 * 16, -270 * 16);
        p.drawLine(c, c + QPoint(0, -24));
        p.drawLine(c, c + QPoint(18, 10));
    }
    p.setPen(colour.darker(120));
    p.setFont(QX_Font("微软雅黑", 26, true));
    // The caption's box starts at 90 + 70 + 16 = 176, just under the ring, which ends at 174.
    p.drawText(QRect(0, c.y() + r + 16, size.width(), 60), Qt::AlignCenter, caption);
    return pm;
}

TfrmHandPaper::TfrmHandPaper(IHandPaperViewHost& host, QWidget* parent)
    : QWidget(parent), ctrl(host), m_host(host) {
    InstallCjkFontSubstitutions();
    setWindowFlags(Qt::FramelessWindowHint);
    fillBackground(this, Qt::white);
    setFont(QX_Font("微软雅黑", 11));
    resize(1024, 768);

    img = new QLabel(this);
    img->setFixedSize(kPictureSize);
    lblHint = new TElidedLabel(this);
    lblHint->setFont(QX_Font("微软雅黑", kTitlePoints, true));
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->hide();
    lblBottom = new QLabel("请保持座位安静，听从监考员安排。", this);
    lblBottom->setAlignment(Qt::AlignCenter);
    lblBottom->setStyleSheet("color:#6b7785;");
    pnlDevInfo = new QFrame(this);
    Label6 = new QLabel("机位号:", pnlDevInfo);
    lblDeviceNo = new QLabel(pnlDevInfo);
    Label6->setGeometry(0, 0, 80, 30);
    lblDeviceNo->setGeometry(80, 0, 160, 30);
    for (QLabel* l : {Label6, lblDeviceNo}) l->setStyleSheet("font-size:18px;color:#1b2733;");
    pnlDevInfo->setFixedSize(240, 30);

    lblTotalScore = new QLabel("成绩：XX分", this);
    lblTotalScore->setAlignment(Qt::AlignCenter);
    lblTotalScore->setStyleSheet("color:#c00000;font-size:28px;font-weight:bold;");
    lblTotalScore->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so this line and the site line below hand their events to
    // eventFilter().
    lblTotalScore->installEventFilter(this);
    lblTotalScore->hide();
    lblNext = new QLabel(this);
    lblNext->setAlignment(Qt::AlignCenter);
    lblNext->setStyleSheet("color:#1b2733;font-size:22px;font-weight:bold;");
    lblCurrent = new QLabel(this);
    lblCurrent->setStyleSheet("color:#2a6fc9;font-size:22px;font-weight:bold;");
    lblAD = new QLabel("访问考试网站", this);
    lblAD->setAlignment(Qt::AlignCenter);
    lblAD->setStyleSheet("color:#2a6fc9;font-size:16px;text-decoration:underline;");
    lblAD->setCursor(Qt::PointingHandCursor);
    lblAD->installEventFilter(this);

    bmpAhand = new QPushButton("单机交卷", this);
    RzBmpReTryHander = new QPushButton("重新交卷", this);
    btnNext = new QPushButton("进入下一科目", this);
    btnExitPractice = new QPushButton("退出模拟练习", this);
    btnContinueExam = new QPushButton("继续考试", this);
    btnQuitExam = new QPushButton("放弃考试", this);
    for (QPushButton* b :
         {bmpAhand, RzBmpReTryHander, btnNext, btnExitPractice, btnContinueExam, btnQuitExam}) {
        // layoutControls() reckons with these sizes: the height of 42 spaces the rows, the width
        // of 208 centres the pair of buttons.
        b->setFixedSize(208, 42);
        QX_StyleButton(b, b == btnQuitExam || b == bmpAhand ? TButtonKind::Secondary : TButtonKind::Primary);
    }

    pnlAuth = new QFrame(this);
    pnlAuth->setFixedSize(420, 110);
    pnlAuth->setStyleSheet("QFrame{background:#f4f8fd;border:1px solid #b8c8dc;}");
    auto* lblPermitcardid = new QLabel("准考证号:", pnlAuth);
    lblPermitcardid->setGeometry(16, 14, 90, 32);
    lblPermitcardid->setStyleSheet("border:none;font-size:17px;");
    edtStudentNo = new QLineEdit(pnlAuth);
    edtStudentNo->setGeometry(110, 14, 290, 32);
    edtStudentNo->setStyleSheet(
        "QLineEdit{border:1px solid #b8c8dc;background:white;font-size:17px;}"
        "QLineEdit:focus{background:#fff8dc;}");
    RzBtnOk = new QPushButton("确定", pnlAuth);
    RzBtnCancel = new QPushButton("取消", pnlAuth);
    RzBtnOk->setGeometry(110, 60, 130, 38);
    RzBtnCancel->setGeometry(270, 60, 130, 38);
    QX_StyleButton(RzBtnOk, TButtonKind::Primary);
    QX_StyleButton(RzBtnCancel, TButtonKind::Secondary);
    pnlAuth->hide();

    pnlQuitExamHintFirst = confirmPanel(this, "请确定是否要放弃下一科目考试?", btnYesFirst, btnNoFirst);
    pnlQuitExamHintSec = confirmPanel(this, "请再次确定是否要放弃下一科目考试?", btnYesSec, btnNoSec);

    pnlStuCard = new QFrame(this);
    pnlStuCard->setGeometry(10, 10, 330, 120);
    pnlStuCard->setStyleSheet("QFrame{background:#f4f8fd;border:1px solid #b8c8dc;border-radius:4px;}");
    m_cardPhoto = new QLabel(pnlStuCard);
    m_cardPhoto->setGeometry(8, 8, 80, 104);
    m_cardText = new QLabel(pnlStuCard);
    m_cardText->setGeometry(96, 6, 228, 108);
    m_cardText->setStyleSheet("border:none;background:transparent;font-size:14px;color:#1b2733;");
    pnlStuCard->hide();

    tmrHandOut = new QTimer(this);
    tmrScore = new QTimer(this);
    tmrCountdown = new QTimer(this);
    // Single shot at one second: after each tick the timer is idle until refresh() reaches
    // syncTimers(), so a slow tick cannot pile up and ctrl decides each time whether another
    // follows.
    for (QTimer* t : {tmrHandOut, tmrScore, tmrCountdown}) {
        t->setInterval(1000);
        t->setSingleShot(true);
    }
    // Run after the ctrl calls wired below, because the widgets show ctrl's new state only once
    // refresh() has copied it.
    auto after = [this] { refresh(); };
    connect(tmrHandOut, &QTimer::timeout, this, [this, after] {
        ctrl.TickHandOut();
        after();
    });
    connect(tmrScore, &QTimer::timeout, this, [this, after] {
        ctrl.TickScore();
        after();
    });
    connect(tmrCountdown, &QTimer::timeout, this, [this, after] {
        ctrl.TickCountdown();
        after();
    });
    connect(RzBmpReTryHander, &QPushButton::clicked, this, [this, after] {
        ctrl.RetryClick();
        after();
    });
    connect(bmpAhand, &QPushButton::clicked, this, [this, after] {
        ctrl.AhandClick();
        after();
    });
    connect(btnExitPractice, &QPushButton::clicked, this, [this, after] {
        ctrl.ExitPracticeClick();
        after();
    });
    connect(btnNext, &QPushButton::clicked, this, [this, after] {
        ctrl.NextClick();
        after();
    });
    // The next subject's outcome comes later, from the event loop: the view follows it.
    ctrl.onChanged = after;
    // click() does nothing on a disabled button but works on a hidden one, so continuing depends
    // on ctrl.nextEnabled as well as on continueEnabled, and btnNext need not be visible.
    connect(btnContinueExam, &QPushButton::clicked, btnNext, &QPushButton::click);
    connect(btnQuitExam, &QPushButton::clicked, this, [this, after] {
        ctrl.QuitExamClick();
        after();
    });
    connect(btnYesFirst, &QPushButton::clicked, this, [this, after] {
        ctrl.YesFirstClick();
        after();
    });
    connect(btnNoFirst, &QPushButton::clicked, this, [this, after] {
        ctrl.NoClick();
        after();
    });
    connect(btnYesSec, &QPushButton::clicked, this, [this, after] {
        ctrl.YesSecClick();
        after();
    });
    connect(btnNoSec, &QPushButton::clicked, this, [this, after] {
        ctrl.NoClick();
        after();
    });
    connect(RzBtnOk, &QPushButton::clicked, this, [this, after] {
        if (!ctrl.AuthOkClick(edtStudentNo->text().toStdString())) edtStudentNo->setFocus();
        after();
    });
    connect(edtStudentNo, &QLineEdit::returnPressed, RzBtnOk, &QPushButton::click);
    connect(RzBtnCancel, &QPushButton::clicked, this, [this, after] {
        ctrl.AuthCancelClick();
        after();
    });
    refresh();
}

TfrmHandPaper::~TfrmHandPaper() = default;

// The order is shared with HandPaperOk() and HandPaperFail(): ctrl changes first, the card is
// filled and shown, then refresh() displays the new state and starts the timers it asks for.
void TfrmHandPaper::StartHandPaper() {
    ctrl.StartHandPaper();
    Load_StuInfo();
    refresh();
}

void TfrmHandPaper::HandPaperOk() {
    ctrl.HandPaperOk();
    Load_StuInfo();
    refresh();
}

void TfrmHandPaper::HandPaperFail(const std::string& strErrMessage) {
    ctrl.HandPaperFail(strErrMessage);
    Load_StuInfo();
    refresh();
}

void TfrmHandPaper::Load_StuInfo() {
    const TStuExamInfo* info = m_host.Session().g_StuExamInfo.get();
    QPixmap photo;
    const std::string bytes = m_host.Photo();
    // Missing photo bytes and bytes that Qt cannot decode are treated alike: a stock picture takes
    // the place.
    if (bytes.empty() ||
        !photo.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size())))
        photo = QX_Picture(TPicture::Photo, QSize(80, 104));
    m_cardPhoto->setPixmap(photo.scaled(80, 104, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (info) {
        m_cardText->setText(toQString("准考证号：" + info->PermitCardID + "\n姓　　名：" + info->StuName +
                                      "\n性　　别：" + info->Sex + "\n" + info->CertificateName + "：" +
                                      info->CertificateNo));
    }
    pnlStuCard->show();
    pnlStuCard->raise();
    // The card has just been shown and may now cover the centred title, so the title has to be
    // placed again.
    layoutControls();
}

void TfrmHandPaper::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    lblHint->SetFullText(toQString(m_host.ExamProject()));
    setTextColour(lblHint, TColorToQColor(m_host.ExamProjectColor()));
    lblHint->setVisible(!lblHint->text().isEmpty());
    const std::string seat = m_host.SeatNo();
    // An empty seat and one of spaces only both give npos and show as not set.
    lblDeviceNo->setText(toQString(seat.find_first_not_of(' ') == std::string::npos ? "未设置" : seat));
    ctrl.QX_SetState(false);
    if (auto l = m_host.Log()) l->Debug("显示界面：", "交卷界面（TfrmHandPaper）");
    Load_StuInfo();
    // The widget already counts as visible inside its show event, so this pass draws the picture
    // and offers the focus, which passes on a hidden view skip.
    refresh();
}

// The view takes the keyboard (in a kiosk nothing else gives it): each time a new way on shows,
// the first of them gets the focus, so the examinee can go on by key alone; between such changes
// the focus stays where the examinee put it.
void TfrmHandPaper::takeFocus() {
    if (!isVisible()) return;
    QPushButton* first = nullptr;
    for (QPushButton* b :
         {btnExitPractice, btnNext, btnContinueExam, RzBmpReTryHander, bmpAhand, btnQuitExam}) {
        if (b->isVisible() && b->isEnabled()) {
            first = b;
            break;
        }
    }
    // Example: retry shows and gets the focus, then the examinee tabs to another button. The next
    // tick finds retry first again and changes nothing; only a different first button, or none,
    // moves the focus.
    if (first == m_focusOffered) return;
    m_focusOffered = first;
    // setFocus() takes effect only in the active window, so the window is activated first.
    if (!window()->isActiveWindow()) window()->activateWindow();
    if (first) first->setFocus(Qt::OtherFocusReason);
    else setFocus(Qt::OtherFocusReason);
}

void TfrmHandPaper::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

QRect TfrmHandPaper::checkMarkRect() const {
    return QX_HandPaperCircleRect(img->size()).translated(img->pos());
}

void TfrmHandPaper::layoutControls() {
    const int W = width(), H = height();
    auto centreX = [W](QWidget* w) { return (W - w->width()) / 2; };
    // Comes first because the title's rectangle sets hintBottom, on which the rows below depend.
    layoutTitle();
    // The picture is centred, but its ring stays below the title and the finished subject's line,
    // however low the screen or however long (wrapped) the title.
    const int hintBottom = !lblHint->isHidden() ? lblHint->y() + lblHint->height() : 0;
    const int ringTop = QX_HandPaperCircleRect(img->size()).top();
    // The sum is a gap of 8, the 34 px subject line and a gap of 10, less the 6 px the ring lies
    // inside the picture. With a title ending at 80 the least y is 126: a height of 768 centres
    // the picture at 174, a height of 600 would give 90 and gets 126.
    img->move(centreX(img), std::max((H - img->height()) / 2, hintBottom + 8 + 34 + 10 - ringTop));
    const int imgBottom = img->y() + img->height();
    const int bh = RzBmpReTryHander->height();
    // Rows are measured up from the picture's bottom. At height 768 that is 594, so this button
    // stands at 440 and bmpAhand at 524.
    RzBmpReTryHander->move(centreX(RzBmpReTryHander), imgBottom - 2 * bh - 70);
    bmpAhand->move(centreX(bmpAhand), imgBottom - 70);
    btnExitPractice->move(RzBmpReTryHander->pos());
    lblTotalScore->setGeometry(0, RzBmpReTryHander->y(), W, bh);
    // Below the score line, so the line stays readable while the number is asked for.
    pnlAuth->move(centreX(pnlAuth), lblTotalScore->y() + lblTotalScore->height() + 8);
    // The countdown goes under the score line when both show.
    const int scoreShift = ctrl.scoreVisible ? lblTotalScore->height() + 8 : 0;
    // With the retry button at 440 this line stands at 440 too, or at 490 when the score line with
    // its 42 + 8 px comes above it; the buttons follow 44 px lower.
    lblNext->setGeometry(0, RzBmpReTryHander->y() + scoreShift, W, 34);
    btnNext->move(centreX(btnNext), lblNext->y() + lblNext->height() + 10);
    const int pairLeft = (W - (2 * btnContinueExam->width() + 46)) / 2;
    btnContinueExam->move(pairLeft, lblNext->y() + lblNext->height() + 10);
    btnQuitExam->move(pairLeft + btnContinueExam->width() + 46, btnContinueExam->y());
    lblCurrent->setAlignment(Qt::AlignCenter);
    for (QFrame* p : {pnlQuitExamHintFirst, pnlQuitExamHintSec}) p->move(centreX(p), (H - p->height()) / 2);
    lblAD->setGeometry((W - 300) / 2, btnExitPractice->y() + btnExitPractice->height() + 20, 300, 26);
    lblBottom->setGeometry(0, H - 40, W, 30);
    pnlDevInfo->move(centreX(pnlDevInfo), H - 80);
    // The lowest of three limits wins: clear of the title, just above the picture, and at most 380
    // px above the countdown line. At height 768, with a title ending at 80 and no score line,
    // they are 88, 130 and 60, so the line stands at 130.
    lblCurrent->setGeometry((W - 600) / 2, std::max({hintBottom + 8, img->y() - 44, lblNext->y() - 380}), 600,
                            34);
}

void TfrmHandPaper::layoutTitle() {
    // The title shows from the view's showing on; measured before, its 30 pt font would make a
    // font engine that nothing draws.
    if (lblHint->isHidden()) return;
    const int W = width();
    // The title is centred unless the examinee card is in its way; then it starts right of the
    // card. Where the room is too narrow it takes the whole room and a smaller size.
    lblHint->setFont(QX_Font("微软雅黑", kTitlePoints, true));
    // Measured at full size, which the line above restores; with a font shrunk by an earlier pass
    // the title could not grow back in a wider view. The limit leaves 20 px on either side.
    const int hintW = std::min(W - 40, lblHint->sizeHint().width() + 20);
    int left = (W - hintW) / 2;
    int room = hintW;
    const int cardRight = !pnlStuCard->isHidden() ? pnlStuCard->x() + pnlStuCard->width() : -1000;
    // The card ends at 340. At width 1024 a title of 600 px would start at 212, so it moves to 360
    // and keeps its width; one of 800 px starts there too but gets only 644.
    if (cardRight + 20 >= left) {
        left = cardRight + 20;
        room = std::min(hintW, W - left - 20);
    }
    // Geometry comes before the font, which is shrunk to fit it, and Refit() last, when both are
    // final. A very narrow view can make room negative, hence the least width of 1.
    lblHint->setGeometry(left, 20, std::max(room, 1), 60);
    QX_AdjustLabelFontSize(lblHint, kTitleLeastPoints);
    lblHint->Refit();
}

void TfrmHandPaper::syncTimers() {
    auto sync = [](QTimer* t, bool running) {
        // A running timer is left alone: start() would begin its second anew, and frequent
        // refreshes could hold the tick back. A timer that has just fired is idle and is armed for
        // the next second.
        if (running && !t->isActive()) t->start();
        if (!running) t->stop();
    };
    sync(tmrHandOut, ctrl.handOutRunning());
    sync(tmrScore, ctrl.scoreRunning());
    sync(tmrCountdown, ctrl.countdownRunning());
}

void TfrmHandPaper::refresh() {
    // The view is made with the exam window but shows only at the hand-in, and the timers refresh
    // it every second: the picture is drawn when the view shows and again only when it changes.
    const THandPaperPicture picture = ctrl.Picture();
    if (isVisible() && m_drawnPicture != picture) {
        img->setPixmap(QX_HandPaperPicture(picture, img->size()));
        m_drawnPicture = picture;
    }
    img->setAccessibleName(QX_HandPaperCaption(picture));  // the text drawn in the picture
    bmpAhand->setVisible(ctrl.ahandVisible);
    RzBmpReTryHander->setVisible(ctrl.retryVisible);
    btnExitPractice->setVisible(ctrl.exitPracticeVisible);
    lblAD->setVisible(ctrl.adVisible);
    btnNext->setVisible(ctrl.nextVisible);
    btnNext->setEnabled(ctrl.nextEnabled);
    btnContinueExam->setVisible(ctrl.continueVisible);
    btnQuitExam->setVisible(ctrl.quitVisible);
    btnContinueExam->setEnabled(ctrl.continueEnabled);
    btnQuitExam->setEnabled(ctrl.quitEnabled);
    pnlQuitExamHintFirst->setVisible(ctrl.firstHintVisible);
    pnlQuitExamHintSec->setVisible(ctrl.secHintVisible);
    if (ctrl.firstHintVisible) pnlQuitExamHintFirst->raise();
    if (ctrl.secHintVisible) pnlQuitExamHintSec->raise();
    lblTotalScore->setText(toQString(ctrl.lblTotalScore));
    // Needs the visibility and enabled flags set above to choose a button, and must precede the
    // questions below, whose no button takes the focus last.
    takeFocus();
    // Each give-up question starts on "no": a stray key must not give the subject up.
    for (auto [panel, no] :
         {std::pair{pnlQuitExamHintFirst, btnNoFirst}, std::pair{pnlQuitExamHintSec, btnNoSec}})
        if (panel->isVisible() && !panel->isAncestorOf(QApplication::focusWidget())) no->setFocus();
    lblTotalScore->setVisible(ctrl.scoreVisible);
    // The entry is cleared only on the change from hidden to shown; refresh() also runs on ticks,
    // and clearing each time would wipe out a number being typed.
    const bool authWasHidden = pnlAuth->isHidden();
    pnlAuth->setVisible(ctrl.authVisible);
    if (ctrl.authVisible && authWasHidden) {
        edtStudentNo->clear();
        pnlAuth->raise();
        edtStudentNo->setFocus();
    }
    lblNext->setText(toQString(ctrl.lblNext));
    lblNext->setVisible(ctrl.nextLabelVisible);
    lblCurrent->setText(toQString(ctrl.lblCurrent));
    lblCurrent->setVisible(ctrl.currentVisible);
    setEnabled(ctrl.viewEnabled);
    if (ctrl.NextPending()) setCursor(Qt::WaitCursor);
    else unsetCursor();
    // Placed after the visibility changes, since a hidden title is left out of the reckoning and a
    // visible score line shifts the rows.
    layoutControls();
    syncTimers();
}

bool TfrmHandPaper::eventFilter(QObject* o, QEvent* e) {
    if (o == lblTotalScore) {
        if (e->type() == QEvent::MouseButtonPress) {
            const bool opened = ctrl.ScoreLineClick();
            // refresh() shows the entry and asks for the focus in the ordinary way; hasFocus()
            // below stays false when the window is not active, and then the stronger call is made.
            refresh();
            // The entry takes the keyboard even while another program holds the foreground.
            if (opened && !edtStudentNo->hasFocus()) link::QX_SetSysFocus(edtStudentNo);
            return true;
        }
        // Underlines the score line while the pointer is over it. The event is not consumed and
        // goes on to the base class.
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            QFont f = lblTotalScore->font();
            f.setUnderline(e->type() == QEvent::Enter);
            lblTotalScore->setFont(f);
        }
    }
    if (o == lblAD && e->type() == QEvent::MouseButtonPress) {
        ctrl.AdClick();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace qx
