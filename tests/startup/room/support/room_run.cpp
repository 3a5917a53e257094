/*
 * Runs a copied sample exam room and its clients as child processes for tests, then reads back
 * what they wrote. TChild forks a program into its own process group with its output appended to a
 * file. TRoom lays out the room and program folders, starts the server through a TChild and waits
 * for its ready file. The parties meet through files: events, pushes, room.json, logs and journals
 * are reread in full at each query. The free functions turn that text into grants, fields and
 * answers, and CheckResumed compares what a restart holds with the journal.
 */
#include "room_run.h"

#include "common/child_sanitizer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace qxtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// A file that is missing or cannot be opened reads as an empty string. The polling callers rely on
// this, since they may look before the server has written anything.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Empty lines inside the text are kept, but a final newline adds no extra entry: "a\r\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}
}  // namespace

TChild::~TChild() { Stop(); }

// Turns a wait status into one number the way a shell does: exit(3) gives 3, death by SIGKILL (9)
// gives 137.
static int codeOf(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// True means only that the fork succeeded. A failing execve shows later, as exit code 127 from
// Wait. The previous child must have ended before another Start, because m_pid is simply replaced.
bool TChild::Start(const std::vector<std::string>& argv, const std::string& outFile,
                   const std::map<std::string, std::string>& env) {
    if (argv.empty() || !fs::exists(argv[0])) {
        m_error = "no program " + (argv.empty() ? std::string() : argv[0]);
        return false;
    }
    m_out = outFile;
    // The file is appended to, so it may hold the output of earlier runs. The offset is taken
    // before the fork so that the sanitizer check in Running is given the start of this child's
    // part.
    m_outStart = OutputOffset(outFile);
    m_name = fs::path(argv[0]).filename().string();
    // Everything the child needs is made before the fork: a test that starts children from
    // several threads must not allocate in a child (another thread may hold the allocator's lock).
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        // An inherited variable that env also names is dropped here, so the child sees a single
        // entry for it, with the value from env.
        if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers reach into the strings of envText, so the list must be complete by now: another
    // push_back could move the strings and leave the pointers dangling.
    for (auto& kv : envText) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // Both sides set the group, here and after the fork in the parent. Whichever runs first,
        // the group exists before the parent signals it and before the new program starts.
        setpgid(0, 0);
        // The child dies with the test process, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come. The
        // changed parent id reveals that case, and the child leaves at once.
        if (getppid() != parent) _exit(127);
        // Standard output and error share one open file in append mode, so their lines keep the
        // order of writing. If the open fails, the child goes on with the inherited streams.
        const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    m_pid = pid;
    m_status = -1;
    return true;
}

// This is where the child is reaped, and Wait and Stop both go through it. The status is stored
// and m_pid becomes -1, so the sanitizer check runs once per child and a process id the system may
// reuse is not waited for again.
bool TChild::Running() {
    if (m_pid <= 0) return false;
    int st = 0;
    const pid_t r = waitpid(m_pid, &st, WNOHANG);
    if (r == m_pid) {
        m_status = st;
        ExpectNoSanitizerReport(m_name, codeOf(st), ChildOutput(m_out, m_outStart), m_pid);
        m_pid = -1;
        return false;
    }
    return r == 0;
}

void TChild::Signal(int sig) {
    // A negative id addresses the whole group. The guard matters because m_pid is -1 without a
    // child, and negating it would aim the signal at process 1.
    if (m_pid > 0) kill(-m_pid, sig);
}

int TChild::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(20ms);
    }
    // The stored status outlives the child, so a later Wait returns the same code again. Before
    // any child has been reaped, the result is -1.
    return m_status < 0 ? -1 : codeOf(m_status);
}

void TChild::Stop() {
    if (m_pid <= 0) return;
    // Kept in a local because Wait resets m_pid to -1 when it reaps the child, while the last kill
    // still needs the group's number.
    const pid_t group = m_pid;
    kill(-group, SIGTERM);
    if (Wait(5s) < 0) {
        kill(-group, SIGKILL);
        Wait(5s);
    }
    // Whatever the child left in its group goes too.
    kill(-group, SIGKILL);
}

std::string TChild::Output() const { return m_out.empty() ? std::string() : readAll(m_out); }

TTempDir::TTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qxroom.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place. On failure m_path stays empty, and the
    // destructor then removes nothing.
    if (mkdtemp(tmpl.data())) m_path = tmpl;
}

TTempDir::~TTempDir() {
    // Setting QX_KEEP_ROOM, to any value, leaves the folder behind for inspection.
    if (m_path.empty() || std::getenv("QX_KEEP_ROOM")) return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// Only works out the paths. Start creates the folders, and the server is given the file names on
// its command line.
TRoom::TRoom(const fs::path& work, std::string sample) : m_work(work), m_sample(std::move(sample)) {
    m_root = work / "room";
    m_program = work / "program";
    m_events = work / "events.txt";
    m_ready = work / "ready.json";
    m_control = work / "pushes.txt";
}

bool TRoom::Push(const std::string& line) {
    std::ofstream out(m_control, std::ios::app);
    out << line << "\n";
    // Flushing before the test of the stream makes a failed write show in the result instead of
    // staying in the buffer until the destructor.
    out.flush();
    return static_cast<bool>(out);
}

// The folders must be complete before the server starts, as it is handed their paths. After a
// timeout the server is still running, until Stop or the destructor ends it.
bool TRoom::Start(std::chrono::milliseconds timeout) {
    const fs::path bin = fs::path(QX_BINARY_DIR) / "bin";
    const fs::path sample = fs::path(m_sample).is_absolute()
                                ? fs::path(m_sample)
                                : fs::path(QX_BINARY_DIR) / "share/sample" / m_sample;
    std::error_code ec;
    if (!fs::is_directory(sample)) {
        m_error = "no sample room in " + sample.string();
        return false;
    }
    // Existing files are not overwritten here, so a work folder that already holds a copied room
    // makes Start fail.
    fs::copy(sample, m_root, fs::copy_options::recursive, ec);
    if (ec) {
        m_error = "copy of the sample room failed: " + ec.message();
        return false;
    }
    // The program folder as it ships: pages, pictures, sounds; the answer folder's check file.
    fs::create_directories(m_program, ec);
    // The source tree is copied first and the build tree over it, so the built file wins where
    // both have the same name. A folder that does not exist is skipped.
    for (const fs::path& from :
         {fs::path(QX_SOURCE_DIR) / "share/client", fs::path(QX_BINARY_DIR) / "share/client"})
        if (fs::is_directory(from))
            fs::copy(from, m_program, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (!fs::exists(m_program / "validate.bin"))
        std::ofstream(m_program / "validate.bin") << "qx room test\n";
    // The scoring program the exam room installs beside the client.
    if (fs::exists(bin / "Veltrane"))
        fs::copy_file(bin / "Veltrane", m_program / "Veltrane", fs::copy_options::overwrite_existing, ec);
    if (!m_server.Start({(bin / "qx_room_server").string(), "--root", m_root.string(), "--client-dir",
                         m_program.string(), "--ready-file", m_ready.string(), "--events", m_events.string(),
                         "--control", m_control.string()},
                        (m_work / "server.out").string())) {
        m_error = m_server.error();
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(m_ready)) {
        // Checked in every round so that a server that dies early is reported at once with its
        // output, not after the full timeout.
        if (!m_server.Running()) {
            m_error = "the room server ended:\n" + m_server.Output();
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            m_error = "the room server did not get ready:\n" + m_server.Output();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A missing room.json reads as empty text, which the parser rejects with an exception caught
// below. A missing file and a missing key therefore both give "".
std::string TRoom::uploadFolder() const {
    try {
        return nlohmann::json::parse(readAll(m_root / "room.json")).value("uploadFolder", std::string());
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

std::string TRoom::spareValue() const {
    try {
        const auto j = nlohmann::json::parse(readAll(m_root / "room.json"));
        return j.at("session").at("spareValue").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// If an entry cannot be read, the examinees gathered before it are still returned, so the list can
// be shorter than the one in room.json.
std::vector<TRoomExaminee> TRoom::examinees() const {
    std::vector<TRoomExaminee> out;
    try {
        const auto j = nlohmann::json::parse(readAll(m_root / "room.json"));
        for (const auto& e : j.at("examinees")) {
            // The number may stand under several spellings. When more than one is present, the
            // last in the list wins, so "PermitCardID" overrides "stuno".
            TRoomExaminee x;
            for (const char* k : {"stuno", "studentNo", "StudentNo", "PermitCardID"})
                if (e.contains(k)) x.stuno = e[k].get<std::string>();
            for (const char* k : {"certno", "certificateNo", "CertificateNo"})
                if (e.contains(k)) x.certno = e[k].get<std::string>();
            out.push_back(x);
        }
    } catch (const std::exception&) {}
    return out;
}

std::vector<std::string> TRoom::Events() const {
    // The server may be writing a line as it is read: only whole lines count.
    std::string text = readAll(m_events);
    // For "a\nb" the last newline is at 1, and erasing from 2 leaves "a\n". Without a newline
    // everything is erased.
    const size_t end = text.find_last_of('\n');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return lines(text);
}

// Each round reads the events from the beginning, so one that happened before the call matches
// too. The file is looked at once even with a zero timeout.
bool TRoom::WaitEvent(const std::function<bool(const std::string&)>& match,
                      std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const auto& l : Events())
            if (match(l)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// A log line starts "Time:yyyy-mm-dd hh:nn:ss.zzz;".
static long long stampOf(const std::string& line) {
    const size_t time = line.find("Time:");
    const size_t t = time == std::string::npos ? time : line.find(' ', time);
    int h = 0, m = 0, s = 0, ms = 0;
    // Parsing starts after the space behind the date: "01:02:03.004" gives ((1*60+2)*60+3)*1000+4
    // = 3723004. The date is ignored, so stamps compare only within one day.
    if (t == std::string::npos || std::sscanf(line.c_str() + t + 1, "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// The digits must follow the key directly, and atoi stops at the first other character. An absent
// key gives -1, a key with no number behind it 0.
static int numberAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// The text for the time left afterwards decides whether a line is a grant. Either of the other two
// numbers is -1 when its text is absent from that line.
std::vector<TLoggedGrant> LoggedGrants(const std::string& log) {
    std::vector<TLoggedGrant> out;
    for (const std::string& l : lines(log))
        if (l.find("补时后剩余时间") != std::string::npos)
            out.push_back({numberAfter(l, "补时前剩余时间"), numberAfter(l, "补时后剩余时间"),
                           numberAfter(l, "实际补时"), stampOf(l)});
    return out;
}

long long LoggedAt(const std::string& log, const std::string& text) {
    // Searching from the end finds the last occurrence. Only the part of its line before the text
    // is then read for the stamp, so the time must stand ahead of it.
    const size_t at = log.rfind(text);
    if (at == std::string::npos) return -1;
    const size_t start = log.rfind('\n', at) + 1;  // 0 on the first line
    return stampOf(log.substr(start, at - start));
}

void PrintServerAndEvents(const TRoom& room) {
    std::cout << "---- server output\n" << room.ServerOutput() << "\n---- events\n";
    for (const auto& e : room.Events()) std::cout << e << "\n";
}

std::vector<std::string> RoomExamineeArgv(const TRoom& room, const TRoomExaminee& who,
                                          const std::vector<std::string>& args) {
    const char* other = std::getenv("QX_ROOM_EXAMINEE");
    std::vector<std::string> argv = {
        other ? std::string(other) : (fs::path(QX_BINARY_DIR) / "bin/qx_room_examinee").string(),
        "--program",
        room.program().string(),
        "--stuno",
        who.stuno,
        "--certno",
        who.certno};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool OutputHas(const std::string& output, const std::string& text) {
    return output.find(text) != std::string::npos;
}

bool WaitOutput(TChild& child, const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (OutputHas(child.Output(), text)) return true;
        // The output is read again after the end is seen, because the child may have written the
        // text between the first look and its exit.
        if (!child.Running()) return OutputHas(child.Output(), text);
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // An empty search text would match everywhere without moving the position forward, and the
    // loop would not end.
    if (what.empty()) return n;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// The leading space keeps "id" from matching inside "uid=", so a field at the very start of a line
// is not found. In "login id=7 ok" the value runs from 9 to the space at 10, giving "7"; a last
// field takes the rest of the line.
std::string Field(const std::string& line, const std::string& key) {
    const std::string k = " " + key + "=";
    const size_t at = line.find(k);
    if (at == std::string::npos) return {};
    const size_t from = at + k.size();
    return line.substr(from, line.find(' ', from) - from);
}

std::map<std::string, std::string> PrivateHomeEnv(const fs::path& folder) {
    std::map<std::string, std::string> env;
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(folder / "home" / v);
        // Replacing the permissions gives exactly owner-only access whatever the umask, which the
        // XDG rules demand of the runtime folder.
        fs::permissions(folder / "home" / v, fs::perms::owner_all, fs::perm_options::replace);
        env[v] = (folder / "home" / v).string();
    }
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["TMPDIR"] = (folder / "home").string();
    return env;
}

// Reads the journal as a small state machine over "start", "answering", "given" and plain save
// lines. For "start", "answering 3 4", "3 A", "start", "answering 3", "answering 5", flow 3 ends
// with A saved and no doubt, 4 stays in doubt because it was not answered again, and 5 is in doubt
// as the last one open.
TJournal ReadJournal(const fs::path& file) {
    TJournal j;
    // The flows being answered: the one named first and those answered with it.
    std::vector<int> current;
    for (const std::string& l : lines(readAll(file))) {
        // A new start means the run before it has ended, so the questions it was still answering
        // become doubtful.
        if (l == "start") {
            for (int f : current) j.doubtful[f] = true;
            current.clear();
            ++j.runs;
            continue;
        }
        if (l.rfind("answering ", 0) == 0) {
            // Moving on to other questions settles the previous ones, including a doubt left by an
            // earlier run.
            for (int f : current) j.doubtful[f] = false;
            current.clear();
            std::istringstream flows(l.substr(10));
            for (int f; flows >> f;) current.push_back(f);
            continue;
        }
        if (l.rfind("given ", 0) == 0) {
            const std::string rest = l.substr(6);
            const auto sp = rest.find(' ');
            if (sp != std::string::npos)
                j.newer[std::atoi(rest.substr(0, sp).c_str())].push_back(rest.substr(sp + 1));
            continue;
        }
        // What remains is a save line, "<flow> <value>", cut at the first space so that the value
        // may contain spaces itself.
        const auto sp = l.find(' ');
        if (l.empty() || sp == std::string::npos) continue;
        const int flow = std::atoi(l.substr(0, sp).c_str());
        j.saved[flow].push_back(l.substr(sp + 1));
        // The saved value is now the latest, so values given before it no longer count as newer.
        // An older one coming back is then reported as a problem.
        j.newer[flow].clear();
    }
    // The end of the file counts like another start for the questions still open.
    for (int f : current) j.doubtful[f] = true;
    return j;
}

// A later line for the same flow replaces the earlier one. "5 " records an empty answer for flow
// 5, which differs from having no entry.
std::map<int, std::string> ReadAnswers(const fs::path& file) {
    std::map<int, std::string> out;
    for (const std::string& l : lines(readAll(file))) {
        const auto sp = l.find(' ');
        if (sp == std::string::npos) continue;
        out[std::atoi(l.substr(0, sp).c_str())] = l.substr(sp + 1);
    }
    return out;
}

// A fill-in answer comes back from its answer-text file as the view keeps it, each blank led by
// "$"; the session reports it without the first "$". The blanks are the same.
static std::string normalised(const std::string& v) { return !v.empty() && v[0] == '$' ? v.substr(1) : v; }

// Both counters are added to, not reset, so the caller sets them first and can sum over several
// restarts. Flows that appear only in resumed are not examined.
std::vector<std::string> CheckResumed(const TJournal& journal, const std::map<int, std::string>& resumed,
                                      int& checked, int* newer) {
    std::vector<std::string> problems;
    for (const auto& [flow, values] : journal.saved) {
        const auto d = journal.doubtful.find(flow);
        // Flows in doubt are passed over before the count, so checked covers only answers that had
        // to survive.
        if (d != journal.doubtful.end() && d->second) continue;
        ++checked;
        const auto r = resumed.find(flow);
        if (r == resumed.end()) {
            problems.push_back("question " + std::to_string(flow) + " lost its saved answer " +
                               values.back());
            continue;
        }
        const std::string back = normalised(r->second);
        // Both sides are normalised: a saved "$a$b" equals a returned "a$b". The last value exists
        // because ReadJournal makes a saved entry only when adding a value to it.
        if (back == normalised(values.back())) continue;
        const auto given = journal.newer.find(flow);
        // With A saved and then B and C given, B or C coming back is accepted and counted as
        // newer.
        const bool isNewer = given != journal.newer.end() &&
                             std::any_of(given->second.begin(), given->second.end(),
                                         [&](const std::string& v) { return normalised(v) == back; });
        if (isNewer) {
            if (newer) ++*newer;
            continue;
        }
        problems.push_back("question " + std::to_string(flow) + " came back as " + r->second + ", saved " +
                           values.back());
    }
    return problems;
}

}  // namespace qxtest
