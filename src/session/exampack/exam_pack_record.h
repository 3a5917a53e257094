#pragma once
// The offline exam pack's record of the examinee (authorisation codes and reasons of the
// stand-alone add-time and rollback).
#include <string>

namespace qx {

struct TExamPackRecord {
    std::string authcode;
    std::string BeiKaoFactor;
    int ExamPack = 0;  // 1 once answering started
    std::string AddTimeAuthCode, AddTimeReason;
    std::string RollbackAuthCode, RollbackReason;
};

}  // namespace qx
