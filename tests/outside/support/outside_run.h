// What a test from outside the client needs: child processes with their own argument vector and
// environment, a virtual X screen of a chosen size (Xvfb) with an optional window manager, the
// practice client's program folder as the launcher writes it, and the examinee (a Python script
// on tests/outside/xexaminee.py) that drives the client through the X server.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qxtest {

// A child process with its own argument vector and environment; stopped when the object ends.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Output and errors go to outFile (appended); inherited descriptors stay open in the child.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& outFile);
    // Waits for the end; the exit status (128 + signal when killed), or -1 after the timeout (the
    // child is then stopped). A child Running already saw end gives its status at once.
    int Wait(std::chrono::seconds timeout);
    bool Running();
    void Stop();
    // Each end, however it is seen, fails the running test when it shows a sanitizer report
    // (child_sanitizer.h), with the report in the failure.

private:
    int Ended(int status);

    pid_t m_pid = -1;
    int m_status = -1;  // the exit status once seen, -1 before
    std::string m_name, m_out;
    std::uintmax_t m_outStart = 0;
};

std::string FileText(const std::filesystem::path& p);
bool OnPath(const std::string& name);
// Why the client cannot be driven from outside here: the first of tools (names on PATH; an empty
// name, a kiosk's window manager, is skipped) that is not installed. "" when all are.
std::string MissingTool(std::initializer_list<std::string> tools);

// A private folder (mode 0700) removed with everything in it when the object ends.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A virtual screen of its own (Xvfb picks a free display number), a session bus of its own for
// the accessibility bus (assistive technology sees the client's controls through it), and, when
// named, a window manager ("openbox"; empty: none, a kiosk). All stop when the object ends.
class OutsideScreen {
public:
    // "" on success, else what went wrong. Logs go to <dir>/xvfb.log, bus.log and wm.log.
    std::string Start(const std::filesystem::path& dir, int width, int height,
                      const std::string& windowManager, const std::vector<std::string>& env);
    const std::string& Display() const { return m_display; }
    // env plus what the client and the examinee need to reach this screen and its bus.
    std::vector<std::string> Env(std::vector<std::string> env) const;
    void Stop();
    ~OutsideScreen() { Stop(); }

private:
    Child m_xvfb, m_bus, m_wm;
    std::string m_display, m_busAddress;
};

// The examinee's command line: the system's Python (it has the accessibility bindings) on a
// script of tests/outside, then args.
std::vector<std::string> ExamineeArgv(const std::string& script, const std::vector<std::string>& args);

// The practice client as the launcher leaves it: <dir>/program with QVTMPractice and its pages,
// the paper package at <dir>/qxtempp/data.tmp, a stub desktop opener named in StartApp.ini (it
// appends what it was asked to open to Started()), and private XDG folders and HOME.
class PracticeInstall {
public:
    // paperPackage: a package under the build's share/sample (practice.zip when empty).
    PracticeInstall(const std::filesystem::path& dir, const std::string& paperPackage = "practice.zip");
    const std::filesystem::path& Program() const { return m_program; }
    const std::filesystem::path& Paper() const { return m_paper; }
    const std::filesystem::path& Started() const { return m_started; }
    // The environment of the client and the examinee, without DISPLAY.
    const std::vector<std::string>& Env() const { return m_env; }
    // The launcher's command line for the client.
    std::vector<std::string> ClientArgv() const;

private:
    std::filesystem::path m_program, m_paper, m_started;
    std::vector<std::string> m_env;
};

// A PulseAudio of the test's own: one null sink on a socket of its own, no autospawn and no
// session bus. A client given ClientEnv() (and an ALSA default of type pulse) plays into it only;
// Stop takes the sound server away as a crash would.
class PrivatePulse {
public:
    // "" on success, else what went wrong; the server's log is <dir>/pulse.log.
    std::string Start(const std::filesystem::path& dir);
    std::vector<std::string> ClientEnv() const;
    void Stop() { m_server.Stop(); }
    // Runs pactl against this server ("unload-module module-null-sink" takes its sink away);
    // "" on success, else what pactl said.
    std::string Pactl(const std::vector<std::string>& args) const;

private:
    Child m_server;
    std::filesystem::path m_run, m_clientConf, m_socket;
};

// How long a walk may take before the test stops it as hung. Each wait of the walk has its own
// bound on what it waits for; this one only ends a walk that stopped moving, so a slow walk on a
// busy machine is no failure.
inline constexpr std::chrono::seconds kWalkLimit{900};

// The outside driver's folder (tests/outside), for PYTHONPATH.
std::filesystem::path DriverFolder();
// Where whole-screen shots go: build/screenshots.
std::filesystem::path ShotFolder();

}  // namespace qxtest
