/*
 * Builds the interpretation question view and carries out, on the GUI thread, what the step
 * machine and the paper flow ask for. The view is both hosts of its own runner: requests arrive as
 * virtual calls or as message codes in QX_WM_KY, and answers go back through the atomics of the
 * shared step state. Sound runs through the audio facade, answers through the store, and the
 * session is reached through a set of hooks. For the replay check the view collects the recorded
 * segments of each question into the listen panel and turns clicks on the record strip into replay
 * positions.
 */
#include "interpretation/view/ky_quest_show.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "appcore/wait_until.h"
#include "base/clock.h"
#include "base/exception_text.h"
#include "base/paths.h"
#include "base/required.h"
#include "base/strings.h"
#include "files/results/stu_rlt_file_verify.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "interpretation/view/ky_main_post.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "records/answer_record_routes.h"
#include "richtext/qt/stem_loader.h"
#include "theme/theme.h"
#include "theme/widget_style.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

// Draws the round icon in code: record chooses a microphone instead of the play triangle, and
// active turns the blue disc orange.
QPixmap Icon(bool record, bool active) {
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(active ? QColor(255, 170, 0) : QColor(31, 132, 210));
    p.drawEllipse(2, 2, 36, 36);
    p.setBrush(Qt::white);
    if (record) {
        p.drawRoundedRect(15, 8, 10, 17, 5, 5);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(20, 27, 20, 32);
        p.drawLine(14, 32, 26, 32);
    } else {
        p.drawPolygon(QPolygon({QPoint(15, 11), QPoint(29, 20), QPoint(15, 29)}));
    }
    return pm;
}

// The stem tools: a marker, an eraser and the two zoom glasses, each with a hover look.
QIcon ToolIcon(int tool, bool hover) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = hover ? QColor(255, 140, 0) : QColor(31, 95, 158);
    p.setPen(QPen(ink, 2));
    switch (tool) {
    case 2:  // highlight
        p.setBrush(QColor(255, 255, 0));
        p.drawRect(3, 14, 18, 6);
        p.drawLine(8, 12, 16, 3);
        break;
    case 3:  // remove highlight
        p.setBrush(Qt::white);
        p.drawRect(3, 14, 18, 6);
        p.drawLine(5, 5, 17, 11);
        p.drawLine(17, 5, 5, 11);
        break;
    default:  // 4 zoom in, 5 zoom out
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(3, 3, 13, 13);
        p.drawLine(14, 14, 21, 21);
        p.drawLine(6, 9, 13, 9);
        // The extra vertical stroke turns the minus inside the glass into a plus.
        if (tool == 4) p.drawLine(9, 6, 9, 13);
        break;
    }
    return QIcon(pm);
}

}  // namespace

// Binds the view's hooks to the session. The lambdas keep a pointer to the session and references
// to the clock and the message presenter, so all three must outlive the returned hooks.
TKYViewHooks KYSessionHooks(TSessionState& s, IClock& clock, const TRunRules& rules,
                            IMessagePresenter& messages, std::function<void()> quit, TKYExamPack* examPack) {
    TKYViewHooks h;
    TSessionState* ps = &s;
    // Looked up again on each call, so the hooks follow an examinee who is set or replaced later;
    // without one the getters give 0 and the setters do nothing.
    auto stu = [ps] { return ps->g_StuExamInfo.get(); };
    h.addToLogRecList = [ps, &clock](int op, const std::string& remark) {
        // A nonzero QX_Now stamps the entry; only when it is 0 does the clock's own time count.
        if (ps->qx_AddToLogRecList)
            ps->qx_AddToLogRecList(static_cast<uint16_t>(op), remark,
                                   ps->QX_Now != 0 ? ps->QX_Now : clock.Now());
    };
    h.currentLogList = [ps] { return ps->QX_GetCurrentLogList ? ps->QX_GetCurrentLogList() : std::string(); };
    h.sendStuState2 = [ps](int type, int value) {
        if (ps->qx_SendStuState2) ps->qx_SendStuState2(std::to_string(type), value);
    };
    h.sendStuState = [ps] {
        if (ps->qx_SendStuState) ps->qx_SendStuState();
    };
    h.stopExamClock = [stu](bool stop) {
        if (auto* e = stu()) e->bStopLeftTime = stop;
    };
    h.quit = [&messages, quit = std::move(quit)](const std::string& text, int seconds) {
        // An empty text skips the message but not the quit sequence. The quit function is demanded
        // only when this hook is called, so the hooks can be built without one.
        if (!text.empty()) messages.ShowDelayMsg(text, seconds, true);
        Required(quit, "the interpretation view's quit sequence")();
    };
    h.showMessage = [&messages](const std::string& text, int seconds) {
        // Zero or negative seconds become 6.
        messages.ShowDelayMsg(text, seconds > 0 ? seconds : 6, true);
    };
    h.examineeLeftTime = [stu] { return stu() ? stu()->LeftTime() : 0; };
    h.examineeAddTime = [stu] { return stu() ? stu()->AddTime() : 0; };
    h.examLengthMinutes = [stu] { return stu() ? stu()->ExamLength : 0; };
    h.addLeftTimeCredit = [stu](int seconds) {
        // Credits add up: two calls with 30 and 20 raise the value by 50.
        if (auto* e = stu()) e->KYAutoAddLeftTime += seconds;
    };
    h.setLeftTime = [stu](int seconds) {
        if (auto* e = stu()) e->Set_LeftTime0(seconds);
    };
    h.verifyInvigilatorPassword = [&messages](const std::string& expected) {
        return messages.VerifyPassword(expected);
    };
    h.rollbackQuestLabel = [ps](const std::string& label) { ps->qx_sRollbackQuestLabel = label; };
    // The generator is made once, together with the hooks, and not anew for each code.
    h.randomCode = [random = ClockSeededRandom()] { return QX_RandomString(4, random); };
    // Copied once, unlike the lambdas above: a later change of examinee doesn't reach it.
    h.jkypwd = stu() ? stu()->jkypwd : std::string();
    h.rules = rules;
    h.examPack = examPack;
    return h;
}

// An empty folder or a missing file is no error and gives the built-in settings. error is written
// only when reading throws, so a caller that tests it must clear it first.
TKYReplaySettings KYReadReplaySettings(const std::string& programFolder, std::string* error) {
    TKYReplaySettings settings;
    if (programFolder.empty()) return settings;
    const std::string file = ResolveCaseInsensitive(programFolder, "config/local.ini");
    std::error_code ec;
    if (!fs::exists(file, ec)) return settings;
    try {
        TMemIniFile ini(file);
        // The current value is passed as the default, so a file without this key changes nothing.
        settings.relistenPasswordSuffix =
            ini.ReadString("epaper", "RelistenPasswordSuffix", settings.relistenPasswordSuffix);
    } catch (const std::exception&) {
        // unreadable: the built-in value stays
        settings = TKYReplaySettings{};
        if (error) *error = file + ": " + CurrentExceptionText();
    }
    return settings;
}

// The view hands itself to the runner twice, as step host and as flow host. The runner is a member
// without a Qt parent, so its lifetime is the view's. Clock and result checker are demanded here
// because the view keeps using both, and the controls get their places only in the final
// SetPosition.
TfrmKYQuestShow::TfrmKYQuestShow(TKYExam* facade, TKYViewHooks hooks, QWidget* parent,
                                 const TQuestShowParts& parts)
    : TfrmQuestShowBase(parent, parts),
      m_facade(facade),
      m_clock(Required(parts.clock, "the interpretation view's clock")),
      m_resultChecker(Required(parts.resultChecker, "the interpretation view's result checker")),
      m_hooks(std::move(hooks)),
      m_runner(*this, *this, m_clock, nullptr) {
    // window() is evaluated on each post, so the message goes to the top-level window the view
    // sits in at that moment.
    if (!m_hooks.postMain) m_hooks.postMain = [this](int w, int l) { KYPostMainMessage(window(), w, l); };
    resize(1024, 694);
    fillBackground(this, QColor(28, 86, 146));
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    m_FontInfoBackColor = TColorToQColor(14613229);
    pnlMain = new QWidget(this);
    pnlMain->setStyleSheet("background:#eef3f8;border-radius:6px;");
    lblCurrentQuestion = new QLabel(this);
    lblCurrentQuestion->setStyleSheet(
        "color:#1c5692;font-size:16px;font-weight:bold;background:transparent;");
    lblQuestionInfo = new QLabel(this);
    lblQuestionInfo2 = new QLabel(this);
    for (QLabel* l : {lblQuestionInfo, lblQuestionInfo2}) {
        l->setStyleSheet("color:#ffe08a;");
        l->hide();
    }
    lblPlayIcon = new QLabel(this);
    lblPlayIcon->setPixmap(Icon(false, false));
    GaugePlay = new QProgressBar(this);
    GaugePlay->setRange(0, 10000);
    GaugePlay->setTextVisible(false);
    GaugePlay->setFixedHeight(28);
    lblPlay = new QLabel(GaugePlay);
    lblPlay->setStyleSheet("color:black;background:transparent;");
    lblRecordIcon = new QLabel(this);
    lblRecordIcon->setPixmap(Icon(true, false));
    pnlRecord = new QLabel(this);
    pnlRecord->setStyleSheet("background:black;");
    pnlRecord->setScaledContents(true);
    // The strip is a plain label, so eventFilter has to turn its mouse events into clicks.
    pnlRecord->installEventFilter(this);
    lblErrorMessage2 = new QLabel(pnlRecord);
    lblErrorMessage2->setStyleSheet("color:yellow;font-size:18px;background:transparent;");
    lblErrorMessage2->setAlignment(Qt::AlignCenter);
    // Lets clicks on the message fall through to the strip beneath, where they still choose a
    // replay position.
    lblErrorMessage2->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblErrorMessage2->hide();
    lblMsg = new QLabel(pnlMain);
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setStyleSheet("color:#1c5692;font-size:28px;font-weight:bold;background:transparent;");
    lblMsg->hide();

    pnlStem = new QWidget(pnlMain);
    pnlStem->setStyleSheet(QString("background:%1;").arg(m_FontInfoBackColor.name()));
    auto* sv = new QVBoxLayout(pnlStem);
    sv->setContentsMargins(8, 4, 8, 8);
    sv->setSpacing(4);
    auto* tools = new QHBoxLayout;
    tools->addStretch(1);
    // Makes one stem button. The kyTool property holds its number, by which eventFilter recognises
    // the button and picks the hover icon.
    auto tool = [&](int n, const char* tip) {
        auto* b = new QToolButton(pnlStem);
        b->setIcon(ToolIcon(n, false));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setToolTip(QString::fromUtf8(tip));
        b->setFocusPolicy(Qt::NoFocus);  // the selection in the stem stays
        b->installEventFilter(this);
        b->setProperty("kyTool", n);
        tools->addWidget(b);
        return b;
    };
    Image2 = tool(2, "标记选中的文字");
    Image3 = tool(3, "取消标记");
    Image4 = tool(4, "放大");
    Image5 = tool(5, "缩小");
    sv->addLayout(tools);
    pnlRV = new QTextBrowser(pnlStem);
    pnlRV->setStyleSheet(
        QString("background:%1;font-size:18px;border:none;").arg(m_FontInfoBackColor.name()));
    sv->addWidget(pnlRV, 1);
    pnlStem->hide();
    connect(Image2, &QToolButton::clicked, this, [this] { StemHighlight(true); });
    connect(Image3, &QToolButton::clicked, this, [this] { StemHighlight(false); });
    connect(Image4, &QToolButton::clicked, this, [this] { StemZoom(2); });
    connect(Image5, &QToolButton::clicked, this, [this] { StemZoom(1); });

    // A child of the view, not of pnlMain: it covers the main panel with the same geometry and can
    // be shown without touching the stem or the rest message.
    pnlReplay = new QWidget(this);
    pnlReplay->setStyleSheet("background:white;");
    pnlReplay->hide();
    lblMsgReplay = new QLabel(pnlReplay);
    lblMsgReplay->setWordWrap(true);
    lblMsgReplay->hide();
    trackbarPlay = new QSlider(Qt::Horizontal, this);
    trackbarPlay->setRange(0, 100);
    trackbarPlay->setToolTip("拖动调整播放音量");
    connect(trackbarPlay, &QSlider::valueChanged, this, [this](int v) {
        if (m_facade) m_facade->QX_AC_SetSystemVolume(v);
    });
    m_stateTimer.setInterval(200);
    connect(&m_stateTimer, &QTimer::timeout, this, [this] {
        // Called for its side effects: it resets the record icon and unlocks the replay buttons
        // once the test recording has ended.
        if (m_testRecord) IsRecording();
        const TKYStepState& st = m_runner.State();
        const int index = st.m_questIndex.load();
        if (TQuestion* q = st.At(index)) {
            // Compared first, so the layout runs only when the question changes; it has to run
            // then because the label is right-aligned and its width depends on the text.
            if (lblCurrentQuestion->text() != QString::fromStdString(q->QLabel)) {
                lblCurrentQuestion->setText(QString::fromStdString(q->QLabel));
                SetPosition();
            }
            if (bPaperShowDebug)
                lblQuestionInfo->setText(
                    QString::fromStdString(Format("共%d道试题，当前第%d题", st.Count(), index + 1)));
        } else if (bPaperShowDebug && index >= st.Count()) {
            // An index at or past the count means that the paper is finished.
            lblQuestionInfo->setText(QString::fromStdString(Format("%d道试题全部作答完毕", st.Count())));
            lblQuestionInfo2->clear();
        }
    });
    SetPosition();
}

// Stopping the runner first runs the thread's pending requests, which touch labels and panels, so
// the controls must all still exist here.
TfrmKYQuestShow::~TfrmKYQuestShow() {
    // The step thread goes before any control it could ask for.
    m_runner.Stop();
    m_stateTimer.stop();
}

// Places all controls by arithmetic from the view's size. At 1024 x 694 the block is 900 wide at
// left 62, the main panel runs from 20 with height 464, and the gauge row starts at 493. At height
// 500 the panel shrinks to 500 - 20 - 190 = 290; it never gets lower than 120.
void TfrmKYQuestShow::SetPosition() {
    const int w = std::min(width() - 40, 900);
    const int left = (width() - w) / 2;
    // At a height of exactly 720 the panel is 424 high and starts at 20 + 13 = 33.
    const int h = 464 - (height() == 720 ? 40 : 0);
    // The form's own height is 694; on a taller screen the whole block sits in the middle.
    const int top = 20 + std::max(0, (height() - 694) / 2);
    // Below the main panel come the gauge, the record strip and the volume bar (181 px in all):
    // on a short view the panel gives way so that they stay inside it.
    pnlMain->setGeometry(left, top, w, std::max(120, std::min(h, height() - top - 190)));
    lblMsg->setGeometry(0, 0, pnlMain->width(), pnlMain->height());
    pnlStem->setGeometry(10, 10, pnlMain->width() - 20, pnlMain->height() - 20);
    pnlReplay->setGeometry(pnlMain->geometry());
    if (m_listen) m_listen->setGeometry(0, 0, pnlReplay->width(), pnlReplay->height());
    // QRect's bottom() is top + height - 1, so the row begins 9 clear pixels below the panel.
    const int y = pnlMain->geometry().bottom() + 10;
    lblPlayIcon->setGeometry(left, y, 40, 40);
    GaugePlay->setGeometry(left + 45, y + 6, w - 45, 28);
    lblPlay->setGeometry(0, 0, GaugePlay->width(), GaugePlay->height());
    lblPlay->setAlignment(Qt::AlignCenter);
    lblRecordIcon->setGeometry(left, y + 46, 40, 40);
    pnlRecord->setGeometry(left + 45, y + 46, w - 45, 100);
    lblErrorMessage2->setGeometry(0, 0, pnlRecord->width(), pnlRecord->height() - 5);
    trackbarPlay->setGeometry(left + 45, y + 152, 160, 20);
    // The current question's label: right-aligned 10 px inside the gauge, centred on it.
    lblCurrentQuestion->adjustSize();
    const QRect g = GaugePlay->geometry();
    lblCurrentQuestion->move(g.right() - 10 - lblCurrentQuestion->width(),
                             g.center().y() - lblCurrentQuestion->height() / 2);
    // Label and gauge are siblings and the gauge was created later, so without this it would cover
    // the label.
    lblCurrentQuestion->raise();
    lblQuestionInfo->setGeometry(left, y + 176, w, 20);
    lblQuestionInfo2->setGeometry(left, y + 196, w, 20);
}

void TfrmKYQuestShow::resizeEvent(QResizeEvent*) { SetPosition(); }

bool TfrmKYQuestShow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == pnlRecord) {
        if (e->type() == QEvent::MouseButtonPress) {
            m_recordDownX = static_cast<QMouseEvent*>(e)->position().toPoint().x();
        } else if (e->type() == QEvent::MouseButtonRelease) {
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            // A click counts only when the button is released inside the strip, but the position
            // is that of the press: pressing at 100 and releasing at 300 seeks to 100.
            if (pnlRecord->rect().contains(p)) lblRecordMessageClick(m_recordDownX);
        }
    } else if (auto* b = qobject_cast<QToolButton*>(watched); b && b->property("kyTool").isValid()) {
        if (e->type() == QEvent::Enter) b->setIcon(ToolIcon(b->property("kyTool").toInt(), true));
        else if (e->type() == QEvent::Leave) b->setIcon(ToolIcon(b->property("kyTool").toInt(), false));
    }
    // The events handled above are passed on as well, so the filter swallows nothing by itself.
    return TfrmQuestShowBase::eventFilter(watched, e);
}

// Null when the index lies outside the list, as it does once the paper is finished.
TQuestion* TfrmKYQuestShow::Current() { return m_runner.State().At(m_runner.State().m_questIndex.load()); }

void TfrmKYQuestShow::Message(const std::string& text, int seconds) {
    if (m_hooks.showMessage) m_hooks.showMessage(text, seconds);
}

// ---- playback and recording --------------------------------------------------------------------

bool TfrmKYQuestShow::StartStream(const std::shared_ptr<std::string>& bytes) {
    if (!m_facade) return false;
    // Ends what is playing before new bytes are loaded, since question audio and beep share one
    // player.
    m_facade->QX_AC_Stop();
    // Stands in for a missing stream, so the load call always gets a valid string.
    static const std::string none;
    // The steps depend on each other: load, init, bind the gauge, play. The chain ends at the
    // first failure, and that step's message is then fetched.
    if (!m_facade->QX_AC_LoadMemory(bytes ? *bytes : none) || !m_facade->QX_AC_Init(false, {}, false) ||
        !m_facade->QX_AC_ProgressSetup(GaugePlay, lblPlay) || !m_facade->QX_AC_Play()) {
        sLastErrMsg = m_facade->LastErrMsg();
        return false;
    }
    lblPlayIcon->setPixmap(Icon(false, true));
    return true;
}

bool TfrmKYQuestShow::PlayQuestionAudio(int index, std::string& error) {
    std::shared_ptr<std::string> bytes;
    // The lookup has two stages: m_paperIndex maps the place in the question list to a place in
    // m_audio. With m_paperIndex[2] == 5, question 2 plays m_audio[5]. An index out of range at
    // either stage leaves bytes null.
    if (index >= 0 && index < static_cast<int>(m_paperIndex.size())) {
        const int at = m_paperIndex[static_cast<size_t>(index)];
        if (at >= 0 && at < static_cast<int>(m_audio.size())) bytes = m_audio[static_cast<size_t>(at)];
    }
    if (StartStream(bytes)) return true;
    error = sLastErrMsg.empty() ? "播放试题音频失败" : sLastErrMsg;
    return false;
}

bool TfrmKYQuestShow::PlayBeep() { return StartStream(m_beep); }

// More than a query: finding the audio ended also turns the play icon back to blue.
bool TfrmKYQuestShow::IsPlaying() {
    const bool playing = m_facade && m_facade->QX_AC_IsPlaying();
    if (!playing) lblPlayIcon->setPixmap(Icon(false, false));
    return playing;
}

// Without a facade the audio counts as fully played, the same value the thread proxy falls back
// to.
uint32_t TfrmKYQuestShow::PlayedPercent() { return m_facade ? m_facade->QX_AC_GetPositionPercent2() : 100; }

bool TfrmKYQuestShow::StopPlay() {
    lblPlayIcon->setPixmap(Icon(false, false));
    // Having no facade counts as stopped, so it is not reported as a failure.
    return !m_facade || m_facade->QX_AC_Stop();
}

// Prepares saving for the question at index: the store names the target folders, then the facade
// is told to save there under names from the namer. error comes from the store if it refuses, and
// from here if the facade does.
bool TfrmKYQuestShow::ArmSegmentSave(int index, std::string& error) {
    TQuestion* q = m_runner.State().At(index);
    std::string dir, dir2;
    if (!q || !m_store || !m_store->SegmentTargets(*q, dir, dir2, error)) return false;
    // Kept for PrepareListenPanel, which looks for the question's segments in this folder.
    m_segmentFolder[index] = dir;
    // The question ID is copied because the namer can be called after this method returns. The
    // clock is read on each call, so each segment carries its own time.
    auto namer = [qid = q->QuestionID, &clock = m_clock](int n) {
        return KYSegmentName(qid, n, clock.Now());
    };
    if (!m_facade || !m_facade->QX_RC_SetAutoSave(index, dir, dir2, namer, true, 60, 0)) {
        error = "正在录音，不能保存";
        return false;
    }
    return true;
}

void TfrmKYQuestShow::SetReplayButtons(bool enabled) {
    if (!m_listen) return;
    for (QPushButton* b : {m_listen->btnReplayOK, m_listen->btnReplayFail,
                           m_listen->btnReplayRecordTestRecord, m_listen->btnReplayRecordTestPlay})
        b->setEnabled(enabled);
}

// Also brings the controls up to date: the icon follows the recording state, and the replay
// buttons come back when a test recording is over.
bool TfrmKYQuestShow::IsRecording() {
    const bool rec = m_facade && m_facade->QX_RC_IsRecording();
    lblRecordIcon->setPixmap(Icon(true, rec));
    // The disabled OK button marks that there is something to unlock, so this runs once and not on
    // each poll. A running replay keeps the buttons locked.
    if (!rec && m_testRecord && m_listen && !m_listen->btnReplayOK->isEnabled() &&
        !(m_facade && m_facade->QX_RC_IsReplaying()))
        SetReplayButtons(true);
    return rec;
}

void TfrmKYQuestShow::StopRecording() {
    if (m_facade) m_facade->QX_RC_Stop();
}

bool TfrmKYQuestShow::RecordIsEmpty() { return m_facade && m_facade->QX_RC_IsEmpty(); }

// Starts no playback: it only stores the recording's total time in the shared state, 0 without a
// facade, and always succeeds.
bool TfrmKYQuestShow::ReplayPrepare() {
    m_runner.State().qx_iRecordLength = m_facade ? m_facade->QX_RC_Replay_TotalTime() : 0;
    Log("录音回放：启动回放OK", false);
    return true;
}

void TfrmKYQuestShow::ReplayStop() {
    if (m_facade) m_facade->QX_RC_Replay_Stop();
}

void TfrmKYQuestShow::PostMain(int w, int l) {
    if (m_hooks.postMain) m_hooks.postMain(w, l);
}

void TfrmKYQuestShow::Ui(TKYUi what, const std::string& text) {
    switch (what) {
    case TKYUi::StemRequest: break;  // the tick shows it
    case TKYUi::StemHide: pnlStem->hide(); break;
    case TKYUi::RestShow:
        lblMsg->setText(QString::fromStdString(text));
        lblMsg->show();
        lblMsg->raise();
        break;
    case TKYUi::RestHide: lblMsg->hide(); break;
    case TKYUi::ReplayMessage: lblMsgReplay->setText(QString::fromStdString(text)); break;
    case TKYUi::ReplayMessageHide: lblMsgReplay->hide(); break;
    case TKYUi::ErrorMessage2Hide: lblErrorMessage2->hide(); break;
    case TKYUi::RecordMessageClear: pnlRecord->clear(); break;
    case TKYUi::ProgressToEnd: break;
    // Uses only the side effect of IsPlaying, which resets the play icon if the audio has ended.
    case TKYUi::PlayPictures: IsPlaying(); break;
    case TKYUi::Countdown:
        if (bPaperShowDebug) lblQuestionInfo2->setText(QString::fromStdString(text));
        break;
    }
}

void TfrmKYQuestShow::DoSaveAns2(bool b) {
    if (m_store) m_store->DoSaveAns2(Current(), b);
}

void TfrmKYQuestShow::DoSaveAns() {
    if (m_store) m_store->DoSaveAns(Current(), State().qx_bSave);
}

void TfrmKYQuestShow::SendStuState2(int type, int value) {
    if (m_hooks.sendStuState2) m_hooks.sendStuState2(type, value);
}

void TfrmKYQuestShow::StopExamClock(bool stop) {
    if (m_hooks.stopExamClock) m_hooks.stopExamClock(stop);
}

uint64_t TfrmKYQuestShow::TickMs() { return m_clock.MonotonicMs(); }

void TfrmKYQuestShow::Log(const std::string& line, bool error) {
    // Drops the oldest 1000 lines in one go, so 5000 lines become 4000 before the new one is
    // added, and the vector isn't shifted for each line.
    if (log.size() >= 5000) log.erase(log.begin(), log.begin() + 1000);
    log.push_back(line);
    // The qualified name is needed: a plain Log here would mean this method and not the base
    // class's logger.
    WriteLog(TfrmQuestShowBase::Log, error ? lt_Error : lt_Debug,
             error ? "TfrmKYQuestShow ERROR QXDEBUG: " : "TfrmKYQuestShow", line);
}

int TfrmKYQuestShow::StepCurrent() { return State().qx_step_current; }

// ---- left time ---------------------------------------------------------------------------------

bool TfrmKYQuestShow::ReadPaperInfo(TPaperInfo& info) {
    // The paper structure lies where its writer puts it: the admission number's folder.
    const std::string file = (fs::path(m_paperFolder) / ("Paper" + m_ClientFileExt.sPaperExt)).string();
    // A true result guarantees lstQuestID, which both callers dereference unchecked. The list of
    // exam times may still be null, so they test that themselves.
    return !m_paperFolder.empty() && m_resultChecker.ReadPaperInfo(file, info, true) && info.lstQuestID;
}

// Gives the paper's time minus the times up to and including this question. With LeftTime 1000 and
// times 100, 200 and 300, the second question gives 1000 - 300 = 700. An unreadable structure
// gives -2 and an unknown ID the full LeftTime.
int TfrmKYQuestShow::LeftTimeAfter(const std::string& questionId) {
    TPaperInfo info;
    if (!ReadPaperInfo(info)) return -2;
    const auto& ids = *info.lstQuestID;
    int n = -1;
    // No break, so the last match counts if an ID occurs twice.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == questionId) n = static_cast<int>(i);
    if (n < 0) return info.LeftTime;
    int sum = 0;
    // A missing or shorter list of times just adds less, and atoi turns text that is not a number
    // into 0.
    for (int i = 0; i <= n && info.lstQuestExamTime && i < static_cast<int>(info.lstQuestExamTime->size());
         ++i)
        sum += std::atoi((*info.lstQuestExamTime)[static_cast<size_t>(i)].c_str());
    return info.LeftTime - sum;
}

// Unlike LeftTimeAfter it leaves out the question's own time: with 1000 and times 100, 200 and
// 300, the second question gives 900. The first match counts, an unknown ID gives the full
// LeftTime, and an unreadable structure gives -1.
int TfrmKYQuestShow::qx_ky_lefttime(const std::string& questionId) {
    TPaperInfo info;
    if (!ReadPaperInfo(info)) {
        Log("获取考生试卷结构失败", true);
        return -1;
    }
    const auto& ids = *info.lstQuestID;
    int sum = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == questionId) return info.LeftTime - sum;
        if (info.lstQuestExamTime && i < info.lstQuestExamTime->size())
            sum += std::atoi((*info.lstQuestExamTime)[i].c_str());
    }
    return info.LeftTime;
}

int TfrmKYQuestShow::ExamineeLeftTime() { return m_hooks.examineeLeftTime ? m_hooks.examineeLeftTime() : 0; }

void TfrmKYQuestShow::AddLeftTimeCredit(int seconds) {
    if (m_hooks.addLeftTimeCredit) m_hooks.addLeftTimeCredit(seconds);
}

void TfrmKYQuestShow::Quit(const std::string& text, int seconds) {
    if (m_quitting) return;
    // Set before the hook runs, so a further request that arrives while its message is showing is
    // ignored.
    m_quitting = true;
    if (m_hooks.quit) m_hooks.quit(text, seconds);
}

// ---- replay check --------------------------------------------------------------------------

void TfrmKYQuestShow::ReplayCountdown(int left, bool ended) {
    // Milliseconds to whole seconds; 15500 gives 15.
    const int window = m_runner.State().qx_iReplayTimeLength.load() / 1000;
    lblMsgReplay->setText(QString::fromStdString(KYReplayMessage(window, left)));
    if (m_listen) {
        m_listen->lblHTLeftTime->setText(QString::number(left) + "秒");
        // After the countdown SetCanPlay gets true only during a rollback, told by the state flag
        // or by the visible rollback panel.
        if (ended)
            m_listen->SetCanPlay(m_runner.State().qx_bSingleExamRollbacking.load() ||
                                 m_listen->pnlRollBack->isVisible());
    }
    if (ended) ReplayStop();
}

bool TfrmKYQuestShow::PrepareListenPanel() {
    // The panel is built and connected on the first call only; later calls refresh its contents,
    // so no button gets a second connection.
    if (!m_listen) {
        m_listen = new TfrmKYExam_HT(m_facade, pnlReplay);
        m_listen->setGeometry(0, 0, pnlReplay->width(), pnlReplay->height());
        if (m_listen->layout()) m_listen->layout()->activate();
        connect(m_listen->btnReplayOK, &QPushButton::clicked, this, [this] { btnReplayOKClick(); });
        connect(m_listen->btnReplayFail, &QPushButton::clicked, this, [this] { btnReplayFailClick(); });
        connect(m_listen->btnReplayRecordTestRecord, &QPushButton::clicked, this,
                [this] { btnReplayRecordTestRecordClick(); });
        connect(m_listen->btnReplayRecordTestPlay, &QPushButton::clicked, this,
                [this] { btnReplayRecordTestPlayClick(); });
        connect(m_listen->lblRollBack, &QPushButton::clicked, this, [this] { lblRollBackClick(); });
        m_listen->show();
    }
    const TKYStepState& st = m_runner.State();
    if (m_hooks.examPack)
        m_listen->lblRandomCode->setText(QString::fromStdString(m_hooks.examPack->RollbackRandomCode));
    // The rollback controls appear only while a single exam is being rolled back.
    m_listen->pnlRollBack->setVisible(st.qx_bSingleExamRollbacking.load());
    // Shows the check question's full time until the first countdown tick replaces it.
    if (TQuestion* check = st.At(st.m_questIndex.load()))
        m_listen->lblHTLeftTime->setText(QString::number(check->QExamTime) + "秒");
    for (int i = 0; i < st.Count(); ++i) {
        TQuestion* q = st.At(i);
        // Only kind 2, the real questions, has recordings to listen to.
        if (q->QTypeKY != 2) continue;
        // Filled once and then kept, even if the panel is prepared again.
        if (m_listen->qx_sFirstQuestionID.empty()) {
            m_listen->qx_sFirstQuestionID = q->QuestionID;
            m_listen->qx_sFirstQuestionLabel = q->QLabel;
        }
        const TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->QuestionKey()) : nullptr;
        auto it = m_segmentFolder.find(i);
        // The folder noted when saving was armed comes first; for a question not armed by this
        // view the store is asked.
        const std::string folder = it != m_segmentFolder.end() ? it->second : m_store->SegmentFolder(*q);
        if (!a || folder.empty()) continue;
        const auto files =
            qx_getrecordfilelsit(i, folder, a->StuAnswerFile, [this](const std::string& l) { Log(l, true); });
        if (files.empty()) {
            // Missing files are an error only for a question marked finished that had exam time;
            // the others are skipped silently.
            if (q->QFinish2 && q->QExamTime > 0)
                Log(Format("录音回放失败：试题%d的MP3文件无效", i + 1), true);
            continue;
        }
        m_listen->CreateQuestionList(q->QuestionID, q->QLabel, files);
    }
    m_listen->FormShow();
    return true;
}

// Handles the queued message codes on the GUI thread. Where the step thread waits for an outcome,
// the handler writes it into the shared step state; unknown codes are ignored.
void TfrmKYQuestShow::QX_WM_KY(int code, int lParam) {
    TKYStepState& st = m_runner.State();
    switch (code) {
    case KY_SoundAgain: lblErrorMessage2->hide(); break;
    case KY_Silence: {
        lblErrorMessage2->setText("连续15秒没有检测到录音信号");
        lblErrorMessage2->show();
        const uint64_t now = m_clock.MonotonicMs();
        // The text appears each time, but logging and saving happen at most once in 60 s, with 0
        // meaning not yet. After an event at 5000 ms, one at 50000 (45000 later) is only shown,
        // while one at 70000 (65000 later) is logged and saved again.
        if (m_lastSilenceEvent == 0 || now - m_lastSilenceEvent > 60000) {
            // The remark is the digit 3 followed by the parameter, so a parameter of 2 gives "32".
            if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6020, "3" + std::to_string(lParam));
            DoSaveAns2(true);
            m_lastSilenceEvent = now;
        }
        break;
    }
    case KY_NoRecordDevice: Message("找不到录音设备", 6); break;
    case KY_NoPlayDevice: Message("找不到播放设备", 6); break;
    case KY_Fatal:
        // The clock is stopped before the message, so that its 15 seconds don't count as exam
        // time.
        StopExamClock(true);
        Quit("系统即将退出，请联系监考人员处理。", 15);
        break;
    case KY_ReplayPanel:
        lblErrorMessage2->hide();
        if (lParam == 1) {
            // The flag is the answer to the hand-over, so it is set only once the panel has been
            // filled.
            st.bQX_RC_Replay_Init = PrepareListenPanel();
            // Taken after the preparation, so the time spent collecting files doesn't shorten the
            // replay window.
            st.qx_iReplayStartTime = m_clock.MonotonicMs();
            pnlReplay->show();
            pnlReplay->raise();
            lblCurrentQuestion->hide();
            // Comes last, so that whatever waits on m_rollbackStep finds the panel already shown.
            m_rollbackStep.Wake();
        } else {
            pnlReplay->hide();
            lblCurrentQuestion->show();
        }
        break;
    case KY_ReplayButtons: st.replayButtonsShown = true; break;
    case KY_ReplayDraw:
        // The waveform of the replay (the test recording) in the record strip.
        if (m_facade && m_facade->QX_RC_Draw_Init(pnlRecord->size(), lParam, true)) {
            // A failed draw is logged, yet the engine's current image is still put on the strip.
            if (!m_facade->QX_RC_Replay_Draw()) Log("录音回放失败：" + m_facade->LastErrMsg2(), true);
            if (m_facade->Engine())
                pnlRecord->setPixmap(QPixmap::fromImage(m_facade->Engine()->imageRecordProgress));
        } else if (m_facade) {
            Log("录音回放失败：" + m_facade->LastErrMsg2(), true);
        }
        break;
    case KY_StartRecord:
        if (m_facade && m_facade->QX_RC_Start(lParam, pnlRecord->size())) {
            // 0 replaces the initial -1 and tells the step thread that recording runs. On a
            // failure the value stays as it is, and the view stops the clock and quits instead.
            st.iQX_RC_Start = 0;
            lblRecordIcon->setPixmap(Icon(true, true));
        } else {
            StopExamClock(true);
            sLastErrMsg = "启动录音出错，考试计时已停止。\r\n系统即将退出，请联系监考人员处理。";
            Quit(sLastErrMsg, 15);
        }
        break;
    case KY_Draw:
        if (m_facade && m_facade->Engine())
            pnlRecord->setPixmap(QPixmap::fromImage(m_facade->Engine()->imageRecordProgress));
        break;
    case KY_PlayStopped:
        // Empties the gauge and its text, so the next audio doesn't start with the old position
        // showing.
        GaugePlay->setValue(0);
        lblPlay->clear();
        break;
    case KY_PlayBroken:
        // Playback and recording both end first, so neither goes on while the device is checked
        // and the message shows.
        StopPlay();
        StopRecording();
        // Tells two cases apart. If the device is still found, the message names the percentage
        // reached, such as 40%, and stays 30 seconds. If not, the clock is stopped, the event
        // logged and the answer saved before quitting.
        if (m_facade && m_facade->QX_Check_SoundDevice(2)) {
            Quit(Format("当前试题播放出错（只播放了%d%%），请检查播放设备插口是否已插好。", lParam) +
                     "\r\n系统即将退出，请联系监考人员处理。",
                 30);
        } else {
            StopExamClock(true);
            if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6020, "2");
            DoSaveAns2(true);
            Quit("系统检测不到播放设备，考试计时已停止。\r\n系统即将退出，请联系监考人员处理。", 15);
        }
        break;
    default: break;
    }
}

// Turns a click on the record strip into a replay position. Clicks are ignored while a test
// recording is offered or running, outside the replay, and for a strip without width, which would
// divide by zero.
void TfrmKYQuestShow::lblRecordMessageClick(int x) {
    const TKYStepState& st = m_runner.State();
    const bool testOffered = m_listen && m_listen->btnReplayRecordTestRecord->isVisible() &&
                             m_listen->btnReplayRecordTestRecord->isEnabled();
    const bool testRunning = m_testRecord && m_facade && m_facade->QX_RC_IsRecording();
    if (testOffered || testRunning || !st.qx_bReplaying2.load() || pnlRecord->width() <= 0) return;
    // Integer division rounds down: x = 427 on a strip 855 wide gives 42700 / 855 = 49.
    const int percent = x * 100 / pnlRecord->width();
    Log(Format("click %d / %d = %d%%", x, pnlRecord->width(), percent), false);
    QX_RC_ReplayByPercent(percent);
}

bool TfrmKYQuestShow::QX_RC_ReplayByPercent(int percent) {
    // With the check already confirmed or the panel hidden there is nothing to seek, which counts
    // as success and shows no message.
    if (m_runner.State().qx_bReplayOK.load() || !pnlReplay->isVisible()) return true;
    if (!m_facade) return false;
    // Seeking needs a running replay, so one that has ended is started again first; the restart is
    // tried only if none is running.
    if (!m_facade->QX_RC_IsReplaying() && !m_facade->QX_RC_Replay()) {
        sLastErrMsg = "重新启动回放失败";
        Message(sLastErrMsg, 6);
        Log(sLastErrMsg, true);
        return false;
    }
    if (!m_facade->QX_RC_ReplayByPercent(percent)) {
        sLastErrMsg = "回放定位失败";
        Message(sLastErrMsg, 6);
        Log(sLastErrMsg, true);
        return false;
    }
    return true;
}

}  // namespace qx
