/*
 * Evaluates a line of text in three passes: checkst cuts it into tokens, midnext reorders them
 * into postfix, and calculate runs the postfix on a stack. Function arguments and variables are
 * worked out during the first pass by calling processstln again, so midnext sees plain operands in
 * their place. Failures leave inerror set, usually with a text sent through error(). A nested call
 * clears that flag on entry, so a result must be tested before anything else is evaluated. The
 * layer number and m_varChain bound the recursion.
 */
#include "tools/calc/cad_cal.h"

#include <locale.h>
#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qx::calc {
namespace {

constexpr char16_t kEndMark = u'@';
constexpr extended kDmsSlack = 1e-9L;

// strchr also finds the terminating zero, so '\0' has to be ruled out first or it would count as
// an operator.
bool isOperatorChar(char c) { return c != '\0' && std::strchr("#%()*+-/^", c) != nullptr; }
// Characters that end a number; '(' does not, so "2(3" is one malformed number.
bool endsNumber(char c) { return c != '\0' && std::strchr("#%)*+-/^", c) != nullptr; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Powers and roots bind tighter than products; each level associates to the left (2^3^2 is 64).
bool isPowerOperator(char16_t c) { return c == u'^' || c == u'#'; }
bool isProductOperator(char16_t c) { return c == u'%' || c == u'*' || c == u'/' || isPowerOperator(c); }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The search resumes behind the inserted text, so a replacement containing `from` is not replaced
// again and the loop ends.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// Decimal with optional fraction and exponent ("12", "1.", ".5", "1.5e+10"); nothing else.
bool parseNumber(const std::string& t, extended& v) {
    size_t i = 0, n = t.size(), digits = 0;
    while (i < n && isDigit(t[i])) ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && isDigit(t[i])) ++i, ++digits;
    }
    // A lone "." or a bare exponent has no mantissa digit and is refused.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t e = i;
        while (i < n && isDigit(t[i])) ++i;
        if (i == e) return false;
    }
    if (i != n) return false;
    // Out-of-range texts give an infinity or 0, as the arithmetic would.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    // The checks above have kept out forms strtold also takes, such as "inf" or "0x1F". The C
    // locale keeps '.' as the separator whatever the process has set.
    v = strtold_l(t.c_str(), &end, cLocale);
    return end == t.c_str() + n;
}

datatype operand(extended v) { return datatype{1, 0, v}; }
datatype oper(char16_t c) { return datatype{0, c, 0}; }

}  // namespace

const std::vector<std::string>& TCadCal::fst() {
    // A name's place in this list, counted from 1, is its case number in funcst: SIN is 1, FRAC is
    // 26. Inserting or moving a name means renumbering that switch.
    static const std::vector<std::string> names = {
        "SIN",  "COS",  "TAN",  "SQR",   "SQRT",     "ATAN",  "ASIN",   "ACOS", "ABS",
        "LN",   "POWE", "FACT", "CUBE",  "CUBEROOT", "LOG",   "POWTEN", "DMS",  "DEG",
        "SINH", "COSH", "TANH", "ASINH", "ACOSH",    "ATANH", "INT",    "FRAC"};
    return names;
}

TCadCal::TCadCal() = default;

// The state is set before the sink runs, so a handler can already read inerror and lastError.
void TCadCal::error(const std::string& text) {
    inerror = true;
    lastError = text;
    if (errorout) errorout(text);
}

void TCadCal::push(std::vector<datatype>& stack, const datatype& d) {
    if (static_cast<int>(stack.size()) >= kStackSize) {
        error(kErrStackOverflow);
        stack.clear();
        return;
    }
    stack.push_back(d);
}

// An empty stack yields a zero token with inerror set. Callers that may meet an empty stack test
// the flag, not the token.
datatype TCadCal::pop(std::vector<datatype>& stack) {
    if (stack.empty()) {
        error(kErrCalcFailed);
        return {};
    }
    datatype d = stack.back();
    stack.pop_back();
    return d;
}

bool TCadCal::processstln(const std::string& st_ln, extended& extendedout, int iLayer) {
    inerror = false;
    // Levels 0 to 9 are evaluated; level 10 is refused through bOverflow, without an error text.
    if (iLayer >= kMaxLayer) {
        bOverflow = true;
        return false;
    }
    const int layer = iLayer + 1;
    std::string s;
    s.reserve(st_ln.size());
    for (char c : st_ln)
        if (c != ' ') s += c;
    if (static_cast<int>(s.size()) > kMaxChars) {
        error(kErrTooLong);
        return false;
    }
    // Must come before checkst, which would read "7mod3" as one malformed number; here it becomes
    // "7%3". Blanks are already gone, and the match is case-sensitive.
    replaceAll(s, "mod", "%");
    replaceAll(s, "yroot", "#");

    // The first '=' decides. "1+2=" is evaluated as "1+2", while "a=1+2" defines a. "a=b=3"
    // defines b while the text of a is evaluated, and then a.
    const size_t p = s.find('=');
    if (p != std::string::npos) {
        if (p + 1 == s.size()) return processstln(s.substr(0, p), extendedout, 0);
        extendedout = variableprocess(s.substr(0, std::min<size_t>(p, kMaxVarName)), s.substr(p + 1), true);
        return !inerror;
    }

    std::vector<datatype> infix, postfix;
    if (!checkst(s, infix, layer)) {
        // Some refusals, such as a malformed number, return false without calling error(), so the
        // flag is raised here.
        inerror = true;
        return false;
    }
    if (!midnext(infix, postfix)) {
        inerror = true;
        return false;
    }
    extendedout = calculate(postfix);
    return !inerror;
}

bool TCadCal::checkst(const std::string& s, std::vector<datatype>& infix, int layer) {
    infix.clear();
    auto add = [&](const datatype& d) {
        if (static_cast<int>(infix.size()) >= kMaxTokens) {
            error(kErrTooLong);
            return false;
        }
        infix.push_back(d);
        return true;
    };
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        // A sign elsewhere stays a plain operator: "2*-3" gets no 0 and fails in calculate, where
        // '*' finds one operand instead of two.
        if (isOperatorChar(c)) {
            // A leading sign reads as 0 - x.
            if ((c == '+' || c == '-') && (i == 0 || s[i - 1] == '(') && !add(operand(0))) return false;
            if (!add(oper(static_cast<char16_t>(c)))) return false;
            ++i;
            continue;
        }
        if (isDigit(c) || c == '.') {
            size_t j = i + 1;
            while (j < n) {
                // A sign straight after 'e' belongs to the exponent: "1e+5" is one number, "1+5"
                // is three tokens.
                if ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E')) {
                    ++j;
                    continue;
                }
                if (endsNumber(s[j])) break;
                ++j;
            }
            const std::string num = s.substr(i, j - i);
            if (static_cast<int>(num.size()) > kMaxNumberChars) {
                error(kErrNumberTooLong + num);
                return false;
            }
            extended v = 0;
            if (!parseNumber(num, v)) return false;  // no text for a malformed number
            if (!add(operand(v))) return false;
            i = j;
            continue;
        }
        // A name runs to the next operator character, so "x1" is one name. With '(' behind it, it
        // is a function; otherwise it is a variable, cut to its first 8 characters.
        if (isLetter(c)) {
            size_t j = i + 1;
            while (j < n && !isOperatorChar(s[j])) ++j;
            const std::string name = s.substr(i, j - i);
            if (static_cast<int>(name.size()) > kMaxNameChars) {
                error(kErrSymbolTooLong + name);
                return false;
            }
            if (j < n && s[j] == '(') {
                // The argument runs to the matching ')' or to the end of the text.
                size_t k = j + 1;
                for (int depth = 1; k < n; ++k) {
                    if (s[k] == '(') ++depth;
                    else if (s[k] == ')' && --depth == 0) break;
                }
                std::string arg = s.substr(j + 1, k - (j + 1));
                if (!arg.empty() && (arg[0] == '+' || arg[0] == '-')) arg = "0.0" + arg;
                extended v = 0;
                // The argument is an expression of its own, one level deeper, and the function's
                // result enters the tokens as a plain operand: in degrees "sin(30)+1" becomes 0.5,
                // +, 1.
                if (!processstln(arg, v, layer)) return false;
                const extended r = funcst(name, v);
                if (inerror) return false;
                if (!add(operand(r))) return false;
                i = k < n ? k + 1 : n;
            } else {
                const extended v = variableprocess(name.substr(0, kMaxVarName), std::string(), false);
                if (inerror) return false;
                if (!add(operand(v))) return false;
                i = j;
            }
            continue;
        }
        ++i;  // anything else is skipped
    }
    return add(oper(kEndMark));
}

// Operators wait on a stack until one that binds no tighter arrives: "2+3*4^2" comes out as 2 3 4
// 2 ^ * +, which is 50. infix must finish with the end mark, which stops the loop and keeps the
// read after an operand in range.
bool TCadCal::midnext(const std::vector<datatype>& infix, std::vector<datatype>& postfix) {
    postfix.clear();
    std::vector<datatype> stack;
    size_t i = 0;
    for (;;) {
        if (infix[i].kind == 1) postfix.push_back(infix[i++]);
        const datatype& t = infix[i];
        if (t.kind == 0 && t.oper != kEndMark) {
            switch (t.oper) {
            case u'#':
            case u'^':
                while (!stack.empty() && isPowerOperator(stack.back().oper)) postfix.push_back(pop(stack));
                push(stack, t);
                break;
            case u'%':
            case u'*':
            case u'/':
                while (!stack.empty() && isProductOperator(stack.back().oper)) postfix.push_back(pop(stack));
                push(stack, t);
                break;
            case u'+':
            // Sums bind loosest, so whatever waits back to the nearest '(' is finished and goes
            // out first; "10-4-3" is thus (10-4)-3.
            case u'-':
                while (!stack.empty() && stack.back().oper != u'(') postfix.push_back(pop(stack));
                push(stack, t);
                break;
            case u'(': push(stack, t); break;
            case u')':
                // For a ')' without its '(' the stack runs dry, pop raises inerror and the loop
                // ends on that flag.
                for (;;) {
                    datatype d = pop(stack);
                    if (inerror || d.oper == u'(') break;
                    postfix.push_back(d);
                }
                break;
            default: break;
            }
            if (inerror) return false;
        }
        if (t.kind == 0 && t.oper == kEndMark) break;
        ++i;  // a second operand in a row is passed over here
    }
    // An unmatched '(' lands in the output, where it is refused as an operator.
    while (!stack.empty()) postfix.push_back(pop(stack));
    postfix.push_back(oper(kEndMark));
    return true;
}

extended TCadCal::calculate(const std::vector<datatype>& postfix) {
    std::vector<datatype> stack;
    for (const datatype& t : postfix) {
        if (t.kind == 0 && t.oper == kEndMark) break;
        if (t.kind == 1) {
            push(stack, t);
        } else {
            // The right operand lies on top and comes off first: "10-4" gives b = 4 and a = 10.
            const datatype b = pop(stack);
            const datatype a = pop(stack);
            const extended r = operate(a.value, b.value, t.oper);
            // Kept for the calculator's repeated "=": "2+3*4" leaves '+' and 12, its last step.
            last_end_op = t.oper;
            last_end_val = b.value;
            push(stack, operand(r));
        }
        if (inerror) return 0;
    }
    // An empty text has no operand and ends here. Undefined variables are refused the same way,
    // because variableprocess evaluates an empty text for them.
    if (stack.empty()) {
        error(kErrCalcFailed);
        return 0;
    }
    return stack.back().value;
}

extended TCadCal::operate(extended a, extended b, char16_t op) {
    switch (op) {
    case u'+': return a + b;
    case u'-': return a - b;
    case u'*': return a * b;
    case u'/':
        if (std::fabs(b) < 1e-15L) {
            error(kErrDivZero);
            return 0;
        }
        return a / b;
    case u'^': return std::pow(a, b);
    // The b-th root of a: 8 yroot 3 is 8^(1/3), which is 2.
    case u'#': return std::pow(a, 1.0L / b);
    case u'%': {
        // Both sides rounded half to even; a divisor that rounds to 0 is refused, not raised.
        const extended ra = std::nearbyint(a), rb = std::nearbyint(b);
        if (rb == 0) {
            error(kErrDivZero);
            return 0;
        }
        // fmod keeps the sign of the left side: (-7) mod 3 gives -1.
        return std::fmod(ra, rb);
    }
    default: error(kErrOperator); return 0;
    }
}

extended TCadCal::funcst(const std::string& stf, extended x) {
    // Outside callers learn of a failure from this flag alone, so one left by an earlier error
    // must be cleared first.
    inerror = false;
    const std::string name = upper(stf);
    const auto& names = fst();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        error(kErrFunction + name);
        return 0;
    }
    const int no = static_cast<int>(it - names.begin()) + 1;
    auto angleIn = [&](extended v) {
        // Whole turns are removed first (exactly), so 90 degrees stays a right angle.
        if (angle_mode == amDegrees) return std::fmod(v, 360.0L) * kPi / 180.0L;
        // A whole turn is 400 gradians and pi * 0.005 is pi / 200, so 100 gradians become pi / 2.
        if (angle_mode == amGradians) return std::fmod(v, 400.0L) * kPi * 0.005L;
        return v;
    };
    auto angleOut = [&](extended v) {
        if (angle_mode == amDegrees) return v * 180.0L / kPi;
        if (angle_mode == amGradians) return v * 200.0L / kPi;
        return v;
    };
    switch (no) {
    case 1: return std::sin(angleIn(x));
    case 2: return std::cos(angleIn(x));
    case 3: {
        const extended r = angleIn(x);
        const extended c = std::cos(r);
        // A cosine within rounding of 0 is 0: the tangent of a right angle has no value.
        if (std::fabs(c) <= 4 * LDBL_EPSILON * std::max<extended>(1.0L, std::fabs(r))) {
            error(kErrDivZero);
            return 0;
        }
        return std::sin(r) / c;
    }
    case 4: return x * x;
    case 5:
        if (x < 0) {
            error(kErrCalcFailed);
            return 0;
        }
        return std::sqrt(x);
    case 6: return angleOut(std::atan(x));
    case 7: return angleOut(std::asin(x));
    case 8: return angleOut(std::acos(x));
    case 9: return std::fabs(x);
    case 10: return std::log(x);
    case 11: return std::exp(x);
    case 12: {
        const extended n = std::nearbyint(x);
        extended r = 1;
        // Written as a negation so that NaN gives 1 too, like values that round to 1 or less. 4.6
        // rounds to 5 and gives 120.
        if (!(n > 1)) return 1;
        // Stops once the product has overflowed, so a huge n does not loop for ages.
        for (extended k = 2; k <= n && !std::isinf(r); k += 1) r *= k;
        return r;
    }
    case 13: return std::pow(x, 3.0L);
    case 14: return std::pow(x, 1.0L / 3.0L);
    case 15:
        if (x <= 0) {
            error(kErrInvalidInput);
            return 0;
        }
        return std::log10(x);
    case 16: return std::pow(10.0L, x);
    case 17: {
        // Minutes and seconds are taken a hair above their binary value, so that 30.1 is
        // 30 degrees 6 minutes and not 5 minutes 60 seconds.
        const extended s = x < 0 ? -1 : 1, a = std::fabs(x);
        const extended d = std::trunc(a), m = (a - d) * 60, mm = std::floor(m + kDmsSlack);
        // The result reads as degrees, then two digits of minutes and two of seconds: 30.5125
        // degrees are 30 degrees 30 minutes 45 seconds, so 30.3045.
        return s * (d + mm / 100 + std::max<extended>(0, m - mm) * 60 / 10000);
    }
    case 18: {
        const extended s = x >= 0 ? 1 : -1, a = std::fabs(x);
        const extended d = std::trunc(a), f = (a - d) * 100, m = std::floor(f + kDmsSlack);
        const extended sec = std::max<extended>(0, f - m) * 100;
        // The reverse of DMS: 30.3045 gives 30 + 30/60 + 45/3600 = 30.5125.
        return s * (d + m / 60 + sec / 3600);
    }
    case 19: return std::sinh(x);
    case 20: return std::cosh(x);
    case 21: return std::tanh(x);
    case 22: return std::asinh(x);
    case 23: return std::acosh(x);
    case 24: return std::atanh(x);
    // Rounds to the nearest integer, while FRAC cuts toward zero: 2.7 gives 3 here and 0.7 there.
    case 25: return std::nearbyint(x);
    case 26: return x - std::trunc(x);
    default: return 0;
    }
}

// Names match in any case. The pointer leads into m_vars and must not be used after a variable has
// been inserted.
TCadCal::variable* TCadCal::sortvar(const std::string& name) {
    const std::string key = upper(name);
    for (variable& v : m_vars)
        if (upper(v.name) == key) return &v;
    return nullptr;
}

// A variable keeps its text and is evaluated again at each use, so it follows the variables it
// names: with b=2 and a=b+1, a is 3, and after b=5 it is 6.
extended TCadCal::variableprocess(const std::string& name, const std::string& expr, bool define) {
    const std::string key = upper(name);
    // A definition that reaches its own name again would never end; so would a chain too deep.
    if (std::find(m_varChain.begin(), m_varChain.end(), key) != m_varChain.end()) {
        error(kErrSelfReference);
        return 0;
    }
    if (static_cast<int>(m_varChain.size()) >= kMaxVarChain) {
        error(kErrTooLong);
        return 0;
    }
    std::string text = expr;
    if (!define) {
        const variable* found = sortvar(name);
        text = found ? found->expr : std::string();
    }
    // The name stays on the chain while its text is evaluated, so "a=a+1" meets itself and is
    // refused. It comes off after a failed evaluation as well.
    m_varChain.push_back(key);
    extended v = 0;
    const bool ok = processstln(text, v, 0);
    m_varChain.pop_back();
    // A failed definition returns before its own entry is written, so an earlier definition of the
    // name stays in force.
    if (!ok) {
        inerror = true;
        return 0;
    }
    // Looked up again: the evaluation may itself have defined variables.
    variable* found = sortvar(name);
    if (define) {
        if (found) *found = variable{name, expr, v};
        else m_vars.insert(m_vars.begin(), variable{name, expr, v});
    } else if (found) {
        found->value = v;
    }
    return v;
}

}  // namespace qx::calc
