/*
 * Pins down how answers are scored and how the external scoring program is started. The first part
 * feeds tables of standard answer, student answer and rule to QX_QuestionPF, then checks the
 * helpers that classify an answer, collect wrong options, map a letter to an index and sort
 * letters. The second part runs ttmpdoscore against a fake process service to see the exact start
 * request, and against the real one with a fake program that replies over a Unix socket. That
 * socket has to be listening before the program starts.
 */
#include "model/exam/objective_scoring.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qx {
namespace {

namespace fs = std::filesystem;

TPaperQuesScore Rule(double F, double A, double S, int consult, int subtractConsult, std::string gene = {}) {
    TPaperQuesScore r;
    r.newscore = F;
    r.addScore = A;
    r.subtractScore = S;
    // For single choice and judge questions this picks the deduction for a wrong answer: rules 1
    // and 4 take S, rules 2 and 3 take F times S, and rule 5 takes F minus F times S. With F 2 and
    // S 0.25, rule 3 gives -0.5 and rule 5 gives -1.5. For multiple choice it picks the points of
    // a partly right answer instead.
    r.scoreConsult = consult;
    // Applies to a multiple choice with a wrong option, where points come off F. Rule 1 takes A
    // for each right option chosen, rule 2 takes A times F for each wrong one, rule 3 takes F
    // times the factor of each wrong letter, rule 4 takes S and rule 5 takes S times F. With F 4
    // and A 0.5, one wrong option under rule 2 leaves 4 - 2 = 2.
    r.subtractScoreConsult = subtractConsult;
    // Factors are separated by #. Partly right rule 4 takes them in order, one for each right
    // option chosen, so BD uses the first two. Wrong-answer rule 3 looks them up by letter, so a
    // wrong D uses the fourth.
    r.AnsScoreGene = std::move(gene);
    return r;
}

struct ScoreCase {
    const char* name;
    // 1 is single choice, 2 multiple choice and 3 judge; kinds 4 and 9 score 0 here even when the
    // answer matches.
    int kind;
    const char* standard;
    const char* answer;
    TPaperQuesScore rule;
    double expected;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScoreCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

// The result becomes part of the test's name, so case names must be unique within one
// instantiation and hold just letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<ScoreCase>& p) { return p.param.name; }

class QuestionPFTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(QuestionPFTable, Scores) {
    const ScoreCase& c = GetParam();
    // The comparison tolerates a few units in the last place, since factors such as 0.1 have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(QX_QuestionPF(c.kind, c.standard, c.answer, c.rule), c.expected);
}

// F full points, A per-option points or factor, S deduction.
INSTANTIATE_TEST_SUITE_P(
    SingleAndJudge, QuestionPFTable,
    ::testing::Values(ScoreCase{"single_right", 1, "B", "B", Rule(2, 0, 0.5, 1, 0), 2},
                      ScoreCase{"single_empty", 1, "B", "", Rule(2, 0, 0.5, 1, 0), 0},
                      ScoreCase{"single_wrong_rule0", 1, "B", "C", Rule(2, 0, 0.5, 0, 0), 0},
                      ScoreCase{"single_wrong_rule1", 1, "B", "C", Rule(2, 0, 0.5, 1, 0), -0.5},
                      ScoreCase{"single_wrong_rule4", 1, "B", "C", Rule(2, 0, 0.5, 4, 0), -0.5},
                      ScoreCase{"single_wrong_rule2", 1, "B", "C", Rule(2, 0, 0.5, 2, 0), -1},
                      ScoreCase{"single_wrong_rule3", 1, "B", "C", Rule(2, 0, 0.25, 3, 0), -0.5},
                      ScoreCase{"single_wrong_rule5", 1, "B", "C", Rule(2, 0, 0.25, 5, 0), -1.5},
                      ScoreCase{"single_wrong_other_rule", 1, "B", "C", Rule(2, 0, 0.5, 7, 0), 0},
                      ScoreCase{"single_compared_exactly", 1, "B", " B", Rule(2, 0, 0.5, 1, 0), -0.5},
                      ScoreCase{"judge_both_empty", 3, "", "", Rule(2, 0, 0.5, 1, 0), 2},
                      ScoreCase{"judge_wrong_rule2", 3, "1", "0", Rule(4, 0, 0.5, 2, 0), -2},
                      ScoreCase{"fill_in_not_scored", 4, "x", "x", Rule(2, 1, 1, 1, 1), 0},
                      ScoreCase{"short_answer_not_scored", 9, "x", "x", Rule(2, 1, 1, 1, 1), 0}),
    CaseName);

// Partly right answers, with n right options chosen: rule 2 gives n times A, rule 3 n times A
// times F, rule 4 F times the sum of the first n factors, rule 5 a flat A and rule 6 A times F.
// For AB against ABD with F 4 and A 0.25, rule 3 gives 2 * 0.25 * 4 = 2. Rules outside the known
// ones give 0, and a factor list that is too short adds nothing for the options it does not reach.
INSTANTIATE_TEST_SUITE_P(
    MultipleChoice, QuestionPFTable,
    ::testing::Values(
        ScoreCase{"sorted_before_comparison", 2, "ABD", "DBA", Rule(4, 1, 1, 2, 2), 4},
        ScoreCase{"trimmed_before_comparison", 2, "ABD", "  DBA ", Rule(4, 1, 1, 2, 2), 4},
        ScoreCase{"empty_answer", 2, "ABD", "", Rule(4, 1, 1, 2, 2), 0},
        ScoreCase{"blank_answer", 2, "ABD", "   ", Rule(4, 1, 1, 2, 2), 0},
        // Partly right: only right options, not all of them.
        ScoreCase{"partly_rule0", 2, "ABD", "AB", Rule(4, 1, 0, 0, 0), 0},
        ScoreCase{"partly_rule1", 2, "ABD", "AB", Rule(4, 1, 0, 1, 0), 0},
        ScoreCase{"partly_rule2", 2, "ABD", "AB", Rule(4, 1, 0, 2, 0), 2},
        ScoreCase{"partly_rule3", 2, "ABD", "AB", Rule(4, 0.25, 0, 3, 0), 2},
        ScoreCase{"partly_rule4", 2, "ABCD", "BD", Rule(4, 0, 0, 4, 0, "0.1#0.2#0.3#0.4"), 4 * 0.1 + 4 * 0.2},
        ScoreCase{"partly_rule4_short_factor_list", 2, "ABCD", "ABC", Rule(4, 0, 0, 4, 0, "0.1"), 0.4},
        ScoreCase{"partly_rule4_no_factors", 2, "ABCD", "ABC", Rule(4, 0, 0, 4, 0, ""), 0},
        ScoreCase{"partly_rule5", 2, "ABD", "AB", Rule(4, 1.5, 0, 5, 0), 1.5},
        ScoreCase{"partly_rule6", 2, "ABD", "AB", Rule(4, 0.5, 0, 6, 0), 2},
        ScoreCase{"partly_other_rule", 2, "ABD", "AB", Rule(4, 0.5, 0, 9, 0), 0},
        // A wrong option chosen.
        ScoreCase{"wrong_rule0", 2, "ABD", "AC", Rule(4, 0.5, 1, 0, 0), 0},
        ScoreCase{"wrong_rule1_counts_right_options", 2, "ABD", "ABC", Rule(4, 0.5, 1, 0, 1), 3},
        ScoreCase{"wrong_rule2_counts_wrong_options", 2, "ABD", "AC", Rule(4, 0.5, 1, 0, 2), 2},
        ScoreCase{"wrong_rule3_factor_of_option", 2, "AB", "AD", Rule(5, 0, 0, 0, 3, "0.1#0.2#0.3#0.4"),
                  5 - 0.4 * 5},
        ScoreCase{"wrong_rule3_two_options", 2, "AB", "BCD", Rule(10, 0, 0, 0, 3, "0.1 # 0.2#0.3#0.4"),
                  10 - 3 - 4},
        ScoreCase{"wrong_rule4", 2, "ABD", "AC", Rule(4, 0, 1.5, 0, 4), 2.5},
        ScoreCase{"wrong_rule5", 2, "ABD", "AC", Rule(4, 0, 0.25, 0, 5), 3},
        ScoreCase{"wrong_other_rule", 2, "ABD", "AC", Rule(4, 0, 0.25, 0, 6), 0},
        // The standard answer is compared as stored: unsorted, a sorted answer is only partly right.
        ScoreCase{"unsorted_standard_kept", 2, "BAD", "ABD", Rule(4, 1, 0, 2, 0), 3},
        // An empty standard answer makes every chosen option wrong.
        ScoreCase{"empty_standard", 2, "", "A", Rule(4, 1, 1.5, 0, 4), 2.5}),
    CaseName);

// A partly right answer never reaches above the full points, however it is written.
INSTANTIATE_TEST_SUITE_P(
    PartlyRightBounded, QuestionPFTable,
    ::testing::Values(
        ScoreCase{"repeated_letters_count_once", 2, "ABCD", "AAAAB", Rule(4, 1, 0, 2, 0), 2},
        ScoreCase{"repeated_letters_rule3", 2, "ABCD", "AAAAAAAA", Rule(4, 0.25, 0, 3, 0), 1},
        ScoreCase{"separators_in_standard_not_options", 2, "A,B,C,D", "A,B", Rule(4, 1, 0, 2, 0), 2},
        ScoreCase{"repeated_letters_rule4", 2, "ABCD", "AAAB", Rule(4, 0, 0, 4, 0, "0.3#0.3#0.3#0.3"), 2.4},
        ScoreCase{"large_rule_figure_capped", 2, "ABCD", "ABC", Rule(4, 2, 0, 2, 0), 4},
        ScoreCase{"rule5_capped", 2, "ABCD", "A", Rule(4, 6, 0, 5, 0), 4},
        ScoreCase{"rule6_capped", 2, "ABCD", "A", Rule(4, 1.5, 0, 6, 0), 4}),
    CaseName);

// Blanks and repeated letters choose nothing more in the wrong-answer rules either.
INSTANTIATE_TEST_SUITE_P(
    WrongAnswerCountsOptions, QuestionPFTable,
    ::testing::Values(
        ScoreCase{"repeated_right_option_counts_once", 2, "ABD", "AAAC", Rule(4, 0.5, 1, 0, 1), 3.5},
        ScoreCase{"blanks_are_no_wrong_option", 2, "ABD", "A  C", Rule(4, 0.5, 1, 0, 2), 2},
        ScoreCase{"repeated_wrong_option_counts_once", 2, "ABD", "CCCC", Rule(4, 0.5, 1, 0, 2), 2},
        ScoreCase{"blank_takes_no_factor", 2, "AB", "A D", Rule(5, 0, 0, 0, 3, "0.5#0.2#0.3#0.4"),
                  5 - 0.4 * 5},
        ScoreCase{"separated_right_options_are_right", 2, "AB", "A B", Rule(4, 1, 1, 0, 2), 4},
        ScoreCase{"separated_partly_right", 2, "ABD", "A,B", Rule(4, 1, 0, 2, 2), 2}),
    CaseName);

TEST(QuestionPF, UnusableFactorListRaises) {
    // A factor that is not a number, or none for the wrong option's letter.
    EXPECT_THROW(QX_QuestionPF(2, "AB", "AD", Rule(5, 0, 0, 0, 3, "0.1#0.2#0.3#x")), EScoreRuleError);
    EXPECT_NO_THROW(
        QX_QuestionPF(2, "AB", "AD", Rule(5, 0, 0, 0, 3, "0.1#x#0.3#0.4")));  // only used factors are read
    // H has index 7 while the list holds four factors. The wrong-answer rule raises here, unlike
    // partly right rule 4, where a missing factor just adds nothing.
    EXPECT_THROW(QX_QuestionPF(2, "AB", "AH", Rule(5, 0, 0, 0, 3, "0.1#0.2#0.3#0.4")), EScoreRuleError);
    // Two right options need two factors, so the malformed second one is read and raises.
    EXPECT_THROW(QX_QuestionPF(2, "ABCD", "AB", Rule(5, 0, 0, 4, 0, "0.1#bad")), EScoreRuleError);
}

TEST(QuestionPF, RuleArgumentIsNotChanged) {
    const TPaperQuesScore rule = Rule(4, 0.5, 1, 2, 2, "0.1#0.2");
    TPaperQuesScore copy = rule;
    QX_QuestionPF(2, "ABD", "AC", copy);
    EXPECT_EQ(copy.AnsScoreGene, rule.AnsScoreGene);
    EXPECT_EQ(copy.newscore, rule.newscore);
}

// The result is -1 for an empty answer, 0 when a wrong option is met, 1 for partly right and 2 for
// fully right. Positions are 1-based places in the standard answer, listed in the order of the
// sorted student answer: DA becomes AD and gives 1 and 3 in ABD. A full match leaves the list
// empty.
TEST(IsStudentAnswerRight, ResultsAndPositions) {
    struct Case {
        const char* standard;
        const char* answer;
        int result;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"ABD", "", -1, {}},      {"ABD", "DBA", 2, {}},
        {"ABD", "DA", 1, {1, 3}}, {"ABD", "DCA", 0, {1}},  // positions up to the first wrong option
        {"BAD", "AB", 1, {2, 1}},
    };
    for (const auto& c : cases) {
        std::vector<int> items;
        EXPECT_EQ(IsStudentAnswerRight(c.standard, c.answer, items), c.result) << c.answer;
        EXPECT_EQ(items, c.positions) << c.answer;
    }
}

// The third argument selects the work: 1 counts right options (A and B), 2 counts wrong ones (C
// and E), and 3 collects the wrong ones in the order they were written and returns 0. Mode 3 also
// accepts a null list.
TEST(ErrorAnswerRight, CountsAndCollects) {
    EXPECT_EQ(ErrorAnswerRight("ABD", "ABCE", 1, nullptr), 2);
    EXPECT_EQ(ErrorAnswerRight("ABD", "ABCE", 2, nullptr), 2);
    std::vector<std::string> wrong;
    EXPECT_EQ(ErrorAnswerRight("ABD", "ECA", 3, &wrong), 0);
    EXPECT_EQ(wrong, (std::vector<std::string>{"E", "C"}));
    EXPECT_EQ(ErrorAnswerRight("ABD", "ECA", 3, nullptr), 0);
}

// Only the first character counts and its case does not matter. An empty item or a letter past H
// gives 0, the same index as A, so the result alone does not tell them apart.
TEST(ItemConvertVal, OptionLetters) {
    const std::pair<const char*, int> cases[] = {{"A", 0}, {"a", 0}, {"B", 1}, {"c", 2}, {"D", 3}, {"E", 4},
                                                 {"F", 5}, {"G", 6}, {"h", 7}, {"I", 0}, {"", 0},  {"Bx", 1}};
    for (const auto& [item, index] : cases) EXPECT_EQ(ItemConvertVal(item), index) << item;
}

// Nothing is dropped or merged: blanks and commas are sorted along with the letters, and capitals
// come before small letters.
TEST(QxSort, AscendingCharacterCodes) {
    EXPECT_EQ(qx_sort("DBCA"), "ABCD");
    EXPECT_EQ(qx_sort("b,A a"), " ,Aab");
    EXPECT_EQ(qx_sort(""), "");
    // Whole characters, by their codes, never their bytes torn apart.
    EXPECT_EQ(qx_sort("丙A甲乙"), "A丙乙甲");
    EXPECT_EQ(qx_sort("é a"), " aé");
}

// ---- starting the scoring program ----

class ScoringProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qx_pf_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and dir can
        // be taken from it only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (listenFd >= 0) ::close(listenFd);
        ::unsetenv("QX_FAKE_SCORING_REPLY");
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Listens on a Unix socket at path, as the client does while it waits for the reply.
    void Listen(const std::string& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Strictly less leaves room for the terminating zero, which the copy below includes.
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        listenFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listenFd, 0);
        ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // From here on the kernel queues a connection, so the program may connect before
        // AwaitReply gets to accept it.
        ASSERT_EQ(::listen(listenFd, 1), 0);
    }

    // The reply line, or nothing within the time limit.
    std::optional<std::string> AwaitReply(int timeoutMs = 10000) {
        // The time limit covers the wait for a connection. The reading after it goes on until the
        // program closes its end, which is how a complete reply is recognised.
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) return std::nullopt;
        std::string text;
        char buf[64];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return text;
    }

    void InstallFakeProgram() { fs::create_symlink(QX_FAKE_SCORING, dir / kScoringProgramName); }

    fs::path dir;
    // -1 means that no socket is open, so TearDown has nothing to close.
    int listenFd = -1;
};

TEST_F(ScoringProgramTest, StartsProgramFromItsFolderWithSocketAndListAndLetsItGo) {
    platform::FakeProcesses processes;
    ttmpdoscore scorer(dir.string(), processes);
    TPFObject job;
    job.RecvMsgHandle = "qx-client.sock";
    job.NumList = "S0001";
    job.KwPath = "kw.zip";  // stays with the client
    // An arbitrary value, used to show that DoScore leaves this argument as it was.
    int processHwnd = 77;
    ASSERT_TRUE(scorer.DoScore(job, processHwnd, nullptr));
    const auto expectedProgram = (dir / kScoringProgramName).string();
    // The working folder follows the bar in the Start entry. nextPid has already moved on by the
    // time it is read, so the process just started is nextPid - 1.
    EXPECT_EQ(processes.calls, (std::vector<std::string>{
                                   "Start(" + expectedProgram + " qx-client.sock S0001|" + dir.string() + ")",
                                   "Detach(" + std::to_string(processes.nextPid - 1) + ")"}));
    EXPECT_EQ(processHwnd, 77);
}

TEST_F(ScoringProgramTest, RelativeProgramFolderBecomesAbsolute) {
    platform::FakeProcesses processes;
    ttmpdoscore scorer("some/dir", processes);
    int hwnd = 0;
    ASSERT_TRUE(scorer.DoScore(TPFObject{}, hwnd, nullptr));
    ASSERT_FALSE(processes.calls.empty());
    EXPECT_EQ(processes.calls[0].rfind("Start(/", 0), 0u) << processes.calls[0];
    EXPECT_TRUE(fs::path(scorer.ProgramPath()).is_absolute());
    EXPECT_EQ(fs::path(scorer.ProgramPath()).filename(), kScoringProgramName);
}

TEST_F(ScoringProgramTest, DefaultFolderIsThisProgramsFolder) {
    ttmpdoscore scorer({}, platform::Processes());
    // On Linux /proc/self/exe links to the running executable; canonical follows the link to its
    // real folder.
    EXPECT_EQ(fs::path(scorer.ProgramPath()).parent_path(), fs::canonical("/proc/self/exe").parent_path());
}

TEST_F(ScoringProgramTest, FailureToStartIsReported) {
    platform::FakeProcesses processes;
    processes.startFails = true;
    ttmpdoscore scorer(dir.string(), processes);
    int hwnd = 0;
    EXPECT_FALSE(scorer.DoScore(TPFObject{}, hwnd, nullptr));
    EXPECT_NE(scorer.LastError().find("start refused"), std::string::npos) << scorer.LastError();
    EXPECT_EQ(processes.calls.size(), 1u);  // nothing to detach

    // The real process service with no program in the folder.
    ttmpdoscore missing(dir.string(), platform::Processes());
    EXPECT_FALSE(missing.DoScore(TPFObject{}, hwnd, nullptr));
    EXPECT_NE(missing.LastError().find(kScoringProgramName), std::string::npos) << missing.LastError();
}

TEST_F(ScoringProgramTest, FakeProgramRepliesOverTheLocalSocket) {
    InstallFakeProgram();
    struct Case {
        const char* name;
        bool bareName;  // a name without "/" lies in TMPDIR
        // Goes to the fake program through QX_FAKE_SCORING_REPLY; "fail" makes it answer 1126 in
        // place of 1125.
        const char* mode;
        const char* reply;
    };
    const Case cases[] = {{"scored by path", false, "", "1125\n"},
                          {"failed by path", false, "fail", "1126\n"},
                          {"scored by bare name", true, "", "1125\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string socketPath = (dir / "pf.sock").string();
        // bind fails if the socket file of the previous case is still there.
        fs::remove(socketPath);
        if (listenFd >= 0) ::close(listenFd);
        Listen(socketPath);
        ::setenv("QX_FAKE_SCORING_REPLY", c.mode, 1);

        const char* oldTmp = std::getenv("TMPDIR");
        // A later setenv may invalidate the pointer from getenv, so the value is copied. After
        // that oldTmp only tells whether the variable was set at all.
        const std::string savedTmp = oldTmp ? oldTmp : "";
        if (c.bareName) ::setenv("TMPDIR", dir.c_str(), 1);

        ttmpdoscore scorer(dir.string(), platform::Processes());
        TPFObject job;
        job.RecvMsgHandle = c.bareName ? "pf.sock" : socketPath;
        job.NumList = "S0001";
        int hwnd = 0;
        const bool started = scorer.DoScore(job, hwnd, nullptr);

        // TMPDIR is put back before the first assertion, since a failed one leaves the test at
        // once and the changed value would reach later tests.
        if (c.bareName) {
            if (oldTmp) ::setenv("TMPDIR", savedTmp.c_str(), 1);
            else ::unsetenv("TMPDIR");
        }
        ASSERT_TRUE(started) << scorer.LastError();
        const auto reply = AwaitReply();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, c.reply);
        EXPECT_EQ(std::stoi(*reply), std::string(c.mode) == "fail" ? WM_USER_PFFail : WM_USER_PFOK);
    }
}

}  // namespace
}  // namespace qx
