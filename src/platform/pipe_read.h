#pragma once
// Reading what a started program writes into a pipe, up to a deadline: the one loop behind the
// command runner and the mixer's and the sound server's queries.
#include <chrono>
#include <optional>
#include <string>

namespace qx::platform {

// Appends what fd gives to out until every writer has closed the pipe (true), or until deadline
// has passed (false: the caller ends the program). No deadline: until the pipe is closed.
bool ReadPipeUntil(int fd, std::string& out, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace qx::platform
