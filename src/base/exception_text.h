#pragma once
// Inside a catch block: the text of the exception being handled, for a log line where
// catch (...) ends an error at a window's or a timer's edge.
#include <string>

namespace qx {

std::string CurrentExceptionText() noexcept;

}  // namespace qx
