#include "link/datamodule/push_dispatch.h"

#include "appcore/window_messages.h"
#include "base/convert.h"
#include "base/strings.h"
#include "link/core/command_pairs.h"

namespace qx {

namespace {

bool has(const TStringDict& d, const char* key) { return d.count(key) != 0; }
std::string text(const TStringDict& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : Trim(it->second);
}
// Pushed numbers are decimal; anything else ("$3C", "0x3C", "60s") counts as 0.
int number(const TStringDict& d, const char* key) { return StrToIntDecimalDef(text(d, key), 0); }
// A pushed number that must be one: none for anything that is not a decimal integer in range
// ("abc", "", "NaN", "2147483648"), which the push is then refused for.
std::optional<int> strictNumber(const TStringDict& d, const char* key) {
    return tryStrToIntDecimal(text(d, key));
}

// The most seconds one add-time push may give: a day, far beyond any exam, and far enough below
// the integer limit that the remaining times it is added to cannot overflow.
constexpr int kMaxAddTimeSeconds = 24 * 3600;

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void refresh(const TPushFrame& f, const TDispatchState& s, TDispatchDecision& r) {
    const TStringDict& v = f.values;
    int type = 0;
    std::string hint;
    if (has(v, "RefreshType")) {
        const auto given = strictNumber(v, "RefreshType");
        if (!given) {
            // Not a type at all: no refresh of type 0 runs in its place.
            r.logs.push_back("状态刷新失败：刷新类型不正确（" + text(v, "RefreshType") + "）");
            r.store = false;
            return;
        }
        type = *given;
    }
    if (has(v, "HintMsg")) hint = v.at("HintMsg");
    r.iQX_RefreshType = type;
    r.sQX_HintMsg = hint;
    if (type == 9 && s.rules.RoomLink() && hint == "设为单机作答") {
        r.logs.push_back(Format("当前考生 %s %s。", s.studentNo.c_str(), hint.c_str()));
        r.quitMessage = hint + "，考生端即将退出";
        r.store = false;
        return;
    }
    if (type == 12) {
        if (!hint.empty()) {
            if (auto t = tryStrToDateTime(hint)) r.qx_dtStartExamTime = *t;
            else {
                r.logs.push_back("开考时间格式不正确：" + hint);
                r.store = false;
            }
        }
        return;
    }
    if (!has(v, "stuno")) return;
    const std::string stuno = text(v, "stuno");
    r.logs.push_back(Format("收到状态刷新通知：考生 %s ", stuno.c_str()));
    if (!(type >= 3 || type < 0 || sameIgnoringCase(stuno, s.studentNo))) {
        r.logs.push_back(Format("状态刷新失败：非当前考生 %s ", stuno.c_str()));
        r.store = false;
        return;
    }
    if (s.stepCurrent == kStepRules || s.stepCurrent == kStepWaiting || s.stepCurrent == kStepAnswer) {
        if (s.mainWindowExists) {
            r.posts.push_back({WM_QX_Refresh, 0, 0});
            return;
        }
        r.store = false;
        if (type == 0) {
            r.sendState = true;
            r.sendStateOkLog = Format("当前考生 %s 状态刷新成功。", s.studentNo.c_str());
            r.sendStateFailLog = Format("当前考生 %s 状态刷新失败。", s.studentNo.c_str());
        } else {
            // No exam window yet to show it in; the next state report carries the state anyway.
            r.logs.push_back(Format("状态刷新：当前考生 %s 的考试窗口尚未打开，类型 %d 未处理",
                                    s.studentNo.c_str(), type));
        }
        return;
    }
    // The lock screen belongs to the exam window and outlives the answering step (a hand-in, the
    // next subject's wait): a lift reaches it whatever step the examinee is at.
    if (type == 6 && s.mainWindowExists) {
        r.posts.push_back({WM_QX_Refresh, 0, 0});
        return;
    }
    r.logs.push_back(Format("状态刷新失败：当前考生 %s 未登录", s.studentNo.c_str()));
    r.store = false;
}

}  // namespace

std::optional<std::string> QX_GetUnlockGroupInfo(int index, const std::vector<TPartLock>& parts,
                                                 std::string* log) {
    if (index < 0 || index >= static_cast<int>(parts.size())) {
        if (log) *log = Format("部分解锁失败：部分ID %d 无效", index);
        return std::nullopt;
    }
    if (!parts[index].locked) {
        if (log) *log = Format("部分解锁失败：部分ID %d 未锁定", index);
        return std::nullopt;
    }
    return parts[index].name;
}

TInvigilatorPush QX_PushValues(const TDispatchDecision& d) {
    TInvigilatorPush p;
    p.addTime = d.iQX_AddTime.value_or(0);
    p.addTimeCode = d.sQX_AddTimeCode.value_or(std::string());
    p.refreshType = d.iQX_RefreshType.value_or(0);
    p.hintMsg = d.sQX_HintMsg.value_or(std::string());
    p.unlockGroupId = d.iQX_UnlockGroupID.value_or(-1);
    p.unlockGroupName = d.sQX_UnlockGroupName.value_or(std::string());
    p.verifyCode2 = d.sQX_VerifyCode2.value_or(std::string());
    p.verifyCode1 = d.sQX_VerifyCode1.value_or(std::string());
    return p;
}

TDispatchDecision QX_DecideUpdate(const TPushFrame& f, const TDispatchState& s) {
    TDispatchDecision r;
    const TStringDict& v = f.values;
    switch (f.cmd) {
    case 120: r.store = s.judgeTimeReply && s.judgeTimeReply(v); break;
    case 121:
    case 122:
        if (has(v, "VerifyCode")) {
            const std::string code = text(v, "VerifyCode");
            r.sQX_VerifyCode2 = code;
            // Judged against the code of the report this one answers (the one sent with its SEQ),
            // never the code of a report that went out since.
            std::string sent = s.verifyCode1;
            if (s.reportCodes && f.seq >= 0)
                sent = s.reportCodes->Of(f.cmd == 121 ? 521 : 523, f.seq).value_or(std::string());
            r.sQX_VerifyCode1 = sent;
            r.posts.push_back({f.cmd == 121 ? WM_QX_AddTime : WM_QX_GroupUnlock, 1,
                               !sent.empty() && sameIgnoringCase(code, sent) ? 1 : 0});
        }
        break;
    case 125: break;  // the give-up reply: stored, and its waiter gets it as an event
    case 303: r.posts.push_back({WM_HandPaper_Finish, 0, 0}); break;
    case 304: {
        if (!has(v, "posttype") || !has(v, "stuno")) break;
        const std::string stuno = text(v, "stuno");
        if (!sameIgnoringCase(stuno, s.studentNo)) {
            r.store = false;
            break;
        }
        if (s.handPapered) {
            r.logs.push_back(
                Format("收卷失败：当前考生 %s 已交卷或在进入科目2前的倒计时界面", stuno.c_str()));
            r.store = false;
            break;
        }
        const std::string post = text(v, "posttype");
        r.posts.push_back({post == "4"   ? WM_HandPaper_WB
                           : post == "5" ? WM_HandPaper_QZ
                                         : WM_HandPaper_TY,
                           0, 0});
        break;
    }
    case 305: {
        if (!has(v, "AddTime") || !has(v, "stuno") || !has(v, "AddTimeCode")) break;
        const std::string stuno = text(v, "stuno");
        if (!sameIgnoringCase(stuno, s.studentNo)) {
            r.logs.push_back(Format("补时失败：非当前考生 %s ", stuno.c_str()));
            r.store = false;
            break;
        }
        const int add = number(v, "AddTime");
        if (add > kMaxAddTimeSeconds) {
            r.logs.push_back(Format("补时失败：补时秒数超出范围 %s", text(v, "AddTime").c_str()));
            r.store = false;
            break;
        }
        r.iQX_AddTime = add;
        if (add <= 0) {
            r.logs.push_back("补时失败：补时参数不正确 ");
            r.store = false;
            break;
        }
        const std::string code = text(v, "AddTimeCode");
        r.sQX_AddTimeCode = code;
        r.logs.push_back(
            Format("补时通知：考生 %s 需要补时 %d 秒，补时验证码 %s", stuno.c_str(), add, code.c_str()));
        r.posts.push_back({WM_QX_AddTime, 0, 0});
        break;
    }
    case 306: refresh(f, s, r); break;
    case 308: {
        if (!has(v, "AddTime") || !has(v, "stuno") || !has(v, "AddTimeCode") || !has(v, "UnlockGroupID"))
            break;
        const std::string stuno = text(v, "stuno");
        if (!sameIgnoringCase(stuno, s.studentNo)) {
            r.logs.push_back(Format("部分解锁失败：非当前考生 %s ", stuno.c_str()));
            r.store = false;
            break;
        }
        const auto groupGiven = strictNumber(v, "UnlockGroupID");
        if (!groupGiven) {
            // Not a part number: part 0 is not unlocked in its place.
            r.logs.push_back("部分解锁失败：部分ID不正确（" + text(v, "UnlockGroupID") + "）");
            r.logs.push_back("部分解锁失败：部分解锁参数不正确 ");
            r.store = false;
            break;
        }
        const int group = *groupGiven;
        r.iQX_UnlockGroupID = group;
        std::string why;
        const auto name = QX_GetUnlockGroupInfo(group, s.parts, &why);
        if (!name) {
            r.logs.push_back(why);
            r.logs.push_back("部分解锁失败：部分解锁参数不正确 ");
            r.store = false;
            break;
        }
        const auto addGiven = strictNumber(v, "AddTime");
        if (!addGiven) {
            // Not a number of seconds: the part is not unlocked as if none were asked.
            r.logs.push_back("部分解锁失败：补时秒数不正确（" + text(v, "AddTime") + "）");
            r.store = false;
            break;
        }
        const int add = *addGiven;
        if (add > kMaxAddTimeSeconds) {
            r.logs.push_back(Format("部分解锁失败：补时秒数超出范围 %s", text(v, "AddTime").c_str()));
            r.store = false;
            break;
        }
        r.sQX_UnlockGroupName = *name;
        const std::string code = text(v, "AddTimeCode");
        r.iQX_AddTime = add;
        r.sQX_AddTimeCode = code;
        if (add > 0)
            r.logs.push_back(Format("部分解锁通知：考生 %s 需要解锁“%s”部分，同时补时 %d 秒，补时验证码 %s",
                                    stuno.c_str(), name->c_str(), add, code.c_str()));
        else
            r.logs.push_back(
                Format("部分解锁通知：考生 %s 需要解锁“%s”部分，只解锁不补时", stuno.c_str(), name->c_str()));
        r.posts.push_back({WM_QX_GroupUnlock, 0, 0});
        break;
    }
    default:
        // Kept only when it answers a request of this client: a sender can name every number an
        // int holds, and each number kept would be one more entry in the reply store.
        if (RequestOfReply(f.cmd) <= 0) {
            r.store = false;
            r.logs.push_back(Format("命令 %d 不是本考生端请求的应答，也不是监考命令：忽略", f.cmd));
        }
        break;
    }
    return r;
}

}  // namespace qx
