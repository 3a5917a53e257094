/*
 * Holds the main window's arithmetic and decisions as plain functions: exam times, grid and tile
 * geometry, colours, captions, and whether a part may be entered. They work on their arguments,
 * touch no widget and keep no state between calls, so the window gathers the values and applies
 * the results. IsCanIn is the central rule; its order of tests decides which refusal the examinee
 * reads. Only PathInside, and OpeHintPath through it, looks at the file system.
 */
#include "session/mainwin/main_form_rules.h"

#include "base/paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qx::mainwin {

namespace {

// The whole text must be a number: "90" gives 90, while "90x", an empty text or a value too large
// for int gives 0. IsCanIn then reads a 0 minimum as no minimum.
int minutesOf(const std::string& text) {
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        return used == text.size() ? v : 0;
    } catch (const std::logic_error&) {  // not a number, or out of range
        return 0;
    }
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Takes WindowAgreeDelTime off both clocks, so a second call on the same values would deduct it
// twice. With LeftTime 5400, LeftTime1 0, KSMode 0 and a deduction of 600, LeftTime1 is first
// filled with 5400 and both end at 4800. A deduction of LeftTime or more leaves LeftTime at 0.
void InitTimes(TMainInitTimes& t) {
    if (t.RecordAgreeDelTime > t.LeftTime) t.RecordAgreeDelTime = t.LeftTime;
    // A DelTime already set is kept; the sum is only for the first time.
    if (t.DelTime == 0) t.DelTime = t.G_ResetDelTime + t.G_LateDelTime + t.G_AgreeDelTime;
    if (t.KSMode == 0 && t.LeftTime1 == 0) t.LeftTime1 = t.LeftTime;
    t.LeftTime1 = std::max(0, t.LeftTime1 - t.WindowAgreeDelTime);  // the record keeps it non-negative
    if (t.WindowAgreeDelTime < t.LeftTime) {
        t.LeftTime -= t.WindowAgreeDelTime;
        if (t.LeftTime1 == 0) t.LeftTime1 = t.LeftTime;
    } else {
        t.LeftTime = 0;
    }
}

// The next subject starts without the earlier deductions. LeftTime1 is filled from LeftTime only
// when it is 0, and a negative LeftTime becomes 0.
void Init2Times(TMainInitTimes& t) {
    t.WindowAgreeDelTime = 0;
    t.G_ResetDelTime = t.G_LateDelTime = t.G_AgreeDelTime = 0;
    t.DelTime = 0;
    t.RecordAgreeDelTime = 0;
    if (t.LeftTime > 0) {
        if (t.LeftTime1 == 0) t.LeftTime1 = t.LeftTime;
    } else {
        t.LeftTime = 0;
    }
}

// The precision in the format gives the leading zeros: 3725 becomes "01:02:05". Negative seconds
// show as zero.
std::string FormatHMS(int seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-2.2d:%-2.2d:%-2.2d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return buf;
}

std::vector<std::string> SumViewRow(int AIndex, const std::string& ATitle, int AQusCou, int AMinutes,
                                    bool ADone) {
    return {std::to_string(AIndex), ATitle, std::to_string(AQusCou), std::to_string(AMinutes) + "分钟",
            ADone ? kSumViewDone : ""};
}

int SumViewWidth() {
    int w = 0;
    for (const auto& c : kSumViewColumnsDef) w += c.width;
    return w;
}

int SumViewHeight(int ACount) { return (ACount + 1) * kSumViewRowHeight; }

uint32_t SumViewBackground(int row) {
    if (row == 0) return 0x2591E8;
    return row % 2 ? 0xEFEFEF : 0xFFFFFF;
}

uint32_t SumViewTextColour(int row, const std::string& statusCell) {
    if (row == 0) return 0xFFFFFF;
    return trim(statusCell).empty() ? 0x000000 : 0x333333;
}

// Only the title column reacts. Row 0 is the header and rowCount includes it, so with 4 rows the
// valid rows 1 to 3 give parts 0 to 2.
int SumViewClickPart(int row, int column, int rowCount) {
    if (column != 1 || row < 1 || row >= rowCount) return -1;
    return row - 1;
}

// Moves in steps of 20 until the panel fits. At position 100 a panelTop of -30 takes two steps and
// gives 60. A panel taller than the viewport stops once its top reaches or just passes the upper
// edge. There is no upper limit here; the scroll bar clamps the value.
int ScrollPanelIntoView(int position, int panelTop, int panelHeight, int viewportHeight) {
    if (panelTop < 0) {
        while (panelTop < 0 && position > 0) {
            position -= 20;
            panelTop += 20;
        }
    } else {
        while (panelTop > viewportHeight - panelHeight && panelTop > 0) {
            position += 20;
            panelTop -= 20;
        }
    }
    return std::max(0, position);
}

// k counts from 0, five tiles to a row: k 7 is column 2, row 1, so left is 86 and top 71. Right to
// left mirrors the column within panelWidth.
TTilePos TilePosition(int k, bool rightToLeft, int panelWidth) {
    int left = (k % 5) * 37 + 12;
    if (rightToLeft) left = panelWidth - left - kTileSize;
    return {left, (k / 5) * 36 + 35};
}

// Both divisions round up, rows from n and gaps from n - 1: 11 tiles give 3 rows and 2 gaps, 143
// in all, and 12 tiles give 3 gaps and 148. An empty panel keeps 40.
int PanelExpandedHeight(int n) {
    const int rows = (n + 4) / 5;
    const int gaps = n >= 1 ? (n - 1 + 4) / 5 : 0;
    return 31 * rows + 5 * gaps + 40;
}

int PanelWidthForTitle(int labelRight) { return std::max(200, labelRight + 8); }

std::string TileCaption(int questNum) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%-2.2d", questNum + 1);
    return buf;
}

int TilePicture(bool selectMark, bool doMark) { return selectMark ? 2 : doMark ? 1 : 0; }

uint32_t PanelTitleColour(bool expanded, bool locked, bool hovered) {
    if (locked) return 0xA0A0A0;
    if (hovered || expanded) return 0x0FA0FF;
    return 0x003E82;
}

std::string GetLeftPart(const std::string& text, bool firstWordOnly) {
    std::string t = trim(text);
    if (firstWordOnly) {
        const auto blank = t.find(' ');
        if (blank != std::string::npos) t = t.substr(0, blank);
    }
    return "“" + t + "”";
}

// Without timed parts each move is allowed, before the target is even checked. Otherwise a locked
// target is refused first, then leaving the current part too early, then a part out of turn. A
// refusal leaves allowed unset and may carry no message, as for an invalid target.
TIsCanInResult IsCanIn(const TIsCanInInput& in) {
    TIsCanInResult r;
    if (!in.g_GpTimeLimited && in.QuestionTimeWay != "1") {
        r.allowed = true;
        return r;
    }
    const bool validTarget = in.target >= 0 && in.target < static_cast<int>(in.parts.size());
    if (!validTarget) return r;
    const TPartRuleInfo& part = in.parts[static_cast<size_t>(in.target)];
    if (part.GpLocked) {
        if (in.G_bLastGroupIdOnBreak) {
            r.clearBreakFlag = true;
        } else if (in.examClockRunning) {
            r.message = GetLeftPart(part.title) + "已经作答，不能返回";
            r.waitForMessage = true;
        }
        return r;
    }
    const int cur = in.m_nCurrGroupIndex;
    if (!in.bAutoExam && cur != -1 && cur != in.target && cur < static_cast<int>(in.parts.size())) {
        const TPartRuleInfo& current = in.parts[static_cast<size_t>(cur)];
        const int min = minutesOf(current.ExamTimeMin) * 60;
        // Time used is the part's maximum less what is left: with a maximum of 30 minutes, 1500
        // seconds left and a minimum of 10, 300 seconds are used, fewer than 600, so the move is
        // refused.
        const int used = minutesOf(current.ExamTimeMax) * 60 - in.g_GpCurrentLeftTime;
        if (min > 0 && used < min) {
            r.message = GetLeftPart(current.title) + "至少需要作答 " + current.ExamTimeMin +
                        " 分钟，才能进入其它部分！";
            return r;
        }
    }
    if (!in.bCheck || in.target == cur) {
        r.allowed = true;
        return r;
    }
    if (in.nextGroupIndex == -1 || in.nextGroupIndex == in.target) {
        r.setsNeedShowSample = true;
        r.needShowSample = !part.SampleShowed && part.SampleTime >= 1 && part.HasSample;
        r.allowed = true;
        return r;
    }
    const std::string nextTitle =
        in.nextGroupIndex >= 0 && in.nextGroupIndex < static_cast<int>(in.parts.size())
            ? in.parts[static_cast<size_t>(in.nextGroupIndex)].title
            : std::string();
    r.message = "不能进入" + GetLeftPart(part.title) + "部分，当前部分作答完毕后将自动进入" +
                GetLeftPart(nextTitle) + "部分。";
    return r;
}

TNavButtons NavButtons(int questionCount, int orderId) {
    if (questionCount < 2) return {false, false};
    if (orderId <= 1) return {false, true};
    if (orderId >= questionCount) return {true, false};
    return {true, true};
}

// The number stored is the question's place in the full list, not among the unanswered: if only
// the second of three is answered, the results carry 1 and 3 and total is 3.
std::vector<TCheckResult> CheckResults(const std::vector<TListQuestion>& list, int* total) {
    std::vector<TCheckResult> out;
    int c = 0;
    for (const auto& q : list) {
        ++c;
        if (!q.answered) out.push_back({q.questionId, c});
    }
    if (total) *total = c;
    return out;
}

TTilePos PaperCheckButtonPos(int i, bool twoLists) {
    if (twoLists) return {(i % 8) * 32 + 25, (i / 8) * 32 + 25};
    return {(i % 8) * 30 + 25, (i / 8) * 30 + 5};
}

TTilePos QuestionListButtonPos(int i, bool twoLists) {
    return {(i % 5) * (twoLists ? 30 : 27) + 5, (i / 5) * 30 + 5};
}

std::string EffectivePassword(const std::string& given, const std::string& configuredDefault) {
    return given.empty() ? configuredDefault : given;
}

bool PasswordMatches(const std::string& typed, const std::string& password) {
    if (typed.size() != password.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i)
        if (lowerAscii(typed[i]) != lowerAscii(password[i])) return false;
    return true;
}

std::string CallTypeCaption(int callType) {
    switch (callType) {
    case 1: return "  监考员单机收卷";
    case 2: return "  退出作答系统";
    case 3: return "  取消系统限制";
    case 4: return "  监考员密码";
    default: return {};
    }
}

std::vector<std::string> CollectToolArgv(const std::string& programFolder, const std::string& admission) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return {folder + kCollectToolName, "CallByExamStudent", trim(admission)};
}

// Both paths are made absolute with links and ".." resolved, then compared by whole elements, so
// "/x/yz" is not inside "/x/y". The root itself counts as inside, the path need not exist, and a
// file system error gives false.
bool PathInside(const std::string& root, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string rootText = root;
    while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
    const fs::path r = fs::weakly_canonical(fs::absolute(rootText, ec), ec);
    if (ec) return false;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    const fs::path rel = p.lexically_relative(r);
    return !rel.empty() && *rel.begin() != "..";
}

// folder is the real place on disk, label what the examinee reads, which differs when the root is
// shown as a virtual disk. folder is filled before the inside check, so callers must test valid
// before using it.
THintPath OpeHintPath(const TExamineeFolder& f, const std::string& curOpeQuestID, int kind) {
    THintPath r;
    if (curOpeQuestID.empty() || curOpeQuestID == "0" || !IsPlainName(curOpeQuestID)) return r;
    const bool colligate = kind == 7;
    std::string root = f.realRoot;
    if (!root.empty() && root.back() != '/') root += '/';
    r.folder = root + (colligate ? "Colligate/" : "") + curOpeQuestID;
    if (root.empty() || !PathInside(root, r.folder)) return r;
    if (f.isVirtual) r.label = f.VirtualDisk + ":\\" + (colligate ? "Colligate\\" : "") + curOpeQuestID;
    else r.label = r.folder;
    r.valid = true;
    return r;
}

// The left and top limits come last, so a window larger than the screen keeps its upper left
// corner visible.
TTilePos KeepInsideScreen(int left, int top, int width, int height, int screenWidth, int screenHeight) {
    if (left + width > screenWidth) left = screenWidth - width;
    if (top + height > screenHeight) top = screenHeight - height;
    return {std::max(0, left), std::max(0, top)};
}

std::string SampleCaption(const std::string& partName, int partIndex, bool bTimer, int countdown) {
    std::string name = partName;
    if (name.empty()) name = "第" + std::to_string(partIndex + 1) + "部分";
    if (bTimer) return "请阅读" + name + "说明，阅读倒计时：" + FormatHMS(countdown);
    return "请阅读" + name + "说明";
}

// Limiting to sampleTime first lets a shortened reading time take effect at once: countdown 30
// with sampleTime 12 gives 11. The result never falls below 0.
int SampleTick(int countdown, int sampleTime) { return std::max(0, std::min(countdown, sampleTime) - 1); }

}  // namespace qx::mainwin
