/*
 * Lets an examinee check their own record and then performs the real login. ShowInfo must run
 * before the window is shown: it copies the session's examinee record into the labels and picks
 * the test screen that showEvent then acts on. A device test, when there is one, ends in
 * showConfirmPanel, and a click there passes through the hidden btnOK to ConfirmClick. That starts
 * a chain of asynchronous login requests ending in loggedInConfirmed, which closes with 1. btnOK's
 * enabled state marks whether a login is under way, and three timers drive the input-method label,
 * the exam start hint and the automatic confirmation.
 */
#include "startup/confirm/login_confirm.h"

#include "base/required.h"
#include "interpretation/noise_reduction.h"
#include "interpretation/sound_device_test.h"
#include "link/datamodule/dm_main.h"
#include "model/config/qx_config.h"
#include "model/contracts/protocol_intf.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "startup/forms/re_exam_verify.h"
#include "startup/forms/test_control.h"
#include "startup/login/login_ctrl.h"
#include "startup/seat/seat_screens.h"
#include "theme/theme.h"
#include "theme/widget_style.h"
#include "views/editors/word_count.h"
#include "views/label_fit.h"
#include "views/menu_popup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace qx {

namespace {

// Returns a pixmap fitted inside size; a missing data module, a missing photo and bytes that do
// not decode all end in the stock picture.
QPixmap photoOf(TdmMain* dm, const TStuExamInfo& stu, QSize size) {
    QPixmap pm;
    if (dm) {
        if (auto bytes = dm->GetStudentPhoto(stu.PermitCardID))
            pm.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<uint>(bytes->size()));
    }
    // loadFromData leaves the pixmap null when the bytes are not a readable image, so this one
    // test covers every failure above.
    if (pm.isNull()) pm = QX_Picture(TPicture::Photo, size);
    // The proportions are kept, so the result can be smaller than the box: a 300x300 photo in the
    // 140x180 label becomes 140x140.
    return pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Shared by the values on the confirmation panel and on the test card, so the examinee's data has
// one colour on both.
constexpr int kValueColour = 13665312;
}  // namespace

// Builds both screens once, up front; later showings only refill and switch them. The pointers in
// env are kept and used by timers and login replies, so what they point to must outlive the
// window.
TfrmLoginConfirm::TfrmLoginConfirm(QWidget* parent, TConfirmEnv env)
    : TResultGateDialog({1, 8}, parent), m_env(std::move(env)) {
    // Checked before anything is built, because the code below and the accessors S(), ime() and
    // login() dereference these without a test of their own.
    if (!m_env.session || !m_env.clock || !m_env.presenter || !m_env.ime || !m_env.login || !m_env.quit ||
        !m_env.way.Settled())
        throw std::invalid_argument(
            "confirmation window: session state, clock, presenter, input methods, login, "
            "the quit sequence and the run's way are required");
    setObjectName("frmLoginConfirm");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QX_KeepFromMinimising(this);
    fillBackground(this, Qt::white);
    if (QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->geometry());
    // The path is joined without a separator, so appPath has to end with one.
    const std::string testConfig = m_env.appPath + "config/AutoTestConfig.ini";
    if (std::filesystem::exists(testConfig)) {
        // The file's table replaces the one the caller passed. The flag matters later: on the
        // exam-room path buildImeMenu offers a menu only when it is set.
        m_env.table = QX_ReadImeTable(testConfig);
        m_env.tableFromTestConfig = true;
    }

    // ---- confirmation panel ----
    pnlConfirm = new QWidget(this);
    pnlConfirm->setObjectName("pnlConfirm");
    pnlConfirm->setFixedSize(760, 470);
    lblTitle = makeLabel(pnlConfirm, "", QX_Font("微软雅黑", 22, true), TColorToQColor(13927200));
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setGeometry(4, 10, 752, 50);
    lblMachine = makeLabel(pnlConfirm, "", QX_Font("微软雅黑", 16, true), TColorToQColor(30975));
    lblMachine->setAlignment(Qt::AlignCenter);
    lblMachine->setGeometry(0, 64, 760, 34);
    // Captions and value labels are paired by index, so both arrays must keep the same order and
    // length. Row i sits at 120 + 42 * i: the sixth starts at 330 and ends at 364, just above the
    // hint at 376.
    const char* captions[] = {"准考证号：", "姓名：", "性别：", "考试科目:", "证件号码:", "座位号:"};
    QLabel** values[] = {&lblStudentNo, &lblName, &lblSex, &lblModule, &lblCertNo, &lblSeat};
    for (int i = 0; i < 6; ++i) {
        auto* c = makeLabel(pnlConfirm, captions[i], QX_Font("微软雅黑", 14, true), TColorToQColor(0x6B4A1E));
        c->setGeometry(40, 120 + i * 42, 120, 34);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *values[i] = makeLabel(pnlConfirm, "", QX_Font("微软雅黑", 14, false), TColorToQColor(kValueColour));
        (*values[i])->setGeometry(170, 120 + i * 42, 380, 34);
    }
    imgPhoto = new QLabel(pnlConfirm);
    imgPhoto->setGeometry(580, 124, 140, 180);
    imgPhoto->setAlignment(Qt::AlignCenter);
    lblHint = makeLabel(pnlConfirm, "温馨提示：请仔细核对个人信息，如有错误请联系监考人员！",
                        QX_Font("微软雅黑", 12, false), TColorToQColor(30975));
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->setGeometry(0, 376, 760, 28);
    btnConfirmImg = new QPushButton("确认无误", pnlConfirm);
    btnConfirmImg->setObjectName("btnConfirmImg");
    btnConfirmImg->setGeometry(220, 412, 150, 46);
    btnExitImg = new QPushButton("返回登录", pnlConfirm);
    btnExitImg->setObjectName("btnExitImg");
    btnExitImg->setGeometry(390, 412, 150, 46);
    QX_StyleButton(btnConfirmImg, TButtonKind::Primary);
    QX_StyleButton(btnExitImg, TButtonKind::Secondary);
    // Hidden, but it carries the confirmation: the visible button, Enter and the test driver all
    // go through it. A disabled button ignores click(), which is how a running login blocks every
    // one of these routes.
    btnOK = new QPushButton("确定", this);
    btnOK->setObjectName("btnOK");
    btnOK->hide();
    btnCancel = new QPushButton("取消", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->hide();
    lblEdition = makeLabel(this, "", QX_Font("微软雅黑", 16, false), TColorToQColor(13927200));
    lblEdition->setAlignment(Qt::AlignCenter);
    lblFooter = makeLabel(this, QString::fromStdString(S().qx_version), QX_Font("微软雅黑", 10, false),
                          TColorToQColor(0x808080));
    lblFooter->setAlignment(Qt::AlignCenter);

    // ---- test screen ----
    pnlTest = new QWidget(this);
    pnlTest->setObjectName("pnlTest");
    fillBackground(pnlTest, Qt::white);
    lblTestTitle = makeLabel(pnlTest, "", QX_Font("微软雅黑", 22, true), TColorToQColor(13927200));
    lblTestTitle->setAlignment(Qt::AlignCenter);
    pnlCard = new QWidget(pnlTest);
    pnlCard->setObjectName("pnlCard");
    pnlCard->setFixedSize(320, 340);
    lblCardPhoto = new QLabel(pnlCard);
    lblCardPhoto->setGeometry(90, 10, 140, 180);
    lblCardPhoto->setAlignment(Qt::AlignCenter);
    lblCardName = makeLabel(pnlCard, "", QX_Font("微软雅黑", 12, false), TColorToQColor(kValueColour));
    lblCardNo = makeLabel(pnlCard, "", QX_Font("微软雅黑", 12, false), TColorToQColor(kValueColour));
    lblCardCert = makeLabel(pnlCard, "", QX_Font("微软雅黑", 12, false), TColorToQColor(kValueColour));
    lblCardSeat = makeLabel(pnlCard, "", QX_Font("微软雅黑", 12, false), TColorToQColor(kValueColour));
    // Four rows of 30 with a step of 32 start at 200, 232, 264 and 296, so the last ends at 326
    // inside the 340-high card.
    int y = 200;
    for (QLabel* l : {lblCardName, lblCardNo, lblCardCert, lblCardSeat}) {
        l->setGeometry(10, y, 300, 30);
        y += 32;
    }

    pnlIme = new QWidget(pnlTest);
    pnlIme->setObjectName("pnlIme");
    pnlIme->setFixedSize(640, 420);
    lblImeHint = makeLabel(
        pnlIme, "输入法切换快捷方式：CTRL+SHIFT\n阿拉伯语输入时，左CTRL+SHIFT为左对齐，右CTRL+SHIFT为右对齐",
        QX_Font("微软雅黑", 11, false), TColorToQColor(0x6B4A1E));
    lblImeHint->setGeometry(0, 0, 640, 46);
    lblCurIme = makeLabel(pnlIme, "", QX_Font("微软雅黑", 12, true), TColorToQColor(30975));
    lblCurIme->setObjectName("lblCurIme");
    lblCurIme->setGeometry(0, 50, 640, 28);
    qx_pnlRichEditTop = new QWidget(pnlIme);
    qx_pnlRichEditTop->setGeometry(0, 82, 640, 30);
    auto* bar = new QHBoxLayout(qx_pnlRichEditTop);
    bar->setContentsMargins(4, 0, 4, 0);
    qx_lblWordCount = makeLabel(qx_pnlRichEditTop, "已输入0个单词 ", QX_Font("微软雅黑", 10, false),
                                TColorToQColor(0x404040));
    btnBold = new QToolButton(qx_pnlRichEditTop);
    btnBold->setText("B");
    btnBold->setToolTip("加粗/取消加粗");
    btnItalic = new QToolButton(qx_pnlRichEditTop);
    btnItalic->setText("I");
    btnItalic->setToolTip("斜体/取消斜体");
    bar->addStretch(1);
    bar->addWidget(btnBold);
    bar->addWidget(btnItalic);
    bar->addWidget(qx_lblWordCount);
    qx_SimpleRichEdit = new QTextEdit(pnlIme);
    qx_SimpleRichEdit->setObjectName("qx_SimpleRichEdit");
    qx_SimpleRichEdit->setGeometry(0, 112, 640, 240);
    qx_SimpleRichEdit->setFont(QX_Font("宋体", 12));
    // The style's sunken frame draws its light edges white on this white page: a plain border all
    // round, marked like the buttons while the box has the focus.
    qx_SimpleRichEdit->setStyleSheet(
        "QTextEdit#qx_SimpleRichEdit { border: 1px solid #A0A8B4; background: white; }"
        "QTextEdit#qx_SimpleRichEdit:focus { border: 2px solid #FFB000; }");
    // Pasted text arrives without its formatting; the bold and italic buttons still work, since
    // they set the format directly.
    qx_SimpleRichEdit->setAcceptRichText(false);
    qx_SimpleRichEdit->setTabChangesFocus(true);  // the test's buttons stay reachable by Tab
    // The filter caps the length of typed text and recounts the words on key release.
    qx_SimpleRichEdit->installEventFilter(this);
    // An input method's commit comes without key releases: the count follows the text as well.
    connect(qx_SimpleRichEdit, &QTextEdit::textChanged, this, [this] { UpdateWordCount(); });
    btnSwitchIme = new QPushButton("切换输入法", pnlIme);
    btnSwitchIme->setObjectName("btnSwitchIme");
    btnImePass = new QPushButton("测试通过", pnlIme);
    btnImePass->setObjectName("btnImePass");
    btnImeFail = new QPushButton("测试不通过", pnlIme);
    btnImeFail->setObjectName("btnImeFail");
    int x = 0;
    // The buttons start at 0, 170 and 340, so the row ends at 490 within the panel's 640.
    for (QPushButton* b : {btnSwitchIme, btnImePass, btnImeFail}) {
        b->setGeometry(x, 366, 150, 44);
        QX_StyleButton(b, b == btnImeFail ? TButtonKind::Secondary : TButtonKind::Primary);
        x += 170;
    }
    // The filter tracks this button's focus in bRzBmpSetEnter, which holds back the periodic label
    // refresh.
    btnSwitchIme->installEventFilter(this);
    pmIme = new QMenu(this);
    pmIme->setObjectName("pmIme");
    lblRecordHint = makeLabel(pnlTest, "系统5分钟后进入开考，请尽快完成试音！",
                              QX_Font("微软雅黑", 12, false), TColorToQColor(0x0000C0));
    pnlHint = new QWidget(pnlTest);
    pnlHint->setFixedSize(640, 80);
    lblHintGif = new QLabel(pnlHint);
    lblHintGif->setGeometry(0, 0, 80, 80);
    lblHintText = makeLabel(pnlHint, "", QX_Font("微软雅黑", 14, true), TColorToQColor(0xFFFFFF));
    lblHintText->setGeometry(90, 0, 550, 80);
    fillBackground(pnlHint, TColorToQColor(0x6B4A1E));
    // Stays hidden until CheckTimeTick has a hint to show; it then lies over lblRecordHint.
    pnlHint->hide();

    // ---- actions ----
    connect(btnConfirmImg, &QPushButton::clicked, this, [this] {
        // click() runs ConfirmClick before it returns, so this guards against a nested click
        // during that call. Once the login requests are on their way, this button is enabled again
        // and the disabled btnOK takes over the blocking.
        btnConfirmImg->setEnabled(false);
        btnOK->click();
        btnConfirmImg->setEnabled(true);
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { ConfirmClick(); });
    connect(btnExitImg, &QPushButton::clicked, this, [this] { ExitClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });  // refused: 2 does not close
    connect(btnSwitchIme, &QPushButton::clicked, this, [this] {
        // The menu can be empty, for instance on the exam-room path without a test configuration;
        // the message answers the click when the popup call returns false.
        if (!QX_PopupAtButton(*pmIme, *btnSwitchIme))
            m_env.presenter->ShowMessageBox(kNoImeToSwitchText, "提示", TMsgIcon::Information);
    });
    connect(btnImePass, &QPushButton::clicked, this, [this] { TestPassed(); });
    connect(btnImeFail, &QPushButton::clicked, this, [this] { TestFailed(); });
    connect(btnBold, &QToolButton::clicked, this, [this] {
        // The format holds nothing but the weight, so merging it leaves italics and the other
        // properties alone. It applies to the selection, or to what is typed next when nothing is
        // selected.
        QTextCharFormat f;
        f.setFontWeight(qx_SimpleRichEdit->fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
        qx_SimpleRichEdit->mergeCurrentCharFormat(f);
    });
    connect(btnItalic, &QToolButton::clicked, this, [this] {
        QTextCharFormat f;
        f.setFontItalic(!qx_SimpleRichEdit->fontItalic());
        qx_SimpleRichEdit->mergeCurrentCharFormat(f);
    });
    connect(pmIme, &QMenu::aboutToShow, this, [this] {
        // The input method can also be changed with the keyboard shortcut, so the check marks are
        // set from the current name each time the menu opens.
        const QString cur = QString::fromStdString(ime().QX_CurrentInputName());
        for (QAction* a : pmIme->actions()) a->setChecked(a->text() == cur);
    });
    tmrRefresh.setInterval(100);
    connect(&tmrRefresh, &QTimer::timeout, this, [this] {
        // Stopped during the refresh and started afterwards, so the 100 ms count from the end of
        // one refresh and a slow answer cannot pile up ticks.
        tmrRefresh.stop();
        if (pnlTest->isVisible() && pnlIme->isVisible()) RefreshImeLabel();
        tmrRefresh.start();
    });
    tmrCheckTime.setInterval(1000);
    connect(&tmrCheckTime, &QTimer::timeout, this, [this] { CheckTimeTick(); });
    tmrAutoLogin.setInterval(1000);
    connect(&tmrAutoLogin, &QTimer::timeout, this, [this] { AutoLoginTick(); });
    pnlTest->hide();
    if (m_env.way.RoomLink()) QX_NoiseReductionForm(m_env.appPath, m_env.programPath, *m_env.clock);
}

// Runs each second while its timer is active. An enabled btnOK means no login is in progress, and
// a result other than 1 means the window is not yet confirmed. A refused login restores both
// conditions, so a later tick tries again.
void TfrmLoginConfirm::AutoLoginTick() {
    if (dm() && dm()->g.bAutoLogin && btnOK->isEnabled() && result() != 1) {
        const TSessionState& ss = S();
        // The record may be absent here; the log line then shows session 0 and empty texts.
        const TStuExamInfo* stu = ss.g_StuExamInfo.get();
        WriteLog(m_env.log, lt_Debug, "登录界面",
                 "自动登录确认：场次=" + std::to_string(stu ? stu->KcID : 0) + " 座位号=" +
                     dm()->sPubMachineNo + " 准考证号=" + (stu ? stu->StundentNo : std::string()) +
                     " 姓名=" + (stu ? stu->StuName : std::string()));
        btnConfirmImg->click();
    }
}

TDateTime TfrmLoginConfirm::now() const { return S().QX_Now > 0 ? S().QX_Now : m_env.clock->Now(); }

void TfrmLoginConfirm::ShowInfo() {
    try {
        const auto& stuPtr = S().g_StuExamInfo;
        // Without a record the labels and the chosen screen stay as they were.
        if (!stuPtr) return;
        const TStuExamInfo& stu = *stuPtr;
        lblStudentNo->setText(QString::fromStdString(stu.StundentNo));
        lblName->setText(QString::fromStdString(stu.StuName));
        lblSex->setText(QString::fromStdString(stu.Sex));
        lblModule->setText(QString::fromStdString(stu.ModuleName));
        lblCertNo->setText(QString::fromStdString(stu.CertificateNo));
        lblSeat->setText(QString::fromStdString(stu.Seat));
        lblCardName->setText("姓名：" + QString::fromStdString(stu.StuName));
        lblCardNo->setText("准考证号：" + QString::fromStdString(stu.StundentNo));
        lblCardCert->setText("证件号码：" + QString::fromStdString(stu.CertificateNo));
        lblCardSeat->setText("座位号：" + QString::fromStdString(stu.Seat));
        for (QLabel* l : {lblCardName, lblCardNo, lblCardCert, lblCardSeat}) {
            // The window can be filled more than once, so each fit starts again from size 12 and
            // not from the size an earlier, longer text left behind.
            l->setFont(QX_Font("微软雅黑", 12));
            QX_AdjustLabelFontSize(l);
        }
        const QPixmap pm = photoOf(dm(), stu, imgPhoto->size());
        imgPhoto->setPixmap(pm);
        lblCardPhoto->setPixmap(pm);
        // This value decides what showEvent displays: None goes straight to the confirmation
        // panel, the others open a test first.
        screen = QX_TestScreenFor(stu.ExamType, stu.SpecialtySubjectCode);
        // The tests start again: the menu is rebuilt for this showing.
        qx_bImeInitOK = false;
        ime().qx_bCTFInitOK = false;
        // A start time left from an earlier showing would otherwise feed the hint in
        // CheckTimeTick.
        S().qx_dtStartExamTime = 0;
        tmrRefresh.start();
    } catch (const std::exception& e) {
        WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm",
                 std::string("TfrmLoginConfirm.ShowInfo exception - ") + e.what());
    }
}

void TfrmLoginConfirm::showEvent(QShowEvent* e) {
    TResultGateDialog::showEvent(e);
    // Clears the result of an earlier showing; a leftover 1 would keep AutoLoginTick from
    // confirming.
    setResult(0);
    const std::string project = dm() ? dm()->sExamProject : std::string();
    lblTitle->setText(QString::fromStdString(project));
    lblTitle->setFont(QX_Font("微软雅黑", 22, true));
    QX_AdjustLabelFontSize(lblTitle);
    const std::string no = dm() ? dm()->sPubMachineNo : std::string();
    lblMachine->setText("机位号  " + (no.empty() ? QString("未设置") : QString::fromStdString(no)));
    lblEdition->setText(QString::fromStdString(S().qx_examname));
    pnlHint->hide();
    if (const auto& test = m_env.clientTest) {
        // Static because the global control table keeps their addresses beyond this call; each
        // showing points them at this window's buttons again.
        static TWidgetTestControl ok, cancel;
        ok.Set(btnOK);
        cancel.Set(btnCancel);
        g_Test_CtrlInfo.LoginConfirm_Ok = &ok;
        g_Test_CtrlInfo.LoginConfirm_Cancel = &cancel;
        test->SetCtrlInfo(g_Test_CtrlInfo);
        test->Set_State(Cst_Test_LoginConfirm);
    }
    // Must follow the title's setup above, because the test screen copies its title from lblTitle.
    QX_KY_ShowInfo();
    if (dm() && dm()->g.bMockExam) {
        tmrAutoLogin.start();
        // The login window may have been allowed already: confirm now, not a second later.
        QTimer::singleShot(0, this, [this] {
            // The zero timer fires after showEvent has returned; by then the window may have been
            // closed, hence the second look.
            if (isVisible() && tmrAutoLogin.isActive()) AutoLoginTick();
        });
    }
    tmrRefresh.start();
}

// Shows either the test screen or the confirmation panel according to screen. The input-method
// test comes first where there is one; for the remaining test screens the sound test opens at
// once.
void TfrmLoginConfirm::QX_KY_ShowInfo() {
    const bool test = screen != TTestScreen::None;
    pnlTest->setVisible(test);
    pnlConfirm->setVisible(!test);
    if (!test) return;
    const bool imePanel = screen == TTestScreen::ImeOnly || screen == TTestScreen::ImeThenListening;
    pnlIme->setVisible(imePanel);
    lblTestTitle->setText(lblTitle->text());
    // No sound test can be made, so the examinee goes directly to the confirmation panel and no
    // test progress is reported.
    if (!imePanel && !makeSoundTest()) return showConfirmPanel();
    if (imePanel) QX_Ime_Init();
    // Progress 1 reports the start of the sound test. When the input-method test comes first,
    // TestPassed sends it instead.
    if (!imePanel) sendState(1);
    // The layout depends on which test panel is visible, so it is computed again by hand; the
    // handler ignores its argument, which makes null acceptable.
    resizeEvent(nullptr);
    tmrCheckTime.start();
}

void TfrmLoginConfirm::QX_Ime_Init() {
    // One menu build per filling: ShowInfo clears the flag, and showing the window again without
    // ShowInfo keeps the menu.
    if (qx_bImeInitOK) return;
    qx_bImeInitOK = true;
    buildImeMenu();
}

void TfrmLoginConfirm::buildImeMenu() {
    // Clearing also deletes the old entries, which the menu owns, together with their connections.
    pmIme->clear();
    const TSessionState& ss = S();
    // The exam-room path without a test configuration offers no menu.
    if (!m_env.tableFromTestConfig && m_env.way.RoomLink()) return;
    TStuExamInfo* stu = ss.g_StuExamInfo.get();
    const std::string moduleId = stu ? stu->ModuleID : std::string();
    const TImeMenu menu = QX_BuildImeMenu(ime(), m_env.table, moduleId, stu ? stu->ModuleIDLanguageID : 0);
    // The language the menu settled on goes back into the examinee's record, where the next build
    // takes it as its input.
    if (stu) stu->ModuleIDLanguageID = menu.moduleIDLanguageID;
    for (const TImeMenuItem& item : menu.items) {
        QAction* a = pmIme->addAction(QString::fromStdString(item.caption));
        a->setObjectName(QString::fromStdString(item.objectName));
        a->setCheckable(true);
        a->setChecked(item.checked);
        // The tag comes back as the index into FImes2 when the entry is chosen, so both must stay
        // in step.
        a->setData(item.tag);
        connect(a, &QAction::triggered, this, [this, a] {
            // Keeps exactly the chosen entry checked, and undoes the toggle Qt makes when an
            // already checked entry is clicked.
            for (QAction* o : pmIme->actions()) o->setChecked(o == a);
            switchWhenFocused(a->data().toInt(), 0);
        });
    }
    ime().qx_bCTFInitOK = true;
    lblCurIme->setText(imeLabel(menu.currentName));
}

QString TfrmLoginConfirm::imeLabel(const std::string& current) {
    // Three outcomes: a known name is shown, an empty list of methods gives a not-found text, and
    // a filled list without a current name gives an empty label.
    if (!current.empty()) return "当前输入法：" + QString::fromStdString(current);
    // No input method at all: the examinee and the invigilator read which services were asked;
    // the services' own answers are in the log and the label's tool tip.
    if (ime().FImes2.empty()) {
        const std::string why = ime().LastError();
        lblCurIme->setToolTip(QString::fromStdString(why));
        // The longer text names both services, so it is used only when the error mentions both of
        // them.
        if (why.find("Fcitx 5") != std::string::npos && why.find("IBus") != std::string::npos)
            return "未找到输入法（已查找 Fcitx 5、IBus，均无可用输入法）";
        return "未找到输入法";
    }
    return {};
}

// Fcitx 5 keeps an input method per typing box and switches the one that has the focus: a switch
// made while the menu still holds the focus is lost. So the switch waits until the typing box has
// the focus, and is made again until the service reports it for the box (the box's focus reaches
// the service on a connection of its own, which a switch may overtake).
void TfrmLoginConfirm::switchWhenFocused(int index, int attempt) {
    // The first try is number 0 and the last is 20, with 50 ms between them, so the waiting adds
    // up to about one second.
    constexpr int kAttempts = 20, kStepMs = 50;
    qx_SimpleRichEdit->setFocus();
    // While a popup is open it receives the keys, so focus on the typing box does not count until
    // the menu has gone.
    const bool focused = qx_SimpleRichEdit->hasFocus() && !QApplication::activePopupWidget();
    // The last try switches even without focus, so the choice is not dropped silently. Example:
    // try 0 finds the menu open and waits; try 1 has the focus and switches; if the handle does
    // not match yet, try 2 switches again.
    if (focused || attempt >= kAttempts) {
        const bool switched = QX_Ime_Switch(index);
        // A refused switch is not repeated; an accepted one is repeated until the active handle
        // matches or the tries run out.
        if (!switched || attempt >= kAttempts) {
            if (switched && !focused)
                WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm", "输入法切换时输入框未获得焦点");
            return;
        }
        TQXIme& m = ime();
        if (index >= 0 && index < static_cast<int>(m.FImes2.size()) &&
            m.ActiveHandle() == m.FImes2[index].handle)
            return;
    }
    // With this window as the timer's context, a pending try is dropped if the window is
    // destroyed.
    QTimer::singleShot(kStepMs, this, [this, index, attempt] { switchWhenFocused(index, attempt + 1); });
}

bool TfrmLoginConfirm::QX_Ime_Switch(int index) {
    // Keeps RefreshImeLabel from writing an outdated name should a timer tick arrive during the
    // switch.
    qx_bImeSwitching = true;
    bool ok = false;
    TQXIme& m = ime();
    // An index outside the list or an entry without a name returns false without asking the
    // service; the label changes only after a successful switch.
    if (index >= 0 && index < static_cast<int>(m.FImes2.size()) && !m.FImes2[index].name.empty()) {
        ok = m.QX_Ime_Switch2(m.FImes2[index].handle);
        if (ok) {
            m.sCurrentImeName = m.FImes2[index].name;
            lblCurIme->setText("当前输入法：" + QString::fromStdString(m.sCurrentImeName));
        } else {
            WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm",
                     "切换到输入法“" + m.FImes2[index].name + "”失败");
        }
    }
    qx_bImeSwitching = false;
    return ok;
}

void TfrmLoginConfirm::RefreshImeLabel(bool force) {
    if (!force && (bRzBmpSetEnter || qx_bImeSwitching)) return;
    const uint64_t now = m_env.clock->MonotonicMs();
    // The timer ticks every 100 ms, but the service is asked at most every 2000 ms: after a
    // refresh at 10000, a tick at 11900 returns and one at 12000 asks again. force skips this
    // limit and the guard above.
    if (!force && now - iQX_Ime_CurrentName < 2000) return;
    iQX_Ime_CurrentName = now;
    lblCurIme->setText(imeLabel(ime().QX_CurrentInputName()));
}

void TfrmLoginConfirm::UpdateWordCount() {
    std::vector<std::string> lines;
    for (const QString& l : qx_SimpleRichEdit->toPlainText().split('\n')) lines.push_back(l.toStdString());
    int en = 0, cn = 0;
    // The label shows the counter's return value; en and cn are filled by the call and not used
    // further.
    qx_lblWordCount->setText(QString("已输入%1个单词 ").arg(QX_CalcWordQty(lines, en, cn)));
}

// The examinee stays on the test screen and may still pass later. Both outcomes are recorded under
// event 21 and differ in their text.
void TfrmLoginConfirm::TestFailed() {
    m_env.presenter->ShowDelayMsg("您使用的输入法切换和输入存在问题，请联系监考人员处理。", 6, true);
    if (dm()) dm()->AddToLogRecList(21, "不通过", S().QX_Now);
}

void TfrmLoginConfirm::TestPassed() {
    // Answering No changes nothing and records nothing: the test simply goes on.
    if (!m_env.presenter->ShowBooleanMsg("您使用的输入法切换和输入正常吗？", 1, '\0')) return;
    if (dm()) dm()->AddToLogRecList(21, "正常", S().QX_Now);
    if (screen == TTestScreen::ImeOnly || !m_env.makeSoundTest) {
        showConfirmPanel();
        return;
    }
    // Must come before the layout call below, which gives the sound test its own width only while
    // this panel is hidden.
    pnlIme->hide();
    if (!makeSoundTest()) return showConfirmPanel();
    sendState(1);
    resizeEvent(nullptr);
}

bool TfrmLoginConfirm::makeSoundTest() {
    // The panel is made once per window and used again on later calls; a factory that returned
    // null is asked again next time.
    if (soundTest) return true;
    if (!m_env.makeSoundTest) return false;
    soundTest = m_env.makeSoundTest(pnlTest, screen);
    if (!soundTest) return false;
    // A passed test (the device question answered Yes) leads to the confirmation panel.
    if (auto* panel = dynamic_cast<TSoundTestPanel*>(soundTest); panel && !panel->onDone)
        panel->onDone = [this] { showConfirmPanel(); };
    soundTest->show();
    return true;
}

void TfrmLoginConfirm::showConfirmPanel() {
    pnlTest->hide();
    pnlConfirm->show();
    // With the screen cleared, showing the window again without ShowInfo returns here and not to
    // the test. The start-hint timer ends by itself at its next tick, since the test panel is
    // hidden.
    screen = TTestScreen::None;
    btnConfirmImg->setFocus();
}

void TfrmLoginConfirm::ConfirmClick() {
    // A run started by the launcher does not log in here; the confirmation just closes the window
    // with 1.
    if (m_env.way.StartedByLauncher()) {
        done(1);
        return;
    }
    // Needed for direct callers of this public method; clicks on a disabled btnOK do not get this
    // far.
    if (!btnOK->isEnabled()) return;
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    auto restore = [this] {
        btnOK->setEnabled(true);
        btnCancel->setEnabled(true);
    };
    // Each request returns to the event loop; its outcome runs the next step. The buttons stay
    // disabled until the last one, so a second click does nothing meanwhile.
    // A refused step shows why for seconds, gives the buttons back, and ends an automatic test run.
    auto refuse = [this, restore](int seconds, const char* testRunText) {
        m_env.presenter->ShowDelayMsg(login().m_errMessage, seconds, true);
        setResult(0);
        restore();
        // Outside a test run the window stays open and the examinee can confirm again.
        if (!S().IsTesting) return;
        WriteLog(m_env.log, lt_Error, "TfrmLoginConfirm", testRunText);
        m_env.quit();
    };
    login().CanLogin(0, [this, restore, refuse, self = QPointer<TfrmLoginConfirm>(this)](bool allowed) {
        // The window may be gone when the reply arrives, so self is tested before anything reached
        // through this, restore and refuse included.
        if (!self) return;
        if (!allowed) return refuse(6, " 查询是否可以登录失败 退出，测试模式  ");
        // The record is read again after the reply, because the session may have changed while the
        // request was waiting.
        TStuExamInfo* stu = S().g_StuExamInfo.get();
        if (!stu) return refuse(30, " 登录失败 退出，测试模式  ");
        login().Login(stu->StundentNo, stu->Pwd, 0, [this, restore, refuse, self](bool loggedIn) {
            if (!self) return;
            if (!loggedIn) return refuse(30, " 登录失败 退出，测试模式  ");
            loggedInConfirmed(restore);
        });
    });
}

void TfrmLoginConfirm::loggedInConfirmed(const std::function<void()>& restore) {
    TStuExamInfo* stu = S().g_StuExamInfo.get();
    // The login succeeded but no paper was assigned, so the examinee is signed out again. The
    // buttons return only when that answer is in, whether or not it succeeded.
    if (stu->EPaperID.empty()) {
        m_env.presenter->ShowMessageBox("抽卷失败！", "提示", TMsgIcon::Warning);
        login().Logout([this, restore, self = QPointer<TfrmLoginConfirm>(this)](bool signedOut) {
            if (!self) return;
            if (!signedOut) m_env.presenter->ShowMessageBox("考生签出失败！", "提示", TMsgIcon::Information);
            setResult(0);
            restore();
        });
        return;
    }
    if (stu->KSMode == 4) {
        // Without a supplied check the dialog runs modally here; any result but 1 leaves the
        // window open for another try.
        const int r = m_env.reExamVerify ? m_env.reExamVerify(stu->ReExamPwd)
                                         : TfrmReExamVerify(stu->ReExamPwd, *m_env.presenter, this).exec();
        if (r != 1) {
            setResult(0);
            return restore();
        }
    }
    // The event is recorded with the corrected time: the window closes once the check has settled.
    // The buttons stay disabled: a click still queued behind the reply would log in again.
    auto close = [this, self = QPointer<TfrmLoginConfirm>(this)] {
        if (!self) return;
        if (dm()) dm()->AddToLogRecList(30, "", S().QX_Now);
        done(1);
    };
    // The check must call close in the end, even when it fails: nothing else here enables the
    // buttons again or closes the window.
    if (m_env.verifyTime) m_env.verifyTime(close);
    else close();
}

void TfrmLoginConfirm::CheckTimeTick() {
    // Works as a single shot: the last line starts it again only while the test screen is visible,
    // so leaving the test ends the polling.
    tmrCheckTime.stop();
    const TSessionState& ss = S();
    if (!m_env.way.RoomLink()) return;  // no start time is pushed on the e-paper paths
    const TDateTime start = ss.qx_dtStartExamTime;
    // The start time is 0 from ShowInfo until one is set, and the span falls back to 5 without a
    // data module. A negative progress in the answer means there is nothing to report.
    const TStartHint h =
        QX_StartHint(start, now(), dm() ? dm()->g.qx_dStartTimeSpan : 5, pnlIme->isVisible());
    if (h.progress >= 0) sendState(h.progress);
    pnlHint->setVisible(h.show);
    if (h.show) {
        lblHintText->setText(QString::fromStdString(h.text));
        loadHintGif(h.gif);
    }
    if (pnlTest->isVisible()) tmrCheckTime.start();
}

void TfrmLoginConfirm::loadHintGif(const std::string& file) {
    const std::string path = m_env.appPath + file;
    // Called on each tick that shows a hint; without this test the animation would start over
    // every second.
    if (path == qx_sGifImageFile) return;
    // A missing file leaves the previous animation running and is not remembered, so a file that
    // turns up later is still loaded.
    if (!std::filesystem::exists(path)) {
        WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm", "gif图片:" + path + " 不存在!");
        return;
    }
    qx_sGifImageFile = path;
    // QLabel does not take ownership of a movie, so the member keeps it alive for as long as the
    // label plays it.
    movie = std::make_unique<QMovie>(QString::fromStdString(path));
    lblHintGif->setMovie(movie.get());
    movie->start();
}

void TfrmLoginConfirm::keyPressEvent(QKeyEvent* e) {
    const bool testShown = pnlTest->isVisible();
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (!testShown) btnOK->click();
        return;  // on the test screen the typing box takes Enter only while it has the focus
    }
    if (e->key() == Qt::Key_Escape) {
        if (!testShown) {
            done(8);
            return;
        }
        // Leaving during a test is allowed only once progress 41 has been reported with result 0.
        // Without a report function sendState returns 1, so Escape then keeps the window open.
        if (sendState(41) == 0) {
            WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm", " 发送试音情况 511 成功！ ");
            done(8);
        } else {
            WriteLog(m_env.log, lt_Debug, "TfrmLoginConfirm", " 发送试音情况 511 失败！ ");
        }
        return;
    }
    TResultGateDialog::keyPressEvent(e);
}

bool TfrmLoginConfirm::eventFilter(QObject* o, QEvent* e) {
    if (o == qx_SimpleRichEdit && e->type() == QEvent::KeyPress) {
        // At most 10000 characters.
        auto* k = static_cast<QKeyEvent*>(e);
        // Only printable keys are held back, so deleting, moving and Enter still work at the
        // limit. With a selection the key passes, because it replaces text.
        if (!k->text().isEmpty() && k->text()[0].isPrint() &&
            qx_SimpleRichEdit->toPlainText().size() >= 10000 &&
            !qx_SimpleRichEdit->textCursor().hasSelection())
            return true;
    }
    if (o == qx_SimpleRichEdit && e->type() == QEvent::KeyRelease) UpdateWordCount();
    if (o == btnSwitchIme && e->type() == QEvent::FocusIn) bRzBmpSetEnter = true;
    if (o == btnSwitchIme && e->type() == QEvent::FocusOut) bRzBmpSetEnter = false;
    return TResultGateDialog::eventFilter(o, e);
}

// Places everything by hand from the window's size. It is also called directly with null after a
// change of test panel, so the event must stay unused.
void TfrmLoginConfirm::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    // Centres a 768-high layout on taller screens: at 1080 top is 156 and the confirmation panel
    // starts at 306. Lower screens start at 0.
    const int top = h > 768 ? (h - 768) / 2 : 0;
    pnlConfirm->move(w / 2 - pnlConfirm->width() / 2, top + 150);
    lblEdition->setGeometry(4, top + 100, w - 8, 36);
    lblFooter->setGeometry(0, h - 30, w, 24);
    pnlTest->setGeometry(0, 0, w, h - 34);
    const int adjust = h <= 720 ? 40 : 0;
    // The sound test's waveform is wider than the input-method panel: the card moves right of it.
    const bool sound = soundTest && !pnlIme->isVisible();
    const int testWidth = sound ? soundTest->sizeHint().width() : 640;
    // Centres the test panel, a gap of 25 and the card as one block. At width 1920 with the
    // 640-wide panel the block is 985 wide, so left is 960 - 492 = 468 and the card starts at
    // 1133.
    const int left = w / 2 - (testWidth + 25 + pnlCard->width()) / 2;
    lblTestTitle->setGeometry(4, top + 30, w - 8, 50);
    pnlIme->move(left, top + 110);
    pnlCard->move(left + testWidth + 25, top + 110 - adjust);
    if (soundTest)
        soundTest->setGeometry(left, top + 110, testWidth, std::min(soundTest->sizeHint().height(), 420));
    lblRecordHint->setGeometry(left, top + 110 + 430, 640, 28);
    pnlHint->move(left, top + 110 + 430);  // over the fixed line below the test buttons
}

void TfrmLoginConfirm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The same formula as in resizeEvent; the two must change together or the background no longer
    // lines up with the panel.
    const int top = height() > 768 ? (height() - 768) / 2 : 0;
    // Drawn for the confirmation panel alone, as the test screen fills its own area with white. At
    // width 1920 the 1024-wide picture starts at 448.
    if (pnlConfirm->isVisible()) QX_PaintStartupBackground(p, QRect(width() / 2 - 512, top + 10, 1024, 700));
}

}  // namespace qx
