#pragma once
// The exam clock and the part clock of the main exam window, without the window: each one-second
// timer event calls Tick(), and elapsed time always comes from the monotonic tick against a fixed
// base, so late, merged or missed timer events never make a clock drift. What the clocks need of
// the window and the session controller goes through the small host interfaces below.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include "base/log_level.h"

#include "base/clock.h"
#include "base/datetime.h"

namespace qx {

class TStuExamInfo;
class IDataModule;

// Whole seconds between baseTick and nowTick (32-bit unsigned difference, so a wrap of the tick
// counter does not disturb it; rounded to nearest, halves to even) minus lastElapsed; lastElapsed
// takes the new elapsed value.
int CalcTimePassedInSecond(uint32_t nowTick, uint32_t baseTick, int& lastElapsed);
int CalcTimePassedInSecond(IClock& clock, uint32_t baseTick, int& lastElapsed);

// "HH:MM:SS" of a number of seconds, as the clock labels show it.
std::string FormatLeftTime(int seconds);

// Texts of the clock labels; an empty text leaves its label as it is.
struct TClockTexts {
    std::string lblLeftTime, lbltimeleftA, lblLeftTime2, lblQuestFinishInfo;
};
// Multi-module mode shows the subject's left time (and, with showTotal, the exam's beside it);
// otherwise the exam's left time and the question counts.
TClockTexts RefreshInfoTexts(bool multiModule, bool showTotal, int leftTime, int leftTime2, int questCount,
                             int doneCount, int notDoneCount);

// Time fields of a part panel that the clocks read and write.
struct TPartTimes {
    std::string title;
    int ExamTimeMax = 0;   // the part's limit, minutes
    int Examlefttime = 0;  // seconds
    int examUseTime = 0;   // seconds
    bool GpLocked = false;
};

class IExamClockHost {
public:
    virtual ~IExamClockHost() = default;
    virtual void Log(TLogType, const std::string&) {}
    virtual void RestartCalculatorIfNeeded() {}
    // A pending part unlock, then a pending add-time, carried out on the clock's tick.
    virtual void ApplyPendingUnlockAndAddTime() {}
    virtual void ArmAutoExam() {}
    virtual void RefreshInfo() {}
    // Kind of the question on display; 0 when there is none.
    virtual int CurrentQuestionKind() { return 0; }
    // Saves the written answer of the current question as an automatic save.
    virtual void AutoSave(int /*questionKind*/) {}
    // A notice that closes itself after countdown seconds; the clock never waits for it.
    virtual void ShowDelayMsg(const std::string&, int /*countdown*/) {}
};

enum class TPracticeRestart { None, Practice, Preview };  // none, 3,600 s, 7,200 s

class TExamClock {
public:
    static constexpr uint32_t kAutoSaveSpacingMs = 15000;

    TExamClock(IClock& clock, TStuExamInfo& info, IExamClockHost& host)
        : m_clock(clock), m_info(info), m_host(host) {}

    // Settings of the session, fixed before Start.
    TPracticeRestart practiceRestart = TPracticeRestart::None;
    bool partsTimeLimited = false;     // g_GpTimeLimited: parts warn for themselves
    bool interpretationPaper = false;  // package PaperType 1 or 2
    bool testMode = false;             // automatic UI test run: no saves, no warnings
    // Set by the controller.
    bool handedIn = false;  // hand-in succeeded: the clock stands still
    bool paused = false;    // rollback in progress
    bool autoExam = false;

    // Takes the base tick and the internal time; the check sets are kept for the program run.
    void Start();
    // One timer event; returns the seconds counted (0 when standing still).
    int Tick();
    // Automatic save of written answers; bNow passes both the throttle and the re-entry guard.
    void AutoSaveAns(bool bNow);

    TDateTime NowTime() const { return m_nowTime; }
    uint8_t TimeCheckTag() const { return m_timeCheckTag; }
    bool FiveMinuteWarningShown() const { return m_msgShowTag & 1; }
    int CheckTimeCounter() const { return m_checkTimeCounter; }
    // Restarts the check counter (the check points of both clocks).
    void PostCheckTimeMsg() { m_checkTimeCounter = 0; }

private:
    IClock& m_clock;
    TStuExamInfo& m_info;
    IExamClockHost& m_host;
    uint32_t m_startCount = 0;
    int m_currentCount = 0;
    TDateTime m_nowTime = 0;
    int m_checkTimeCounter = 0;
    uint8_t m_timeCheckTag = 0;
    uint8_t m_msgShowTag = 0;
    bool m_autoSaveStarted = false;
    uint32_t m_autoSaveLastTime = 0;
    bool m_autoSaving = false;
};

class IPartClockHost {
public:
    virtual ~IPartClockHost() = default;
    virtual void Log(TLogType, const std::string&) {}
    // The parts page; onlyIfHidden when no part is current and the page may already show.
    virtual void ShowPartsPage(bool /*onlyIfHidden*/) {}
    virtual void SetPartLabels(bool /*red*/, int /*leftSeconds*/) {}
    virtual void ShowDelayMsg(const std::string&, int /*countdown*/) {}
    virtual void PostCheckTimeMsg() {}
    // Event-log record (operation code, text) at the internal time.
    virtual void AddEventRecord(int /*op*/, const std::string&, TDateTime) {}
    virtual void SaveAnswers() {}
    virtual void CloseMsgWindows() {}
    // The exam clock runs or time is left: the part clock keeps going.
    virtual bool ExamTimeRunning() { return true; }
};

class TPartClock {
public:
    TPartClock(IClock& clock, IPartClockHost& host) : m_clock(clock), m_host(host) {}

    bool partsTimeLimited = false;
    bool testMode = false;
    int questionGroupShowType = 0;  // 2: no part warning box
    TPartTimes* current = nullptr;  // the current part; nullptr for none
    int gpCurrentLeftTime = 0;      // g_GpCurrentLeftTime
    int countMsgTime = 0;           // part warnings counted
    uint8_t checkTimeTag = 0;

    void Start();
    // One timer event; returns whether the timer runs on.
    bool Tick();
    // The quoted title used in the part's notices.
    std::string QuotedTitle() const;

private:
    IClock& m_clock;
    IPartClockHost& m_host;
    uint32_t m_startCount = 0;
    int m_currentCount = 0;
};

// The server's left-time correction (command 520 asks, 120 replies).
// A fresh six-character code from digits and lower-case letters.
std::string MakeTimeCheckCode(std::mt19937& rng);
// New left time from a 120 reply, or nothing when the code differs, the server time is unreadable
// or not later than orgServerTime. Failures are described in error.
std::optional<int> LeftTimeFromServerReply(const std::map<std::string, std::string>& reply,
                                           const std::string& sentCode, TDateTime orgServerTime,
                                           int orgLeftTime, std::string& error);

// Sends a fresh code with command 520 and waits at most 5000 ms (on the clock) for the 120 reply;
// wait() lets pending messages run between looks at the reply store (about 20 ms each). The reply
// is deleted before the request and after it is read.
std::optional<int> CalLeftTimeWithServer(IDataModule& dm, IClock& clock,
                                         const std::function<void(const std::string&)>& send520,
                                         const std::function<void()>& wait, std::mt19937& rng,
                                         TDateTime orgServerTime, int orgLeftTime,
                                         const std::function<void(TLogType, const std::string&)>& log);

// Whether and how a server left time is applied; only ever adds time.
class TLeftTimeCorrection {
public:
    TDateTime LastCorrTime = 0;
    // Allowed drift since the last correction: 6 s per whole minute, at least 30 s.
    int AllowedDrift(TDateTime nowTime) const;
    // Applies serverLeft when 5 < diff < the allowed drift; moves the current part's times with
    // it. Returns whether the left time changed.
    bool Apply(int serverLeft, TDateTime nowTime, TStuExamInfo& info, TPartTimes* part,
               int& gpCurrentLeftTime);
};

}  // namespace qx
