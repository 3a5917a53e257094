#pragma once
// The message presenter of the model, shown by the client's own message boxes.
#include "appcore/keyboard_opener.h"
#include "model/services/message_presenter.h"
#include "session/msgbox/qvtm_show_msg.h"

#include <QPointer>

namespace qx {

class TQtMessagePresenter : public IMessagePresenter {
public:
    // keyboard: the on-screen keyboard of the password check's edit.
    explicit TQtMessagePresenter(TKeyboardOpener keyboard) : m_keyboard(std::move(keyboard)) {}
    ~TQtMessagePresenter() override;
    void ShowDelayMsg(const std::string& sMsg, int iDelay, bool bWait) override;
    void ShowDelayMsg2(const std::string& sMsg, int iDelay, bool bWait) override;
    bool ShowRepeatMsg(const std::string& sMsg, int iDelay) override;
    bool ShowBooleanMsg(const std::string& AMsg, int AType, char cVerify) override;
    void CloseMsgWindow() override;
    bool VerifyPassword(const std::string& APsw) override;
    void ShowMessageBox(const std::string& text, const std::string& caption, TMsgIcon icon) override;

    // The non-modal boxes now open (for tests and CloseMsgWindow).
    TfrmQVTMShowMsg* openBox() const { return m_box; }
    TfrmQVTMShowMsg* openBox2() const { return m_box2; }

private:
    void delay(QPointer<TfrmQVTMShowMsg>& slot, bool second, const std::string& sMsg, int iDelay, bool bWait);

    TKeyboardOpener m_keyboard;
    QPointer<TfrmQVTMShowMsg> m_box, m_box2;
};

}  // namespace qx
