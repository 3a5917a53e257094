/*
 * Holds the state of a message box apart from its window. Show turns ShowType into buttons and
 * captions and takes the first countdown step; Tick and TickTo take the later ones. A click or an
 * expired count ends in close, which stops the countdown, and the caller acts on the returned
 * result.
 */
#include "session/msgbox/msg_box_model.h"

namespace qx {

namespace {
int g_refreshCounter = 0;  // shared by all first boxes
}

// The first result stays in m_closed, but the caller gets its own back: Ok then Cancel returns
// Cancel while closed() stays Ok.
TMsgBoxClose TMsgBoxModel::close(TMsgBoxClose how) {
    m_countdown = false;
    if (m_closed == TMsgBoxClose::None) m_closed = how;
    return how;
}

void TMsgBoxModel::step() {
    // Counted down before the caption is built, so a count of 6 first shows as 5.
    m_nLeftCnt -= 1;
    m_retCaption = sButtonCaption + "(" + std::to_string(m_nLeftCnt) + " 秒)";
}

TMsgBoxClose TMsgBoxModel::Show() {
    const int maxType = m_kind == TMsgBoxKind::First ? 4 : 3;
    // A type outside the kind's range becomes -1 and shows no button.
    const int t = ShowType >= 0 && ShowType <= maxType ? ShowType : -1;
    m_retVisible = t == 0 || t == 3;
    m_okVisible = m_cancelVisible = t == 1 || t == 2 || t == 4;
    switch (t) {
    case 0:
        m_retCaption = sButtonCaption;
        // A count of 0 or less starts no countdown: the box waits for a click.
        if (m_nLeftCnt > 0) {
            m_countdown = true;
            step();
            m_shownCnt = m_nLeftCnt;
            if (m_nLeftCnt <= 0) return RetClick();
        }
        break;
    case 1:
        m_okCaption = "确定";
        m_cancelCaption = "取消";
        break;
    case 2:
        m_okCaption = "是";
        m_cancelCaption = "否";
        break;
    case 3: m_retCaption = "确认退出"; break;
    case 4:
        m_okCaption = "是，进入考试";
        m_cancelCaption = "否，重新试音";
        break;
    default: break;
    }
    return TMsgBoxClose::None;
}

TMsgBoxClose TMsgBoxModel::Tick() {
    if (!m_countdown) return TMsgBoxClose::None;
    step();
    if (m_nLeftCnt <= 0) return RetClick();
    return TMsgBoxClose::None;
}

TMsgBoxClose TMsgBoxModel::TickTo(long long seconds) {
    // Measured from the count Show left, so repeated calls do not count twice: with 5 left by
    // Show, 3 seconds gives 2, and a second call with 3 changes nothing.
    while (m_countdown && m_nLeftCnt > m_shownCnt - seconds) {
        const TMsgBoxClose how = Tick();
        if (how != TMsgBoxClose::None) return how;
    }
    return TMsgBoxClose::None;
}

TMsgBoxClose TMsgBoxModel::RetClick() { return close(TMsgBoxClose::Cancel); }

TMsgBoxClose TMsgBoxModel::OkClick(const std::string& entry) {
    if (verifyVisible()) {
        if (entry.empty()) {
            m_verifyError = "请输入验证码";
            return TMsgBoxClose::None;
        }
        if (entry != std::string(1, cVerify)) {
            m_verifyError = "验证码不正确";
            return TMsgBoxClose::None;
        }
    }
    m_verifyError.clear();
    return close(TMsgBoxClose::Ok);
}

TMsgBoxClose TMsgBoxModel::CancelClick() { return close(TMsgBoxClose::Cancel); }

// Only reports the result; the caller records it through CancelClick. On false, how is left
// untouched.
bool TMsgBoxModel::ShortCut(int key, TMsgBoxClose& how) const {
    if (ShowType == 0 || (key != 13 && key != 27)) return false;
    how = TMsgBoxClose::Cancel;
    return true;
}

bool TMsgBoxModel::RefreshTick() {
    g_refreshCounter = (g_refreshCounter + 1) % 10;
    return g_refreshCounter == 0 && m_cancelVisible;
}

int TMsgBoxModel::verifyPictureIndex() const {
    if (cVerify >= '0' && cVerify <= '9') return cVerify - '0';
    return 0;
}

TMsgBoxModel::TButtonLeft TMsgBoxModel::SecondBoxButtons(int boxWidth, int retWidth, int okWidth,
                                                         int cancelWidth) {
    TButtonLeft b{};
    b.ret = (boxWidth - retWidth) / 2;
    b.ok = (boxWidth - okWidth - cancelWidth - 70) / 2;
    b.cancel = b.ok + cancelWidth + 70;
    return b;
}

}  // namespace qx
