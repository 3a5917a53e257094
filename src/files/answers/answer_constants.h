#pragma once
// Fixed values of the answer-record, verification-code and paper-file forms. Every writer and
// reader of these files must use the same values, so they are chosen once here and never changed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// Byte that every byte of an answer-record file is combined with (exclusive-or) on disk.
inline constexpr uint8_t CN_AnswerFileXorByte = 0xA7;

// Default of the 15-character text that keys the answer-record digest and every verification
// code (followed by the session's integrity factor).
inline constexpr char CN_AnswerDigestKeyDefault[] = "qX7@rLm2#Vt9$kW";
inline constexpr size_t CN_AnswerDigestKeyLength = 15;
static_assert(sizeof(CN_AnswerDigestKeyDefault) - 1 == CN_AnswerDigestKeyLength);

// Default key of the paper structure file and the other files enciphered in place (AES).
inline constexpr char CN_QuestFileKeyDefault[] = "Kq7vRt2mZx9";

// The keys in use: settings whose defaults are the values above (an empty text restores the
// default).
std::string AnswerDigestKey();
void SetAnswerDigestKey(const std::string& key);
std::string QuestFileKey();
void SetQuestFileKey(const std::string& key);

// Layout sizes of the answer-record file.
inline constexpr size_t CN_AnswerHeaderSize = 60;
inline constexpr size_t CN_AnswerTrailerFixed = 5;  // data size (4) + digest length (1)
inline constexpr size_t CN_AnswerDigestLength = 32;
inline constexpr size_t CN_AnswerMinFileSize = 65;  // shorter files are rejected
inline constexpr size_t CN_AnswerLocalIpSize = 20;  // zero-terminated, at most 19 characters

// Operation codes carried in the header (`TAnswerOperation`).
inline constexpr uint16_t CN_Oper_StuState = 55;       // examinee state file
inline constexpr uint16_t CN_Oper_AnswerChanged = 60;  // an answer changed
inline constexpr uint16_t CN_Oper_FirstRecord = 66;    // first record of a paper, carries the event log
inline constexpr uint16_t CN_Oper_AnswerSaved = 69;    // as 60, written with the view's save flag
inline constexpr uint16_t CN_Oper_HandPaper = 70;      // hand-in answer file and hand-in log copy
inline constexpr uint16_t CN_Oper_AnswerIndex = 6010;  // answer index file of recorded answers

// Command types carried in the header.
inline constexpr uint16_t CN_Cmd_Answer = 0;
inline constexpr uint16_t CN_Cmd_StuState = 511;
inline constexpr uint16_t CN_Cmd_AnswerIndex = 6010;

// Answer-log threshold: above this many entries a record is chosen to carry the log.
inline constexpr int CST_AnswerLogList_MaxCount = 50;

// Digits of a recorded answer file's signature.
inline constexpr size_t cst_sign_length = 8;

// Kinds of verification code.
inline constexpr int cst_stuverifycode = 1;  // paper structure file
inline constexpr int cst_verifycode = 2;     // answer INI file of one question

// Pause before an answer record whose check failed is written again, and the number of rewrites.
inline constexpr int CN_AnswerSaveRetryPauseMs = 200;
inline constexpr int CN_AnswerSaveRetries = 3;

}  // namespace qx
