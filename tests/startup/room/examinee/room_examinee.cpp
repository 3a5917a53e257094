// qx_room_examinee: the real client on the exam-room path, run from a program folder that points
// at an invigilator (config/LocalSetup.ini, Config.ini, ConfigSrv.ini), driven by a robot
// examinee through the windows' own controls. The operating system's side is the platform
// layer's recording fakes (no desktop lock, no firewall); UDP, FTP and files are real.
//
//   qx_room_examinee --program DIR --stuno S --certno C [--answer N] [--hand-in]
//                    [--next-subject | --give-up] [--journal FILE] [--resumed FILE] [--variant V]
//                    [--screenshots PREFIX]
//                    [--max-seconds S] [--elapse S] [--lock-part P] [--more FILE] [--certno-first C]
//                    [--log-every-line] [--no-stall-watch] [--leave-notices]
//
// --answer N answers N more questions and then idles (the parent stops or kills it); --more FILE
// then answers one more question for each line the parent appends to FILE and idles again (a line
// "hand-in" hands the paper in as it is, a line "lock P" locks part P, a line "example" opens the
// first part with a worked example and clicks its "例题" link); --hand-in
// answers every question left and hands the paper in; then --next-subject goes on to the next
// subject from the hand-in view ("继续考试"), answers it and hands it in too, and --give-up gives
// the next subject up there (both confirmations); --variant V (above 0) answers every
// question again with values of its own. --journal gets "answering <flow id> [<other flow ids>]"
// before each answer (the others: questions answered with it in the same view), "given <flow id>
// <answer>" for each of them once answered, and "<flow id> <answer>" once a record holding that
// answer is on disk (the answer the session held as the record's save was decided; each line
// fsynced);
// --resumed gets "<flow id> <answer>" of the answers the session holds when the exam window
// first shows. Lines starting "EXAMINEE " on
// stdout tell the parent what happened. --elapse S lets S seconds of the exam pass at once when the
// exam window first shows; --lock-part P then locks part P (index from 0) as its time running out
// would. Each change of the view's connection-state line is said ("net-state <text>"). The invigilator's lock
// screen is said ("lock-screen shown <hint>", "lock-screen lifted") and left alone: only the invigilator
// lifts it. --leave-notices leaves every notice that closes by itself to its countdown (nobody
// clicking); a line "next" in the --more file then clicks 下一题 every half second, under a notice
// too, until the question moves ("next moved A->B after MS ms clicks=N"). --log-every-line lifts the client
// log's limit on repeated lines, for a parent that reads the log while it pushes faster than an exam room
// would; --no-stall-watch leaves out the "stall" lines and their 10 ms timer, for a parent that runs many
// examinees at once. Exit codes: 0 handed in (or the client ended cleanly), 2 bad command line, 3 the robot
// gave up (its reason on stdout), 4 time limit.
#include "base/clock.h"
#include "common/process_services.h"
#include "fixtures/skip_clock.h"
#include "model/config/qx_config.h"
#include "model/contracts/answer_controls_intf.h"
#include "model/contracts/file_transfer_intf.h"
#include "model/exam/objective_scoring.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/stu_exam_info.h"
#include "model/locator/quit_sequence.h"
#include "model/locator/qx_publib.h"
#include "model/services/answer_flush.h"
#include "model/services/log_service.h"
#include "model/services/session_state.h"
#include "platform/input/hot_keys.h"
#include "platform/input/input_methods.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"
#include "session/assembly/exam_session.h"
#include "session/handin/frm_hand_paper.h"
#include "session/handin/frm_hand_paper_confirm.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/quest_board.h"
#include "session/msgbox/qt_message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"
#include "session/papershow/answer_saving.h"
#include "startup/client_run.h"
#include "startup/confirm/login_confirm.h"
#include "startup/examwin/exam_window.h"
#include "startup/forms/lock_screen.h"
#include "startup/login/login_window.h"
#include "startup/seat/seat_screens.h"
#include "startup/select/frm_select_module.h"
#include "startup/select/frm_select_paper.h"
#include "startup/support/top_level.h"
#include "startup/waitexam/exam_start_gate.h"
#include "startup/waitexam/frm_wait_exam.h"
#include "views/base/picture_button.h"
#include "views/base/quest_show_base.h"
#include "views/frame/screenshot.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using qx::TSkipClock;

struct TOptions {
    std::string program, stuno, certno, journal, resumed, shots;
    std::string certnoFirst;  // typed at the first login try only (a mistyped number)
    int answer = -1;  // questions to answer before idling; -1 all
    int variant = 0;  // above 0: answer again with other values, answered questions too
    bool handIn = false;
    bool nextSubject = false, giveUp = false;
    int maxSeconds = 300;
    int elapse = 0;     // seconds of exam time passed at once when the exam shows
    int lockPart = -1;  // part locked when the exam shows
    std::string more;   // each line appended to this file asks for one more answer while idle
    bool logEveryLine = false;  // the client's log keeps repeated lines beyond its limit
    bool stallWatch = true;     // "stall" lines once idle (a timer every 10 ms)
    bool leaveNotices = false;  // nobody clicks a notice that closes by itself
};

void say(const std::string& line) { std::cout << "EXAMINEE " << line << std::endl; }

// Appends a line and makes it durable before returning: the parent trusts every line it reads.
class TJournal {
public:
    explicit TJournal(const std::string& file) {
        if (!file.empty()) m_fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~TJournal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void Add(const std::string& line) {
        if (m_fd < 0) return;
        const std::string text = line + "\n";
        if (::write(m_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(m_fd) != 0)
            say("journal write failed");
    }

private:
    int m_fd = -1;
};

// One line per answer: spaces and line breaks of the value escaped so that a line stays a line.
std::string escaped(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Answers the controls of one question; each variant gives other values, so that a later run
// changes what an earlier one saved.
void answer(qx::IAnswerControls& c, int variant) {
    if (c.OptionCount() > 0) {
        const int n = c.OptionCount();
        const int first = variant % n;
        c.ChooseOptions(c.MultipleChoice() && n > 1 ? std::vector<int>{first, (first + 1) % n}
                                                    : std::vector<int>{first});
    }
    const std::string v = variant > 0 ? "-" + std::to_string(variant) : std::string();
    for (int i = 0; i < c.BlankCount(); ++i) c.SetBlank(i, "答案" + std::to_string(i + 1) + v);
    for (int i = 0; i < c.EditorCount(); ++i) c.SetEditorText(i, "这是考生的作答" + v + "。");
    if (c.HasDoneBox()) c.SetDone(true);
}

bool parse(int argc, char** argv, TOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string n;
        if (a == "--program") {
            if (!value(o.program)) return false;
        } else if (a == "--stuno") {
            if (!value(o.stuno)) return false;
        } else if (a == "--certno") {
            if (!value(o.certno)) return false;
        } else if (a == "--certno-first") {
            if (!value(o.certnoFirst)) return false;
        } else if (a == "--journal") {
            if (!value(o.journal)) return false;
        } else if (a == "--resumed") {
            if (!value(o.resumed)) return false;
        } else if (a == "--screenshots") {
            if (!value(o.shots)) return false;
        } else if (a == "--answer") {
            if (!value(n)) return false;
            o.answer = std::atoi(n.c_str());
        } else if (a == "--variant") {
            if (!value(n)) return false;
            o.variant = std::atoi(n.c_str());
        } else if (a == "--max-seconds") {
            if (!value(n)) return false;
            o.maxSeconds = std::atoi(n.c_str());
        } else if (a == "--elapse") {
            if (!value(n)) return false;
            o.elapse = std::atoi(n.c_str());
        } else if (a == "--lock-part") {
            if (!value(n)) return false;
            o.lockPart = std::atoi(n.c_str());
        } else if (a == "--more") {
            if (!value(o.more)) return false;
        } else if (a == "--hand-in") {
            o.handIn = true;
        } else if (a == "--next-subject") {
            o.nextSubject = true;
        } else if (a == "--give-up") {
            o.giveUp = true;
        } else if (a == "--log-every-line") {
            o.logEveryLine = true;
        } else if (a == "--no-stall-watch") {
            o.stallWatch = false;
        } else if (a == "--leave-notices") {
            o.leaveNotices = true;
        } else {
            return false;
        }
    }
    return !o.program.empty() && !o.stuno.empty() && !o.certno.empty();
}

// The exam room's upload helper, which the client expects beside it: it sends the answer copies
// queued in <program>/UpPath/<session>/<admission number>/ to the file server and removes them
// (the hand-in waits for that queue to empty), and tells that it is alive as the real one does:
// [data] time of uploadstatus.ini beside the program, a new date-time number at each round (the
// client's link check counts the link lost when it stays the same).
class TUploadHelper {
public:
    explicit TUploadHelper(fs::path program) : m_program(std::move(program)) {
        m_timer.setInterval(300);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            drain();
            alive();
        });
        m_timer.start();
    }
    int uploaded = 0;

private:
    void alive() {
        const fs::path file = m_program / "uploadstatus.ini", temp = m_program / "uploadstatus.ini.tmp";
        char line[64];
        std::snprintf(line, sizeof line, "time=%.8f\r\n", qx::Clock().Now());
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << "[data]\r\n" << line;
        }
        std::error_code ec;
        fs::rename(temp, file, ec);
    }
    void drain() {
        qx::TSessionState& s = qx::test::Session();
        qx::TQXConfig* cfg = qx::test::ProcessServices().GetQxConfig();
        if (!s.g_StuExamInfo || !cfg || !s.Run().RoomLink()) return;
        const auto& stu = *s.g_StuExamInfo;
        const std::string chc = std::to_string(s.g_LocalParam.SvrChCID());
        const fs::path queue = m_program / "UpPath" / chc / stu.PermitCardID;
        std::error_code ec;
        if (stu.PermitCardID.empty() || !fs::is_directory(queue, ec)) return;
        auto client = qx::test::ProcessServices().GetTransferClient();
        if (!client) return;
        const auto& ds = cfg->DataServiceClient();
        const std::string host =
            ds.HostAddress.empty() || ds.HostAddress[0] == '$' ? "127.0.0.1" : ds.HostAddress;
        client->SetAccount(ds.User, ds.Pwd);
        // Into the room's upload folder, named after the examinee (the server makes no folders).
        const std::string remote = "upfiletemp/" + s.g_LocalParam.SvrKDID() + s.g_LocalParam.SvrKCHID() +
                                   "/" + chc + "/" + stu.PermitCardID + "_";
        for (fs::recursive_directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::string name = fs::relative(it->path(), queue, ec).generic_string();
            for (char& c : name)
                if (c == '/') c = '_';
            if (client->UploadFile(host, ds.HostPort, it->path().string(), remote + name, {}, true) == 0) {
                fs::remove(it->path(), ec);
                ++uploaded;
            } else if (m_failed.insert(name).second) {
                say("upload failed " + name);
            }
        }
    }

    fs::path m_program;
    QTimer m_timer;
    std::set<std::string> m_failed;
};

// The machine's processes as the fakes record them, except the scoring program, which the exam
// room installs beside the client: it really runs (the hand-in waits for its reply and package).
class TRoomProcesses : public qx::platform::FakeProcesses {
public:
    std::optional<int> Start(const std::vector<std::string>& argv, const std::string& workDir,
                             std::string* error = nullptr) override {
        if (!argv.empty() && fs::path(argv[0]).filename() == qx::kScoringProgramName) {
            const std::optional<int> pid = m_real.Start(argv, workDir, error);
            if (pid) {
                m_realPids.insert(*pid);
                say("started " + fs::path(argv[0]).filename().string());
            }
            return pid;
        }
        return FakeProcesses::Start(argv, workDir, error);
    }
    void Detach(int pid) override {
        if (m_realPids.count(pid)) m_real.Detach(pid);
        else FakeProcesses::Detach(pid);
    }

private:
    qx::platform::LinuxProcesses m_real;
    std::set<int> m_realPids;
};

// Says "stall <ms>" whenever the event loop did not run for more than 100 ms once the examinee
// idles: a handler that waits without running events (or spins) shows here.
class TStallWatch {
public:
    explicit TStallWatch(const bool& armed) : m_armed(armed) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_since.restart();
            if (m_armed && gap > 100) say("stall " + std::to_string(gap) + "ms");
        });
        m_since.start();
        m_timer.start();
    }

private:
    const bool& m_armed;
    QTimer m_timer;
    QElapsedTimer m_since;
};

class TRobot {
public:
    TRobot(const TOptions& o, TSkipClock& clock) : m_o(o), m_clock(clock), m_journal(o.journal) {
        m_journal.Add("start");
        m_elapsed.start();
        qx::TSessionAnswerSaving::SetSaveObserver(
            {[this](uint64_t save) { onDecided(save); },
             [this](uint64_t save, const std::vector<qx::TRecordResult>& r) { onSaved(save, r); }});
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    ~TRobot() { qx::TSessionAnswerSaving::SetSaveObserver({}); }

    int exitCode = 0;
    // Set once the examinee idles, answers given.
    bool idle = false;

private:
    bool once(const std::string& name) {
        if (m_seen.count(name)) return false;
        m_seen.insert(name);
        say("window " + name + " " + std::to_string(m_elapsed.elapsed()) + "ms");
        return true;
    }
    void giveUp(const std::string& why) {
        say("gave-up " + why);
        exitCode = 3;
        m_timer.stop();
        QCoreApplication::exit(3);
    }
    void shoot(const std::string& name, QWidget* top) {
        if (m_o.shots.empty()) return;
        qx::QX_SaveScreenshots(
            QString::fromStdString(fs::path(m_o.shots).parent_path().string()),
            QString::fromStdString(fs::path(m_o.shots).filename().string() + name), [&](QSize s) {
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                QList<QWidget*> ws;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != top && w->isVisible() &&
                        (dynamic_cast<qx::TfrmMiddleShow*>(w) || dynamic_cast<qx::TfrmExamWindow*>(w))) {
                        w->setGeometry(QRect(QPoint(0, 0), s));
                        ws << w;
                    }
                if ((top->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) ||
                    dynamic_cast<qx::TfrmExamWindow*>(top) || dynamic_cast<qx::TfrmWaitExam*>(top))
                    top->setGeometry(QRect(QPoint(0, 0), s));
                else top->move(qx::QX_CentreOn(s, top->size()));
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                ws << top;
                return ws;
            });
    }

    // A save is handed to the writer: its records hold the answers the session holds now. By the
    // time they are written the examinee may have answered again (a save decided as a question
    // shows ends after the examinee answered it), so the values are kept until then.
    void onDecided(uint64_t save) {
        if (!m_ctrl) return;
        std::map<int, std::string>& held = m_decided[save];
        for (int flow : m_flows)
            if (m_ctrl->IsAnswered(flow)) held[flow] = escaped(valueOf(*m_ctrl, flow));
    }

    // A save finished: the answers of the questions whose records were written are safe on disk
    // with the values the session held when the save was decided.
    void onSaved(uint64_t save, const std::vector<qx::TRecordResult>& results) {
        const auto decided = m_decided.find(save);
        if (decided == m_decided.end()) return;
        const std::map<int, std::string> held = std::move(decided->second);
        m_decided.erase(decided);
        for (const qx::TRecordResult& r : results) {
            if (!r.ok() || r.recordFile.empty()) continue;
            const std::string folder = fs::path(r.recordFile).parent_path().filename().string();
            const auto it = m_flowsById.find(folder);
            if (it == m_flowsById.end()) continue;
            for (int flow : it->second) {
                const auto value = held.find(flow);
                if (value == held.end()) continue;
                m_journal.Add(std::to_string(flow) + " " + value->second);
                ++m_saved;
            }
        }
    }

    std::string valueOf(qx::TMainCtrl& ctrl, int flow) {
        qx::TQuestion* q = ctrl.GetQuestByQFlowID(flow);
        qx::TPaperAnswer* a = ctrl.Answers();
        if (!q || !a) return {};
        qx::TQuestionAnswer* qa = a->FindAnswer(q->QuestionKey());
        return qa ? qa->StuAnswer : std::string();
    }

    void writeResumed(qx::TMainCtrl& ctrl) {
        int n = 0;
        std::string text;
        for (int flow : m_flows)
            if (ctrl.IsAnswered(flow)) {
                text += std::to_string(flow) + " " + escaped(valueOf(ctrl, flow)) + "\n";
                ++n;
            }
        if (!m_o.resumed.empty()) {
            const std::string tmp = m_o.resumed + ".tmp";
            if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
                std::fwrite(text.data(), 1, text.size(), f);
                std::fflush(f);
                ::fsync(fileno(f));
                std::fclose(f);
                std::rename(tmp.c_str(), m_o.resumed.c_str());
            }
        }
        const auto& stu = qx::test::Session().g_StuExamInfo;
        say("exam answered=" + std::to_string(n) + " questions=" + std::to_string(m_flows.size()) +
            " ksmode=" + std::to_string(stu ? stu->KSMode : -1) +
            " ksmode0=" + std::to_string(stu ? stu->KSMode0 : -1) +
            " code=" + (stu ? stu->SpecialtySubjectCode : std::string()) +
            " order=" + std::to_string(stu ? stu->OrderID : -1));
    }

    void tick() {
        if (m_busy) return;
        m_busy = true;
        struct Done {
            bool& b;
            ~Done() { b = false; }
        } done{m_busy};
        if (m_elapsed.elapsed() > static_cast<qint64>(m_o.maxSeconds) * 1000) {
            say("timeout last=" + m_last);
            exitCode = 4;
            m_timer.stop();
            QCoreApplication::exit(4);
            return;
        }
        // A window shown under the pointer resting on the header's photo opens the examinee card:
        // the pointer moves off and the card is clicked away.
        if (qx::TfrmExamWindow* ew = qx::test::FindTopLevel<qx::TfrmExamWindow>();
            ew && ew->StuCard() && ew->StuCard()->isVisible()) {
            qx::TfrmStu* card = ew->StuCard();
            once("stu_card");
            QCursor::setPos(ew->geometry().center());
            QTimer::singleShot(0, card, [card] { card->done(1); });
            return;
        }
        // Every notice showing is said, also one that a later window covers: a push obeyed within
        // a millisecond of one that ends the client may stay under that one's notice to the end.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(w); box && box->isVisible()) sayNotice(box);
        pressNext();
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* lock = dynamic_cast<qx::TfrmLockScreen*>(modal); lock && lock->isVisible()) {
            if (!m_lockShown) {
                m_lockShown = true;
                say("lock-screen shown " + lock->lblLockInfo->text().toStdString());
                shoot("lock_screen", lock);
            }
            return;
        }
        if (m_lockShown) {
            m_lockShown = false;
            say("lock-screen lifted");
        }
        if (auto* box = dynamic_cast<qx::TfrmQVTMShowMsg*>(modal); box && box->isVisible()) {
            const std::string text = box->msgCaption().toStdString();
            if (once("message:" + text)) shoot("message_" + std::to_string(++m_messages), box);
            if (text.find("交卷成功") != std::string::npos) m_successSeen = true;
            // Nobody clicking: it stands until its own countdown closes it.
            if (m_o.leaveNotices && box->model.countdownRunning()) return;
            if (box->RzBtnOk && box->RzBtnOk->isVisible())
                QTimer::singleShot(0, box->RzBtnOk, &QPushButton::click);
            else if (box->btnRet && box->btnRet->isVisible())
                QTimer::singleShot(0, box->btnRet, &QPushButton::click);
            return;
        }
        if (auto* seat = dynamic_cast<qx::TfrmStuNoCollect*>(modal); seat && seat->isVisible()) {
            if (once("seat_number")) shoot("seat_number", seat);  // closes once logging in is open
            m_last = "seat_number";
            return;
        }
        if (auto* login = dynamic_cast<qx::TfrmLogin*>(modal); login && login->isVisible()) {
            m_last = "login";
            if (!login->btnLoginImg->isEnabled()) return;
            if (++m_loginTries > 3) return giveUp("login refused three times");
            once("login");
            login->edtStudentNo->setText(QString::fromStdString(m_o.stuno));
            const bool mistyped = m_loginTries == 1 && !m_o.certnoFirst.empty();
            login->edtCertNo->setText(QString::fromStdString(mistyped ? m_o.certnoFirst : m_o.certno));
            say("login try " + std::to_string(m_loginTries) + (mistyped ? " mistyped" : ""));
            if (m_loginTries == 1) shoot("login", login);
            QTimer::singleShot(0, login->btnLoginImg, &QPushButton::click);
            return;
        }
        if (auto* confirm = dynamic_cast<qx::TfrmLoginConfirm*>(modal); confirm && confirm->isVisible()) {
            m_last = "confirm";
            if (once("confirm")) shoot("confirm", confirm);
            if (!m_imeClicked && confirm->btnImePass->isVisible() && confirm->btnImePass->isEnabled()) {
                m_imeClicked = true;
                QTimer::singleShot(0, confirm->btnImePass, &QPushButton::click);
            } else if (!m_confirmClicked && confirm->btnConfirmImg->isVisible() &&
                       confirm->btnConfirmImg->isEnabled()) {
                m_confirmClicked = true;
                QTimer::singleShot(0, confirm->btnConfirmImg, &QPushButton::click);
            }
            return;
        }
        if (auto* wait = dynamic_cast<qx::TfrmWaitExam*>(modal); wait && wait->isVisible()) {
            m_last = "waitexam";
            once("waitexam");
            if (!m_agreed && wait->bmpAgree->isVisible() && wait->bmpAgree->isEnabled() &&
                wait->Gate().bLoadTkOk) {
                shoot("waitexam", wait);
                QTest::mouseClick(wait->bmpAgree, Qt::LeftButton);
                // The pointer then rests mid-screen, off the exam window's header (on its photo it
                // would open the examinee card).
                QCursor::setPos(QPoint(700, 500));
                m_agreed = true;
            }
            // The countdown to the start passes quickly: a second of it every tick.
            if (m_agreed) m_clock.Skip(1000);
            if (++m_waitTicks % 250 == 0) {
                const qx::TExamStartGate& g = wait->Gate();
                say("waiting FProLoad=" + std::to_string(g.FProLoad) + " FTryStart=" +
                    std::to_string(g.FTryStart) + " b_DepressOK=" + std::to_string(g.b_DepressOK) +
                    " bLoadTkOk=" + std::to_string(g.bLoadTkOk) + " DoStartKs=" +
                    std::to_string(g.WaitRun().DoStartKs) + " key=" + std::to_string(g.KeyKnown()) +
                    " agree=" + std::to_string(g.agreeEnabled) + " timer=" + std::to_string(g.paperTimerOn));
            }
            return;
        }
        if (auto* choice = dynamic_cast<qx::TfrmSelectModule*>(modal); choice && choice->isVisible()) {
            m_last = "select_module";
            if (once("select_module")) shoot("select_module", choice);
            return giveUp("module selection is not driven");
        }
        if (auto* hc = dynamic_cast<qx::TfrmHandPaperConfirm2*>(modal); hc && hc->isVisible()) {
            m_last = "handin_confirm";
            if (!once("handin_confirm")) return;
            shoot("handin_confirm", hc);
            QTimer::singleShot(0, hc->btnRet, &QPushButton::click);
            return;
        }
        if (auto* mb = dynamic_cast<QMessageBox*>(modal); mb && mb->isVisible()) {
            // A plain box (a fatal start-up error among them): said, then closed as the examinee would.
            const std::string text = mb->text().toStdString();
            if (once("box:" + text)) {
                say("box " + mb->windowTitle().toStdString() + ": " + text);
                shoot("box_" + std::to_string(++m_messages), mb);
            }
            if (!mb->buttons().isEmpty())
                QTimer::singleShot(0, mb->buttons().first(), &QAbstractButton::click);
            return;
        }
        if (auto* early = dynamic_cast<qx::TfrmCheckDo60Min*>(modal); early && early->isVisible()) {
            // Handing in is not allowed yet: the examinee waits (the clock skips ten minutes) and asks again.
            m_last = "handin_too_early";
            if (once("handin_too_early")) shoot("handin_too_early", early);
            if (++m_earlyTries > 30) return giveUp("hand-in refused as too early thirty times");
            m_clock.Skip(10 * 60 * 1000);
            m_handInClicked = false;
            m_handInAgainAt = m_elapsed.elapsed() + 2500;  // the exam clock counts the skipped time first
            QTimer::singleShot(0, early->btnRet, &QPushButton::click);
            return;
        }
        if (modal && modal->isVisible()) {
            if (once(std::string("unexpected:") + modal->metaObject()->className()))
                say(std::string("unexpected window ") + modal->metaObject()->className() + " " +
                    modal->windowTitle().toStdString());
            return;
        }
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        exam_(*exam);
    }

    // The exam window shows another subject: what the robot knew of the last one goes.
    void newSubject(int order) {
        if (m_subject != 0 && order != m_subject) {
            m_tiles.clear();
            m_flows.clear();
            m_flowsById.clear();
            m_decided.clear();
            m_ctrl = nullptr;
            m_next = 0;
            m_clickedFor = static_cast<size_t>(-1);
            m_handInAgainAt = 0;
            m_earlyTries = m_expandTries = m_answered = 0;
            m_successSeen = m_flushClicked = m_idleSaid = m_handInClicked = m_handedIn = false;
            m_nextClicked = m_quitClicked = m_yesFirstClicked = m_yesSecClicked = false;
            m_seen.clear();
        }
        m_subject = order;
    }

    // After a hand-in: on to the next subject, or give it up, through the hand-in view's buttons.
    void afterHandIn(qx::TfrmExamWindow& exam, qx::TfrmHandPaper& hand) {
        // The view as it is when the button is clicked: countdown, first and second question.
        auto click = [this, &exam](QPushButton* b, bool& done, const char* name) {
            if (done || !b || !b->isVisible() || !b->isEnabled()) return false;
            done = true;
            shoot(name, &exam);
            QTimer::singleShot(0, b, &QPushButton::click);
            return true;
        };
        if (m_o.nextSubject && click(hand.btnContinueExam, m_nextClicked, "next_subject_countdown"))
            say("next-subject");
        if (!m_o.giveUp) return;
        if (click(hand.btnQuitExam, m_quitClicked, "give_up_countdown")) return;
        if (click(hand.btnYesFirst, m_yesFirstClicked, "give_up_first")) return;
        if (click(hand.btnYesSec, m_yesSecClicked, "give_up_second")) say("give-up");
    }

    void exam_(qx::TfrmExamWindow& exam) {
        qx::Tfrmmain& main = exam.MainForm();
        qx::TMainCtrl& ctrl = exam.Exam().Ctrl();
        m_last = "exam";
        if (const auto& stu = qx::test::Session().g_StuExamInfo) newSubject(stu->OrderID);
        if (m_flows.empty()) {
            qx::TfrmQuestShowBase* view = exam.QuestionView();
            if (!view || !view->fnGetCurrentQuestion() || !exam.Exam().ExamClockRunning()) return;
            for (int p = 0; p < main.panelCount(); ++p)
                for (int t = 0; t < main.panel(p)->questImageCnt(); ++t) {
                    m_tiles.push_back({p, t});
                    m_flows.push_back(main.panel(p)->tile(t)->questNum);
                }
            for (int flow : m_flows)
                if (qx::TQuestion* q = ctrl.GetQuestByQFlowID(flow))
                    m_flowsById[q->subquestionid.empty() ? q->QuestionID : q->subquestionid].push_back(flow);
            m_ctrl = &ctrl;
            if (m_o.elapse > 0) m_clock.Skip(static_cast<uint64_t>(m_o.elapse) * 1000);
            if (m_o.lockPart >= 0) {
                ctrl.SetGpLocked(m_o.lockPart, true);
                say("locked part " + std::to_string(m_o.lockPart));
            }
            once("exam");
            shoot("exam", &exam);
            writeResumed(ctrl);
            return;
        }
        sayNetState(exam);
        moreAsked();
        if (m_examplesDone < m_examplesAsked) return showExample(main, ctrl);
        const bool wantMore =
            (m_o.handIn || m_o.answer < 0 || m_answered < m_o.answer + m_more) && !m_handInAsked;
        // The next question not answered yet.
        while (m_o.variant == 0 && m_next < m_tiles.size() && ctrl.IsAnswered(m_flows[m_next]) &&
               m_clickedFor != m_next)
            ++m_next;
        if (wantMore && m_next < m_tiles.size()) {
            const auto [p, t] = m_tiles[m_next];
            qx::TQuestImage* tile = main.panel(p)->tile(t);
            const int flow = tile->questNum;
            if (m_clickedFor != m_next) {
                if (!tile->isVisible() && m_expandTries++ < 3) {
                    qx::TfrmQuestGroup* panel = main.panel(p);
                    QTimer::singleShot(0, panel,
                                       [panel] { QTest::mouseClick(panel->lblTitle, Qt::LeftButton); });
                    return;
                }
                m_expandTries = 0;
                m_clickedFor = m_next;
                QTimer::singleShot(0, tile, [tile] {
                    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
                });
                return;
            }
            ++m_next;
            if (ctrl.CurrentQuest().questIndex != flow) {
                say("tile " + std::to_string(flow) + " did not open its question");
                return;
            }
            qx::TfrmQuestShowBase* view = exam.QuestionView();
            if (!view) return;
            // Said before the answer is given: a kill from here to its save may lose this one, and
            // every other question the view shows whose controls are answered with it (the
            // sub-questions of a composite).
            const std::vector<qx::IAnswerControls*> controls = view->AllAnswerControls();
            std::string answering = "answering " + std::to_string(flow);
            std::set<int> others;
            for (qx::IAnswerControls* c : controls) {
                const qx::TQuestionAnswer* a =
                    ctrl.Answers() ? ctrl.Answers()->FindAnswer(c->QuestionId()) : nullptr;
                const int f = a && a->Question ? a->Question->QFlowID : -1;
                if (f != flow && std::find(m_flows.begin(), m_flows.end(), f) != m_flows.end() &&
                    others.insert(f).second)
                    answering += " " + std::to_string(f);
            }
            m_journal.Add(answering);
            for (qx::IAnswerControls* c : controls) answer(*c, m_o.variant);
            QApplication::processEvents();
            // The values given, before the next "answering" line ends the doubt about them: a
            // restart may bring one of them back although its save was not journaled yet.
            for (int f : others)
                m_journal.Add("given " + std::to_string(f) + " " + escaped(valueOf(ctrl, f)));
            m_journal.Add("given " + std::to_string(flow) + " " + escaped(valueOf(ctrl, flow)));
            if (!ctrl.IsAnswered(flow)) {
                say("question " + std::to_string(flow) + " not answered by its controls");
                return;
            }
            ++m_answered;
            say("answered " + std::to_string(flow) + " " + escaped(valueOf(ctrl, flow)));
            return;
        }
        // Done answering: the question left last is saved when the view moves away from it.
        if (m_answered > 0 && !m_flushClicked) {
            m_flushClicked = true;
            m_flushFrom = ctrl.CurrentQuest().questIndex;
            m_flushTries = 0;
            QTimer::singleShot(0, main.btnNext, &QPushButton::click);
            return;
        }
        // The last question of a part does not move on with "next": the session's save takes it,
        // as the periodic save would.
        if (m_flushClicked && ctrl.CurrentQuest().questIndex == m_flushFrom && m_flushTries >= 0) {
            if (++m_flushTries < 10) return;
            m_flushTries = -1;
            if (qx::TfrmQuestShowBase* v = exam.QuestionView()) v->DoSaveAns();
            return;
        }
        if (!m_o.handIn && !m_handInAsked) {
            // Answers given by others while idle (the invigilator's automatic exam) are said.
            int answered = 0;
            for (int flow : m_flows) answered += ctrl.IsAnswered(flow) ? 1 : 0;
            if (m_idleSaid && answered != m_boardAnswered) say("board answered=" + std::to_string(answered));
            m_boardAnswered = answered;
            if (!m_idleSaid) {
                m_idleSaid = true;
                idle = true;
                // The examinee pauses: the answers' writes end first, and their completions reach
                // the journal, so "saved" counts what is on disk when the test stops the client.
                qx::QX_FlushAnswerWrites();
                say("idle answered=" + std::to_string(m_answered) + " saved=" + std::to_string(m_saved) + "");
            }
            return;
        }
        if (!m_handInClicked) {
            if (m_elapsed.elapsed() < m_handInAgainAt) return;
            // The answered paper as the first request to hand in finds it (a later one may find the
            // time run out by the skipped waits, and the paper handed in by the clock).
            if (m_earlyTries == 0) shoot("exam_answered", &exam);
            m_handInClicked = true;
            say("hand-in");
            QTimer::singleShot(0, main.btnHandPaper, &QPushButton::click);
            return;
        }
        qx::TfrmHandPaper& hand = exam.HandPaperView();
        if (!m_handedIn && (m_successSeen || (hand.isVisible() && hand.ctrl.FHandResult() == 0 &&
                                              qx::test::Session().qx_bHandPapered))) {
            m_handedIn = true;
            once("handed_in");
            say("handed-in order=" + std::to_string(m_subject));
            // The view shows its result after its pause between states.
            QTimer::singleShot(1500, &exam, [this, &exam] { shoot("handed_in", &exam); });
        }
        if (m_handedIn) afterHandIn(exam, hand);
    }

    // The state line as the examinee reads it.
    void sayNetState(qx::TfrmExamWindow& exam) {
        qx::TfrmQuestShowBase* view = exam.QuestionView();
        const QLabel* label = view ? view->findChild<QLabel*>("lblNetState") : nullptr;
        if (!label) return;
        // A fault's cause goes on the line after its colon.
        const std::string text = label->text()
                                     .replace(QStringLiteral("：\n"), QStringLiteral("："))
                                     .replace('\n', ' ')
                                     .toStdString();
        if (text == m_netState) return;
        m_netState = text;
        say("net-state " + text);
    }
    // Lines the parent added to the --more file since the last look: one more answer each.
    void moreAsked() {
        if (m_o.more.empty()) return;
        std::ifstream in(m_o.more);
        int lines = 0;
        int locks = 0;
        int examples = 0;
        int nexts = 0;
        for (std::string line; std::getline(in, line);) {
            if (line == "hand-in") m_handInAsked = true;
            else if (line.rfind("lock ", 0) == 0) {
                // "lock P": part P locks as its time running out would.
                if (++locks > m_locksDone && m_ctrl) {
                    m_locksDone = locks;
                    m_ctrl->SetGpLocked(std::atoi(line.c_str() + 5), true);
                    say("locked part " + line.substr(5));
                }
            } else if (line == "example") {
                ++examples;
            } else if (line == "next") {
                ++nexts;
            } else ++lines;
        }
        m_examplesAsked = examples;
        m_nextAsked = nexts;
        if (m_handInAsked) return;
        if (lines <= m_more) return;
        m_more = lines;
        m_idleSaid = m_flushClicked = false;
    }

    const TOptions& m_o;
    TSkipClock& m_clock;
    TJournal m_journal;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::set<std::string> m_seen;
    std::string m_last;
    std::vector<std::pair<int, int>> m_tiles;
    std::vector<int> m_flows;
    std::map<std::string, std::vector<int>> m_flowsById;  // question folder name -> flows
    std::map<uint64_t, std::map<int, std::string>> m_decided;  // save -> answered flow -> value held
    qx::TMainCtrl* m_ctrl = nullptr;
    size_t m_next = 0;
    size_t m_clickedFor = static_cast<size_t>(-1);
    qint64 m_handInAgainAt = 0;
    int m_earlyTries = 0, m_waitTicks = 0, m_expandTries = 0, m_answered = 0, m_saved = 0, m_loginTries = 0,
        m_messages = 0;
    bool m_successSeen = false, m_busy = false, m_agreed = false, m_imeClicked = false,
         m_confirmClicked = false;
    bool m_lockShown = false;
    int m_locksDone = 0;
    int m_examplesAsked = 0, m_examplesDone = 0, m_exampleTicks = 0;
    // Opens a question of the first part with a worked example, then clicks the part's "例题" link
    // once it shows (said either way).
    void showExample(qx::Tfrmmain& main, qx::TMainCtrl& ctrl) {
        const auto& groups = ctrl.Groups();
        const auto part = std::find_if(groups.begin(), groups.end(),
                                       [](const qx::TQuestGroup& g) { return !g.SampleDesc.empty(); });
        const auto done = [&](const std::string& what) {
            ++m_examplesDone;
            m_exampleTicks = 0;
            say(what);
        };
        if (part == groups.end()) return done("example none");
        const int p = static_cast<int>(part - groups.begin());
        const qx::TQuestion* current = ctrl.GetQuestByQFlowID(ctrl.CurrentQuest().questIndex);
        const bool inPart =
            current && (current->ParentQuestion ? current->ParentQuestion : current)->QPartID == p;
        if (inPart && main.lblShowSample->isVisible()) {
            QLabel* link = main.lblShowSample;
            QTimer::singleShot(0, link, [link] { QTest::mouseClick(link, Qt::LeftButton); });
            return done("example clicked part=" + std::to_string(p));
        }
        const auto at =
            std::find_if(m_tiles.begin(), m_tiles.end(), [p](const auto& t) { return t.first == p; });
        if (at == m_tiles.end() || p >= main.panelCount())
            return done("example no tile part=" + std::to_string(p));
        if (m_exampleTicks++ % 50 == 0) {
            qx::TfrmQuestGroup* panel = main.panel(p);
            qx::TQuestImage* tile = panel->tile(at->second);
            if (!tile->isVisible()) {
                QTimer::singleShot(0, panel, [panel] { QTest::mouseClick(panel->lblTitle, Qt::LeftButton); });
            } else {
                QTimer::singleShot(0, tile, [tile] {
                    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
                });
            }
        } else if (m_exampleTicks > 500) {
            done("example link not shown part=" + std::to_string(p));
        }
    }
    // A line "next" in the --more file: 下一题 is clicked through the window system every half
    // second, also while a window covers the exam window (where the click reaches nothing), until
    // the question moves on; said with how long that took.
    void pressNext() {
        moreAsked();
        if (m_nextAsked <= m_nextDone || !m_ctrl) return;
        qx::TfrmExamWindow* exam = qx::test::FindTopLevel<qx::TfrmExamWindow>();
        if (!exam || !exam->isVisible()) return;
        const int now = m_ctrl->CurrentQuest().questIndex;
        if (m_nextFrom < 0) {
            m_nextFrom = now;
            m_nextSince.start();
            m_nextClicks = 0;
            m_nextPressed.invalidate();
        }
        if (now != m_nextFrom) {
            ++m_nextDone;
            say("next moved " + std::to_string(m_nextFrom) + "->" + std::to_string(now) + " after " +
                std::to_string(m_nextSince.elapsed()) + " ms clicks=" + std::to_string(m_nextClicks));
            m_nextFrom = -1;
            return;
        }
        if (m_nextPressed.isValid() && m_nextPressed.elapsed() < 500) return;
        m_nextPressed.start();
        ++m_nextClicks;
        // The 下一题 the examinee sees (the question view makes its own for each question), clicked
        // through the window system, as a pointer's click comes: a modal window blocks it there (a
        // click sent to the widget itself would pass any window covering it).
        qx::TfrmQuestShowBase* view = exam->QuestionView();
        QPointer<QWidget> next = view ? static_cast<QWidget*>(view->btnNext.data()) : nullptr;
        if (!next || !next->isVisible()) return;
        QTimer::singleShot(0, next, [next] {
            if (!next) return;
            QWidget* top = next->window();
            if (QWindow* handle = top->windowHandle())
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier,
                                  next->mapTo(top, next->rect().center()));
        });
    }
    int m_nextAsked = 0, m_nextDone = 0, m_nextFrom = -1, m_nextClicks = 0;
    QElapsedTimer m_nextSince, m_nextPressed;
    // Each notice window is said once, also one with a text seen before.
    void sayNotice(qx::TfrmQVTMShowMsg* box) {
        QWidget* w = box;
        m_saidBoxes.erase(
            std::remove_if(m_saidBoxes.begin(), m_saidBoxes.end(), [](const auto& p) { return !p; }),
            m_saidBoxes.end());
        for (const auto& p : m_saidBoxes)
            if (p.data() == w) return;
        m_saidBoxes.emplace_back(w);
        say("notice " + box->msgCaption().replace('\n', ' ').replace('\r', ' ').toStdString());
    }
    std::vector<QPointer<QWidget>> m_saidBoxes;  // closed ones turn null
    int m_boardAnswered = -1;
    bool m_flushClicked = false, m_idleSaid = false, m_handInClicked = false, m_handedIn = false;
    int m_subject = 0;  // the order id of the subject shown
    int m_more = 0;     // answers the --more file asked for
    int m_flushFrom = -1, m_flushTries = 0;
    bool m_handInAsked = false;  // the --more file said "hand-in": the paper is handed in as it is
    std::string m_netState;
    bool m_nextClicked = false, m_quitClicked = false, m_yesFirstClicked = false, m_yesSecClicked = false;
};

}  // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: qx_room_examinee --program DIR --stuno S --certno C [--answer N] [--hand-in] "
                     "[--next-subject | --give-up] [--journal FILE] [--resumed FILE] [--variant V] "
                     "[--screenshots PREFIX] "
                     "[--max-seconds S] [--elapse S] [--lock-part P] [--log-every-line]\n";
        return 2;
    }
    // Never destroyed: the start-up's windows live in statics that outlast main.
    new QApplication(argc, argv);
    const fs::path program = fs::absolute(o.program);

    TRoomProcesses processes;
    qx::platform::FakeLockDown lockDown;
    qx::platform::FakeHotKeys hotKeys;
    qx::platform::FakeInputMethods ims;
    processes.currentExePath = (program / "QVTMPractice").string();
    qx::platform::SetProcesses(&processes);
    qx::platform::SetLockDown(&lockDown);
    qx::platform::SetHotKeys(&hotKeys);
    ims.methods = {{"pinyin", "拼音", "zh_CN"}, {"keyboard-de", "德语", "de"}};
    ims.current = "pinyin";
    qx::platform::SetInputMethods(&ims);
    TSkipClock clock;
    qx::SetClock(&clock);
    int quitCode = -1;
    qx::SetQuitExitHook([&quitCode](int code) {
        quitCode = code;
        say("quit " + std::to_string(code));
        QCoreApplication::exit(code);
    });

    TRobot robot(o, clock);
    std::optional<TStallWatch> stalls;
    if (o.stallWatch) stalls.emplace(robot.idle);
    TUploadHelper uploads(program);
    qx::platform::FakeInstanceLock lock;
    qx::TQtMessagePresenter presenter(qx::TKeyboardOpener{}, qx::Clock());
    qx::TPracticeClientDeps deps;
    deps.lock = &lock;
    deps.presenter = &presenter;
    deps.services = &qx::test::ProcessServices();
    // A test that reads the client's log as evidence while it pushes several commands a second (a
    // pace no exam room reaches) would find the lines it waits for held back by the limit on
    // repeated lines until the limit's minute is over; it asks for every line to be written.
    if (o.logEveryLine)
        deps.services->InstallFactories([](qx::TQXServiceFactories& f) {
            f.LogService = [make = f.LogService](const std::string& baseDir) {
                qx::ILogServicePtr log = make ? make(baseDir) : nullptr;
                if (auto* service = dynamic_cast<qx::TLogService*>(log.get()))
                    service->SetDetailRepeatLimit(0);
                return log;
            };
        });
    deps.session = &qx::test::Session();
    deps.desktopInputMethods = false;
    deps.handInStateDelayMs = 200;
    deps.examRoom = true;
    const int code = qx::QX_RunPracticeClient({}, deps);
    say("client-returned " + std::to_string(code) + " quit=" + std::to_string(quitCode) +
        " uploaded=" + std::to_string(uploads.uploaded));
    qx::SetQuitExitHook({});
    qx::SetClock(nullptr);
    if (robot.exitCode != 0) return robot.exitCode;
    return code;
}
