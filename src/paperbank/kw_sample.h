#pragma once
// An empty exam-affairs database for tests and maintainers: every table the exam-affairs
// operations read or write, named through the table-name map (tSingleExamLog,
// tQuestGrpUnlockLog and tStuChangeKchLog, which the map does not hold, under their own names),
// text columns COLLATE NOCASE as the system's queries expect.
#include <stdexcept>
#include <string>

namespace qx {

class TDB_TableInfo;

class EKwSampleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates (or replaces) dbFile with the empty tables; raises EKwSampleError on failure.
void MakeKwSampleDatabase(const std::string& dbFile, const TDB_TableInfo& map);

// Adds the sample rows to a database made by MakeKwSampleDatabase: two sessions, "ET1" (number
// 12, two modules) and "ET2" (number 13, one module), on site "P1" room "R1", and four examinees:
//   A001 (StudentNo S1, seat "07", ET1, handed in with hand-in type 6, VerifyState 2),
//   A002 (S2, seat "10", ET1, logged in, absent),
//   A003 (S3, seat "3", ET2, state 5, hand-in type 7, VerifyState 3),
//   O'Neil (S4, seat "abc", ET2, not logged in),
// with module rows, one result each for A001 and A003, and a few register rows (an absence of
// A002, a violation of A001 with code 2, a make-up of A003, an exception of A003, a hand-in log
// and added time of A001, a lock of A001, single-exam and give-up entries), a teacher "t1"/"pw1"
// and a photo of A001. Raises EKwSampleError on failure.
void FillKwSampleRows(const std::string& dbFile, const TDB_TableInfo& map);

}  // namespace qx
