/*
 * Keeps an exam's left time and a part's left time running down from tick differences, and
 * corrects them against a server time. Each Tick() turns the tick counter into newly elapsed
 * seconds, charges them to the exam or the current part, and then calls the host for labels, saves
 * and notices. The server path sends a code, polls the reply store, turns the reply into a left
 * time, and lets Apply() decide whether that value replaces the running one. Start() must come
 * before the first Tick(), because it sets the base all later counts are measured from.
 */
#include "session/clock/exam_clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "base/convert.h"
#include "base/date_range.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "model/contracts/client_intf.h"
#include "model/exam/stu_exam_info.h"

namespace qx {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The longest span counted: the whole range of dates, whose milliseconds still fit an int64_t.
constexpr double kMaxSpanDays = kMaxDateTime - kMinDateTime;

// Whole units of span (days) rounded to the millisecond first, so 59.9999999 s is 60 s. A span
// beyond every date (or not a number) counts as the longest one.
int64_t WholeUnits(double spanDays, int64_t msPerUnit) {
    // The sign is dropped here, so callers must check the order of the two dates themselves.
    const double days = std::isnan(spanDays) ? kMaxSpanDays : std::min(std::fabs(spanDays), kMaxSpanDays);
    const auto ms = static_cast<int64_t>(std::llround(days * kSecondsPerDay * 1000.0));
    return ms / msPerUnit;
}

// A span in seconds can exceed an int, so results are computed in 64 bits and pinned to the int
// range instead of wrapping.
int clampToInt(int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int CalcTimePassedInSecond(uint32_t nowTick, uint32_t baseTick, int& lastElapsed) {
    const uint32_t diff = nowTick - baseTick;  // unsigned: wraps with the counter
    uint32_t seconds = diff / 1000;
    const uint32_t rest = diff % 1000;
    // Halves go to the even second: 2500 ms gives 2, 3500 ms gives 4.
    if (rest > 500 || (rest == 500 && (seconds & 1u))) ++seconds;
    const int elapsed = static_cast<int>(seconds);
    // Only the increase since the last call is returned, so rounding never accumulates: ticks at
    // 1400 and 2600 ms give elapsed 1 and 3, returned as 1 and 2, which add up to the elapsed 3.
    const int result = elapsed - lastElapsed;
    lastElapsed = elapsed;
    return result;
}

int CalcTimePassedInSecond(IClock& clock, uint32_t baseTick, int& lastElapsed) {
    return CalcTimePassedInSecond(clock.TickCount(), baseTick, lastElapsed);
}

std::string FormatLeftTime(int seconds) {
    char buf[32];
    // The precision pads each field to two digits, so 3661 gives 01:01:01. Hours are not wrapped
    // into days: 360000 gives 100:00:00.
    std::snprintf(buf, sizeof buf, "%-2.2d:%-2.2d:%-2.2d", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    return buf;
}

TClockTexts RefreshInfoTexts(bool multiModule, bool showTotal, int leftTime, int leftTime2, int questCount,
                             int doneCount, int notDoneCount) {
    TClockTexts t;
    if (multiModule) {
        // With showTotal the two main labels carry leftTime and the third carries leftTime2;
        // without it leftTime2 moves into the main labels. The finish text stays empty in this
        // mode.
        t.lblLeftTime = t.lbltimeleftA = FormatLeftTime(showTotal ? leftTime : leftTime2);
        if (showTotal) t.lblLeftTime2 = FormatLeftTime(leftTime2);
    } else {
        t.lblLeftTime = t.lbltimeleftA = FormatLeftTime(leftTime);
        t.lblQuestFinishInfo = "总共" + std::to_string(questCount) + "题，" + "已做" +
                               std::to_string(doneCount) + "题，" + "还剩" + std::to_string(notDoneCount) +
                               "题";
    }
    return t;
}

// ---- exam clock ----

void TExamClock::Start() {
    m_startCount = m_clock.TickCount();
    m_currentCount = 0;
    // Now() is read just once per start; after that the internal time advances by the counted
    // seconds.
    m_nowTime = m_clock.Now();
}

int TExamClock::Tick() {
    if (handedIn || paused) return 0;
    m_host.RestartCalculatorIfNeeded();
    const int i = CalcTimePassedInSecond(m_clock, m_startCount, m_currentCount);
    m_nowTime += i / kSecondsPerDay;

    if (m_info.KYAutoAddLeftTime < 1) {
        m_info.Set_LeftTime(m_info.LeftTime() - i);
    } else {
        m_host.Log(lt_Debug, "ADDTIME " + std::to_string(m_info.KYAutoAddLeftTime));
        // The pending addition and the elapsed seconds go into one write: 1000 left, 300 to add
        // and 1 elapsed gives 1299. Zeroing the pending value below keeps it from being added
        // again on the next tick.
        m_info.Set_LeftTime(m_info.LeftTime() + m_info.KYAutoAddLeftTime - i);
        m_info.KYAutoAddLeftTimeTotal += m_info.KYAutoAddLeftTime;
        m_info.KYAutoAddLeftTime = 0;
    }
    // Runs before the floor at 0, so time added here first offsets a negative balance. The left
    // time is read for the checks only after all these host calls.
    m_host.ApplyPendingUnlockAndAddTime();
    if (m_info.LeftTime() < 0) m_info.Set_LeftTime(0);
    if (autoExam) m_host.ArmAutoExam();
    m_host.RefreshInfo();

    const int left = m_info.LeftTime();
    if (practiceRestart != TPracticeRestart::None && left <= 1) {
        // The practice clock never runs out: it starts again instead.
        m_info.Set_LeftTime(practiceRestart == TPracticeRestart::Practice ? 3600 : 7200);
        // Leaves before the check points, the automatic save and the warning, since left still
        // holds the value from before the restart.
        return i;
    }

    ++m_checkTimeCounter;
    // Each of these marks acts once, guarded by its bit. The 660 mark also needs the other bits
    // clear, so a left time raised back to 660 after the 360 mark does not trigger it. Without a
    // mark, the counter restarts on its 301st tick.
    if (left == 60) {
        if (!(m_timeCheckTag & 1)) {
            m_timeCheckTag |= 1;
            PostCheckTimeMsg();
        }
    } else if (left == 360) {
        if (!(m_timeCheckTag & 2)) {
            m_timeCheckTag |= 2;
            PostCheckTimeMsg();
        }
    } else if (left == 660) {
        if (m_timeCheckTag == 0) {
            m_timeCheckTag |= 4;
            PostCheckTimeMsg();
        }
    } else if (m_checkTimeCounter > 300) {
        PostCheckTimeMsg();
    }

    if (!testMode) {
        AutoSaveAns(false);
        const bool suppressed = interpretationPaper && m_info.KSMode0 != 0;
        // A threshold with a latch bit, not an equality, so a tick that counts several seconds
        // cannot step over the warning. It first shows at 299 or below.
        if (!partsTimeLimited && !suppressed && left < 300 && !(m_msgShowTag & 1)) {
            m_host.ShowDelayMsg("考试剩余时间已不足5分钟", 6);
            m_msgShowTag |= 1;
        }
    }
    return i;
}

void TExamClock::AutoSaveAns(bool bNow) {
    // Turns away a throttled call that arrives while an earlier save is still inside the host.
    if (!bNow && m_autoSaving) return;
    m_autoSaving = true;
    const uint32_t now = m_clock.TickCount();
    if (!m_autoSaveStarted) {
        m_autoSaveStarted = true;
        m_autoSaveLastTime = now;
    }
    // The first throttled call has just set the last time to now, so it ends here; the first save
    // comes at least 15000 ms later.
    if (!bNow && now - m_autoSaveLastTime < kAutoSaveSpacingMs) {
        m_autoSaving = false;
        return;
    }
    // Taken before the save is tried, so a failed save, or a question kind that is not saved, also
    // uses up the interval.
    m_autoSaveLastTime = now;
    try {
        const int kind = m_host.CurrentQuestionKind();
        if (kind == 4 || kind == 9 || kind == 10) m_host.AutoSave(kind);
    } catch (const std::exception& e) {
        m_host.Log(lt_Error, std::string("Tfrmmain.QX_AutoSaveAns: ") + e.what());
    }
    m_autoSaving = false;
}

// ---- part clock ----

void TPartClock::Start() {
    m_startCount = m_clock.TickCount();
    m_currentCount = 0;
}

std::string TPartClock::QuotedTitle() const {
    return "“" + (current ? Trim(current->title) : std::string()) + "”";
}

bool TPartClock::Tick() {
    // Counted even when no part is current, so seconds spent outside a part are consumed here and
    // not charged to the next part.
    const int n = CalcTimePassedInSecond(m_clock, m_startCount, m_currentCount);
    if (!current) {
        m_host.ShowPartsPage(true);
        return true;
    }
    current->examUseTime += n;
    if (!partsTimeLimited) return true;
    try {
        // Judged on the value before this tick's seconds are taken off: from 301 the label shows
        // 300 and is not yet red, and the next tick shows 299 in red.
        const bool red = gpCurrentLeftTime <= 300;
        if (red) {
            if (!testMode) {
                if (countMsgTime <= 0 && questionGroupShowType != 2)
                    m_host.ShowDelayMsg(QuotedTitle() + "的剩余作答时间已不足5分钟。", 6);
                // Counts every red tick, whether or not the notice was shown, so the notice can
                // appear only on the first one.
                ++countMsgTime;
                if (gpCurrentLeftTime == 60 && !(checkTimeTag & 1)) {
                    checkTimeTag |= 1;
                    m_host.PostCheckTimeMsg();
                }
            }
        } else if (gpCurrentLeftTime == 360 && !testMode && !(checkTimeTag & 2)) {
            checkTimeTag |= 2;
            m_host.PostCheckTimeMsg();
        }
        gpCurrentLeftTime -= n;
        m_host.SetPartLabels(red, gpCurrentLeftTime);
        if (gpCurrentLeftTime > 0) {
            current->Examlefttime = gpCurrentLeftTime;
        } else {
            current->Examlefttime = 0;
            current->GpLocked = true;
            // Must be built while current is still set, because QuotedTitle() reads the title
            // through it. Clearing current before the host calls also means that an exception in
            // one of them cannot make the part lock twice.
            const std::string quoted = QuotedTitle();
            // The locked part stops being current, so it is locked and recorded once.
            current = nullptr;
            m_host.Log(lt_Debug, "部分时间用完自动离开部分：" + quoted);
            m_host.AddEventRecord(64, quoted + "<时间用完>", m_clock.Now());
            m_host.SaveAnswers();
            m_host.CloseMsgWindows();
            m_host.ShowPartsPage(false);
        }
    } catch (const std::exception& e) {
        m_host.Log(lt_Error, std::string("Tfrmmain.tmrGpLeftTimeTimer: ") + e.what());
    }
    return m_host.ExamTimeRunning();
}

// ---- server correction ----

std::string MakeTimeCheckCode(std::mt19937& rng) {
    static const char kChars[] = "1234567890abcdefghijklmnopqrstuvwxyz";
    // sizeof includes the terminating zero: 37 bytes, so the last valid index is 35, covering 36
    // characters.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string code;
    for (int k = 0; k < 6; ++k) code += kChars[pick(rng)];
    return code;
}

std::optional<int> LeftTimeFromServerReply(const std::map<std::string, std::string>& reply,
                                           const std::string& sentCode, TDateTime orgServerTime,
                                           int orgLeftTime, std::string& error) {
    error.clear();
    const auto field = [&](const char* key) {
        const auto it = reply.find(key);
        return it == reply.end() ? std::string() : Trim(it->second);
    };
    const std::string received = field("VerifyCode");
    if (received != Trim(sentCode)) {
        error = "校时异常：随机码校验不通过:" + sentCode + " with " + received;
        return std::nullopt;
    }
    // An unreadable time is a failed reply, never a time that would block later checks.
    const auto serverTime = tryStrToDateTimeValue(field("ServerTime"));
    if (!serverTime || *serverTime <= 0) {
        error = "校时异常：监考端时间无法识别";
        return std::nullopt;
    }
    // WholeUnits() ignores the sign, so without this test an earlier server time would be counted
    // as time used.
    if (*serverTime <= orgServerTime) {
        error = "校时异常：监考端时间不晚于开考时间";
        return std::nullopt;
    }
    // With 7200 s at the start and a server time ten minutes later, the result is 6600. It can go
    // below zero once the whole time has passed.
    return clampToInt(orgLeftTime - WholeUnits(*serverTime - orgServerTime, 1000));
}

std::optional<int> CalLeftTimeWithServer(IDataModule& dm, IClock& clock,
                                         const std::function<void(const std::string&)>& send520,
                                         const std::function<void()>& wait, std::mt19937& rng,
                                         TDateTime orgServerTime, int orgLeftTime,
                                         const std::function<void(TLogType, const std::string&)>& log) {
    constexpr uint64_t kReplyWaitMs = 5000;
    try {
        // A reply left from an earlier request would otherwise be picked up at once and fail the
        // code comparison.
        dm.DeletePack(120);
        const std::string code = MakeTimeCheckCode(rng);
        send520(code);
        const uint64_t start = clock.MonotonicMs();
        std::map<std::string, std::string> reply;
        for (;;) {
            if (const auto* pack = dm.GetPack(120)) {
                // Copied out of the store, because the pack is deleted before its fields are read.
                reply = *pack;
                break;
            }
            if (clock.MonotonicMs() - start >= kReplyWaitMs) {
                log(lt_Error, "校时失败！");
                return std::nullopt;
            }
            wait();
        }
        dm.DeletePack(120);
        if (const auto it = reply.find("ServerTime"); it != reply.end()) {
            if (const auto t = tryStrToFloat(Trim(it->second)))
                log(lt_Debug,
                    "（校时参数）获取到监考端当前时间：" + FormatDateTime("yyyy-mm-dd hh:nn:ss", *t));
        }
        std::string error;
        const auto left = LeftTimeFromServerReply(reply, code, orgServerTime, orgLeftTime, error);
        if (!left) log(lt_Error, error);
        return left;
    } catch (const std::exception& e) {
        log(lt_Error, std::string("校时异常：") + e.what());
        return std::nullopt;
    }
}

int TLeftTimeCorrection::AllowedDrift(TDateTime nowTime) const {
    int64_t drift = 0;
    // Twenty whole minutes allow 120 s; four give 24 and are raised to 30. A missing last
    // correction, or one not earlier than nowTime, also gives 30.
    if (LastCorrTime > 0 && LastCorrTime < nowTime) drift = 6 * WholeUnits(nowTime - LastCorrTime, 60000);
    return clampToInt(std::max<int64_t>(drift, 30));
}

bool TLeftTimeCorrection::Apply(int serverLeft, TDateTime nowTime, TStuExamInfo& info, TPartTimes* part,
                                int& gpCurrentLeftTime) {
    if (LastCorrTime == 0) LastCorrTime = nowTime;
    const int drift = AllowedDrift(nowTime);
    // Moved on even when the correction is then refused, so the allowance grows from the latest
    // attempt, not from the last accepted one.
    LastCorrTime = nowTime;
    const int64_t wideDiff = static_cast<int64_t>(serverLeft) - info.LeftTime();
    // Both bounds are exclusive: with a drift of 30, differences from 6 to 29 are applied. A
    // server value below the current left time is refused.
    if (!(wideDiff > 5 && wideDiff < drift)) return false;
    const int diff = static_cast<int>(wideDiff);
    info.Set_LeftTime(serverLeft);
    if (part) {
        // Left plus used time is the most the part can regain. With 600 left and 1200 used, a
        // difference of 20 gives 620 and 1180; with 1790 left and 10 used it stops at 1800 and 0.
        const int whole = part->Examlefttime + part->examUseTime;
        if (gpCurrentLeftTime + diff < whole) {
            part->Examlefttime = gpCurrentLeftTime + diff;
            part->examUseTime -= diff;
            gpCurrentLeftTime += diff;
        } else {
            part->Examlefttime = whole;
            part->examUseTime = 0;
            gpCurrentLeftTime = whole;
        }
    }
    return true;
}

}  // namespace qx
