#include "tools/calc/calc_window.h"

#include "theme/theme.h"
#include "theme/widget_style.h"

#include "model/services/message_presenter.h"
#include "model/services/session_state.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace qx::calc {
namespace {

constexpr int kKeyW = 48;
constexpr int kKeyH = 32;

QFont monoFont(int pixelSize) {
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Noto Sans Mono CJK SC")});
    f.setPixelSize(pixelSize);
    return f;
}

struct FuncLabel {
    CalcKey key;
    const char* normal;
    const char* inverse;
};
// Keys whose caption follows Inv.
const FuncLabel kInvLabels[] = {
    {CalcKey::Ln, "ln", "eˣ"},         {CalcKey::Sin, "sin", "sin⁻¹"},    {CalcKey::Cos, "cos", "cos⁻¹"},
    {CalcKey::Tan, "tan", "tan⁻¹"},    {CalcKey::Sinh, "sinh", "sinh⁻¹"}, {CalcKey::Cosh, "cosh", "cosh⁻¹"},
    {CalcKey::Tanh, "tanh", "tanh⁻¹"}, {CalcKey::Int, "Int", "Frac"},     {CalcKey::Dms, "dms", "deg"},
    {CalcKey::Pi, "π", "2π"},
};

}  // namespace

TCadCal& CalcEngine() {
    static TCadCal engine;
    return engine;
}

Tfm_calc_main::Tfm_calc_main(ICalcNoteStore* notes, const std::string& calculatorType,
                             IMessagePresenter& messages, TSessionState* session, QWidget* parent,
                             TCadCal& engine)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_model(engine, *this),
      m_notes(notes),
      m_messages(messages),
      m_session(session) {
    setWindowTitle(QString::fromUtf8(kCaptionCalc));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window takes typed keys where no key has the focus; Tab goes round its keys, its close
    // button and its notepad only.
    setFocusPolicy(Qt::ClickFocus);
    fillBackground(this, TColorToQColor(0xF1E4D9));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 4, 8, 16);
    root->setSpacing(4);

    auto* titleRow = new QHBoxLayout;
    m_caption = new QLabel(this);
    QFont cf = m_caption->font();
    cf.setPixelSize(15);
    cf.setBold(true);
    m_caption->setFont(cf);
    m_caption->setMinimumHeight(26);
    m_caption->installEventFilter(this);  // dragging the title moves the window
    auto* closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setFocusPolicy(Qt::TabFocus);
    closeButton->setFixedSize(28, 24);
    closeButton->setFlat(true);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    titleRow->addWidget(m_caption, 1);
    titleRow->addWidget(closeButton);
    root->addLayout(titleRow);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildKeypadPage());
    m_pages->addWidget(buildStatPage());
    root->addWidget(m_pages);

    root->addSpacing(25 - 4 - 18);
    auto* noteLabel = new QLabel(QStringLiteral("记事本："), this);
    noteLabel->setFixedHeight(18);
    root->addWidget(noteLabel);
    m_note = new QPlainTextEdit(this);
    m_note->setFont(monoFont(15));
    m_note->setFixedHeight(kNoteHeightPx);
    m_note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the notepad like any field; Ctrl+Tab types a tab character into it.
    m_note->setTabChangesFocus(true);
    m_note->installEventFilter(this);
    root->addWidget(m_note);

    if (m_notes) {
        std::vector<std::string> lines = m_notes->LoadNote();
        m_model.SetNoteLines(lines);
        QStringList ql;
        for (const std::string& l : lines) ql << toQString(l);
        m_note->setPlainText(ql.join(QLatin1Char('\n')));
    }
    m_model.SetCalculatorType(calculatorType);
    setFixedWidth(480);
    refresh();
    adjustSize();
    setFixedHeight(sizeHint().height());
}

Tfm_calc_main::~Tfm_calc_main() = default;

QPushButton* Tfm_calc_main::key(CalcKey k, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedSize(kKeyW, kKeyH);
    connect(b, &QPushButton::clicked, this, [this, k] { click(k); });
    m_keys[k] = b;
    return b;
}

namespace {
// The boxed, light display at the top of both pages.
QFrame* displayFrame(QWidget* page) {
    auto* display = new QFrame(page);
    display->setFrameShape(QFrame::Box);
    fillBackground(display, TColorToQColor(0xFFF8F0));
    return display;
}
}  // namespace

QWidget* Tfm_calc_main::buildKeypadPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);

    QFrame* display = displayFrame(page);
    auto* dl = new QGridLayout(display);
    dl->setContentsMargins(6, 2, 6, 2);
    dl->setVerticalSpacing(0);
    lb_mem = new QLabel(display);
    lb_mem->setFixedWidth(16);
    lb_title = new QLabel(display);
    lb_title->setFont(monoFont(12));
    lb_title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lb_title->setMinimumHeight(18);
    lb_input = new QLabel(display);
    lb_input->setFont(monoFont(24));
    lb_input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lb_input->setMinimumHeight(34);
    lb_title->setMinimumWidth(1);
    lb_input->setMinimumWidth(1);
    dl->addWidget(lb_title, 0, 0, 1, 2);
    dl->addWidget(lb_mem, 1, 0);
    dl->addWidget(lb_input, 1, 1);
    v->addWidget(display);

    auto* controls = new QHBoxLayout;
    const char* angles[] = {"度", "弧度", "梯度"};
    const CalcKey angleKeys[] = {CalcKey::Degrees, CalcKey::Radians, CalcKey::Gradians};
    for (int i = 0; i < 3; ++i) {
        m_angle[i] = new QRadioButton(QString::fromUtf8(angles[i]), page);
        m_angle[i]->setFocusPolicy(Qt::TabFocus);
        const CalcKey k = angleKeys[i];
        connect(m_angle[i], &QRadioButton::clicked, this, [this, k] { click(k); });
        controls->addWidget(m_angle[i]);
    }
    controls->addStretch(1);
    controls->addWidget(key(CalcKey::Inv, QStringLiteral("Inv"), page));
    controls->addWidget(key(CalcKey::FE, QStringLiteral("F-E"), page));
    QPushButton* toStat = key(CalcKey::ToStatistics, QStringLiteral("统计"), page);
    controls->addWidget(toStat);
    v->addLayout(controls);

    auto* g = new QGridLayout;
    g->setSpacing(4);
    struct Cell {
        CalcKey k;
        const char* text;
        int row, col, rowSpan, colSpan;
    };
    const Cell cells[] = {
        {CalcKey::MC, "MC", 0, 0, 1, 1},      {CalcKey::MR, "MR", 0, 1, 1, 1},
        {CalcKey::MS, "MS", 0, 2, 1, 1},      {CalcKey::MPlus, "M+", 0, 3, 1, 1},
        {CalcKey::MMinus, "M-", 0, 4, 1, 1},  {CalcKey::Back, "←", 0, 5, 1, 1},
        {CalcKey::CE, "CE", 0, 6, 1, 1},      {CalcKey::C, "C", 0, 7, 1, 1},
        {CalcKey::Sign, "±", 0, 8, 1, 1},     {CalcKey::Sinh, "sinh", 1, 0, 1, 1},
        {CalcKey::Sin, "sin", 1, 1, 1, 1},    {CalcKey::Sqr, "x²", 1, 2, 1, 1},
        {CalcKey::Pow, "xʸ", 1, 3, 1, 1},     {CalcKey::D7, "7", 1, 4, 1, 1},
        {CalcKey::D8, "8", 1, 5, 1, 1},       {CalcKey::D9, "9", 1, 6, 1, 1},
        {CalcKey::Div, "/", 1, 7, 1, 1},      {CalcKey::Mod, "Mod", 1, 8, 1, 1},
        {CalcKey::Cosh, "cosh", 2, 0, 1, 1},  {CalcKey::Cos, "cos", 2, 1, 1, 1},
        {CalcKey::Cube, "x³", 2, 2, 1, 1},    {CalcKey::Yroot, "ʸ√x", 2, 3, 1, 1},
        {CalcKey::D4, "4", 2, 4, 1, 1},       {CalcKey::D5, "5", 2, 5, 1, 1},
        {CalcKey::D6, "6", 2, 6, 1, 1},       {CalcKey::Mul, "*", 2, 7, 1, 1},
        {CalcKey::Tanh, "tanh", 3, 0, 1, 1},  {CalcKey::Tan, "tan", 3, 1, 1, 1},
        {CalcKey::Sqrt, "√", 3, 2, 1, 1},     {CalcKey::CubeRoot, "∛", 3, 3, 1, 1},
        {CalcKey::D1, "1", 3, 4, 1, 1},       {CalcKey::D2, "2", 3, 5, 1, 1},
        {CalcKey::D3, "3", 3, 6, 1, 1},       {CalcKey::Sub, "-", 3, 7, 1, 1},
        {CalcKey::Exp, "Exp", 3, 8, 1, 1},    {CalcKey::Int, "Int", 4, 0, 1, 1},
        {CalcKey::Dms, "dms", 4, 1, 1, 1},    {CalcKey::Ln, "ln", 4, 2, 1, 1},
        {CalcKey::Log, "log", 4, 3, 1, 1},    {CalcKey::D0, "0", 4, 4, 1, 1},
        {CalcKey::Point, ".", 4, 5, 1, 1},    {CalcKey::LBracket, "(", 4, 6, 1, 1},
        {CalcKey::Add, "+", 4, 7, 1, 1},      {CalcKey::RBracket, ")", 4, 8, 1, 1},
        {CalcKey::Fact, "n!", 5, 0, 1, 1},    {CalcKey::Pi, "π", 5, 1, 1, 1},
        {CalcKey::PowTen, "10ˣ", 5, 2, 1, 1}, {CalcKey::Recip, "1/x", 5, 3, 1, 1},
        {CalcKey::Equal, "=", 5, 4, 1, 5},
    };
    for (const Cell& c : cells) {
        QPushButton* b = key(c.k, QString::fromUtf8(c.text), page);
        if (c.colSpan > 1) b->setFixedWidth(kKeyW * c.colSpan + 4 * (c.colSpan - 1));
        g->addWidget(b, c.row, c.col, c.rowSpan, c.colSpan);
    }
    // The percent key exists but does nothing.
    auto* percent = new QPushButton(QStringLiteral("%"), page);
    percent->setEnabled(false);
    percent->setFocusPolicy(Qt::NoFocus);
    percent->setFixedSize(kKeyW, kKeyH);
    g->addWidget(percent, 2, 8);
    v->addLayout(g);
    return page;
}

QWidget* Tfm_calc_main::buildStatPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);

    QFrame* display = displayFrame(page);
    auto* dl = new QGridLayout(display);
    dl->setContentsMargins(6, 2, 6, 2);
    lb_m_sta = new QLabel(display);
    lb_m_sta->setFixedWidth(16);
    edt1 = new QLineEdit(display);
    edt1->setReadOnly(true);
    edt1->setFocusPolicy(Qt::NoFocus);
    edt1->setAlignment(Qt::AlignRight);
    edt1->setFont(monoFont(24));
    edt1->setFrame(false);
    lb_sta = new QLabel(display);
    dl->addWidget(lb_sta, 0, 0, 1, 2);
    dl->addWidget(lb_m_sta, 1, 0);
    dl->addWidget(edt1, 1, 1);
    v->addWidget(display);

    auto* g = new QGridLayout;
    g->setSpacing(4);
    lst1 = new QListWidget(page);
    lst1->setFocusPolicy(Qt::NoFocus);
    lst1->setFont(monoFont(15));
    g->addWidget(lst1, 0, 0, 6, 4);
    struct Cell {
        CalcKey k;
        const char* text;
        int row, col, colSpan;
    };
    const Cell cells[] = {
        {CalcKey::MC, "MC", 0, 4, 1},
        {CalcKey::MR, "MR", 0, 5, 1},
        {CalcKey::MS, "MS", 0, 6, 1},
        {CalcKey::MPlus, "M+", 0, 7, 1},
        {CalcKey::MMinus, "M-", 0, 8, 1},
        {CalcKey::D7, "7", 1, 4, 1},
        {CalcKey::D8, "8", 1, 5, 1},
        {CalcKey::D9, "9", 1, 6, 1},
        {CalcKey::Back, "←", 1, 7, 1},
        {CalcKey::C, "C", 1, 8, 1},
        {CalcKey::D4, "4", 2, 4, 1},
        {CalcKey::D5, "5", 2, 5, 1},
        {CalcKey::D6, "6", 2, 6, 1},
        {CalcKey::Sign, "±", 2, 7, 1},
        {CalcKey::CAD, "CAD", 2, 8, 1},
        {CalcKey::D1, "1", 3, 4, 1},
        {CalcKey::D2, "2", 3, 5, 1},
        {CalcKey::D3, "3", 3, 6, 1},
        {CalcKey::Sum, "Σx", 3, 7, 1},
        {CalcKey::SumSquares, "Σx²", 3, 8, 1},
        {CalcKey::D0, "0", 4, 4, 1},
        {CalcKey::Point, ".", 4, 5, 1},
        {CalcKey::AddValue, "添加", 4, 6, 1},
        {CalcKey::Mean, "x̄", 4, 7, 1},
        {CalcKey::MeanSquares, "Σx²/n", 4, 8, 1},
        {CalcKey::DevPopulation, "σn", 5, 4, 1},
        {CalcKey::DevSample, "σn-1", 5, 5, 1},
        {CalcKey::ToCalculator, "计算器", 5, 6, 3},
    };
    // Statistics keys share CalcKey values with the keypad page; each page keeps its own buttons.
    std::map<CalcKey, QPushButton*> keypadKeys = m_keys;
    for (const Cell& c : cells) {
        auto* b = new QPushButton(QString::fromUtf8(c.text), page);
        b->setFocusPolicy(Qt::TabFocus);
        b->setFixedSize(kKeyW * c.colSpan + 4 * (c.colSpan - 1), kKeyH);
        const CalcKey k = c.k;
        connect(b, &QPushButton::clicked, this, [this, k] { click(k); });
        if (!keypadKeys.count(k)) m_keys[k] = b;
        g->addWidget(b, c.row, c.col, 1, c.colSpan);
    }
    v->addLayout(g);
    v->addStretch(1);
    return page;
}

void Tfm_calc_main::click(CalcKey key) {
    m_model.press(key);
    refresh();
}

QAbstractButton* Tfm_calc_main::button(CalcKey key) const {
    auto it = m_keys.find(key);
    if (it == m_keys.end()) return nullptr;
    return it->second;
}

void Tfm_calc_main::refresh() {
    const TCalcModel& m = m_model;
    m_caption->setText(toQString(m.caption()));
    setWindowTitle(toQString(m.caption()));
    m_pages->setCurrentIndex(m.in_cal_mode ? 0 : 1);
    lb_title->setText(toQString(m.st_title));
    lb_input->setText(toQString(m.st_input));
    lb_mem->setText(toQString(m.memMark()));
    lb_m_sta->setText(toQString(m.memMark()));
    edt1->setText(toQString(m.edt1));
    lb_sta->setText(toQString(m.countLabel()));
    if (lst1->count() != static_cast<int>(m.lst1.size())) {
        lst1->clear();
        for (const std::string& s : m.lst1) lst1->addItem(toQString(s));
        lst1->scrollToBottom();
    }
    for (int i = 0; i < 3; ++i) m_angle[i]->setChecked(m.angleMode() == i);
    for (const FuncLabel& f : kInvLabels)
        if (auto it = m_keys.find(f.key); it != m_keys.end())
            it->second->setText(QString::fromUtf8(m.inv_mode ? f.normal : f.inverse));
    m_keys[CalcKey::Inv]->setStyleSheet(m.inv_mode ? QString() : QStringLiteral("background:#F5BB57;"));
    m_keys[CalcKey::FE]->setStyleSheet(
        QStringLiteral("background:%1;").arg(m.list_in_e ? "#F5BB57" : "#E0E0E0"));
}

std::vector<std::string> Tfm_calc_main::NoteLines() const {
    std::vector<std::string> lines;
    const QString text = m_note->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
    return lines;
}

void Tfm_calc_main::PlaceOnScreen(const QRect& available) { PlaceOnScreen(available, available); }

void Tfm_calc_main::PlaceOnScreen(const QRect& available, const QRect& band) {
    // Only the notepad's height gives way; the keys and the display keep their size. A window
    // placed anew starts again from the full notepad.
    const int fixedPart = height() - m_note->maximumHeight();
    QRect room = band.intersected(available);
    if (room.height() < fixedPart + kMinNoteHeightPx) room = available;
    const int note = std::clamp(room.height() - fixedPart, kMinNoteHeightPx, kNoteHeightPx);
    if (note != m_note->maximumHeight()) {
        m_note->setFixedHeight(note);
        setFixedHeight(fixedPart + note);
    }
    const QSize s = size();
    int x = room.right() - s.width() - 20;
    int y = room.top() + (room.height() - s.height()) / 2;
    x = std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - s.width()));
    y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - s.height()));
    move(x, y);
}

int Tfm_calc_main::NoteHeight() const { return m_note->maximumHeight(); }

void Tfm_calc_main::keyPressEvent(QKeyEvent* event) {
    // Escape closes the calculator from anywhere in it (the notepad is kept on close).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // The window takes the keys its buttons leave; the notepad keeps its own.
    if (m_note->hasFocus()) return QWidget::keyPressEvent(event);
    char c = 0;
    switch (event->key()) {
    case Qt::Key_Backspace: c = '\b'; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: c = '\r'; break;
    default: {
        const QString t = event->text();
        if (t.size() == 1 && t[0].unicode() < 0x80) c = static_cast<char>(t[0].unicode());
    }
    }
    if (!c) return QWidget::keyPressEvent(event);
    m_model.pressChar(c);
    refresh();
}

bool Tfm_calc_main::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_note && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::ControlModifier) {
            m_note->insertPlainText(QStringLiteral("\t"));
            return true;
        }
    }
    if (watched == m_caption && event->type() == QEvent::MouseButtonPress && windowHandle()) {
        windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tfm_calc_main::closeEvent(QCloseEvent* event) {
    if (!m_closedOnce) {
        m_closedOnce = true;
        if (m_notes && !m_notes->SaveNote(NoteLines()))
            WriteLog(log, lt_Error, "Tfm_calc_main", "notepad not saved");
        if (onClosed) onClosed(m_restart);
    }
    event->accept();
}

void Tfm_calc_main::SetClipboard(const std::string& text) {
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(toQString(text));
}

void Tfm_calc_main::MessageBox(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Information, toQString(caption), toQString(text), QMessageBox::NoButton,
                    this);
    box.addButton("确定", QMessageBox::AcceptRole);
    QX_KeepTitleWhole(box);  // a short message must not cut the title under a window manager
    box.exec();
}

void Tfm_calc_main::RestartCalculator(const std::string& message) {
    refresh();
    m_messages.ShowDelayMsg(message, 6, true);
    m_restart = true;
    if (m_session) m_session->qx_bNeedRestartCalc = true;
    QTimer::singleShot(0, this, [this] { close(); });
}

void Tfm_calc_main::NoteAdded(const std::string& line) { m_note->appendPlainText(toQString(line)); }

}  // namespace qx::calc
