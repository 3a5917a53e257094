#pragma once
// Which of two data folders holds an examinee's newest saved work: the configured one, or the
// program's own, which stands in for it while the configured one cannot be used. Each folder's
// newest answer record is found by the record's running index, the number the resume itself
// compares; it travels inside the record, so a copy's file times do not decide. (The record's
// answer time does not order runs: it follows the exam's clock, which a restart sets again.)
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// The newest answer record of one examinee folder (<data>/UpPath/<adm>/).
struct TNewestRecord {
    bool any = false;       // the folder holds answer records (the latest, the state or a backup)
    bool readable = false;  // at least one of them could be read
    uint16_t index = 0;     // the newest readable record's running index
    std::string file;       // its path
    std::string bytes;      // its bytes as stored: equal copies are told from different records

    bool operator==(const TNewestRecord&) const = default;
};

// The latest and state records of an examinee folder and their backups, as the resume reads them.
std::vector<std::string> AnswerRecordNames(const std::string& ext);

// Reads the latest and state records of examineeFolder and their backups ("Quest<ext>",
// "Quest<ext>.bak", "status<ext>", "status<ext>.bak", "status<ext>.bak2"; names found ignoring
// case). Only a record's header and its stated sizes are read: the key that checks its digest
// is not known this early, and the resume checks it later.
TNewestRecord NewestRecordIn(const std::string& examineeFolder, const std::string& ext);

enum class TNewestWork {
    None,        // neither folder holds a record
    Configured,  // the configured folder holds the newest
    Own,         // the program's own folder holds the newest
    Same,        // both hold the same newest record
    Undecided,   // they disagree and which is newer cannot be told
};

// The decision. A folder with records none of which can be read, and equal indexes with different
// records, cannot be decided: the start never picks one of two differing works on a guess.
TNewestWork DecideNewestWork(const TNewestRecord& configured, const TNewestRecord& own);

// Why a decision could not be made, in the examinee's words ("" for a decision).
std::string UndecidedWhy(const TNewestRecord& configured, const TNewestRecord& own);

}  // namespace qx
