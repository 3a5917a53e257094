#pragma once
// The invigilator password dialog: one at a time, before an action only an invigilator may take
// (hand the paper to the stand-alone collection tool, quit, lift the restrictions, or a plain
// check). The password compare ignores the case of ASCII letters.
#include "appcore/keyboard_opener.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qx {

class IMessagePresenter;
namespace platform {
class IProcesses;
}

// Settings of the dialog. The password for exams that give none is a setting whose default is
// the built-in value; the program folder is where the collection tool lies.
struct TCallAloneHandSettings {
    std::string defaultPassword = "mwzq";
    std::string programFolder;  // "": the folder of the running program
};
TCallAloneHandSettings& CallAloneHandSettings();

class TfrmCallAloneHand : public QDialog {
public:
    // messages: the dialog's messages (not owned); keyboard: the on-screen keyboard of the password
    // edit; processes: starts the collection tool for call type 1 (not owned; without it that
    // start fails with its message).
    TfrmCallAloneHand(IMessagePresenter& messages, TKeyboardOpener keyboard,
                      platform::IProcesses* processes = nullptr, QWidget* parent = nullptr);

    void SetPassword(const std::string& APsw);
    const std::string& Password() const { return m_password; }
    std::string StuNum;
    int CallType = 4;
    // The quit sequence; required by the types that end the program (1 and 2).
    std::function<void()> QuitSequence;
    void SetCaption(const QString& caption);

    // OK: checks the typed text and runs the call type's action.
    void OkClick();

    QLabel* lblCap = nullptr;
    QLineEdit* edtPsw = nullptr;
    QPushButton *bmpOk = nullptr, *bmpClose = nullptr, *btnKeyboard = nullptr;
    QTimer tmrRefresh;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // Starts the collection tool; the client quits a second later.
    void handOverToCollectTool();
    void quitStuExam();

    IMessagePresenter& m_messages;
    TKeyboardOpener m_keyboard;
    platform::IProcesses* m_processes;
    std::string m_password;
    int m_refreshCount = 0;
    QPoint m_dragFrom;
    bool m_dragging = false;
    bool m_handingOver = false;  // the tool runs; the quit is due
};

// The four entry routines; each does nothing (false) while a dialog is open. messages shows the
// dialog's messages; keyboard is the password edit's on-screen keyboard; processes starts the
// collection tool; quit is the quit sequence.
void CallAloneHandExecute(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                          platform::IProcesses* processes, const std::function<void()>& quit,
                          const std::string& APsw, const std::string& AStuNum);
void CallQuitStuExam(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                     const std::function<void()>& quit, const std::string& APsw);
bool CallDisableLimt(IMessagePresenter& messages, const TKeyboardOpener& keyboard, const std::string& APsw);
bool QX_VerifyPasswordDialog(IMessagePresenter& messages, const TKeyboardOpener& keyboard,
                             const std::string& APsw);
bool frmCallAloneHandShowing();

}  // namespace qx
