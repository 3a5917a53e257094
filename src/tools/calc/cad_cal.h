#pragma once
// Expression engine of the calculator: one line of text to one extended-precision value.
// Decimal numbers with exponents, + - * / ^ "mod" "yroot", brackets, 26 functions of one
// argument (trigonometric ones in the chosen angle unit) and named variables. Errors are
// handed to the errorout sink as the calculator shows them. Not thread-safe: one engine per
// calculator, used on one thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::calc {

using extended = long double;

// Error texts shown in the calculator's entry line.
inline constexpr const char* kErrCalcFailed = "计算失败...";
inline constexpr const char* kErrDivZero = "除数不能为零...";
inline constexpr const char* kErrOperator = "运算符号错误...";
inline constexpr const char* kErrStackOverflow = "运行堆栈溢出...";
inline constexpr const char* kErrInvalidInput = "无效输入...";
inline constexpr const char* kErrFunction = "错误的函数:";
inline constexpr const char* kErrNumberTooLong = "数据太长,计算失败 : ";
inline constexpr const char* kErrSymbolTooLong = "Symbol too long : ";
// Refusals of input beyond the engine's limits and of variables that refer to themselves.
inline constexpr const char* kErrTooLong = "表达式太长,计算失败...";
inline constexpr const char* kErrSelfReference = "变量循环引用,计算失败...";

inline constexpr extended kPi = 3.1415926535897932385L;

enum TAngleMode : int { amDegrees = 0, amRadians = 1, amGradians = 2 };

// One token: an operand (kind 1) with its value, or an operator (kind 0) with its character;
// '@' ends a token array.
struct datatype {
    uint8_t kind = 0;
    char16_t oper = 0;
    extended value = 0;
};

class TCadCal {
public:
    static constexpr int kMaxChars = 255;   // expression length after blanks are removed
    static constexpr int kMaxTokens = 255;  // including the end mark
    static constexpr int kStackSize = 2000;
    static constexpr int kMaxLayer = 10;  // the expression itself and nine nested arguments
    static constexpr int kMaxNumberChars = 134;
    static constexpr int kMaxNameChars = 16;
    static constexpr int kMaxVarName = 8;
    static constexpr int kMaxVarChain = 64;  // variables evaluated inside one another
    static constexpr int max_f_cnt = 26;

    TCadCal();

    // Evaluates st_ln; true with the value in extendedout. iLayer is 0 for a caller; the engine
    // passes the level when it evaluates a function's argument.
    bool processstln(const std::string& st_ln, extended& extendedout, int iLayer = 0);
    // Applies the named function (any case) to x; sets inerror on an error.
    extended funcst(const std::string& stf, extended x);

    // Receives every error text; the last text also stays in lastError.
    std::function<void(const std::string&)> errorout;

    // Unit state shared with the calculator window.
    bool inerror = false;
    int angle_mode = amDegrees;
    bool bOverflow = false;
    char16_t last_end_op = u' ';
    extended last_end_val = 0;
    std::string lastError;

    // The function table, numbered from 1 as the names are listed.
    static const std::vector<std::string>& fst();

private:
    struct variable {
        std::string name;
        std::string expr;
        extended value = 0;
    };

    void error(const std::string& text);
    bool checkst(const std::string& st, std::vector<datatype>& infix, int layer);
    bool midnext(const std::vector<datatype>& infix, std::vector<datatype>& postfix);
    extended calculate(const std::vector<datatype>& postfix);
    extended operate(extended a, extended b, char16_t op);
    extended variableprocess(const std::string& name, const std::string& expr, bool define);
    variable* sortvar(const std::string& name);

    // Bounded token stack; overflow and underflow report their texts and set inerror.
    void push(std::vector<datatype>& stack, const datatype& d);
    datatype pop(std::vector<datatype>& stack);

    std::vector<variable> m_vars;         // newest first
    std::vector<std::string> m_varChain;  // variables being evaluated, outermost first
};

}  // namespace qx::calc
