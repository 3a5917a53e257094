#pragma once
// What a message box does, without its window: button set, captions, countdown, verification
// digit and result. The two box windows draw this state and forward clicks, keys and timer ticks.
#include <string>

namespace qx {

enum class TMsgBoxKind { First, Second };  // 484 x 337 with a title cell; 800 x 400 with a memo
enum class TMsgBoxClose { None, Ok, Cancel };

class TMsgBoxModel {
public:
    explicit TMsgBoxModel(TMsgBoxKind kind = TMsgBoxKind::First) : m_kind(kind) {}

    // Set by the caller before Show.
    int ShowType = 0;
    char cVerify = '\0';  // digit to be typed; '\0' for none
    int m_nLeftCnt = 6;   // countdown seconds (type 0 only)
    std::string sButtonCaption = "确定";
    bool repeatVisible = false;  // the "不再提醒" box

    // Runs when the box is shown: captions, visibility and, for type 0, the first countdown step.
    // Returns Cancel when that first step already ends the countdown.
    TMsgBoxClose Show();
    // One second of the countdown.
    TMsgBoxClose Tick();
    // The countdown as it stands `seconds` whole seconds after Show: the seconds its ticks came
    // late for are counted now, so a busy machine does not hold the box longer than its count.
    TMsgBoxClose TickTo(long long seconds);
    TMsgBoxClose RetClick();
    // OK with the text of the verification entry.
    TMsgBoxClose OkClick(const std::string& entry);
    TMsgBoxClose CancelClick();
    // Enter (13) or Escape (27): consumed and closing with Cancel for every type but 0.
    bool ShortCut(int key, TMsgBoxClose& close) const;
    // The shared keep-in-front counter of the first boxes: true when this box should come to the
    // front now (every tenth tick, two-button boxes only).
    bool RefreshTick();

    static bool InDragStrip(int y) { return y < 70; }
    // Second box: left edges of btnRet, RzBtnOk and RzBtnCancel.
    struct TButtonLeft {
        int ret, ok, cancel;
    };
    static TButtonLeft SecondBoxButtons(int boxWidth, int retWidth, int okWidth, int cancelWidth);

    TMsgBoxKind kind() const { return m_kind; }
    bool countdownRunning() const { return m_countdown; }
    bool retVisible() const { return m_retVisible; }
    bool okVisible() const { return m_okVisible; }
    bool cancelVisible() const { return m_cancelVisible; }
    bool verifyVisible() const { return cVerify != '\0'; }
    // Index of the digit picture: the digit's value, 0 when cVerify is not a digit.
    int verifyPictureIndex() const;
    const std::string& retCaption() const { return m_retCaption; }
    const std::string& okCaption() const { return m_okCaption; }
    const std::string& cancelCaption() const { return m_cancelCaption; }
    const std::string& verifyError() const { return m_verifyError; }
    TMsgBoxClose closed() const { return m_closed; }

private:
    TMsgBoxClose close(TMsgBoxClose how);
    void step();

    TMsgBoxKind m_kind;
    bool m_countdown = false;
    bool m_retVisible = false, m_okVisible = false, m_cancelVisible = false;
    std::string m_retCaption, m_okCaption, m_cancelCaption, m_verifyError;
    TMsgBoxClose m_closed = TMsgBoxClose::None;
    int m_shownCnt = 0;  // the count Show left
};

}  // namespace qx
