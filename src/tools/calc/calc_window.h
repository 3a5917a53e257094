#pragma once
// The calculator window: borderless, 480 px wide, on top of the exam. It draws TCalcModel and
// forwards clicks and typed keys to it; the notepad lines come from and go back to a note store.
#include "model/services/log_service.h"
#include "tools/calc/calc_model.h"
#include "tools/calc/calc_note_store.h"

#include <QWidget>

#include <functional>
#include <map>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qx {
class IMessagePresenter;
class TSessionState;
}  // namespace qx

namespace qx::calc {

// The engine whose variables live as long as the program; one calculator window uses it at a time.
TCadCal& CalcEngine();

class Tfm_calc_main : public QWidget, private ICalcHost {
public:
    // notes may be null (no notepad kept); calculatorType chooses the start page; messages shows
    // why the calculator restarts; session (may be null) is told at once that it is to be reopened.
    Tfm_calc_main(ICalcNoteStore* notes, const std::string& calculatorType, IMessagePresenter& messages,
                  TSessionState* session, QWidget* parent = nullptr, TCadCal& engine = CalcEngine());
    ~Tfm_calc_main() override;

    TCalcModel& model() { return m_model; }
    // As a click on the key's button.
    void click(CalcKey key);
    QAbstractButton* button(CalcKey key) const;
    std::vector<std::string> NoteLines() const;
    // Places the window at the right edge of the area, clamped inside it.
    void PlaceOnScreen(const QRect& available);
    // The same within band (the room the exam window leaves between its header and its bottom
    // bar): the notepad gives up height, down to kMinNoteHeightPx, so that the window fits the
    // band; where even that does not fit, the window stays inside available.
    void PlaceOnScreen(const QRect& available, const QRect& band);
    int NoteHeight() const;
    static constexpr int kNoteHeightPx = 275;
    static constexpr int kMinNoteHeightPx = 120;
    // Called once the window has closed (and saved its notepad); true when it closed to be reopened.
    std::function<void(bool restart)> onClosed;
    ILogServicePtr log;  // where a notepad that could not be saved is told

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ICalcHost
    void SetClipboard(const std::string& text) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    void RestartCalculator(const std::string& message) override;
    void NoteAdded(const std::string& line) override;

    QWidget* buildKeypadPage();
    QWidget* buildStatPage();
    QPushButton* key(CalcKey k, const QString& text, QWidget* parent);
    void refresh();

    TCalcModel m_model;
    ICalcNoteStore* m_notes;
    IMessagePresenter& m_messages;
    TSessionState* m_session;
    bool m_restart = false;
    bool m_closedOnce = false;

    QLabel* m_caption = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* lb_title = nullptr;
    QLabel* lb_input = nullptr;
    QLabel* lb_mem = nullptr;
    QLineEdit* edt1 = nullptr;
    QLabel* lb_sta = nullptr;
    QLabel* lb_m_sta = nullptr;
    QListWidget* lst1 = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QRadioButton* m_angle[3] = {};
    std::map<CalcKey, QPushButton*> m_keys;
};

}  // namespace qx::calc
