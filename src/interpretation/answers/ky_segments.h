#pragma once
// Names and lists of recorded answers: each recording is a series of MP3 segments named
// "<question id>_<4-digit number>_<yyyymmddhhnnsszzz>.mp3", signed before the extension, and
// listed in the question's answer as "#name1#name2...". A rolled-back question starts a new
// series at 0001 that continues the same list; readers of the last recording take the names from
// the last 0001 on.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qx {

// "%s_%.4d_%s%s": question id, segment number, the time stamp, ".mp3" (".wav" without MP3).
std::string KYSegmentName(const std::string& questionId, int segmentNo, TDateTime now, bool mp3 = true);

// The list with "#" + name appended.
std::string KYAppendSegment(const std::string& list, const std::string& name);
// The names of a list in order (the empty item before the first "#" dropped, empty names kept out).
std::vector<std::string> KYSegmentNames(const std::string& list);

// The files of a question's last recording: folder + name of the last item whose number part is
// "0001" and of every later item. Items that do not split into four parts at "_" are skipped
// with a log line; without a first segment the result is empty (and logged).
std::vector<std::string> qx_getrecordfilelsit(int index, const std::string& folder, const std::string& list,
                                              const std::function<void(const std::string&)>& log = {});

// Segment folder of a question: <data>/UpPath/<admission number>/<question id>/; nullopt when a
// part is not one plain path component.
std::optional<std::string> KYSegmentFolder(const std::string& clientDataPath,
                                           const std::string& admissionNumber, const std::string& questionId);
// Upload folder: <program folder>/UpPath/<session id>/<admission number>/.
std::optional<std::string> KYUploadFolder(const std::string& programFolder, const std::string& sessionId,
                                          const std::string& admissionNumber);

}  // namespace qx
