/*
 * Makes the guard program quit at start-up: a request over its local socket, repeated within
 * bounded tries, then termination of whatever is still listed. CheckAndEmptyUpPath drives this and
 * calls StopGuard, which looks up the socket and the process list anew on each try. Notes on
 * trouble gather in m_trace and go to start.log at the end, if the run has the room's link.
 */
#include "link/datamodule/dm_guard.h"

#include "link/datamodule/local_command_server.h"
#include "model/config/ini_reader_writer.h"
#include "model/locator/quit_sequence.h"
#include "platform/process/instance_lock.h"
#include "platform/process/processes.h"
#include "platform/system/lockdown.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <chrono>
#include <fstream>
#include <thread>

namespace qx {

void TDmGuard::trace(const std::string& source, const std::string& text) {
    m_trace.push_back((m_d.timeText ? m_d.timeText() : std::string()) + "  " + source + ", " + text);
}

void TDmGuard::sleep(int ms) {
    if (m_d.sleep) return m_d.sleep(ms);
    // A plain pause: the guard is another program and needs nothing of this one, and nothing of
    // the start-up may run in the middle of its check.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Either name is enough for a match: the executable's or argv[0], both normalized the same way as
// the guard's own name.
bool TDmGuard::guardRuns() {
    const std::string guard = platform::NormalizeProcessName(kGuardProgramName);
    for (const auto& p : m_d.processes->ListOwn())
        if (platform::NormalizeProcessName(p.exeName) == guard ||
            platform::NormalizeProcessName(p.argv0Name) == guard)
            return true;
    return false;
}

QString TDmGuard::guardSocket() {
    TMemIniFile ini(m_d.appPath + kGuardProgramName + ".ini");
    const std::string handle = ini.ReadString("config", "handle", "0");
    // Only a plain name: the INI must not send our request to a socket outside the private folder.
    if (handle.empty() || handle == "0" || handle == "." || handle == ".." ||
        handle.find_first_of("/\\") != std::string::npos)
        return {};
    const QString folder =
        m_d.socketFolder.isEmpty() ? QString::fromStdString(platform::UserRuntimeFolder()) : m_d.socketFolder;
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QString::fromStdString(handle));
}

// A guard that never goes costs 21 pauses of 500 ms, so at least 10.5 s, before 255 comes back.
int TDmGuard::StopGuard() {
    const char* source = "停止守护进程";
    try {
        for (int attempt = 1; attempt <= kTries; ++attempt) {
            // Looked up again on each try, so a handle that the guard writes late is still found.
            QString socket;
            try {
                socket = guardSocket();
            } catch (const std::exception&) {
                socket.clear();  // an unreadable INI counts as no handle
            }
            if (!socket.isEmpty())
                QX_SendLocalCommand(socket, WM_DAEMON_QUIT, m_d.processes->CurrentPid(), 4, 1000);
            else trace(source, "第" + std::to_string(attempt) + "次 无效handle");
            sleep(500);
            if (!guardRuns()) {
                sleep(1000);
                return 1;
            }
        }
        trace(source, "超时");
        return 255;
    } catch (const std::exception& e) {
        trace(source, e.what());
        return 252;
    }
}

bool TDmGuard::CheckAndEmptyUpPath() {
    m_trace.clear();
    if (!m_d.testing && guardRuns() && StopGuard() != 1) {
        const std::string guard = platform::NormalizeProcessName(kGuardProgramName);
        for (const auto& p : m_d.processes->ListOwn())
            if (platform::NormalizeProcessName(p.exeName) == guard ||
                platform::NormalizeProcessName(p.argv0Name) == guard)
                if (!m_d.processes->Terminate(p.pid)) trace("CheckAndEmptyUpPath", "守护进程未能结束");
    }
    platform::QX_ClearTrayicon();
    if (m_d.rules.RoomLink()) {
        // Truncated even when the trace is empty, so the file never shows lines of an earlier run.
        std::ofstream out(m_d.appPath + "start.log", std::ios::binary | std::ios::trunc);
        for (const auto& line : m_trace) out << line << "\r\n";
    }
    // True in every case: a guard that could not be ended leaves a trace line and does not hold up
    // the start.
    return true;
}

}  // namespace qx
