/*
 * Appends numbered, time-stamped lines to a file through one process-wide state guarded by a
 * mutex. Options must be set before start_log, which derives the file name, moves an oversized
 * file aside, recovers the counter and opens the file. Messages then pass through writeLine, which
 * also rotates the file, until stop_log adds its closing lines and closes it. Messages sent while
 * the log is off are dropped without an error.
 */
#include "model/services/text_log.h"

#include "base/clock.h"
#include "base/codepage.h"
#include "base/convert.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/strings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace qx {

namespace fs = std::filesystem;

namespace {

const std::string kDashes(61, '-');

struct TextLogState {
    std::mutex log_lock;
    TextLogOptions options;
    bool log_on = false;
    int log_inc = 0;
    std::string log_file_name;
    std::string a_path;
    std::string a_name;
    // May be null while log_on is true, namely after a failed reopen during rotation; the next
    // writeLine then tries to open the file again.
    std::FILE* logf = nullptr;
};

TextLogState& state() {
    // Never destroyed: writer threads may still log while the process exits.
    static TextLogState* s = new TextLogState;
    return *s;
}

[[noreturn]] void ioError(const std::string& what) {
    // EIO stands in when errno is 0, so the exception never carries a success code.
    throw std::system_error(errno ? errno : EIO, std::generic_category(), what);
}

TDateTime now(const TextLogState& s) { return s.options.clock->Now(); }

void programLocation(const fs::path& exe, std::string& folder, std::string& name) {
    folder = AddDirSuffix(exe.parent_path().string());
    std::string file = exe.filename().string();
    name = file.substr(0, file.size() - ExtractFileExt(file).size());
}

// Moves the file aside; never replaces an earlier moved file (two moves within one second).
bool moveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the flag or the call is not supported. Any other error, such as
    // EEXIST for a name already taken, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: the log lock keeps this check meaningful.
    std::error_code ec;
    // A check that itself fails counts as "taken", because a plain rename would replace an
    // existing target.
    if (fs::exists(to, ec) || ec) return false;
    fs::rename(from, to, ec);
    return !ec;
}

// Creates the file when it is missing.
void openAppend(TextLogState& s) {
    s.logf = std::fopen(s.log_file_name.c_str(), "ab");
    if (!s.logf) ioError("Cannot open text log " + s.log_file_name);
}

// Caller holds the lock and the log is on.
void writeLine(TextLogState& s, const std::string& text) {
    if (!s.logf) openAppend(s);  // an earlier reopen failed
    if (s.log_inc >= s.options.lineLimit) {
        std::fclose(s.logf);
        // Cleared before the reopen, so that if openAppend throws, no later call uses the closed
        // handle.
        s.logf = nullptr;
        std::string moved =
            s.a_path + s.a_name + "_" + FormatDateTime("yyyymmdd_hhnnss", now(s)) + "_log.txt";
        moveNoReplace(s.log_file_name, moved);
        // Restarts even when the move failed, so the next attempt comes only after another
        // lineLimit lines.
        s.log_inc = 0;
        // A failed move leaves the file growing under its own name; nothing is truncated.
        openAppend(s);
    }
    ++s.log_inc;
    char counter[32];
    std::snprintf(counter, sizeof counter, "%.6d", s.log_inc);
    std::string line = std::string(counter) + " " + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", now(s)) +
                       " > " + text + "\r\n";
    std::string bytes = toAnsi(line);
    // The flush hands each line to the system at once, so a crash of the process does not lose it.
    // The counter has already advanced when this fails, so a number may be skipped.
    if (std::fwrite(bytes.data(), 1, bytes.size(), s.logf) != bytes.size() || std::fflush(s.logf) != 0)
        ioError("Cannot write text log " + s.log_file_name);
}

}  // namespace

void set_text_log_options(const TextLogOptions& options) {
    if (!options.clock) throw std::invalid_argument("text log: no clock given");
    if (options.programPath.empty()) throw std::invalid_argument("text log: no program path given");
    TextLogState& s = state();
    std::lock_guard<std::mutex> guard(s.log_lock);
    // The file name is derived from these only in start_log, but writeLine reads lineLimit and the
    // clock from here on each call.
    s.options = options;
}

std::string text_log_file_name() {
    TextLogState& s = state();
    std::lock_guard<std::mutex> guard(s.log_lock);
    return s.log_file_name;
}

void start_log() {
    TextLogState& s = state();
    std::lock_guard<std::mutex> guard(s.log_lock);
    if (s.log_on) return;
    if (!s.options.clock) throw std::logic_error("text log: start_log before set_text_log_options");

    programLocation(s.options.programPath, s.a_path, s.a_name);
    if (!s.options.folder.empty()) s.a_path = AddDirSuffix(s.options.folder);
    if (!s.options.name.empty()) s.a_name = s.options.name;
    s.log_file_name = s.a_path + s.a_name + "_log.txt";

    // Whole KiB are compared: with a limit of 10000, a file of 10241023 bytes stays and one of
    // 10241024 is moved. A missing file counts as 0.
    if (get_file_size(s.log_file_name) / 1024 > s.options.sizeLimitKiB) {
        std::string moved =
            s.a_path + s.a_name + "_log_" + FormatDateTime("yyyymmdd_hhnnss", now(s)) + ".txt";
        moveNoReplace(s.log_file_name, moved);
    }

    std::error_code ec;
    // Checked after the move: a file moved aside restarts the count, while one that could not be
    // moved is continued from its last number.
    if (fs::exists(s.log_file_name, ec)) {
        std::string last = Trim(get_last_line_from_file(s.log_file_name));
        // A last line starting with "000123" gives 123, so the next line is 000124; a first word
        // that is no number gives 0.
        s.log_inc = last.empty() ? 0 : StrToIntDef(first_word_blank(last), 0);
    } else {
        s.log_inc = 0;
    }
    openAppend(s);
    // Set only once the file is open, so a failed open leaves the log off and start_log can be
    // called again.
    s.log_on = true;

    writeLine(s, "");
    writeLine(s, "program start: ");
    writeLine(s, kDashes);
}

void log_msg(const std::string& text) {
    TextLogState& s = state();
    std::lock_guard<std::mutex> guard(s.log_lock);
    if (!s.log_on) return;
    writeLine(s, text);
}

void stop_log() {
    TextLogState& s = state();
    std::lock_guard<std::mutex> guard(s.log_lock);
    if (!s.log_on) return;
    // Closes the file and turns the log off even if a closing line throws. Being declared after
    // the guard, it is destroyed first, so this still happens under the lock.
    struct Closer {
        TextLogState& s;
        ~Closer() {
            s.log_on = false;
            if (s.logf) std::fclose(s.logf);
            s.logf = nullptr;
        }
    } closer{s};
    writeLine(s, kDashes);
    writeLine(s, "program end.");
}

int64_t get_file_size(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

std::string get_last_line_from_file(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const int64_t size = in.tellg();
    if (size <= 0) return {};

    // Read backwards in growing windows until the start of the last line is in view.
    int64_t window = std::min<int64_t>(size, 4096);
    for (;;) {
        std::string buf(static_cast<size_t>(window), '\0');
        in.seekg(size - window);
        in.read(buf.data(), window);
        if (in.gcount() != window) return {};
        size_t end = buf.size();
        // Removes a single line break only, so "a\r\n\r\n" has an empty last line.
        if (end >= 2 && buf[end - 2] == '\r' && buf[end - 1] == '\n') end -= 2;
        else if (buf[end - 1] == '\n' || buf[end - 1] == '\r') end -= 1;
        // With end at 0, end - 1 would wrap round and the search would cover the whole buffer,
        // including the break just cut off.
        if (end > 0) {
            size_t brk = buf.find_last_of("\r\n", end - 1);
            if (brk != std::string::npos)
                return fromAnsi(std::string_view(buf).substr(brk + 1, end - brk - 1));
        }
        if (window == size) return fromAnsi(std::string_view(buf).substr(0, end));
        window = std::min<int64_t>(size, window * 2);
    }
}

// Changes its argument: "  12  ab " returns "12" and leaves "ab"; a single word leaves the text
// empty.
std::string first_word_blank(std::string& text) {
    text = Trim(text);
    size_t cut = text.find_first_of(" \t");
    std::string word = text.substr(0, cut);
    text = cut == std::string::npos ? std::string() : Trim(std::string_view(text).substr(cut));
    return word;
}

}  // namespace qx
