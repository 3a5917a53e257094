#pragma once
// The text log: one numbered diagnostic file per process ("<name>_log.txt"), each line
// "%.6d yyyy-mm-dd hh:nn:ss.zzz > message" + CR LF in the ANSI code page, flushed at once.
// The counter resumes from the file's last line across runs; the file rotates at the line
// limit while writing and above the size limit at start.
//
// Every function is safe to call from any thread: start, stop, writes and rotation share one
// lock, so a writer thread can never hit a file that stop_log is closing.
// I/O failures throw std::system_error.
#include <cstdint>
#include <string>

namespace qx {

class IClock;

struct TextLogOptions {
    std::string programPath;       // required: the running program's file, which names the defaults
    std::string folder;            // empty: the program's folder
    std::string name;              // empty: the program's file name less its extension
    int lineLimit = 50000;         // a line with this counter is the last of a file
    int64_t sizeLimitKiB = 10000;  // at start, a file of more whole KiB is moved aside
    IClock* clock = nullptr;       // required (not owned): stamps lines and rotated names
};

// Takes effect at the next start_log. Throws std::invalid_argument without a clock or a program path.
void set_text_log_options(const TextLogOptions& options);

// Throws std::logic_error when no options were set.
void start_log();
void log_msg(const std::string& text);
void stop_log();

// The current file ("<folder><name>_log.txt"), empty before the first start_log.
std::string text_log_file_name();

// Size in bytes, 0 when there is no such file.
int64_t get_file_size(const std::string& fileName);
// The file's last line (a final line break ends the last line, it does not start a new one);
// empty when the file has no lines or cannot be read.
std::string get_last_line_from_file(const std::string& fileName);
// Trims the text, cuts off and returns its first word (up to a blank or tab), trims the rest.
std::string first_word_blank(std::string& text);

}  // namespace qx
