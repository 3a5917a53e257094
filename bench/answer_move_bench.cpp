// What an examinee waits for on each answer and each question move, on papers of N questions:
// the exam window as the client assembles it (the program's bindings, the one-question view),
// offscreen, on a generated paper of N questions. A move is a click on "下一题" or on a tile of
// the board; an answer is a click on an option of a single-choice question. Each is timed from the
// click until the event loop has nothing left to do (the board, the view and the header repainted).
// Every N does the same work: the moves and answers stay among the first single-choice questions,
// which every generated paper begins with.
//
// Each measurement is a process of its own (the window's session is process-wide); the sizes
// alternate, their order turning every round. The median per click of each size is printed with
// its spread, and its ratio to the smallest size's, the baseline: the goal is a cost that does not
// grow with the paper.
//
//   bench_answer_move_bench [--rounds K] [N ...]     (default: --rounds 5 50 200 1000)
//   bench_answer_move_bench --child N [CLICKS]       one process's medians: "move answer" in ms,
//                                                    over CLICKS rounds (8) of 5 moves and 4 answers
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "base/clock.h"
#include "files/crypto/encrypt_factory.h"
#include "fixtures/sample_bank.h"
#include "model/config/qx_config.h"
#include "model/config/table_info.h"
#include "model/config/tk_config_info.h"
#include "model/exam/paper.h"
#include "model/exam/stu_exam_info.h"
#include "model/exam/stu_paper.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/random_source.h"
#include "model/services/session_state.h"
#include "paperbank/bal.h"
#include "paperbank/builder_paper.h"
#include "paperbank/db_access.h"
#include "platform/input/keyboard_state.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"
#include "platform/system/desktop.h"
#include "session/mainwin/main_form.h"
#include "session/mainwin/quest_board.h"
#include "startup/client_run.h"
#include "startup/examwin/exam_window.h"
#include "views/base/quest_show_base.h"
#include "views/frame/window_factory.h"
#include "views/kinds/option_buttons.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Until the loop is idle. Outside exec() Qt leaves the widgets deleted later alone; the client's
// loop deletes them when it comes back, so this does too.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Milliseconds from the click until the loop is idle.
double TimedClick(QWidget* w) {
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    Settle();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

std::unique_ptr<qx::TPaper> GeneratedPaper(int n, const std::string& dir, qx::TSessionState& session,
                                           const std::shared_ptr<qx::TEncryptFactory>& factory) {
    const std::string file = dir + "/bank.db";
    qx::TDB_TableInfo map{dir};
    qx::MakeSampleBank(qx::platform::TempFiles(), qx::GenerateSampleBankSource(n), file, map, *factory);
    auto db = qx::TDBAccessFactory().CreateDBAccess(0);
    db->OpenConn(file);
    auto bal = std::make_shared<qx::TBAL>(qx::Clock());
    bal->SetDBAccess(db);
    bal->SetDB_TableInfo(&map);
    qx::TQXConfig config{factory.get(), dir, qx::platform::FileSystem(), qx::Clock()};
    qx::TBuilderPaper builder{session, session.Run(), qx::RandomSource()};
    builder.Set_Bal(bal);
    builder.Set_Encrypt(factory);
    builder.Set_QXConfig(&config);
    builder.Set_DB_TableInfo(&map);
    qx::TTKData tk;
    tk.Encrypt = "AES";
    tk.BaseKey = "PK@&RW";
    builder.Set_TK_DATA_Info(tk);
    builder.SetExamLength(90);
    session.qx_bHasQuestionGroupSample = false;
    auto paper = builder.GetPaperByPaperID("9001", nullptr);
    if (!paper) {
        std::fprintf(stderr, "generated paper: %s\n", builder.GetLastErrorString().c_str());
        std::exit(2);
    }
    return paper;
}

void FillStu(qx::TStuExamInfo& s) {
    s.PermitCardID = "2026010001";
    s.StundentNo = "S01";
    s.StuName = "张三";
    s.PaperID = "9001";
    s.OrderID = 1;
    s.KcID = 7;
    s.ExamLength = 90;
    s.ExamLength2 = 90;
    s.Set_LeftTime0(5400);
}

// The option buttons the question view shows now, in order.
std::vector<QWidget*> ShownOptions(QWidget* view) {
    std::vector<QWidget*> options;
    for (auto* b : view->findChildren<qx::TQXOptionRadio*>())
        if (b->isVisible()) options.push_back(b);
    return options;
}

int Child(int n, int rounds) {
    static int argc = 1;
    static char name[] = "answer_move_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    std::string tmpl = (fs::temp_directory_path() / "qxanswermove.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    const std::string dir = tmpl;
    int rc = 0;
    {
        qx::platform::FakeTempFiles temps{dir + "/"};
        qx::platform::FakeKeyboardState keyboard;
        qx::platform::FakeDesktop desktop;
        qx::platform::FakeKeepAwake keepAwake;
        auto enc = std::make_shared<qx::TEncryptFactory>();
        qx::platform::SetTempFiles(&temps);
        qx::platform::SetKeyboardState(&keyboard);
        qx::platform::SetDesktop(&desktop);

        qx::TSessionState session;  // the run's, as the client's main makes it
        qx::TSessionState& s = session;
        auto stu = std::make_shared<qx::TStuExamInfo>();
        FillStu(*stu);
        s.g_StuExamInfo = stu;
        s.G_LocalIP = "127.0.0.1";
        s.SettleRun(qx::TRunWay::Practice, false);
        qx::TQXConfig config{nullptr, dir, qx::platform::FileSystem(), qx::Clock()};
        const std::string ini = dir + "/Config.ini";
        std::ofstream(ini) << "[SYS]\r\n[comm]\r\nClientDataPath=" << dir
                           << "/data\r\nPFClassify=None\r\nPaperShowWay=Single\r\n";
        if (!config.Load(ini)) return 2;

        qx::TLogMessagePresenter presenter;
        qx::TQXPubLib services(qx::QX_ClientServiceOptions(presenter, s));
        qx::TPracticeClientDeps deps;
        deps.services = &services;
        deps.presenter = &presenter;
        deps.session = &s;
        deps.desktopInputMethods = false;
        deps.keepAwake = &keepAwake;
        deps.handInStateDelayMs = 0;
        qx::TClientRun run({}, deps);
        run.State().integrityFactor.Set("factor-1");
        qx::QX_RegisterClientQuestShows(
            dir + "/app", run.Ime(),
            {&s,
             &s.Run(),
             &qx::Clock(),
             &presenter,
             &qx::platform::KeyboardState(),
             {},
             &run.State().workedExample,
             &run.State().answerLog,
             &run.State().integrityFactor,
             &run.State().resultChecker},
            [&services] { return services.GetKYExam(); }, &run.State().examPack);
        auto tk = std::make_shared<qx::TTkConfigInfo>(enc.get());
        tk->sPaperCode = "PC1";
        s.g_LocalParam.SetTkConfigInfo(tk);
        auto stuPaper = std::make_shared<qx::TStuPaper>();
        stuPaper->Set_Paper(GeneratedPaper(n, dir, s, enc));
        auto bundleInfo = std::make_unique<qx::TStuExamInfo>();
        FillStu(*bundleInfo);
        stuPaper->Set_StuInfo(std::move(bundleInfo));
        if (!stuPaper->CreatePaperAnswerWithPaperInfo()) return 2;
        s.g_LocalParam.SetStuPaper(stuPaper);

        qx::TExamWindowEnv env = run.ExamWindowEnv();
        env.config = &config;
        env.encrypt = enc;
        env.log = nullptr;
        env.settings.clientDataPath = dir + "/data";
        env.settings.sysTempPath = dir + "/tmp";
        env.settings.appPath = dir + "/app";
        // The pointer rests off the header (on the photo it would open the examinee card).
        QCursor::setPos(QPoint(900, 600));
        auto w = std::make_unique<qx::TfrmExamWindow>(env);
        w->resize(1366, 768);
        w->show();
        if (!w->Init()) return 2;
        Settle();

        qx::Tfrmmain& main = w->MainForm();
        if (main.panelCount() < 1 || main.panel(0)->questImageCnt() < 5) {
            std::fprintf(stderr, "the board has no first part of five questions\n");
            return 2;
        }
        // Warm: each of the five questions shown once.
        TimedClick(main.panel(0)->tile(0));
        for (int i = 0; i < 4; ++i) TimedClick(main.btnNext);

        std::vector<double> moves, answers;
        for (int round = 0; round < rounds; ++round) {
            moves.push_back(TimedClick(main.panel(0)->tile(0)));
            for (int i = 0; i < 4; ++i) {
                const std::vector<QWidget*> options =
                    w->QuestionView() ? ShownOptions(w->QuestionView()) : std::vector<QWidget*>{};
                if (options.size() < 2) {
                    std::fprintf(stderr, "question without two options\n");
                    rc = 2;
                    break;
                }
                // Another option each round, so every click changes the answer.
                answers.push_back(TimedClick(options[static_cast<size_t>(round % 2)]));
                moves.push_back(TimedClick(main.btnNext));
            }
        }
        std::printf("%.3f %.3f\n", Median(moves), Median(answers));
        w.reset();
        s.g_LocalParam.SetStuPaper(nullptr);
        s.g_LocalParam.SetTkConfigInfo(nullptr);
        qx::platform::SetDesktop(nullptr);
        qx::platform::SetKeyboardState(nullptr);
        qx::platform::SetTempFiles(nullptr);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}

// Runs this program for one size; false when it failed.
bool RunChild(int n, double& move, double& answer) {
    const std::string cmd =
        "'" + fs::read_symlink("/proc/self/exe").string() + "' --child " + std::to_string(n);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int status = pclose(p);
    return read && status == 0 && std::sscanf(line, "%lf %lf", &move, &answer) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<int> sizes;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child" && i + 1 < argc)
            return Child(std::atoi(argv[i + 1]), i + 2 < argc ? std::atoi(argv[i + 2]) : 8);
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::atoi(a.c_str()) > 0) sizes.push_back(std::atoi(a.c_str()));
    }
    if (sizes.empty()) sizes = {50, 200, 1000};
    std::map<int, std::vector<double>> moves, answers;
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sizes.size(); ++k) {
            const int n = sizes[(k + static_cast<size_t>(r)) % sizes.size()];
            double m = 0, a = 0;
            if (!RunChild(n, m, a)) {
                std::fprintf(stderr, "the run of %d questions failed\n", n);
                return 1;
            }
            moves[n].push_back(m);
            answers[n].push_back(a);
        }
    const int base = sizes.front();
    std::printf("%-10s %-28s %-28s\n", "questions", "move ms (min-max) ratio", "answer ms (min-max) ratio");
    for (int n : sizes) {
        auto cell = [&](const std::vector<double>& v, const std::vector<double>& b) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f) %.2fx", Median(v),
                          *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                          Median(v) / Median(b));
            return std::string(buf);
        };
        std::printf("%-10d %-28s %-28s\n", n, cell(moves[n], moves[base]).c_str(),
                    cell(answers[n], answers[base]).c_str());
    }
    return 0;
}
