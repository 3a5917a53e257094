#include "interpretation/view/ky_quest_show.h"

#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <filesystem>

#include "base/clock.h"
#include "files/stu_rlt_file_verify.h"
#include "interpretation/answers/ky_segments.h"
#include "interpretation/ky_exam.h"
#include "interpretation/listen/ky_listen_panel.h"
#include "model/exam/classify.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "richtext/qt/stem_loader.h"
#include "views/answer/answer_record_routes.h"
#include "views/frame/theme.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

TfrmKYQuestShow::TfrmKYQuestShow(TKYExam* facade, TKYViewHooks hooks, QWidget* parent)
    : QWidget(parent), m_facade(facade), m_hooks(std::move(hooks)), m_runner(*this, *this, nullptr) {
    resize(1024, 694);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(28, 86, 146));
    setPalette(pal);
    pnlMain = new QWidget(this);
    pnlMain->setStyleSheet("background:#eef3f8;border-radius:6px;");
    lblCurrentQuestion = new QLabel(this);
    lblCurrentQuestion->setStyleSheet("color:white;font-size:18px;font-weight:bold;");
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
    lblErrorMessage2 = new QLabel(pnlRecord);
    lblErrorMessage2->setStyleSheet("color:yellow;font-size:18px;background:transparent;");
    lblErrorMessage2->setAlignment(Qt::AlignCenter);
    lblErrorMessage2->hide();
    lblMsg = new QLabel(pnlMain);
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setStyleSheet("color:#1c5692;font-size:28px;font-weight:bold;background:transparent;");
    lblMsg->hide();
    pnlRV = new QTextBrowser(pnlMain);
    pnlRV->setStyleSheet(QString("background:%1;font-size:18px;").arg(TColorToQColor(14613229).name()));
    pnlRV->hide();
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
        if (m_testRecord) IsRecording();
    });
    SetPosition();
}

TfrmKYQuestShow::~TfrmKYQuestShow() {
    // The step thread goes before any control it could ask for.
    m_runner.Stop();
}

void TfrmKYQuestShow::SetPosition() {
    const int w = std::min(width() - 40, 900);
    const int left = (width() - w) / 2;
    const int h = 464 - (height() == 720 ? 40 : 0);
    pnlMain->setGeometry(left, 20, w, std::min(h, height() - 200));
    lblMsg->setGeometry(0, 0, pnlMain->width(), pnlMain->height());
    pnlRV->setGeometry(10, 10, pnlMain->width() - 20, pnlMain->height() - 20);
    pnlReplay->setGeometry(pnlMain->geometry());
    if (m_listen) m_listen->setGeometry(0, 0, pnlReplay->width(), pnlReplay->height());
    const int y = pnlMain->geometry().bottom() + 10;
    lblPlayIcon->setGeometry(left, y, 40, 40);
    GaugePlay->setGeometry(left + 45, y + 6, w - 45, 28);
    lblPlay->setGeometry(0, 0, GaugePlay->width(), GaugePlay->height());
    lblPlay->setAlignment(Qt::AlignCenter);
    lblRecordIcon->setGeometry(left, y + 46, 40, 40);
    pnlRecord->setGeometry(left + 45, y + 46, w - 45, 100);
    lblErrorMessage2->setGeometry(0, 0, pnlRecord->width(), pnlRecord->height() - 5);
    trackbarPlay->setGeometry(left + 45, y + 152, 160, 20);
    lblCurrentQuestion->adjustSize();
    lblCurrentQuestion->move(GaugePlay->geometry().right() - 10 - lblCurrentQuestion->width(), y - 30);
}

void TfrmKYQuestShow::resizeEvent(QResizeEvent*) { SetPosition(); }

TQuestion* TfrmKYQuestShow::Current() { return m_runner.State().At(m_runner.State().m_questIndex.load()); }

bool TfrmKYQuestShow::ShowPaper(TPaper* paper, TPaperAnswer* answers, IPaperEvent* paperEvent, int paperType,
                                const TKYAnswerSession& session, std::vector<std::string> audio, std::string beep,
                                TKYReplaySettings settings) {
    TKYStepState& st = m_runner.State();
    st.m_questlist.clear();
    for (const auto& part : paper->ClassifyList) {
        if (!part) continue;
        auto it = paper->OrderList.find(part->ID);
        if (it == paper->OrderList.end()) continue;
        for (int idx : it->second) {
            if (idx < 0 || idx >= static_cast<int>(paper->QuestionList.size())) {
                Log("试卷分类数据有误", true);
                if (m_hooks.showMessage) m_hooks.showMessage("试卷分类数据有误", 0);
                return false;
            }
            st.m_questlist.push_back(paper->QuestionList[static_cast<size_t>(idx)].get());
        }
    }
    st.PaperType = paperType;
    m_answers = answers;
    m_audio = std::move(audio);
    m_beep = std::move(beep);
    m_settings = std::move(settings);
    m_store = std::make_unique<TKYAnswerStore>(session, answers, paperEvent, Clock());
    m_paperFolder.clear();
    if (!session.record.clientDataPath.empty()) {
        if (auto folder = MakeExamineeFolder(session.record.clientDataPath, session.record.admissionNumber))
            m_paperFolder = *folder;
    }
    if (m_facade) {
        trackbarPlay->setValue(m_facade->QX_AC_GetSystemVolume());
        if (auto* engine = m_facade->Engine()) {
            engine->qx_funAutoSaveFileDone = [this](int id, const std::string& f, const std::string& d,
                                                    const std::string& d2, std::string& sign) {
                return m_store && m_store->AutoSaveFileDone(m_runner.State().At(id), f, d, d2, sign);
            };
            connect(engine, &TfrmBASS::KYMessage, this, [this](int code, int l) { QX_WM_KY(code, l); },
                    Qt::UniqueConnection);
        }
    }
    m_runner.Start(200);
    m_stateTimer.start();
    return true;
}

bool TfrmKYQuestShow::StartStream(const std::string& bytes) {
    if (!m_facade) return false;
    m_facade->QX_AC_Stop();
    if (!m_facade->QX_AC_LoadMemory(bytes) || !m_facade->QX_AC_Init(false, {}, false) ||
        !m_facade->QX_AC_ProgressSetup(GaugePlay, lblPlay) || !m_facade->QX_AC_Play()) {
        sLastErrMsg = m_facade->LastErrMsg();
        return false;
    }
    lblPlayIcon->setPixmap(Icon(false, true));
    return true;
}

bool TfrmKYQuestShow::PlayQuestionAudio(int index, std::string& error) {
    const std::string empty;
    const std::string& bytes = index >= 0 && index < static_cast<int>(m_audio.size()) ? m_audio[static_cast<size_t>(index)] : empty;
    if (StartStream(bytes)) return true;
    error = sLastErrMsg.empty() ? "播放试题音频失败" : sLastErrMsg;
    return false;
}

bool TfrmKYQuestShow::PlayBeep() { return StartStream(m_beep); }

bool TfrmKYQuestShow::IsPlaying() {
    const bool playing = m_facade && m_facade->QX_AC_IsPlaying();
    if (!playing) lblPlayIcon->setPixmap(Icon(false, false));
    return playing;
}

uint32_t TfrmKYQuestShow::PlayedPercent() { return m_facade ? m_facade->QX_AC_GetPositionPercent2() : 100; }

bool TfrmKYQuestShow::StopPlay() {
    lblPlayIcon->setPixmap(Icon(false, false));
    return !m_facade || m_facade->QX_AC_Stop();
}

bool TfrmKYQuestShow::ArmSegmentSave(int index, std::string& error) {
    TQuestion* q = m_runner.State().At(index);
    std::string dir, dir2;
    if (!q || !m_store || !m_store->SegmentTargets(*q, dir, dir2, error)) return false;
    m_segmentFolder[index] = dir;
    auto namer = [qid = q->QuestionID](int n) { return KYSegmentName(qid, n, Clock().Now()); };
    if (!m_facade || !m_facade->QX_RC_SetAutoSave(index, dir, dir2, namer, true, 60, 0)) {
        error = "正在录音，不能保存";
        return false;
    }
    return true;
}

bool TfrmKYQuestShow::IsRecording() {
    const bool rec = m_facade && m_facade->QX_RC_IsRecording();
    lblRecordIcon->setPixmap(Icon(true, rec));
    if (!rec && m_testRecord && m_listen && !m_listen->btnReplayOK->isEnabled()) {
        for (QPushButton* b : {m_listen->btnReplayOK, m_listen->btnReplayFail, m_listen->btnReplayRecordTestRecord,
                               m_listen->btnReplayRecordTestPlay})
            b->setEnabled(true);
    }
    return rec;
}

void TfrmKYQuestShow::StopRecording() {
    if (m_facade) m_facade->QX_RC_Stop();
}

bool TfrmKYQuestShow::RecordIsEmpty() { return m_facade && m_facade->QX_RC_IsEmpty(); }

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
        case TKYUi::StemHide: pnlRV->hide(); break;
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
        case TKYUi::PlayPictures: IsPlaying(); break;
        case TKYUi::Countdown: break;
    }
}

void TfrmKYQuestShow::DoSaveAns2(bool b) {
    if (m_store) m_store->DoSaveAns2(Current(), b);
}

void TfrmKYQuestShow::SendStuState2(int type, int value) {
    if (m_hooks.sendStuState2) m_hooks.sendStuState2(type, value);
}

void TfrmKYQuestShow::StopExamClock(bool stop) {
    if (m_hooks.stopExamClock) m_hooks.stopExamClock(stop);
}

uint64_t TfrmKYQuestShow::TickMs() { return Clock().MonotonicMs(); }

void TfrmKYQuestShow::Log(const std::string& line, bool) { log.push_back(line); }

void TfrmKYQuestShow::ShowStem(int index) {
    TQuestion* q = m_runner.State().At(index);
    if (!q) return;
    QX_LoadRTFFromStream(pnlRV->document(), q->questiondescription);
    pnlRV->show();
    pnlRV->raise();
}

void TfrmKYQuestShow::DoSaveAns() {
    if (m_store) m_store->DoSaveAns(Current());
    TQuestion* q = Current();
    if (q && lblCurrentQuestion->text() != QString::fromStdString(q->QLabel)) {
        lblCurrentQuestion->setText(QString::fromStdString(q->QLabel));
        SetPosition();
    }
}

int TfrmKYQuestShow::LeftTimeAfter(const std::string& questionId) {
    // The paper structure lies where its writer puts it: the admission number's folder.
    TPaperInfo info;
    const std::string file = (fs::path(m_paperFolder) / "Paper.qtx").string();
    if (m_paperFolder.empty() || !TStuRltFileVerifyExt::ReadPaperInfo(file, info, true) || !info.lstQuestID)
        return -2;
    const auto& ids = *info.lstQuestID;
    int n = -1;
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == questionId) n = static_cast<int>(i);
    if (n < 0) return info.LeftTime;
    int sum = 0;
    for (int i = 0; i <= n && info.lstQuestExamTime && i < static_cast<int>(info.lstQuestExamTime->size()); ++i)
        sum += std::atoi((*info.lstQuestExamTime)[static_cast<size_t>(i)].c_str());
    return info.LeftTime - sum;
}

int TfrmKYQuestShow::ExamineeLeftTime() { return m_hooks.examineeLeftTime ? m_hooks.examineeLeftTime() : 0; }

void TfrmKYQuestShow::AddLeftTimeCredit(int seconds) {
    if (m_hooks.addLeftTimeCredit) m_hooks.addLeftTimeCredit(seconds);
}

void TfrmKYQuestShow::Quit(const std::string& text, int seconds) {
    if (m_quitting) return;
    m_quitting = true;
    if (m_hooks.quit) m_hooks.quit(text, seconds);
}

void TfrmKYQuestShow::ReplayCountdown(int left, bool ended) {
    const int window = m_runner.State().qx_iReplayTimeLength.load() / 1000;
    lblMsgReplay->setText(QString::fromStdString(KYReplayMessage(window, left)));
    if (m_listen) {
        m_listen->lblHTLeftTime->setText(QString::number(left) + "秒");
        if (ended) m_listen->SetCanPlay(m_runner.State().qx_bSingleExamRollbacking.load() || m_listen->pnlRollBack->isVisible());
    }
    if (ended) ReplayStop();
}

bool TfrmKYQuestShow::PrepareListenPanel() {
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
        m_listen->show();
    }
    const TKYStepState& st = m_runner.State();
    if (TQuestion* check = st.At(st.m_questIndex.load()))
        m_listen->lblHTLeftTime->setText(QString::number(check->QExamTime) + "秒");
    for (int i = 0; i < st.Count(); ++i) {
        TQuestion* q = st.At(i);
        if (q->QTypeKY != 2) continue;
        if (m_listen->qx_sFirstQuestionID.empty()) {
            m_listen->qx_sFirstQuestionID = q->QuestionID;
            m_listen->qx_sFirstQuestionLabel = q->QLabel;
        }
        const TQuestionAnswer* a = m_answers ? m_answers->FindAnswer(q->QuestionKey()) : nullptr;
        auto it = m_segmentFolder.find(i);
        const std::string folder = it != m_segmentFolder.end() ? it->second : m_store->SegmentFolder(*q);
        if (!a || folder.empty()) continue;
        const auto files = qx_getrecordfilelsit(i, folder, a->StuAnswerFile, [this](const std::string& l) { Log(l, true); });
        if (files.empty()) {
            if (q->QFinish2 && q->QExamTime > 0) Log(KYFormat("录音回放失败：试题%d的MP3文件无效", i + 1), true);
            continue;
        }
        m_listen->CreateQuestionList(q->QuestionID, q->QLabel, files);
    }
    m_listen->FormShow();
    return true;
}

void TfrmKYQuestShow::QX_WM_KY(int code, int lParam) {
    TKYStepState& st = m_runner.State();
    switch (code) {
        case KY_SoundAgain: lblErrorMessage2->hide(); break;
        case KY_Silence: {
            lblErrorMessage2->setText("连续15秒没有检测到录音信号");
            lblErrorMessage2->show();
            const uint64_t now = Clock().MonotonicMs();
            if (m_lastSilenceEvent == 0 || now - m_lastSilenceEvent > 60000) {
                if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6020, "3" + std::to_string(lParam));
                DoSaveAns2(true);
                m_lastSilenceEvent = now;
            }
            break;
        }
        case KY_NoRecordDevice:
            if (m_hooks.showMessage) m_hooks.showMessage("找不到录音设备", 6);
            break;
        case KY_NoPlayDevice:
            if (m_hooks.showMessage) m_hooks.showMessage("找不到播放设备", 6);
            break;
        case KY_Fatal:
            StopExamClock(true);
            Quit("系统即将退出，请联系监考人员处理。", 15);
            break;
        case KY_ReplayPanel:
            lblErrorMessage2->hide();
            if (lParam == 1) {
                st.bQX_RC_Replay_Init = PrepareListenPanel();
                st.qx_iReplayStartTime = Clock().MonotonicMs();
                pnlReplay->show();
                pnlReplay->raise();
                lblCurrentQuestion->hide();
            } else {
                pnlReplay->hide();
                lblCurrentQuestion->show();
            }
            break;
        case KY_ReplayButtons: st.replayButtonsShown = true; break;
        case KY_StartRecord:
            if (m_facade && m_facade->QX_RC_Start(lParam, pnlRecord->size())) {
                st.iQX_RC_Start = 0;
                lblRecordIcon->setPixmap(Icon(true, true));
            } else {
                StopExamClock(true);
                sLastErrMsg = "启动录音出错，考试计时已停止。\r\n系统即将退出，请联系监考人员处理。";
                Quit(sLastErrMsg, 15);
            }
            break;
        case KY_Draw:
            if (m_facade && m_facade->Engine()) pnlRecord->setPixmap(QPixmap::fromImage(m_facade->Engine()->imageRecordProgress));
            break;
        case KY_PlayStopped:
            GaugePlay->setValue(0);
            lblPlay->clear();
            break;
        case KY_PlayBroken:
            StopPlay();
            StopRecording();
            if (m_facade && m_facade->QX_Check_SoundDevice(2)) {
                Quit(KYFormat("当前试题播放出错（只播放了%d%%），请检查播放设备插口是否已插好。", lParam) +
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

bool TfrmKYQuestShow::ExamRollback(const std::string& questionId, const std::string& kindText, int rollbackSeconds,
                                   int examLengthMinutes) {
    Log("in  " + questionId + "(" + kindText + ")", false);
    TKYStepState& st = m_runner.State();
    st.qx_bRollbacking = true;
    // The thread leaves a running replay check on the rollback mark; it is then stopped and joined.
    m_runner.Stop();
    StopRecording();
    StopPlay();
    auto r = KYRollback(st, m_answers, m_store ? m_store->dicAns : m_noDic,
                        [this](const TQuestion& q) { return m_store ? m_store->IndexFile(q) : std::string(); },
                        questionId, rollbackSeconds, examLengthMinutes, Clock().Now(),
                        [this](const std::string& l) { Log(l, true); });
    st.qx_bRollbacking = false;
    if (!r.ok) return false;
    m_replayCount = 0;
    if (m_listen) {
        m_listen->btnReplayFail->setText("录音不正常");
        m_listen->btnReplayRecordTestRecord->hide();
        m_listen->btnReplayRecordTestPlay->hide();
        m_listen->bFirstShow = true;
        m_listen->FreeQuestionList();
    }
    pnlReplay->hide();
    Log(KYFormat("在线回滚到%s题(%s)，回滚后剩余作答时间%d秒", questionId.c_str(), kindText.c_str(), r.leftTime), false);
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6040, r.event);
    if (m_hooks.setLeftTime) m_hooks.setLeftTime(r.leftTime);
    DoSaveAns2(true);
    Log("out", false);
    return true;
}

void TfrmKYQuestShow::btnReplayOKClick() {
    m_runner.State().qx_bReplayOK = true;
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "1");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayRecordTestRecordClick() {
    if (!m_listen || !m_facade) return;
    StopRecording();
    StopPlay();
    ReplayStop();
    if (!m_recordBackup) {
        if (!m_facade->QX_RC_Replay_Backup(nullptr)) {
            sLastErrMsg = "备份回放录音失败：" + m_facade->LastErrMsg2();
            if (m_hooks.showMessage) m_hooks.showMessage(sLastErrMsg, 6);
            return;
        }
        m_recordBackup = true;
    }
    // A test recording is never saved as an answer segment.
    m_facade->QX_RC_SetAutoSave(m_runner.State().m_questIndex.load(), m_store ? m_store->SegmentFolder(*Current()) : "",
                                "", nullptr, true, 0, 0);
    m_testRecord = true;
    if (m_facade->Engine() && !m_facade->Engine()->QX_RC_Free()) {
        if (m_hooks.showMessage) m_hooks.showMessage("回放试音初始化失败2：" + m_facade->LastErrMsg2(), 6);
        return;
    }
    QX_WM_KY(KY_StartRecord, 10);
    for (QPushButton* b : {m_listen->btnReplayOK, m_listen->btnReplayFail, m_listen->btnReplayRecordTestRecord,
                           m_listen->btnReplayRecordTestPlay})
        b->setEnabled(false);
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "3");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayRecordTestPlayClick() {
    if (!m_listen || !m_facade) return;
    if (!m_facade->QX_RC_Replay()) {
        if (m_hooks.showMessage) m_hooks.showMessage("录音回放失败，请重新录音", 6);
        return;
    }
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "4");
    DoSaveAns2(true);
}

void TfrmKYQuestShow::btnReplayFailClick() {
    if (!m_listen) return;
    if (m_listen->btnReplayFail->text() == "录音不正常") {
        m_listen->btnReplayFail->setText("重新回听");
        m_listen->btnReplayRecordTestRecord->show();
        m_listen->btnReplayRecordTestPlay->show();
        m_listen->btnReplayRecordTestPlay->setEnabled(false);
        ReplayStop();
        if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "2");
        DoSaveAns2(true);
        return;
    }
    std::string message;
    if (KYCheckRelisten(m_replayCount, m_hooks.practicePath, false, m_hooks.jkypwd, m_settings,
                        m_hooks.verifyInvigilatorPassword, message) != TKYRelisten::Granted) {
        sLastErrMsg = message;
        Log(message, true);
        return;
    }
    if (m_recordBackup && m_facade && !m_facade->QX_RC_Replay_Backup_Restore()) {
        sLastErrMsg = "从备份恢复回放录音失败：" + m_facade->LastErrMsg2();
        if (m_hooks.showMessage) m_hooks.showMessage(sLastErrMsg, 6);
        return;
    }
    m_testRecord = false;
    ++m_replayCount;
    m_listen->btnReplayFail->setText("录音不正常");
    m_listen->btnReplayRecordTestRecord->hide();
    m_listen->btnReplayRecordTestPlay->hide();
    m_listen->SetCanPlay(true);
    m_runner.State().qx_iReplayStartTime = Clock().MonotonicMs();
    m_runner.State().qx_bReplaying2 = true;
    if (m_hooks.addToLogRecList) m_hooks.addToLogRecList(6030, "5");
    DoSaveAns2(true);
}

}  // namespace qx
