#pragma once
// The calculator without its window: every key's effect on the entry, the expression line, the
// memory, the statistics list and the notepad. The window draws this state and forwards keys;
// clipboard, message boxes and the restart after an overflow go through ICalcHost.
#include "tools/calc/cad_cal.h"

#include <string>
#include <vector>

namespace qx::calc {

enum TInputState : int {
    cst_nothing = 0,
    cst_number = 1,
    cst_calchar = 2,
    cst_eq = 3,
    cst_func = 4,
    cst_pi = 5,  // also a recalled or reciprocal value: the next operator takes it, a digit replaces it
    cst_other = 6,
};

enum class CalcKey {
    D0,
    D1,
    D2,
    D3,
    D4,
    D5,
    D6,
    D7,
    D8,
    D9,
    Point,
    Back,
    Sign,
    C,
    CE,
    Exp,
    FE,
    Inv,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Yroot,
    Mod,
    Equal,
    LBracket,
    RBracket,
    Recip,
    Sqr,
    Cube,
    Sqrt,
    CubeRoot,
    PowTen,
    Log,
    Fact,
    Ln,
    Sin,
    Cos,
    Tan,
    Sinh,
    Cosh,
    Tanh,
    Int,
    Dms,
    Pi,
    MC,
    MR,
    MS,
    MPlus,
    MMinus,
    Degrees,
    Radians,
    Gradians,
    ToStatistics,
    ToCalculator,
    // statistics page
    CAD,
    AddValue,
    Sum,
    SumSquares,
    Mean,
    MeanSquares,
    DevPopulation,
    DevSample,
};

inline constexpr const char* kCaptionCalc = "计算器";
inline constexpr const char* kCaptionStat = "统计";
inline constexpr const char* kStatHint = "输入要计算的数据";
inline constexpr const char* kRestartText = "计算溢出，计算器将重新打开。";
inline constexpr const char* kCalcErrorText = "计算出错";
inline constexpr const char* kMsgCaption = "提示信息";
inline constexpr const char* kDivCaption = "计算失败";

class ICalcHost {
public:
    virtual ~ICalcHost() = default;
    virtual void SetClipboard(const std::string& text) = 0;
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // Tells the examinee (6 s), asks the session to reopen the calculator and closes the window.
    virtual void RestartCalculator(const std::string& message) = 0;
    virtual void NoteAdded(const std::string& line) = 0;
};

class TCalcModel {
public:
    // The engine's error texts come to this model while it lives.
    TCalcModel(TCadCal& engine, ICalcHost& host);
    ~TCalcModel();
    TCalcModel(const TCalcModel&) = delete;
    TCalcModel& operator=(const TCalcModel&) = delete;

    void press(CalcKey key);
    // A typed character as the window's key preview maps it (Backspace '\b', Enter '\r').
    void pressChar(char c);
    // "2" opens the statistics page, anything else the keypad page.
    void SetCalculatorType(const std::string& calculatorType);
    void SetNoteLines(std::vector<std::string> lines) { m_note = std::move(lines); }

    const std::string& caption() const { return in_cal_mode ? s_calc : s_stat; }
    const std::vector<std::string>& note() const { return m_note; }
    bool closed() const { return m_closed; }
    std::string memMark() const { return mem_set ? "M" : ""; }
    std::string countLabel() const { return "计数=" + std::to_string(lst1.size()); }
    int angleMode() const { return m_engine.angle_mode; }

    // Display state, read by the window.
    std::string st_input = "0";
    std::string st_title;
    std::string st_title_old;
    TInputState last_input = cst_nothing;
    char last_op_char = ' ';
    int brackets_l = 0, brackets_r = 0;
    bool last_op_end = true;
    extended current_val = 0;
    extended mem_val = 0;
    bool mem_set = false;
    bool list_in_e = false;
    bool inv_mode = true;  // true: normal functions; false: the inverse ones are armed
    bool in_cal_mode = true;
    // Statistics page
    std::vector<std::string> lst1;
    std::string edt1 = "0";
    bool addflag = false;

private:
    static inline const std::string s_calc = kCaptionCalc;
    static inline const std::string s_stat = kCaptionStat;

    struct ErrorSink;  // the engine's error output while this model owns it

    void dispatch(CalcKey key);
    void list_input();
    void error_msg(const std::string& text);
    bool proc_cal(const std::string& expr, extended& v);
    void restart();
    void addNote(const std::string& line);

    void digit(char d);
    void point();
    void backspace();
    void sign();
    void clearAll();
    void exponent();
    void toggleFE();
    void operatorKey(char c);
    void openBracket();
    void closeBracket();
    void equal(bool afterBracket);
    void proc_func(const char* name, const char* inverse);
    void reciprocal();
    void piKey();
    void memory(CalcKey key);

    void statDigit(char d);
    void statPoint();
    void statBackspace();
    void statSign();
    void statResult(CalcKey key);

    TCadCal& m_engine;
    ICalcHost& m_host;
    std::vector<std::string> m_note;
    bool m_closed = false;
    bool m_afterCloseBracket = false;  // the last key was ')': the entry is already in the line
};

}  // namespace qx::calc
