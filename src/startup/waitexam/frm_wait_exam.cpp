/*
 * Shows the full-screen waiting window and drives it by five timers until the exam opens. The
 * heartbeat brings the paper key, the key lets the package be unpacked, and StartWork then fills
 * in the paper's data. Once a heartbeat has succeeded as well, the paper timer starts asking the
 * start gate whether the main window may open. The gate and the controller hold the rules; the
 * window shows what they leave. Apart from the state timer's, each timer handler stops its timer
 * on entry and restarts it only where another tick is wanted, so a slow call or a message box is
 * not re-entered by the same timer.
 */
#include "startup/waitexam/frm_wait_exam.h"

#include "appcore/window_messages.h"
#include "base/paths.h"
#include "model/config/qx_config.h"
#include "model/contracts/client_intf.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/helpers/view_helpers.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "paperbank/db_access.h"
#include "richtext/qt/rules_page.h"
#include "startup/waitexam/exam_room_info.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/label_fit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace qx {
namespace {

// Points the rules pages are zoomed in by: their own text is small for reading at a distance.
constexpr int kRulesPageZoom = 3;

// The examinee picture shown when there is no photo: a simple head and shoulders.
QPixmap silhouette(QSize size, bool woman) {
    QPixmap pm(size);
    pm.fill(QColor(0xE8, 0xEE, 0xF5));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(woman ? QColor(0xC0, 0x7A, 0x9A) : QColor(0x6A, 0x86, 0xB0));
    // For 110 x 140 the radius is 22 and the head's centre is (55, 56). The shoulders start at y =
    // 84 and are 66 high, so they run 10 px past the bottom and their lower edge is not seen.
    const int w = size.width(), h = size.height();
    const int radius = w / 5;  // whole pixels, for the head and the shoulders alike
    p.drawEllipse(QPoint(w / 2, h * 2 / 5), radius, radius);
    p.drawRoundedRect(QRect(w / 6, h * 3 / 5, w * 2 / 3, h * 2 / 5 + 10), radius, radius);
    p.setPen(QColor(0xA0, 0xB0, 0xC4));
    p.setBrush(Qt::NoBrush);
    // A rectangle drawn with a pen is one pixel larger than its size, so it is shrunk by one to
    // keep the right and bottom lines inside the picture.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}

// The clock behind the countdown.
QPixmap clockPicture(QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x2F, 0x6B, 0xB3), 2));
    p.setBrush(QColor(0xF2, 0xF7, 0xFD));
    p.drawRoundedRect(pm.rect().adjusted(1, 1, -1, -1), 8, 8);
    // For 280 x 64 the dial has radius 24 around (34, 32), so it ends at x = 58, left of the
    // countdown text, which layoutPanels starts at 70.
    const int r = size.height() / 2 - 8;
    const QPoint c(size.height() / 2 + 2, size.height() / 2);
    p.drawEllipse(c, r, r);
    p.drawLine(c, c + QPoint(0, -r + 5));
    p.drawLine(c, c + QPoint(r - 8, 0));
    return pm;
}

}  // namespace

std::string QX_PartListText(const TPaper& paper) {
    std::string out;
    for (const auto& c : paper.ClassifyList) {
        // Null entries are skipped before the separator is added, so they leave no blank line.
        // Parts A with 10 questions and B with 5 give "A  10题", a line break, then "B  5题", with
        // no break at the end.
        if (!c) continue;
        if (!out.empty()) out += "\r\n";
        out += c->Name + "  " + std::to_string(c->QuestionCount()) + "题";
    }
    return out;
}

TfrmWaitExam::TfrmWaitExam(TWaitExamEnv env, QWidget* parent) : QDialog(parent), m_env(std::move(env)) {
    setWindowTitle(QStringLiteral("考生端"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QX_KeepFromMinimising(this);
    setObjectName("TfrmWaitExam");
    m_env.Require();
    TSessionState& s = m_env.S();
    // The window's address serves as its handle in the session state; the destructor takes it
    // back.
    s.qx_waitexam_handle = reinterpret_cast<intptr_t>(this);
    fillBackground(this, Qt::white);

    const QFont caption = QX_Font("宋体", 12);
    const QFont value = QX_Font("宋体", 12, true);

    pnlStu = new QWidget(this);
    fillBackground(pnlStu, QColor(0xF4, 0xF8, 0xFC));
    // The order is tied to the row constants such as kLoad that index lblValue. Changing it here
    // alone would put values beside the wrong captions.
    static const char* const kCaptions[8] = {"准考证号：",  "姓       名：", "证件号码：", "性       别：",
                                             "机  位 号：", "考试类型：",    "考试时间：", "试卷加载："};
    for (int i = 0; i < 8; ++i) {
        lblCaption[i] = new QLabel(QString::fromUtf8(kCaptions[i]), pnlStu);
        lblCaption[i]->setFont(caption);
        lblValue[i] = new QLabel(pnlStu);
        lblValue[i]->setFont(value);
        lblValue[i]->setStyleSheet("color:#1E4A6B");
    }
    lblPhoto = new QLabel(pnlStu);
    lblPhoto->setScaledContents(true);
    lblClock = new QLabel(pnlStu);
    lblCountDown = new QLabel(pnlStu);
    lblCountDown->setStyleSheet("color:#C0392B");
    pbLoad = new QProgressBar(pnlStu);
    pbLoad->setRange(0, 100);
    pbLoad->setTextVisible(false);
    lblLoadPercent = new QLabel(pnlStu);
    lblLoadPercent->setFont(caption);
    lblReqCaption = new QLabel(QStringLiteral("请求开考："), pnlStu);
    lblReqCount = new QLabel(pnlStu);
    lblReqCaption->hide();
    lblReqCount->hide();
    lblDebug = new QLabel(pnlStu);
    lblDebug->hide();
    lblHint = new QLabel(pnlStu);
    lblHint->hide();

    lblTitle = new QLabel(this);
    lblExamProject = new QLabel(this);
    lblTitle->hide();
    lblExamProject->hide();

    pnlRules = new QWidget(this);
    pcProtocol = new TRulesPages(pnlRules);
    pcProtocol->setFont(QX_Font("宋体", 12));
    // The first page is shown; the others are laid out when the examinee opens them.
    pcProtocol->SetLaterPagesOpenedLazily(true);
    pcProtocol->hide();
    bmpAgree = new QPushButton(QStringLiteral("我已阅读"), this);
    bmpAgree->setFont(QX_Font("宋体", 14, true));
    QX_StyleButton(bmpAgree, TButtonKind::Primary);
    bmpAgree->hide();

    pnlButtons = new QWidget(this);
    btnStart = new QPushButton(QStringLiteral("开始考试"), pnlButtons);
    btnExit = new QPushButton(QStringLiteral("退出"), pnlButtons);
    btnImage = new QPushButton(pnlButtons);
    btnImage->setEnabled(false);
    lblPartList = new QLabel(pnlButtons);
    lblTotalScore = new QLabel(pnlButtons);
    lblLoadCaption = new QLabel(QStringLiteral("试卷加载进度："), pnlButtons);
    pnlButtons->hide();

    // Creation.
    m_WaitExamCtrl = std::make_unique<TWaitExamCtrl>(m_env);
    // The start request does not wait for its reply: the reply runs the paper timer's tick at once.
    m_WaitExamCtrl->replyCame = [this] { checkStartNow(); };
    m_gate = std::make_unique<TExamStartGate>(m_env, *m_WaitExamCtrl);
    lblTitle->setText(QStringLiteral("请仔细阅读以下考试信息"));
    lblExamProject->setText(toQString(m_env.Link().ExamProject()));
    // Must come before the start time is read: it makes sure the examinee record exists, from
    // which GetExamStartTime takes the session number.
    InitShowInfo();
    // The practice paths start from the local clock (the launcher path's first refresh moves it
    // ten seconds on); the exam-room path from the session's row in the exam-affairs data.
    m_gate->Create(!m_env.way.RoomLink() ? m_env.C().Now() : GetExamStartTime());
    refreshCountdown();
    // The controller gets the address of the gate's field, not a copy, so both work on one start
    // time and the gate must stay in place while the controller uses it.
    m_WaitExamCtrl->FTkStartTime = &m_gate->FTkStartTime;

    // Only the periods are set here. The timers start in FormShow and in the handlers, when there
    // is something for them to do.
    tmrDepressFile.setInterval(100);
    tmrHeart.setInterval(1000);
    StateTimer.setInterval(5000);
    PaperTimer.setInterval(1000);
    // The gauge climbs one step per tick, so 100 steps take about one second at 10 ms and ten
    // seconds at 100 ms.
    tmrProgress.setInterval(!m_env.way.RoomLink() ? 10 : 100);
    connect(&tmrDepressFile, &QTimer::timeout, this, [this] { tmrDepressFileTimer(); });
    connect(&tmrHeart, &QTimer::timeout, this, [this] { tmrHeartTimer(); });
    connect(&StateTimer, &QTimer::timeout, this, [this] { StateTimerTimer(); });
    connect(&PaperTimer, &QTimer::timeout, this, [this] { PaperTimerTimer(); });
    connect(&tmrProgress, &QTimer::timeout, this, [this] { tmrProgressTimer(); });
    connect(bmpAgree, &QPushButton::clicked, this, [this] { bmpAgreeClick(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
    // The filter goes on the application because widgets inside the page control receive mouse
    // events themselves and this window would not see them.
    qApp->installEventFilter(this);
    resize(1366, 768);
}

TfrmWaitExam::~TfrmWaitExam() {
    qApp->removeEventFilter(this);
    // The handle is cleared only if it is still this window's, so that a newer waiting window
    // keeps its own.
    if (m_env.S().qx_waitexam_handle == reinterpret_cast<intptr_t>(this)) m_env.S().qx_waitexam_handle = 0;
}

void TfrmWaitExam::InitShowInfo() {
    TSessionState& s = m_env.S();
    // StartWork later uses the record without a null check and relies on this.
    if (!s.g_StuExamInfo) s.g_StuExamInfo = std::make_shared<TStuExamInfo>();
    const TStuExamInfo& stu = *s.g_StuExamInfo;
    for (auto* l : lblValue) l->clear();
    showCountdown(QStringLiteral("等待开考"));
    bmpAgree->hide();
    lblValue[kAdmission]->setText(toQString(stu.StundentNo));
    lblValue[kName]->setText(toQString(stu.StuName));
    lblValue[kCertificate]->setText(toQString(stu.CertificateNo));
    lblValue[kSex]->setText(toQString(stu.Sex));
    lblValue[kMode]->setText(toQString(GetKsModeName(stu.KSMode, stu.bLocalRestore)));
    QPixmap photo;
    if (auto bytes = m_env.Link().Photo(stu.PermitCardID))
        photo.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
    // Covers both a missing photo and bytes that could not be decoded, since either leaves the
    // pixmap null.
    if (photo.isNull()) photo = silhouette(QSize(110, 140), stu.Sex == "女");
    lblPhoto->setPixmap(photo);
    lblClock->setPixmap(clockPicture(QSize(280, 64)));
}

void TfrmWaitExam::layoutPanels() {
    const int W = width(), H = height();
    pnlStu->setGeometry(0, 0, W, 201);
    const int w = W;
    // At a width of 1366 the first formula gives 205 + 250 = 455. A third of the width is also
    // 455, so 102 more is added and the captions start at x = 557.
    int x = (w - 750) / 3 + 250;
    if (w / 3 > 250) x += (w / 3 - 250) / 2;
    for (int i = 0; i < 8; ++i) {
        lblCaption[i]->setGeometry(x, 10 + i * 23, 84, 22);
        lblValue[i]->setGeometry(x + 84, 10 + i * 23, 280, 22);
    }
    // The photo is 110 wide and starts 140 left of the captions, which leaves a 30 px gap. On
    // narrow windows it stops at x = 10 instead of leaving the panel.
    lblPhoto->setGeometry(std::max(10, x - 140), 25, 110, 140);
    const int right = w - 280 - 20;
    lblClock->setGeometry(right, 24, 280, 64);
    // The text ends clear of the clock box's right border (the box is the picture's 280 px).
    lblCountDown->setGeometry(right + 70, 24, 200, 64);
    // Must follow the label's setGeometry, because the font is fitted to the box just set.
    fitCountdown();
    pbLoad->setGeometry(right, 104, 280, 18);
    lblLoadPercent->setGeometry(right, 126, 280, 22);
    lblReqCaption->setGeometry(right, 152, 90, 22);
    lblReqCount->setGeometry(right + 90, 152, 190, 22);
    lblDebug->setGeometry(right, 176, 280, 20);
    // The hint takes what is left between the value column and the right-hand block: at 1366 wide
    // that is 1066 - 921 = 145 px. The limit of 0 avoids a negative width on narrow windows.
    lblHint->setGeometry(x + 84 + 280, 10 + kLoad * 23, std::max(0, right - (x + 364)), 22);

    // The rules area below the panel, its page control 2 px from the top, 60 px lower and 40 px
    // narrower than the area, at most 1000 wide, centred.
    const int top = 201;
    pnlRules->setGeometry(0, top, W, H - top);
    // At 1366 x 768 the pages are 1000 x 507 and start at x = 183. The button below then starts at
    // y = 720 and ends at 760, just inside the window.
    const int pw = std::min(W - 40, 1000);
    const int ph = std::max(0, H - top - 60);
    pcProtocol->setGeometry((W - pw) / 2, 2, pw, ph);
    bmpAgree->setGeometry((W - 160) / 2, top + 2 + ph + 10, 160, 40);
    lblTitle->setGeometry((W - 600) / 2, top + 2, 600, 30);
    pnlButtons->setGeometry((W - 400) / 2, top + ph / 2, 400, 200);
}

void TfrmWaitExam::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    layoutPanels();
}

void TfrmWaitExam::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // FormActivate sets FInited, so hiding and showing the window again does not repeat the
    // set-up.
    if (!FInited) {
        FormShow();
        FormActivate();
    }
}

void TfrmWaitExam::done(int r) {
    if (r != 1) return;  // every other close request is refused
    // Lets closeEvent accept from now on; until then it ignores every close request.
    m_closeAllowed = true;
    // Stopping the timers also disarms queued single shots and late heartbeat replies, since these
    // check isActive before they act.
    tmrDepressFile.stop();
    tmrHeart.stop();
    StateTimer.stop();
    PaperTimer.stop();
    tmrProgress.stop();
    QDialog::done(r);
}

void TfrmWaitExam::closeEvent(QCloseEvent* e) {
    if (m_closeAllowed) e->accept();
    else e->ignore();
}

bool TfrmWaitExam::eventFilter(QObject* watched, QEvent* e) {
    // No context menu over the rules: right-button messages inside the page control are swallowed.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // Other buttons leave the switch here and are handled as usual; the right button goes on
        // to the same test as a context menu request.
        if (static_cast<QMouseEvent*>(e)->button() != Qt::RightButton) break;
        [[fallthrough]];
    }
    case QEvent::ContextMenu: {
        auto* w = qobject_cast<QWidget*>(watched);
        // The watched object may be no widget at all, in which case the cast gives null. Returning
        // true ends delivery of the event, so the page never sees it.
        if (w && (w == pcProtocol || pcProtocol->isAncestorOf(w))) return true;
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, e);
}

bool TfrmWaitExam::event(QEvent* e) {
    if (const TQxMessageEvent* m = asQxMessage(e)) {
        if (m->msg() == WM_QXDEBUG) {
            lblDebug->setVisible(!lblDebug->isVisible());
            return true;
        }
        if (m->msg() == WM_UPLOAD_FAIL) {
            // The counter also rises when the session-failure text is shown instead of it: two
            // plain failures, then one with wParam 1, then another plain one display 4.
            ++iUploadFailCount;
            lblReqCaption->show();
            lblReqCount->show();
            lblReqCount->setText(m->wParam() == 1 ? QStringLiteral("与监考端会话失败")
                                                  : QString::number(iUploadFailCount));
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonDblClick) {
        // Ctrl+Shift double click on the countdown toggles the debug label.
        auto* me = static_cast<QMouseEvent*>(e);
        // Comparing the masked value with both flags requires Ctrl and Shift together. The click
        // position is relative to the window but the label's geometry is relative to pnlStu, hence
        // the mapping.
        if ((me->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
                (Qt::ControlModifier | Qt::ShiftModifier) &&
            lblCountDown->geometry().contains(pnlStu->mapFrom(this, me->position().toPoint())))
            QX_PostMessage(this, WM_QXDEBUG);
    }
    return QDialog::event(e);
}

void TfrmWaitExam::FormShow() {
    // The window fills the screen.
    if (QScreen* sc = screen()) setGeometry(sc->geometry());
    btnStart->setEnabled(true);
    btnExit->setEnabled(true);
    const std::string machine = m_env.Link().MachineNo();
    lblValue[kMachine]->setText(machine.empty() ? QStringLiteral("未设置") : toQString(machine));
    m_gate->b_DepressOK = false;
    tmrDepressFile.start();
    tmrHeart.start();
    StateTimer.start();
    // The first heartbeat (it brings the paper key) and the unpacking run at once rather than at
    // their timers' first ticks; the timers keep their periods afterwards.
    QTimer::singleShot(0, this, [this] {
        // The heartbeat goes first because it may bring the key that the next line asks for. Both
        // timers are checked again, since this runs only after control has returned to the event
        // loop.
        if (tmrHeart.isActive()) tmrHeartTimer();
        if (tmrDepressFile.isActive() && m_gate->KeyKnown()) tmrDepressFileTimer();
    });
    if (m_env.way.HoldsKeyboard()) {
        // The exam-room path holds the keyboard from here on.
        m_env.Windows().HideBackdrop();
        if (m_env.dataModule) m_env.dataModule->EnableBlocker(true);
        WriteLog(m_env.log, lt_Debug, "TfrmWaitExam", "显示界面：抽卷界面（TfrmWaitExam）");
    }
}

void TfrmWaitExam::FormActivate() {
    // Guards against a second activation, which would add the rules pages again.
    if (FInited) return;
    FInited = true;
    update();
    // Each branch settles FProLoad, without which the gate's paper tick stays NotReady. They
    // differ in which rules pages are shown and whether the examinee must acknowledge them.
    if (m_gate->LauncherPath()) {
        const std::string app = AddDirSuffix(m_env.appPath);
        pcProtocol->SetPageZoom(kRulesPageZoom);
        const std::string pages[] = {app + "kcgz.mht", app + "czzn.mht"};
        const QString titles[] = {QStringLiteral("考场规则"), QStringLiteral("操作指南")};
        for (size_t k = 0; k < std::size(pages); ++k)
            pcProtocol->ReadAndShow_ExamProtocol(titles[k], toQString(pages[k]));
        if (pcProtocol->count() > 0) pcProtocol->setCurrentIndex(0);
        pcProtocol->setVisible(pcProtocol->count() > 0);
        bmpAgree->show();
        m_gate->FProLoad = true;
        m_env.Link().AddToLogRecList(40, "", m_env.C().Now());
    } else if (m_gate->PreviewPath()) {
        // No rules page or button is shown on this path; the gate makes the acknowledgement
        // itself.
        m_gate->FProLoad = true;
    } else if (m_env.way.FromExamPack()) {
        // Here readiness depends on the default page: if it cannot be read, the gate goes on
        // answering NotReady.
        m_gate->FProLoad = loadDefaultPage();
        pcProtocol->setVisible(pcProtocol->count() > 0);
        bmpAgree->show();
        m_env.Link().AddToLogRecList(40, "", m_env.C().Now());
    } else {
        loadExamRoomPages();
        if (pcProtocol->count() > 0) pcProtocol->setCurrentIndex(0);
        pcProtocol->setVisible(pcProtocol->count() > 0);
        bmpAgree->show();
        // Set whether or not a page could be shown, so missing rules do not hold up the exam on
        // this path.
        m_gate->FProLoad = true;
        m_env.Link().AddToLogRecList(40, "", m_env.C().Now());
    }
    // The button must reflect the gate's flag from the first display on.
    syncAgree();
}

double TfrmWaitExam::GetExamStartTime() {
    TSessionState& s = m_env.S();
    const int kcId = s.g_StuExamInfo ? s.g_StuExamInfo->KcID : 0;
    const std::string data = m_env.config ? m_env.config->ClientDataPath() : std::string();
    std::shared_ptr<IDBAccess> db;
    try {
        db = m_env.Link().KwDatabase();
    } catch (const std::exception& e) {
        // After a failed connection db stays null, which QX_ReadExamStartTime reports as a failed
        // read, so both kinds of failure end in the same handling below.
        WriteLog(m_env.log, lt_Error, "TfrmWaitExam", e.what());
    }
    const TExamStartTimeRead r = QX_ReadExamStartTime(db.get(), kcId, data, m_env.encrypt.get());
    if (r.ok) {
        WriteLog(m_env.log, lt_Debug, "TfrmWaitExam",
                 "数据库中的开考时间：" + FormatDateTime("yyyy-mm-dd hh:nn:ss", r.start) + " , " +
                     std::to_string(kcId));
        return r.start;
    }
    // Without the session's start the exam cannot be held: the desktop is given back and the
    // client ends.
    WriteLog(m_env.log, lt_Error, "TfrmWaitExam", r.logText);
    // The message comes before the desktop is restored and the client ends, so that the examinee
    // can read the reason. Both callbacks are optional and are tested before use.
    m_env.P().ShowMessageBox(r.message, "提示", TMsgIcon::Information);
    if (m_env.restoreDesktop) m_env.restoreDesktop();
    if (m_env.quit) m_env.quit();
    return 0;
}

bool TfrmWaitExam::loadDefaultPage() {
    return pcProtocol->ReadAndShow_ExamProtocol(
        QStringLiteral("考场规则"), toQString(AddDirSuffix(m_env.appPath) + "config/ProtocolDef.htm"));
}

void TfrmWaitExam::loadExamRoomPages() {
    TSessionState& s = m_env.S();
    pcProtocol->SetPageZoom(kRulesPageZoom);
    std::vector<TRulesFile> rows;
    // Stays false in test mode, without a database, and when the query fails or throws. All these
    // cases lead to the default page below.
    bool read = false;
    // Test mode skips the database altogether, and the message boxes about it too.
    if (!s.IsTesting) {
        std::shared_ptr<IDBAccess> db;
        try {
            db = m_env.Link().KwDatabase();
        } catch (const std::exception& e) {
            WriteLog(m_env.log, lt_Error, "TfrmWaitExam", e.what());
        }
        if (!db) {
            WriteLog(m_env.log, lt_Error, "TfrmWaitExam",
                     "TfrmStuProtocol.FormShow  数据库访问失败，返回NIL!");
            m_env.P().ShowMessageBox("数据库访问失败！", "提示", TMsgIcon::Information);
        } else {
            try {
                read = QX_ReadProtocolConfig(*db, rows);
            } catch (const std::exception& e) {
                WriteLog(m_env.log, lt_Error, "TfrmWaitExam",
                         std::string("读取协议配置信息失败：") + e.what());
            }
        }
    }
    if (read) {
        // Pages from an earlier load are dropped first, so that the list holds just the rows read
        // now.
        pcProtocol->ClearPages();
        const std::string folder = ResolveCaseInsensitive(
            AddDirSuffix(m_env.config ? m_env.config->ClientDataPath() : std::string()), "KW/KWData/kwdata");
        for (const TRulesFile& f : rows)
            pcProtocol->ReadAndShow_ExamProtocol(toQString(f.title),
                                                 toQString(ResolveCaseInsensitive(folder, f.file)));
        // The rows were read but no file among them could be shown, so the default page takes
        // their place.
        if (pcProtocol->count() == 0) loadDefaultPage();
    } else if (!loadDefaultPage() && !s.IsTesting) {
        // Reached only when the default page failed as well, outside test mode.
        m_env.P().ShowMessageBox("读取协议配置信息失败！", "提示", TMsgIcon::Information);
    }
}

// The gate owns the flag and the button merely mirrors it, so this has to follow each gate call
// that may change it.
void TfrmWaitExam::syncAgree() { bmpAgree->setEnabled(m_gate->agreeEnabled); }

void TfrmWaitExam::refreshCountdown() {
    const bool key = m_gate->KeyKnown();
    // Before the first unpacking only the key decides. Afterwards an acknowledged rules page also
    // keeps the gauge visible: with no key, FTryLoad true and agreeEnabled false it still shows.
    const bool loadVisible = m_gate->FTryLoad ? (key || !m_gate->agreeEnabled) : key;
    pbLoad->setVisible(loadVisible);
    lblLoadPercent->setVisible(loadVisible);
    lblValue[kLoad]->setVisible(loadVisible);
    // The call does more than fetch a text: on the launcher path its first run also fixes the
    // start time.
    showCountdown(toQString(m_gate->RefreshStTime()));
    lblDebug->setText(toQString(FormatDateTime("yyyy-mm-dd hh:nn:ss", m_env.C().Now())));
}

void TfrmWaitExam::showCountdown(const QString& text) {
    // This runs on every heartbeat tick, so an unchanged text returns early and spares the font
    // fitting.
    if (text == lblCountDown->text()) return;
    lblCountDown->setText(text);
    fitCountdown();
}

// The countdown box's text at its full size, or smaller where a long state ("已开考，试卷加载完成")
// would run into the box's border.
void TfrmWaitExam::fitCountdown() {
    // Each fit starts from the full size again, so a short text that follows a long one does not
    // stay small.
    lblCountDown->setFont(QX_Font("黑体", 16, true));
    // Until the panels are laid out the label has no box to fit (each size tried would make a
    // font engine that is never drawn): the layout fits it.
    if (lblCountDown->testAttribute(Qt::WA_Resized)) QX_AdjustLabelFontSize(lblCountDown);
}

void TfrmWaitExam::fatal(const std::string& text) {
    // The message comes first because quit ends the client.
    m_env.P().ShowDelayMsg2(text, 30, true);
    if (m_env.quit) m_env.quit();
}

void TfrmWaitExam::onProgress(const std::string& text, int current, int count, bool&) {
    if (lblHint->text() != toQString(text)) lblHint->setText(toQString(text));
    // A count of zero or less leaves gaugeMax alone, so the percentage in tmrProgressTimer is
    // never divided by a zero set here.
    if (count > 0 && count != gaugeMax) gaugeMax = count;
    iProgress = current;
}

void TfrmWaitExam::tmrDepressFileTimer() {
    tmrDepressFile.stop();
    TExamStartGate& g = *m_gate;
    if (g.b_DepressOK) return;
    g.b_DepressOK = false;
    // Without the key there is nothing to unpack, so the timer is armed again and the next tick
    // looks once more.
    if (!g.KeyKnown()) {
        tmrDepressFile.start();
        return;
    }
    // The gauge goes back to the start because the exam-room path can come here again after a
    // failed attempt.
    iProgress = 0;
    gaugeValue = 0;
    pbLoad->setValue(0);
    g.bLoadTkOk = false;
    // The callback captures this window, which owns the controller that holds it.
    m_WaitExamCtrl->onProgress = [this](const std::string& t, int c, int n, bool& cancel) {
        onProgress(t, c, n, cancel);
    };
    pbLoad->show();
    lblLoadPercent->show();
    lblValue[kLoad]->show();
    tmrProgress.start();
    bool cancel = false;
    // Reports 50 of 100 before unpacking starts, so the gauge has a goal to climb towards.
    onProgress("获取试卷", 50, 100, cancel);
    const bool ok = m_env.Windows().UnpackPackage();
    if (!ok) {
        m_env.P().ShowMessageBox("解密题库包失败", "提示", TMsgIcon::Information);
        // The practice paths have no later chance of getting the package, so the client ends.
        if (!m_env.way.RoomLink()) {
            if (m_env.quit) m_env.quit();
        } else if (m_env.isTestMode && m_env.isTestMode()) {
            WriteLog(m_env.log, lt_Error, "TfrmWaitExam", " 测试模式 下载失败  ");
            if (m_env.quit) m_env.quit();
        } else {
            // The exam-room path asks again at the next tick.
            tmrDepressFile.start();
        }
        return;
    }
    onProgress("获取试卷完成", 50, 100, cancel);
    // From here on refreshCountdown uses its wider rule for showing the gauge.
    g.FTryLoad = true;
    lblLoadCaption->show();
    StartWork();
}

void TfrmWaitExam::StartWork() {
    TSessionState& s = m_env.S();
    TStuExamInfo& stu = *s.g_StuExamInfo;
    // The paper timer must not tick while the paper's data is being set up;
    // startPaperTimerOnceReady starts it at the end.
    PaperTimer.stop();
    lblValue[kAdmission]->setText(toQString(stu.StundentNo));
    lblValue[kMode]->setText(toQString(GetKsModeName(stu.KSMode, stu.bLocalRestore)));
    btnStart->setEnabled(false);
    btnExit->setEnabled(false);
    if (!m_WaitExamCtrl->JudgeKsType()) {
        const std::string msg = m_WaitExamCtrl->m_errMessage;
        WriteLog(m_env.log, lt_Error, "TfrmWaitExam", msg + " 程序已中断!");
        if (!msg.empty()) m_env.P().ShowDelayMsg2(msg, 30, true);
        if (m_env.quit) m_env.quit();
        // Returning here leaves b_DepressOK false, so startPaperTimerOnceReady goes on holding the
        // paper timer back.
        return;
    }
    TPaper* paper = s.g_LocalParam.StuPaper() ? s.g_LocalParam.StuPaper()->Paper() : nullptr;
    if (paper && !m_env.way.FromExamPack()) {
        // The paper's own length applies unless this is a test or launcher run, which gets 60
        // minutes, or a preview, which gets 120. A run from an exam pack skips this block and
        // keeps its lengths.
        int minutes = paper->Testtime();
        if (s.IsTesting || m_gate->LauncherPath()) minutes = 60;
        else if (m_gate->PreviewPath()) minutes = 120;
        paper->Set_Testtime(minutes);
        // The paper and both fields of the record get the same length, so the display below agrees
        // whichever of them it reads.
        stu.ExamLength = minutes;
        stu.ExamLength2 = minutes;
    }
    if (paper) {
        const int minutes = (s.IsTesting || !s.bMultiModuleExamMode) ? paper->Testtime() : stu.ExamLength2;
        lblValue[kLength]->setText(QString::number(minutes) + QStringLiteral("分钟"));
        const int score = paper->CalcCurPaperScore();
        // A total of 0 is shown as blank rather than as "0分".
        lblTotalScore->setText(score > 0 ? QString::number(score) + QStringLiteral("分") : QString());
        lblPartList->setText(toQString(QX_PartListText(*paper)));
    }
    lblValue[kLoad]->setText(!m_env.way.RoomLink() ? QStringLiteral("已加载,正倒计时")
                                                   : QStringLiteral("已加载"));
    // Must be set before the two calls below, because both test it.
    m_gate->b_DepressOK = true;
    // The paper is loaded: the gauge goes to its end now, not one step per tick.
    if (iProgress >= gaugeMax && tmrProgress.isActive()) tmrProgressTimer();
    startPaperTimerOnceReady();
}

void TfrmWaitExam::startPaperTimerOnceReady() {
    // Called after each heartbeat and after unpacking, so whichever finishes last starts the paper
    // timer. FTryStart makes this happen once and also ends the HeartBeat2 calls in tmrHeartTimer.
    if (m_gate->FTryStart || !m_heartOk || !m_gate->b_DepressOK) return;
    m_gate->FTryStart = true;
    PaperTimer.start();
    checkStartNow();
}

void TfrmWaitExam::checkStartNow() {
    // Only while the paper timer waits for its next tick: a tick in progress (the timer is off for
    // its length, e.g. under the read reminder) is not entered again.
    if (!PaperTimer.isActive() || m_checkQueued) return;
    // Several requests made before the event loop runs, such as a reply and a button press,
    // collapse into one extra tick.
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the tick, so that the tick itself can queue another check.
        m_checkQueued = false;
        if (PaperTimer.isActive()) PaperTimerTimer();
    });
}

void TfrmWaitExam::tmrProgressTimer() {
    tmrProgress.stop();
    // Once the paper is unpacked and progress has reached the end, the gauge jumps there. Until
    // then it gains one step per tick and never passes the reported progress.
    if (m_gate->b_DepressOK && iProgress >= gaugeMax) gaugeValue = gaugeMax;
    else if (gaugeValue < iProgress) ++gaugeValue;
    pbLoad->setMaximum(gaugeMax);
    pbLoad->setValue(gaugeValue);
    if (gaugeValue >= gaugeMax) lblLoadPercent->setText(QStringLiteral("试卷加载完成"));
    else
        lblLoadPercent->setText(QStringLiteral("试卷加载中，已完成 ") +
                                QString::number(gaugeValue * 100 / gaugeMax) + "%");
    if (gaugeValue < gaugeMax) tmrProgress.start();
    // Must come after the restart above: an idle timer here means the gauge is full. The gate
    // counts the paper as loaded only then, so a gauge still climbing holds back the exam.
    m_gate->bLoadTkOk = !tmrProgress.isActive();
    if (m_gate->bLoadTkOk) checkStartNow();
}

void TfrmWaitExam::tmrHeartTimer() {
    tmrHeart.stop();
    try {
        refreshCountdown();
        TWaitExamRun& run = m_gate->WaitRun();
        // The flag flips on every tick and the time is verified on every second one, beginning
        // with the second. It lives in the run record, so a new waiting window carries on the
        // alternation.
        const bool wasSet = run.qx_btmrHeartTimer;
        run.qx_btmrHeartTimer = !run.qx_btmrHeartTimer;
        if (wasSet) m_env.Link().VerifyTime2();
        // Once the paper timer has been started no further beat is sent from here, but the
        // countdown goes on being refreshed.
        if (!m_gate->FTryStart) {
            // The reply to a beat sent now runs this tick again at once.
            m_heartOk = m_env.Link().HeartBeat2(2, [self = QPointer<TfrmWaitExam>(this)] {
                // The reply may arrive after the window is gone, hence the guarded pointer; the
                // timer check ignores replies that come during a tick or after closing.
                if (self && self->tmrHeart.isActive()) self->tmrHeartTimer();
            });
            // A paper key that has just come is unpacked now, not at the unpacking timer's tick.
            if (tmrDepressFile.isActive() && m_gate->KeyKnown())
                QTimer::singleShot(0, this, [this] {
                    if (tmrDepressFile.isActive()) tmrDepressFileTimer();
                });
            startPaperTimerOnceReady();
        }
    } catch (const std::exception& e) {
        // The exception is caught so that the restart below is still reached; otherwise one failed
        // beat would end the heartbeat and freeze the countdown.
        WriteLog(m_env.log, lt_Error, "TfrmWaitExam", std::string("QXDEBUG: ") + e.what());
    }
    tmrHeart.start();
}

void TfrmWaitExam::StateTimerTimer() { m_WaitExamCtrl->HeartBeat(); }

void TfrmWaitExam::PaperTimerTimer() {
    PaperTimer.stop();
    const TExamStartGate::TTick tick = m_gate->PaperTimerTick();
    // The tick may have made the acknowledgement itself, so the button is brought in line.
    syncAgree();
    // Waiting for the start time: look again when it comes, not up to a second later.
    const auto atStartTime = [this] {
        // Days are turned into milliseconds. With 400 ms left the shot fires after 401, the extra
        // one making up for the cut-off fraction so it does not land just before the start. A
        // longer wait is left to the regular ticks.
        const double left = (m_gate->FTkStartTime - m_env.C().Now()) * 86400000.0;
        if (left > 0 && left < PaperTimer.interval())
            QTimer::singleShot(static_cast<int>(left) + 1, this, [this] { checkStartNow(); });
    };
    switch (tick) {
    case TExamStartGate::TTick::NotReady:
        // Restarted before the shot is set up, because checkStartNow does nothing while the paper
        // timer is idle.
        PaperTimer.start();
        atStartTime();
        break;
    case TExamStartGate::TTick::Waiting:
        // The gate says whether another look is wanted; without its flag the timer stays off.
        if (m_gate->paperTimerOn) {
            PaperTimer.start();
            atStartTime();
        }
        break;
    // 1 is the only result that done accepts.
    case TExamStartGate::TTick::Opened: done(1); break;
    case TExamStartGate::TTick::Failed:
        fatal("打开作答窗口失败。\r\n系统即将退出，请联系监考人员处理。");
        break;
    }
}

void TfrmWaitExam::bmpAgreeClick() {
    m_gate->bmpAgreeClick();
    syncAgree();
    // Checking at once lets the examinee in without waiting for the next tick.
    checkStartNow();
}

void TfrmWaitExam::btnStartClick() {
    // The timer has to run first, since checkStartNow ignores a request while it is idle.
    PaperTimer.start();
    checkStartNow();
}

void TfrmWaitExam::btnExitClick() {
    if (!btnExit->isEnabled()) return;  // signing out already
    btnStart->setEnabled(false);
    btnExit->setEnabled(false);
    // The window closes once the sign-out has been answered (or its bound passed).
    auto close = [this, self = QPointer<TfrmWaitExam>(this)] {
        // The answer may come after the window has been destroyed, so the guarded pointer is
        // tested before any member is touched.
        if (!self) return;
        btnExit->setEnabled(true);
        btnStart->setEnabled(false);
        StateTimer.stop();
        done(2);  // refused: the window stays
    };
    m_env.Windows().Logout(close);
}

}  // namespace qx
