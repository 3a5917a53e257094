#pragma once
// A log cannot report its own failure to itself and must not fail its caller: its first failure
// goes to the program's error output instead, once per process, so a log that stopped writing
// is still noticed.
#include <string>

namespace qx {

// Writes "log: <what>" to stderr the first time only; true when it wrote.
bool NoteLogFailure(const std::string& what) noexcept;
// For tests: the next failure is written again.
void ResetLogFailureNote() noexcept;

}  // namespace qx
