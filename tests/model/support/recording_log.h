#pragma once
// A log service that keeps its lines in memory. Writers may be on several threads (a paper drawn on
// a worker logs beside the GUI thread); read lines once the writers are done.
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/services/log_service.h"

namespace qx::test {

class RecordingLog : public ILogService {
public:
    struct Line {
        std::string type, source, text;
    };
    void Debug(const std::string& s, const std::string& d) override { add("Debug", s, d); }
    void Info(const std::string& s, const std::string& d) override { add("Info", s, d); }
    void Warn(const std::string& s, const std::string& d) override { add("Warn", s, d); }
    void Error(const std::string& s, const std::string& d) override { add("Error", s, d); }
    void Fatal(const std::string& s, const std::string& d) override { add("Fatal", s, d); }
    void SetLogLevel(const std::string&) override {}
    void SetLogFileSavePath(const std::string&) override {}
    std::string Get_LogFileName() override { return {}; }
    bool Get_Synchro() override { return false; }
    void Set_Synchro(bool) override {}

    std::vector<Line> lines;
    bool fail = false;  // every write throws, as a log without a file does

private:
    void add(const char* type, const std::string& s, const std::string& d) {
        if (fail) throw ELogServiceError("Not SetLogFileName");
        const std::lock_guard<std::mutex> lock(m_mutex);
        lines.push_back({type, s, d});
    }
    std::mutex m_mutex;
};

}  // namespace qx::test
