#pragma once
// The rules of the main exam window, its answer board, lists and small dialogs, kept free of
// widgets so that each one is tested on its own. The windows draw what these return.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::mainwin {

// ---- left-time arithmetic of the first and the next subject ----

// The examinee record's time fields as the window reads and writes them (seconds).
struct TMainInitTimes {
    int LeftTime = 0;
    int LeftTime1 = 0;
    int RecordAgreeDelTime = 0;  // the record's agreed deduction
    int DelTime = 0;
    int KSMode = 0;
    int WindowAgreeDelTime = 0;  // the window's own field, set by the waiting window
    // Global deductions (reset, late start, agreed), added into DelTime when it is 0.
    int G_ResetDelTime = 0, G_LateDelTime = 0, G_AgreeDelTime = 0;
};

// First subject: caps the record's agreed deduction, fills DelTime, takes the window's agreed
// deduction off LeftTime1 and LeftTime (LeftTime 0 when the deduction is not below it).
void InitTimes(TMainInitTimes& t);
// Next subject: every deduction becomes 0; LeftTime is kept (0 when not positive) and fills a
// LeftTime1 of 0.
void Init2Times(TMainInitTimes& t);

// Seconds as "hh:nn:ss" (negative as 0; hours beyond 99 keep their digits).
std::string FormatHMS(int seconds);

// ---- the summary grid of parts ----

inline constexpr int kSumViewColumns = 5;
inline constexpr int kSumViewRowHeight = 30;
struct TSumViewColumn {
    const char* title;
    int width;
};
inline constexpr TSumViewColumn kSumViewColumnsDef[kSumViewColumns] = {
    {"序号", 50}, {"部分", 340}, {"题数", 50}, {"作答时限", 100}, {"状态", 100}};
inline constexpr const char* kSumViewDone = "已作答";

// The texts of one data row: number, title, question count, time limit, status.
std::vector<std::string> SumViewRow(int AIndex, const std::string& ATitle, int AQusCou, int AMinutes,
                                    bool ADone);
// Grid size for ACount parts (header row included).
int SumViewWidth();
int SumViewHeight(int ACount);

// Colours (RGB) of a cell: background by row, text by row and status.
uint32_t SumViewBackground(int row);  // #2591E8 header, #EFEFEF odd, white even
uint32_t SumViewTextColour(int row, const std::string& statusCell);  // white, #333333, black
// The part a click enters (row - 1), or -1 when the click is not on column 1 of a data row.
int SumViewClickPart(int row, int column, int rowCount);
// Font size for a text: from 15 down by 1 while fits(size) is false and the size is at least 8.
template <class Fits>
int SumViewFontSize(Fits fits) {
    int size = 15;
    while (!fits(size) && size >= 8) --size;
    return size;
}
// Scrolls the board so that a panel at top panelTop (in the viewport) of height panelHeight is in
// view: the new scroll position from position, in steps of 20.
int ScrollPanelIntoView(int position, int panelTop, int panelHeight, int viewportHeight);

// ---- answer board: part panels and tiles ----

inline constexpr int kTileSize = 31;
inline constexpr int kPanelCollapsedHeight = 35;
struct TTilePos {
    int left, top;
};
// Tile k (from 0) on a panel of panelWidth; mirrored for right-to-left.
TTilePos TilePosition(int k, bool rightToLeft = false, int panelWidth = 200);
// Height an expanded panel with n tiles asks for.
int PanelExpandedHeight(int n);
// Panel width for a title label ending at labelRight.
int PanelWidthForTitle(int labelRight);
// Tile caption: questNum + 1, at least two digits.
std::string TileCaption(int questNum);
// Tile picture: 2 current, 1 answered, 0 otherwise.
int TilePicture(bool selectMark, bool doMark);
// Sign and title colour (RGB) of a panel.
uint32_t PanelTitleColour(bool expanded, bool locked, bool hovered);
// Part title in Chinese quotation marks (only up to the first blank with firstWordOnly).
std::string GetLeftPart(const std::string& text, bool firstWordOnly = false);

// ---- entry rules of a part ----

struct TPartRuleInfo {
    std::string title;
    std::string ExamTimeMin, ExamTimeMax;  // whole minutes as text; empty or not a number counts 0
    bool GpLocked = false;
    bool SampleShowed = false;
    int SampleTime = -1;  // worked-example time, seconds
    bool HasSample = false;
};

struct TIsCanInInput {
    bool bCheck = false;
    int target = 0;  // the part asked for
    std::vector<TPartRuleInfo> parts;
    bool g_GpTimeLimited = false;
    std::string QuestionTimeWay;
    bool G_bLastGroupIdOnBreak = false;
    bool examClockRunning = true;  // LeftTimer enabled
    bool bAutoExam = false;
    int m_nCurrGroupIndex = -1;
    int g_GpCurrentLeftTime = 0;  // seconds left in the current part
    int nextGroupIndex = -1;      // qx_QuestionGroupIndex after CheckIfAllGroupLocked(False)
};

struct TIsCanInResult {
    bool allowed = false;
    std::string message;          // to show for 6 seconds; empty: none
    bool waitForMessage = false;  // the locked-part message waits
    bool clearBreakFlag = false;  // G_bLastGroupIdOnBreak is to be cleared
    bool needShowSample = false;  // m_bNeedShowSample after the last step
    bool setsNeedShowSample = false;
};
TIsCanInResult IsCanIn(const TIsCanInInput& in);

// ---- navigation buttons of the one-question layout ----
struct TNavButtons {
    bool prioEnabled, nextEnabled;
};
TNavButtons NavButtons(int questionCount, int orderId);

// ---- question lists and paper check ----

struct TListQuestion {
    std::string questionId;
    bool answered = false;
    bool marked = false;
    bool obligatory = true;  // IsMustLearn "B"
};
struct TCheckResult {
    std::string questionId;
    int Index = 0;  // 1-based position among all questions of its list
};
// Unanswered questions of a list with their positions; total counts the list.
std::vector<TCheckResult> CheckResults(const std::vector<TListQuestion>& list, int* total = nullptr);
// Position of paper-check button i: two lists ("ab") or one list.
TTilePos PaperCheckButtonPos(int i, bool twoLists);
// Position of question-list button i.
TTilePos QuestionListButtonPos(int i, bool twoLists);

// ---- invigilator password dialog ----

// The built-in password for exams without one; a setting with this default.
inline constexpr const char* kDefaultInvigilatorPassword = "mwzq";
// The password in force: the given one, else the default.
std::string EffectivePassword(const std::string& given, const std::string& configuredDefault);
// Compares ignoring the case of the ASCII letters only.
bool PasswordMatches(const std::string& typed, const std::string& password);
// Caption of each call type (1-4); empty for any other.
std::string CallTypeCaption(int callType);
// Argument vector that starts the collection tool: its absolute path, then the fixed word and the
// trimmed admission number as separate arguments.
std::vector<std::string> CollectToolArgv(const std::string& programFolder, const std::string& admission);
inline constexpr const char* kCollectToolName = "Quendra";

// ---- operation hint window ----

struct TExamineeFolder {
    bool isVirtual = true;    // StuDirectoryDisk "virtual"
    std::string VirtualDisk;  // drive letter shown in virtual mode
    std::string realRoot;     // the examinee folder on disk, with a final "/"
    std::string StuRealDir;   // non-virtual: the examinee folder's parent
    std::string StundentNo;
};
struct THintPath {
    bool valid = false;  // an operation question is current and its folder stays inside
    std::string label;   // shown in the window
    std::string folder;  // the folder on disk
};
// The path of the current operation question id (kind 7 under "Colligate"). Invalid for id "0",
// an empty id, or an id that is not one plain name or leads outside the examinee folder.
THintPath OpeHintPath(const TExamineeFolder& f, const std::string& curOpeQuestID, int kind);
// True when path (after resolving "." , ".." and links that exist) lies inside root.
bool PathInside(const std::string& root, const std::string& path);
// The hint window's place: kept inside a screen of that size.
TTilePos KeepInsideScreen(int left, int top, int width, int height, int screenWidth, int screenHeight);

// ---- worked example ----
// Title line of the pane: with a countdown the name and the time left.
std::string SampleCaption(const std::string& partName, int partIndex, bool bTimer, int countdown);
// The countdown after one tick.
int SampleTick(int countdown, int sampleTime);

}  // namespace qx::mainwin
