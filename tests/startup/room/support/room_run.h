#pragma once
// Child processes of the exam-room tests: our invigilator side (qx_room_server, which runs the
// FTP server beside it) and the examinee (qx_room_examinee). Each child runs in a process group
// of its own and dies with this process; the owner's destructor kills the group, so no server is
// left running whatever happens to a test.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qxtest {

class TChild {
public:
    TChild() = default;
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Starts argv[0] (a full path) with stdout and stderr into outFile; false with error set.
    bool Start(const std::vector<std::string>& argv, const std::string& outFile,
               const std::map<std::string, std::string>& env = {});
    bool Running();
    // Sends sig to the child's whole group.
    void Signal(int sig);
    // Waits for the child's end: its exit code, 128+signal when killed, -1 on timeout.
    int Wait(std::chrono::milliseconds timeout);
    // Kills the group (SIGTERM, then SIGKILL after a short grace) and reaps the child.
    void Stop();
    pid_t pid() const { return m_pid; }
    // The child's output so far.
    std::string Output() const;
    const std::string& error() const { return m_error; }
    // Its end, however it is seen, fails the running test when it shows a sanitizer report
    // (child_sanitizer.h), with the report in the failure.

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_out, m_error, m_name;
    std::uintmax_t m_outStart = 0;
};

// A private temporary folder, removed with its content at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// One examinee of the sample room.
struct TRoomExaminee {
    std::string stuno, certno;
};

// The sample room copied to a fresh root and served by qx_room_server on 127.0.0.1, with a
// client program folder pointing at it.
class TRoom {
public:
    // sample: the made sample room under the build's share/sample ("room_parts": the timed parts),
    // or the full path of one made elsewhere.
    explicit TRoom(const std::filesystem::path& work, std::string sample = "room");
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(120));
    void Stop() { m_server.Stop(); }
    const std::string& error() const { return m_error; }

    const std::filesystem::path& root() const { return m_root; }
    const std::filesystem::path& program() const { return m_program; }
    const std::filesystem::path& eventsFile() const { return m_events; }
    std::vector<TRoomExaminee> examinees() const;
    // The folder hand-ins go to below the FTP root ("upfiletemp/P1R1/12").
    std::string uploadFolder() const;
    // The session's spare value the answer records are sealed with ("" when unreadable).
    std::string spareValue() const;
    // Lines of the events file so far.
    std::vector<std::string> Events() const;
    bool WaitEvent(const std::function<bool(const std::string&)>& match,
                   std::chrono::milliseconds timeout) const;
    std::string ServerOutput() const { return m_server.Output(); }
    // Has the server send the invigilator's push of one control line (qx_room_server --control).
    bool Push(const std::string& line);

private:
    std::filesystem::path m_work, m_root, m_program, m_events, m_ready, m_control;
    std::string m_sample;
    TChild m_server;
    std::string m_error;
};

// Prints what the room's server said and every event so far (a failed test's trail).
void PrintServerAndEvents(const TRoom& room);

// The command line of the robot examinee (qx_room_examinee, or the build QX_ROOM_EXAMINEE names:
// a sanitizer's) for `who` of the room; args follow the examinee's numbers.
std::vector<std::string> RoomExamineeArgv(const TRoom& room, const TRoomExaminee& who,
                                          const std::vector<std::string>& args);

// A grant of time as the client's log records it: the left time before and after, the seconds
// added, and when (milliseconds of the day by the client's clock, -1 when unreadable).
struct TLoggedGrant {
    int before = 0, after = 0, added = 0;
    long long at = -1;
};
// The grants in a piece of the client's log, in order.
std::vector<TLoggedGrant> LoggedGrants(const std::string& log);
// When the last line of the log holding text was written (as TLoggedGrant::at), -1 when none.
long long LoggedAt(const std::string& log, const std::string& text);

// What a run of the examinee says on stdout ("EXAMINEE ..." lines).
bool OutputHas(const std::string& output, const std::string& text);
// Waits until the child's output holds text (false when it ended without or the time ran out).
bool WaitOutput(TChild& child, const std::string& text, std::chrono::milliseconds timeout);
// How many times what stands in text (not overlapping).
size_t Count(const std::string& text, const std::string& what);
// The value of " key=" in an event line ("" when absent).
std::string Field(const std::string& line, const std::string& key);

// The environment of a client whose home is private to the test: the XDG folders below
// folder/home (made, owner only), and TMPDIR there; no display (offscreen).
std::map<std::string, std::string> PrivateHomeEnv(const std::filesystem::path& folder);

// The journal of the examinee: per flow id, the saved values in order, and the flows in doubt:
// the question a run was answering when it ended, with the questions answered with it in the same
// view (a composite's sub-questions), until a later run has answered them again and moved on (a kill between
// an answer and its save may keep the old value or the new one).
struct TJournal {
    std::map<int, std::vector<std::string>> saved;
    // Per flow id, the values given after its last saved one: a restart that brings one of them
    // back restored an answer newer than the journal knew to be saved, which loses nothing.
    std::map<int, std::vector<std::string>> newer;
    std::map<int, bool> doubtful;
    int runs = 0;
};
TJournal ReadJournal(const std::filesystem::path& file);
// "<flow> <value>" lines of a resumed file.
std::map<int, std::string> ReadAnswers(const std::filesystem::path& file);

// Compares what a restart holds with what the journal says was safe: every flow with a saved
// value must hold its last saved value or a value given after it, unless it is in doubt. Returns
// the problems (an answer lost, or older or other than the last saved one), one line each; counts
// the answers checked and, among them, those that came back newer than the last saved value.
std::vector<std::string> CheckResumed(const TJournal& journal, const std::map<int, std::string>& resumed,
                                      int& checked, int* newer = nullptr);

}  // namespace qxtest
