#pragma once
// Which of two data folders holds an examinee's newest saved work: the configured one, or the
// program's own, which stands in for it while the configured one cannot be used. Each folder's
// newest answer record is found by the record's running index, the number the resume itself
// compares (across its 16-bit wrap); it travels inside the record, so a copy's file times do not
// decide. (The record's answer time does not order runs: it follows the exam's clock, which a
// restart sets again.) Only a record whose digest checks counts: a damaged copy never decides.
#include <cstdint>
#include <string>

namespace qx {

// The newest answer record of one examinee folder (<data>/UpPath/<adm>/).
struct TNewestRecord {
    bool any = false;       // the folder holds answer records (the latest, the state or a backup)
    bool readable = false;  // at least one of them checks under the records' key
    uint16_t index = 0;     // the newest checked record's running index
    std::string file;       // its path
    std::string bytes;      // its bytes as stored: equal copies are told from different records

    bool operator==(const TNewestRecord&) const = default;
};

// Reads the latest and state records of examineeFolder and their backups (the answer records'
// names, found ignoring case) and checks each one's digest under spareValue, the key the records
// were written with.
TNewestRecord NewestRecordIn(const std::string& examineeFolder, const std::string& ext,
                             const std::string& spareValue);

enum class TNewestWork {
    None,        // neither folder holds a record
    Configured,  // the configured folder holds the newest
    Own,         // the program's own folder holds the newest
    Same,        // both hold the same newest record
    Undecided,   // they disagree and which is newer cannot be told
};

// The decision. A folder whose records all fail their check is passed over for the other one when
// that one's newest checks; when neither checks, or both hold different records at one index (or
// half the index range apart), it cannot be decided: the start never picks one of two differing
// works on a guess.
TNewestWork DecideNewestWork(const TNewestRecord& configured, const TNewestRecord& own);

// Why a decision could not be made, in the examinee's words ("" for a decision).
std::string UndecidedWhy(const TNewestRecord& configured, const TNewestRecord& own);

// True when the folder not chosen holds work other than the chosen one's newest record: records
// that fail their check, or a newest record of other bytes.
bool HoldsOtherWork(const TNewestRecord& chosen, const TNewestRecord& other);

}  // namespace qx
