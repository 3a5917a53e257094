/*
 * Turns key presses into the calculator's state: the entry text, the title line with the
 * expression so far, and the notes of finished results. press passes a key to dispatch, which
 * picks the handler of the keypad or the statistics page. Keypad handlers build st_title as text
 * the engine can read and evaluate it through proc_cal; engine errors come back through ErrorSink
 * during that call. last_input records what the previous key left behind and decides whether the
 * next one extends the entry, starts a new one or moves it into the title.
 */
#include "tools/calc/calc_model.h"

#include "tools/calc/calc_format.h"

#include <cmath>
#include <exception>

namespace qx::calc {
namespace {

// The title shows words for '%' and '#', which processstln turns back into those characters. The
// leading blank is part of the text that operatorKey and equal look for at the end of the title.
std::string opText(char c) {
    if (c == '%') return " mod";
    if (c == '#') return " yroot";
    return std::string(" ") + c;
}

// funcst ignores case, so a function written in small letters in the title can be evaluated again.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A negative entry goes into the expression in brackets ("2*-3" is not an expression).
std::string bracketed(const std::string& entry) {
    return !entry.empty() && entry[0] == '-' ? "(" + entry + ")" : entry;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// Named so that a model can tell whether the engine's sink is still its own.
struct TCalcModel::ErrorSink {
    // A plain pointer, so the destructor has to take the sink off the engine before the model is
    // gone.
    TCalcModel* model;
    void operator()(const std::string& text) const { model->error_msg(text); }
};

// The engine brings its state along from earlier use, so the last operation and the angle unit go
// back to their starting values. Its variables are left alone.
TCalcModel::TCalcModel(TCadCal& engine, ICalcHost& host) : m_engine(engine), m_host(host) {
    m_engine.errorout = ErrorSink{this};
    m_engine.last_end_op = u' ';
    m_engine.last_end_val = 0;
    m_engine.angle_mode = amDegrees;
}

// The engine outlives its windows: a newer model may have taken the sink over already.
TCalcModel::~TCalcModel() {
    // target() gives null for an empty sink or one of another type, so a sink set by other code
    // stays in place too.
    if (const auto* sink = m_engine.errorout.target<ErrorSink>(); sink && sink->model == this)
        m_engine.errorout = nullptr;
}

void TCalcModel::SetCalculatorType(const std::string& calculatorType) { in_cal_mode = calculatorType != "2"; }

void TCalcModel::press(CalcKey key) {
    // Once a restart has been requested, keys have no effect.
    if (m_closed) return;
    try {
        dispatch(key);
    } catch (const std::exception&) {
        // Whatever goes wrong inside a key is shown, and the calculator carries on.
        if (key == CalcKey::Equal) m_host.MessageBox(kCalcErrorText, kMsgCaption);
        else if (in_cal_mode) st_input = kCalcErrorText;
        else edt1 = kCalcErrorText;
    }
}

void TCalcModel::pressChar(char c) {
    // Relies on D0 to D9 having consecutive values. dispatch relies further on D9 being above no
    // key but the digits.
    if (c >= '0' && c <= '9') return press(static_cast<CalcKey>(static_cast<int>(CalcKey::D0) + (c - '0')));
    if (c == '.') return press(CalcKey::Point);
    if (c == '\b') return press(CalcKey::Back);
    // On the statistics page Enter and space add the entry to the list, and operator characters do
    // nothing.
    if (!in_cal_mode) {
        if (c == '\r' || c == '\n' || c == ' ') press(CalcKey::AddValue);
        return;
    }
    switch (c) {
    case '\r':
    case '\n':
    case ' ':
    case '=': return press(CalcKey::Equal);
    case '(': return press(CalcKey::LBracket);
    case ')': return press(CalcKey::RBracket);
    case '+': return press(CalcKey::Add);
    case '-': return press(CalcKey::Sub);
    case '*': return press(CalcKey::Mul);
    case '/': return press(CalcKey::Div);
    default: return;
    }
}

void TCalcModel::dispatch(CalcKey key) {
    const int k = static_cast<int>(key);
    // Read before the flag is cleared, because equal must know whether the key just before it was
    // ')'. Inv and FE leave the expression alone and so keep the flag.
    const bool afterBracket = m_afterCloseBracket;
    if (key != CalcKey::Inv && key != CalcKey::FE) m_afterCloseBracket = false;
    if (key <= CalcKey::D9) {
        const char d = static_cast<char>('0' + (k - static_cast<int>(CalcKey::D0)));
        return in_cal_mode ? digit(d) : statDigit(d);
    }
    switch (key) {
    case CalcKey::Point: in_cal_mode ? point() : statPoint(); break;
    case CalcKey::Back: in_cal_mode ? backspace() : statBackspace(); break;
    case CalcKey::Sign: in_cal_mode ? sign() : statSign(); break;
    case CalcKey::C:
        if (in_cal_mode) {
            clearAll();
        } else {
            // The list stays, and so does its count.
            edt1 = "0";
            last_input = cst_nothing;
        }
        break;
    case CalcKey::CAD:
        lst1.clear();
        edt1 = "0";
        last_input = cst_nothing;
        break;
    case CalcKey::CE:
        // Just the entry goes; the title and its open brackets stay.
        st_input = "0";
        list_input();
        break;
    case CalcKey::Exp: exponent(); break;
    case CalcKey::FE: toggleFE(); break;
    // True selects the plain function and false the inverse, as proc_func reads it.
    case CalcKey::Inv: inv_mode = !inv_mode; break;
    case CalcKey::Add: operatorKey('+'); break;
    case CalcKey::Sub: operatorKey('-'); break;
    case CalcKey::Mul: operatorKey('*'); break;
    case CalcKey::Div: operatorKey('/'); break;
    case CalcKey::Pow: operatorKey('^'); break;
    case CalcKey::Yroot: operatorKey('#'); break;
    case CalcKey::Mod: operatorKey('%'); break;
    case CalcKey::Equal: equal(afterBracket); break;
    case CalcKey::LBracket: openBracket(); break;
    case CalcKey::RBracket: closeBracket(); break;
    case CalcKey::Recip: reciprocal(); break;
    // The same name given twice means the key has no inverse.
    case CalcKey::Sqr: proc_func("SQR", "SQR"); break;
    case CalcKey::Cube: proc_func("CUBE", "CUBE"); break;
    case CalcKey::Sqrt: proc_func("SQRT", "SQRT"); break;
    case CalcKey::CubeRoot: proc_func("CUBEROOT", "CUBEROOT"); break;
    case CalcKey::PowTen: proc_func("POWTEN", "POWTEN"); break;
    case CalcKey::Log: proc_func("LOG", "LOG"); break;
    case CalcKey::Fact: proc_func("FACT", "FACT"); break;
    case CalcKey::Ln: proc_func("LN", "POWE"); break;
    case CalcKey::Sin: proc_func("SIN", "ASIN"); break;
    case CalcKey::Cos: proc_func("COS", "ACOS"); break;
    case CalcKey::Tan: proc_func("TAN", "ATAN"); break;
    case CalcKey::Sinh: proc_func("SINH", "ASINH"); break;
    case CalcKey::Cosh: proc_func("COSH", "ACOSH"); break;
    case CalcKey::Tanh: proc_func("TANH", "ATANH"); break;
    case CalcKey::Int: proc_func("INT", "FRAC"); break;
    case CalcKey::Dms: proc_func("DMS", "DEG"); break;
    case CalcKey::Pi: piKey(); break;
    case CalcKey::MC:
    case CalcKey::MR:
    case CalcKey::MS:
    case CalcKey::MPlus:
    case CalcKey::MMinus: memory(key); break;
    case CalcKey::Degrees: m_engine.angle_mode = amDegrees; break;
    case CalcKey::Radians: m_engine.angle_mode = amRadians; break;
    case CalcKey::Gradians: m_engine.angle_mode = amGradians; break;
    case CalcKey::ToStatistics: in_cal_mode = false; break;
    case CalcKey::ToCalculator: in_cal_mode = true; break;
    case CalcKey::AddValue:
        // Only numbers join the list; the hint text is not a value.
        if (!in_cal_mode && edt1 != kStatHint && entry_to_number(edt1)) {
            lst1.push_back(trimmed(edt1));
            edt1 = "0";
            addflag = true;
        }
        break;
    case CalcKey::Sum:
    case CalcKey::SumSquares:
    case CalcKey::Mean:
    case CalcKey::MeanSquares:
    case CalcKey::DevPopulation:
    case CalcKey::DevSample: statResult(key); break;
    default: break;
    }
}

// ---- display and errors ----

void TCalcModel::list_input() {
    // In the plain display format_result writes an infinity as this text, so an overflow ends in a
    // restart. Handlers call this after changing the entry.
    if (st_input == kOverflowText) restart();
}

void TCalcModel::restart() {
    if (m_closed) return;
    // Set before the host is called, so keys that arrive during the call are already ignored.
    m_closed = true;
    m_host.RestartCalculator(kRestartText);
}

void TCalcModel::error_msg(const std::string& text) {
    // The flag is lowered here because the engine may go on to serve another model, which would
    // otherwise inherit it.
    if (m_engine.bOverflow) {
        m_engine.bOverflow = false;
        st_input = "0";
        st_title = "0";
        restart();
        return;
    }
    st_input = text;
}

// When this returns false, any error text has already reached st_input through the sink, so
// callers simply return.
bool TCalcModel::proc_cal(const std::string& expr, extended& v) { return m_engine.processstln(expr, v, 0); }

void TCalcModel::addNote(const std::string& line) {
    m_note.push_back(line);
    m_host.NoteAdded(line);
}

// ---- keypad page ----

void TCalcModel::digit(char d) {
    if (last_input == cst_func) st_title = st_title_old;  // the function's record gives way
    const size_t e = st_input.find('e');
    if (e == std::string::npos || last_input != cst_number) {
        // A digit after a result (also one shown with an exponent) starts a new number.
        if (st_input == "0" || last_input != cst_number) st_input = std::string(1, d);
        else st_input += d;
    } else {
        // "1.5e+0" splits into "1.5e+" and "0"; typing 1 and 2 gives "1.5e+1" and "1.5e+12".
        // Digits beyond the fourth are dropped.
        const std::string head = st_input.substr(0, e + 2);
        std::string exp = st_input.substr(e + 2);
        if (exp == "0") exp = std::string(1, d);
        else if (exp.size() < 4) exp += d;
        st_input = head + exp;
    }
    last_input = cst_number;
    last_op_end = false;
    list_input();
}

void TCalcModel::point() {
    if (last_input == cst_func) st_title = st_title_old;
    // With no number being typed, the point starts "0." as a new one.
    if (last_input != cst_number) {
        st_input = "0";
        last_op_end = false;
    }
    if (st_input.find('.') == std::string::npos && st_input.find('e') == std::string::npos) st_input += '.';
    last_input = cst_number;
    list_input();
}

void TCalcModel::backspace() {
    if (last_input != cst_number || st_input == "0") return;
    const size_t e = st_input.find('e');
    if (e != std::string::npos) {
        // "1.5e+12" shrinks to "1.5e+1", then "1.5e+0", then "1.5".
        std::string exp = st_input.substr(e + 2);
        if (exp.empty() || exp == "0") {
            st_input.erase(e);
        } else {
            exp.pop_back();
            st_input = st_input.substr(0, e + 2) + (exp.empty() ? "0" : exp);
        }
    } else {
        st_input.pop_back();
        if (st_input.empty() || st_input == "-") st_input = "0";
    }
    list_input();
}

void TCalcModel::exponent() {
    if (last_input != cst_number || st_input.find('e') != std::string::npos) return;
    st_input += "e+0";
    list_input();
}

void TCalcModel::sign() {
    if (st_input == "0") return;
    const size_t e = st_input.find('e');
    // While a number is being typed its exponent changes sign: "1.5e+3" becomes "1.5e-3". As a
    // shown result the same text becomes "-1.5e+3".
    if (e != std::string::npos && last_input == cst_number && e + 1 < st_input.size()) {
        st_input[e + 1] = st_input[e + 1] == '-' ? '+' : '-';
    } else if (st_input[0] == '-') {
        st_input.erase(0, 1);
    } else {
        st_input.insert(0, "-");
    }
    list_input();
}

// The memory, the notes and the angle unit survive this key.
void TCalcModel::clearAll() {
    st_input = "0";
    st_title.clear();
    st_title_old.clear();
    brackets_l = brackets_r = 0;
    last_input = cst_nothing;
    last_op_char = ' ';
    m_engine.last_end_op = u' ';
    m_engine.last_end_val = 0;
    last_op_end = true;
    current_val = 0;
    // Runs after the entry and last_input are reset, so it reformats the "0" and leaves last_input
    // at cst_nothing.
    if (list_in_e) toggleFE();
    list_input();
}

void TCalcModel::toggleFE() {
    list_in_e = !list_in_e;
    if (st_input.empty()) return;
    // An entry that is no number (an error text) stays as it is.
    if (auto v = entry_to_number(st_input)) {
        // FE turns "1500" into "1.5e+003" and back again.
        st_input = format_result(*v, list_in_e);
        // A number being typed is now a shown value: a digit starts a new one.
        if (last_input == cst_number) last_input = cst_pi;
        list_input();
    }
}

void TCalcModel::operatorKey(char c) {
    // A second operator in a row replaces the first: " 2 +" followed by '*' becomes " 2 *".
    if (last_input == cst_calchar && !st_title.empty()) {
        if (c != last_op_char) {
            if (endsWith(st_title, opText(last_op_char)))
                st_title.erase(st_title.size() - opText(last_op_char).size());
            st_title += opText(c);
            last_op_char = c;
        }
        return;
    }
    last_op_char = c;
    const std::string entry = bracketed(st_input);
    // Function results and closed brackets are in the title already, so a typed or recalled entry
    // is what gets appended. After "=" the title is empty and the shown result opens the new line.
    if (last_input == cst_number || last_input == cst_pi) st_title += " " + entry;
    else if (last_op_end && st_title.empty()) st_title = entry;
    // Plus and minus bind loosest, so the line so far has its final value: " 2 * 3" followed by
    // '+' shows 6. It is evaluated before the operator is added, since a line ending in an
    // operator lacks an operand.
    if ((c == '+' || c == '-') && brackets_l == brackets_r && !st_title.empty()) {
        extended v = 0;
        if (!proc_cal(st_title, v)) return;
        st_input = format_result(v, list_in_e);  // a running total; no restart from here
    }
    st_title += opText(c);
    last_input = cst_calchar;
}

void TCalcModel::openBracket() {
    st_title += "(";
    ++brackets_l;
    last_op_end = false;
    last_input = cst_nothing;
}

void TCalcModel::closeBracket() {
    if (brackets_r >= brackets_l) return;
    // Only a number typed or recalled since the last key joins the line: after an inner ')'
    // the entry is already inside it.
    if (last_input == cst_number || last_input == cst_pi) st_title += " " + bracketed(st_input);
    st_title += ")";
    ++brackets_r;
    last_input = cst_nothing;
    m_afterCloseBracket = true;
    // The whole line is evaluated, not just the bracket: " 2 *( 3 + 4)" shows 14.
    if (brackets_l == brackets_r) {
        extended v = 0;
        if (!proc_cal(st_title, v)) return;
        st_input = format_result(v, list_in_e);
        last_op_end = true;
        list_input();
    }
}

void TCalcModel::equal(bool afterBracket) {
    last_input = cst_eq;
    if (!st_title.empty()) {
        const std::string entry = bracketed(st_input);
        // Right after ')' the entry stays out, or "(( 1 + 2)" would take its 2 a second time.
        // After a function the entry repeats a value the title already holds: " sin(30) 0.5" has
        // two operands in a row, and midnext passes over the second.
        std::string expr = afterBracket ? st_title : st_title + " " + entry;
        // Brackets still open are closed for the evaluation: " 2 *( 3 + 4" is read as " 2 *( 3 +
        // 4)".
        expr += std::string(static_cast<size_t>(std::max(0, brackets_l - brackets_r)), ')');
        extended v = 0;
        if (!proc_cal(expr, v)) return;
        // The full value is kept for repeated "=", not the rounded text of the display.
        current_val = v;
        st_input = format_result(v, list_in_e);
        // The line ends with an operator waiting for the entry: the entry is its right operand.
        bool pending = false;
        for (char op : std::string("+-*/^#%"))
            if (endsWith(st_title, opText(op))) pending = true;
        addNote(pending ? st_title + " " + entry + " = " + st_input : st_title + " = " + st_input);
        m_host.SetClipboard(st_input);
        st_title.clear();
        brackets_l = brackets_r = 0;
        last_op_char = '=';
        last_op_end = true;
        list_input();
        return;
    }
    // Repeated "=": the last + - * / again with its right operand.
    const char16_t op = m_engine.last_end_op;
    // After 2 + 3 = has given 5, the engine still holds '+' and 3, so further presses give 8 and
    // 11. These steps are computed here and add no note or clipboard text.
    const extended b = m_engine.last_end_val;
    extended v = 0;
    switch (op) {
    case u'+': v = current_val + b; break;
    case u'-': v = current_val - b; break;
    case u'*': v = current_val * b; break;
    case u'/':
        if (std::fabs(b) < 1e-15L) {
            m_host.MessageBox(kErrDivZero, kDivCaption);
            return;
        }
        v = current_val / b;
        break;
    // Powers, roots and mod are not repeated, nor is the blank that stands for no operation yet.
    default: return;
    }
    current_val = v;
    st_input = format_result(v, list_in_e);
    list_input();
}

void TCalcModel::proc_func(const char* name, const char* inverse) {
    // inv_mode is put back to true before anything is evaluated, so the inverse choice lasts for
    // one function key even when that key fails.
    const std::string fn = inv_mode ? name : inverse;
    inv_mode = true;
    const std::string arg = st_input;
    extended v = 0;
    if (arg.find('e') == std::string::npos) {
        if (!proc_cal(fn + "(" + arg + ")", v)) return;
    } else {
        const auto x = entry_to_number(arg);
        if (!x) {
            error_msg(kErrCalcFailed);
            return;
        }
        // Unlike processstln, funcst has no success result; inerror, which it clears on entry,
        // tells whether v can be used.
        v = m_engine.funcst(fn, *x);
        if (m_engine.inerror) return;
    }
    st_input = format_result(v, list_in_e);
    // Saved so that a following digit, point, pi or MR can take the function's record off the
    // title again.
    st_title_old = st_title;
    // A fresh entry joins the line: 30 and Sin give " sin(30)". When the line already stands as a
    // finished value, the function is wrapped around it: Sqrt then gives "sqrt( sin(30))".
    if (!last_op_end) st_title += " " + lower(fn) + "(" + arg + ")";
    else if (!st_title.empty()) st_title = lower(fn) + "(" + st_title + ")";
    last_op_end = true;
    last_input = cst_func;
    list_input();
}

void TCalcModel::reciprocal() {
    // A zero entry is refused by the engine's division, which puts its error text into the entry.
    extended v = 0;
    // In brackets, so that the reciprocal of a negative entry is an expression too.
    if (!proc_cal("1/(" + st_input + ")", v)) return;
    st_input = format_result(v, list_in_e);
    st_title_old = st_title;
    last_input = cst_pi;  // the next operator takes the new entry
    list_input();
}

void TCalcModel::piKey() {
    // With the inverse chosen the key gives 2 pi, and like a function key it uses that choice up.
    const extended v = inv_mode ? kPi : 2 * kPi;
    inv_mode = true;
    // The constant takes the place of a finished value, so a function's record or a completed line
    // leaves the title first.
    if (last_input == cst_func) st_title = st_title_old;
    else if (last_op_end) st_title.clear();
    st_input = format_result(v, list_in_e);
    last_op_end = false;
    last_input = cst_pi;
    list_input();
}

void TCalcModel::memory(CalcKey key) {
    // Both pages share one memory; the box is the entry of the page in use.
    std::string& box = in_cal_mode ? st_input : edt1;
    const std::string text = trimmed(box);
    auto taken = [&] {
        // A typed number stays for the next operator; a digit starts a new one.
        if (in_cal_mode && last_input == cst_number) last_input = cst_pi;
        if (!in_cal_mode) last_input = cst_nothing;
    };
    switch (key) {
    case CalcKey::MS:
    case CalcKey::MPlus:
    case CalcKey::MMinus: {
        // An entry of "0" leaves the memory as it was, for MS as well.
        if (text == "0") return;
        const auto x = entry_to_number(text);
        if (!x) return;
        if (key == CalcKey::MS) mem_val = *x;
        else if (key == CalcKey::MPlus) mem_val += *x;
        else mem_val -= *x;
        mem_set = true;
        // A remainder below 1e-11, such as what is left of 0.3 after taking away 0.1 three times,
        // empties the memory, and MR then does nothing.
        if (key == CalcKey::MMinus && std::fabs(mem_val) < 1e-11L) {
            mem_val = 0;
            mem_set = false;
        }
        taken();
        return;
    }
    case CalcKey::MR:
        if (!mem_set) return;
        if (in_cal_mode) {
            if (last_input == cst_func) st_title = st_title_old;
            st_input = format_result(mem_val, list_in_e);
            last_input = cst_pi;
            last_op_end = false;
            list_input();
        } else {
            edt1 = format_result(mem_val, false);
            last_input = cst_nothing;
        }
        return;
    case CalcKey::MC:
        mem_val = 0;
        mem_set = false;
        return;
    default: return;
    }
}

// ---- statistics page ----

void TCalcModel::statDigit(char d) {
    // The hint is no number to extend, so digits are ignored until something such as C replaces
    // it.
    if (edt1 == kStatHint) return;
    if (last_input != cst_number || addflag || edt1 == "0") edt1 = std::string(1, d);
    else edt1 += d;
    addflag = false;
    last_input = cst_number;
}

void TCalcModel::statPoint() {
    if (edt1 == kStatHint) return;
    if (last_input != cst_number || addflag) edt1 = "0.";
    else if (edt1.find('.') == std::string::npos) edt1 += '.';
    addflag = false;
    last_input = cst_number;
}

void TCalcModel::statBackspace() {
    // Results and recalled values cannot be shortened, just a number being typed.
    if (last_input != cst_number || edt1.empty()) return;
    edt1.pop_back();
    if (edt1.empty() || edt1 == "-") edt1 = "0";
}

void TCalcModel::statSign() {
    if (edt1 == "0" || edt1 == kStatHint || edt1.empty()) return;
    if (edt1[0] == '-') edt1.erase(0, 1);
    else edt1.insert(0, "-");
}

void TCalcModel::statResult(CalcKey key) {
    if (in_cal_mode) return;
    // The result is not a typed number, so the next digit starts a new entry instead of extending
    // it.
    last_input = cst_nothing;
    const size_t n = lst1.size();
    // DevSample divides by n - 1 and so needs two values; the other results need one.
    if (n == 0 || (key == CalcKey::DevSample && n < 2)) {
        edt1 = kStatHint;
        return;
    }
    std::vector<double> xs;
    double sum = 0, sumsq = 0;
    for (const std::string& t : lst1) {
        const auto v = entry_to_number(t);
        // A text that is no number would enter as 0 and still count in n; AddValue checks its
        // texts before they join the list.
        const double x = v ? static_cast<double>(*v) : 0.0;
        xs.push_back(x);
        sum += x;
        sumsq += x * x;
    }
    const double mean = sum / static_cast<double>(n);
    double dev = 0;
    // Needs the finished mean, hence a second pass. For 1, 2, 3, 4 the mean is 2.5 and the squared
    // deviations add up to 5, so DevPopulation is sqrt(5/4), about 1.118, and DevSample sqrt(5/3),
    // about 1.291.
    for (double x : xs) dev += (x - mean) * (x - mean);
    double r = 0;
    const char* label = "";
    switch (key) {
    case CalcKey::Sum:
        r = sum;
        label = "Σx";
        break;
    case CalcKey::SumSquares:
        r = sumsq;
        label = "Σx²";
        break;
    case CalcKey::Mean:
        r = mean;
        label = "x̄";
        break;
    case CalcKey::MeanSquares:
        r = sumsq / static_cast<double>(n);
        label = "Σx²/n";
        break;
    case CalcKey::DevPopulation:
        r = std::sqrt(dev / static_cast<double>(n));
        label = "σn";
        break;
    case CalcKey::DevSample:
        r = std::sqrt(dev / static_cast<double>(n - 1));
        label = "σn-1";
        break;
    default: return;
    }
    edt1 = format_general15(r);
    addNote(std::string(label) + " = " + edt1);
}

}  // namespace qx::calc
