#pragma once
// The left time the examinee's answer records hold, which the waiting controller's start request
// reports for an interrupted exam.
#include "model/services/log_service.h"

#include <string>

namespace qx {

// The whole left time of an answer record file; -1 when missing or unreadable.
int qx_QtxLeftTime(const std::string& file, const std::string& key, const ILogServicePtr& log = {});
// The smallest left time among the state, latest and hand-in records of folder that exist and
// load; -1 when none does.
int QX_QtxLeftTime(const std::string& folder, const std::string& ext, const std::string& key,
                   const ILogServicePtr& log = {});

}  // namespace qx
