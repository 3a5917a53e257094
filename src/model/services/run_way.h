#pragma once
// The way one run of the client goes, settled once by the run from its command line into the
// rules below. Code below the composition roots asks a rule ("are records written?"), never which
// way the program runs; the way itself is for the roots' own choices and log lines.
#include <cstdint>

namespace qx {

enum class TRunWay : std::uint8_t { Practice, ExamRoom, OfflinePack };

// The e-paper switches of the command line as a way: no e-paper switch is the exam room.
TRunWay QX_RunWayOf(bool epaperMode, bool examPackMode);
const char* QX_RunWayName(TRunWay way);

// A small value: copied into whoever needs a rule. The exam room's rules until settled.
class TRunRules {
public:
    // The first call settles the way; a later call that would change it is refused (false) and
    // the first stays. The offline pack is always started by the launcher, the exam room never.
    bool Settle(TRunWay way, bool byLauncher);

    bool Settled() const { return m_settled; }
    // For the composition roots (their choices and log lines) and tests only.
    TRunWay Way() const { return m_way; }

    // The data module owns a link to an invigilator: it connects and logs in there, takes pushes
    // and reports states, the start time and the room number come from the room, the connection
    // state is live and the program waits for the room's start.
    bool RoomLink() const { return m_way == TRunWay::ExamRoom; }
    // The e-paper configuration is read (config/Config_epaper.ini and the e-paper server entry),
    // and the command line's e-paper settings (question mixing, preview) apply.
    bool EpaperConfig() const { return m_way != TRunWay::ExamRoom; }
    // Answer records and the step log are written to disk; the practice keeps answers in memory.
    bool WritesRecords() const { return m_way != TRunWay::Practice; }
    // The program holds the keyboard and the desktop (the blocker, the hot keys); a practice
    // leaves them to the desktop.
    bool HoldsKeyboard() const { return m_way != TRunWay::Practice; }
    // There is an exam-affairs database (its rules pages, its tables); a practice has none.
    bool ExamAffairs() const { return m_way != TRunWay::Practice; }
    // The practice's invigilator passwords: a re-listen asks the password with the practice's
    // suffix, and a third one is refused.
    bool PracticePasswords() const { return m_way == TRunWay::Practice; }
    // The answer log keeps the server's start time to the second (else to the minute).
    bool StartTimeToSecond() const { return m_way == TRunWay::OfflinePack; }
    // The hand-in sends the answers to the invigilator; otherwise it ends on this machine.
    bool HandInUploads() const { return m_way == TRunWay::ExamRoom; }
    // The run works from an offline exam pack: the pack's own data folder and order of papers,
    // resumes from its local records, rollbacks under the administrator code, the link recorded.
    bool FromExamPack() const { return m_way == TRunWay::OfflinePack; }
    // Started by the launcher's keyword rather than by hand (always so from an exam pack).
    bool StartedByLauncher() const { return m_byLauncher; }
    // A practice the launcher started: fixed exam time, the practice invigilator password, the
    // hand-in closes the program.
    bool LauncherPractice() const { return m_byLauncher && m_way == TRunWay::Practice; }
    // A practice started by hand (a preview of a paper): no start gate, the preview's exam time.
    bool HandPractice() const { return !m_byLauncher && m_way == TRunWay::Practice; }

private:
    TRunWay m_way = TRunWay::ExamRoom;
    bool m_byLauncher = false;
    bool m_settled = false;
};

}  // namespace qx
