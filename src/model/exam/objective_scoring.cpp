/*
 * Scores one objective answer by its question's rule, and separately starts the outside scoring
 * program. QX_QuestionPF chooses by question kind: single choice and judge answers are compared as
 * whole text, while multiple choice is first graded by IsStudentAnswerRight and then passed to the
 * wrong-answer or partly-right rule. Factor lists are parsed only when a rule uses them, so a bad
 * list raises EScoreRuleError only for answers that reach it. ttmpdoscore shares no state with the
 * scoring functions.
 */
#include "model/exam/objective_scoring.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/convert.h"
#include "base/strings.h"

namespace qx {

namespace {

// Factors of AnsScoreGene: "#"-separated, blanks also separate, quoted items kept whole.
std::vector<std::string> ScoreFactors(const std::string& ansScoreGene) {
    return SplitDelimited(ansScoreGene, '#');
}

// A missing factor or one that is no number throws instead of counting as 0, so a broken rule
// cannot pass for a real score.
double FactorValue(const std::vector<std::string>& factors, size_t index) {
    if (index >= factors.size())
        throw EScoreRuleError("no score factor for option index " + std::to_string(index));
    auto v = tryStrToFloat(factors[index]);
    if (!v) throw EScoreRuleError("'" + factors[index] + "' is not a valid floating point value");
    return *v;
}

// The options an answer chooses: its distinct letters and digits, in the order first given.
// Repeated letters and separators (blanks, commas, ...) choose nothing more.
std::string ChosenOptions(const std::string& answer) {
    // The set only remembers what was seen, while out keeps the order: "B, A B" gives "BA". Case
    // is kept, so "a" and "A" are two options.
    std::set<unsigned char> seen;
    std::string out;
    for (unsigned char c : answer)
        if (std::isalnum(c) && seen.insert(c).second) out += static_cast<char>(c);
    return out;
}

int ChosenOptionCount(const std::string& answer) { return static_cast<int>(ChosenOptions(answer).size()); }

// Texts are compared exactly, without trimming. For a wrong answer with F = 2 and S = 0.25,
// consult 1 or 4 gives -0.25, 2 or 3 gives -0.5, and 5 gives -(2 - 0.5) = -1.5.
double SingleOrJudge(const std::string& stdAnswer, const std::string& stuAnswer, const TPaperQuesScore& r) {
    const double F = r.newscore, S = r.subtractScore;
    if (stuAnswer == stdAnswer) return F;
    if (stuAnswer.empty()) return 0.0;
    switch (r.scoreConsult) {
    case 1:
    case 4: return -S;
    case 2:
    case 3: return -(S * F);
    case 5: return -(F - S * F);
    default: return 0.0;
    }
}

double WrongMultiple(const std::string& stdAnswer, const std::string& stuAnswer, const TPaperQuesScore& r) {
    const double F = r.newscore, A = r.addScore, S = r.subtractScore;
    switch (r.subtractScoreConsult) {
    case 1: return F - A * ErrorAnswerRight(stdAnswer, stuAnswer, 1, nullptr);
    // With F = 4, A = 0.25 and two wrong options this is 4 - 4 * 0.25 * 2 = 2. No lower bound is
    // applied, so more wrong options can push it below 0.
    case 2: return F - F * A * ErrorAnswerRight(stdAnswer, stuAnswer, 2, nullptr);
    case 3: {
        const auto factors = ScoreFactors(r.AnsScoreGene);
        std::vector<std::string> wrong;
        ErrorAnswerRight(stdAnswer, stuAnswer, 3, &wrong);
        double deduction = 0.0;
        // Each wrong option finds its factor by its letter. With F = 10 and factors "0.1#0.2#0.3",
        // a wrong C uses index 2 and deducts 3, leaving 7.
        for (const auto& item : wrong)
            deduction += FactorValue(factors, static_cast<size_t>(ItemConvertVal(item))) * F;
        return F - deduction;
    }
    case 4: return F - S;
    case 5: return F - F * S;
    default: return 0.0;
    }
}

double PartlyRightMultiple(const std::string& stuAnswer, const TPaperQuesScore& r) {
    const double F = r.newscore, A = r.addScore;
    const int chosen = ChosenOptionCount(stuAnswer);
    double points = 0.0;
    switch (r.scoreConsult) {
    case 2: points = A * chosen; break;
    case 3: points = F * A * chosen; break;
    case 4: {
        // One factor per chosen option, never more than the list holds.
        const auto factors = ScoreFactors(r.AnsScoreGene);
        // Factors are taken from the start of the list, whatever letters were chosen. Three
        // options against "0.2#0.3" with F = 10 give 2 + 3 = 5; without the bound the third would
        // throw.
        const size_t n = std::min(static_cast<size_t>(chosen), factors.size());
        for (size_t i = 0; i < n; ++i) points += FactorValue(factors, i) * F;
        break;
    }
    case 5: points = A; break;
    case 6: points = F * A; break;
    default: points = 0.0; break;
    }
    // Only some of the right options: never the full points or more by a rule's figures.
    return std::min(points, F);
}

}  // namespace

std::string qx_sort(const std::string& str) {
    // Whole UTF-8 characters: their byte order is the order of their codes. A byte that starts
    // no valid sequence stands alone.
    std::vector<std::string_view> chars;
    const std::string_view s(str);
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx
        // three, 11110xxx four.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        if (i + len > s.size()) len = 1;
        // A byte that does not continue the sequence sets len to 1, which also ends this loop; the
        // following bytes are then examined afresh.
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
        // The views point into str, so str must stay unchanged until they are joined below.
        chars.push_back(s.substr(i, len));
        i += len;
    }
    std::stable_sort(chars.begin(), chars.end());
    std::string out;
    out.reserve(str.size());
    for (std::string_view c : chars) out += c;
    return out;
}

int ItemConvertVal(const std::string& item) {
    if (item.empty()) return 0;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    // A needs no case of its own, because its index 0 is also the fallback.
    if (c >= 'B' && c <= 'H') return c - 'A';
    return 0;
}

// Only the student's answer is sorted, so a result of 2 needs a standard answer already in
// ascending order. "CA" against "AC" gives 2, and "DB" against "ABD" gives 1 with positions 2 and
// 3.
int IsStudentAnswerRight(const std::string& rightAnswer, const std::string& studentAnswer,
                         std::vector<int>& rightItems) {
    try {
        const std::string right = Trim(rightAnswer);
        const std::string student = qx_sort(Trim(studentAnswer));
        if (student.empty()) return -1;
        if (student == right) return 2;
        for (char c : student) {
            const auto pos = right.find(c);
            // Positions found before the wrong option stay in rightItems: "AC" against "ABD"
            // returns 0 with position 1 already added.
            if (pos == std::string::npos) return 0;
            rightItems.push_back(static_cast<int>(pos) + 1);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Repeated characters are counted each time; the scoring path passes the distinct options from
// ChosenOptions, so there each option counts once.
int ErrorAnswerRight(const std::string& rightanswer, const std::string& studentanswer, int addtype,
                     std::vector<std::string>* errorItems) {
    int count = 0;
    for (char c : studentanswer) {
        const bool inRight = rightanswer.find(c) != std::string::npos;
        if (addtype == 1 && inRight) ++count;
        if (addtype == 2 && !inRight) ++count;
        if (addtype == 3 && !inRight && errorItems) errorItems->push_back(std::string(1, c));
    }
    return addtype == 3 ? 0 : count;
}

double QX_QuestionPF(int qType, const std::string& stdAnswer, const std::string& stuAnswer,
                     TPaperQuesScore paperQuesScore) {
    switch (qType) {
    case 1:
    case 3: return SingleOrJudge(stdAnswer, stuAnswer, paperQuesScore);
    case 2: {
        // The answer exactly as the standard one: full points. Otherwise the options it chooses
        // are judged, so blanks and repeated letters count the same in the partly-right and
        // the wrong-answer rules.
        std::vector<int> rightItems;
        if (IsStudentAnswerRight(stdAnswer, stuAnswer, rightItems) == 2) return paperQuesScore.newscore;
        const std::string chosen = ChosenOptions(Trim(stuAnswer));
        // The first comparison may have added positions, and IsStudentAnswerRight only appends.
        rightItems.clear();
        // For the standard answer "ABC", "A, B" fails the first comparison because of its blank
        // and comma, but its options "AB" give 1 here and earn partial points. An answer of
        // separators alone chooses nothing and ends in the default.
        switch (IsStudentAnswerRight(stdAnswer, chosen, rightItems)) {
        case 2: return paperQuesScore.newscore;
        case 0: return WrongMultiple(stdAnswer, chosen, paperQuesScore);
        case 1: return PartlyRightMultiple(chosen, paperQuesScore);
        default: return 0.0;
        }
    }
    default: return 0.0;
    }
}

// ---- starting the scoring program ----

ttmpdoscore::ttmpdoscore(std::string programDir, platform::IProcesses& processes)
    : m_programDir(std::move(programDir)), m_processes(processes) {}

std::string ttmpdoscore::ProgramPath() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir;
    if (m_programDir.empty()) {
        dir = fs::path(m_processes.CurrentExePath()).parent_path();
    } else {
        // A relative folder is resolved against the current directory at each call, and the error
        // code keeps a failure from throwing.
        dir = fs::absolute(fs::path(m_programDir), ec);
    }
    return (dir / kScoringProgramName).lexically_normal().string();
}

bool ttmpdoscore::DoScore(const TPFObject& pfObj, int& processHwnd, TCallBackFunc callbackFunc) {
    m_LastError.clear();
    const std::string program = ProgramPath();
    const std::string workDir = std::filesystem::path(program).parent_path().string();
    // The order is binding: the program itself, then the socket name, then the examinees.
    const std::vector<std::string> argv{program, pfObj.RecvMsgHandle, pfObj.NumList};
    std::string error;
    const std::optional<int> pid = m_processes.Start(argv, workDir, &error);
    if (!pid) {
        m_LastError = "cannot start " + program + (error.empty() ? "" : ": " + error);
        return false;
    }
    // The process id is not kept, so this object cannot wait for or stop the program later. True
    // means only that it was started, not that scoring succeeded.
    m_processes.Detach(*pid);
    return true;
}

}  // namespace qx
