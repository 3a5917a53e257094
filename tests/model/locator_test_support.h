#pragma once
// Helpers for the service-locator tests: a log that keeps its lines, and stand-in services.
#include "model/services/log_service.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::test {

// Keeps every line as "Type|source|text"; throws like a log without a file when told to.
class TRecLog : public TLogServiceBase {
public:
    void Debug(const std::string& s, const std::string& t) override { add("Debug", s, t); }
    void Info(const std::string& s, const std::string& t) override { add("Info", s, t); }
    void Warn(const std::string& s, const std::string& t) override { add("Warn", s, t); }
    void Error(const std::string& s, const std::string& t) override { add("Error", s, t); }
    void Fatal(const std::string& s, const std::string& t) override { add("Fatal", s, t); }
    void SetLogLevel(const std::string& level) override { this->level = level; }
    void SetLogFileSavePath(const std::string& name) override {
        if (refuseFile) throw ELogServiceError("cannot open " + name);
        file = name;
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
    bool Has(const std::string& line) {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }

    std::string baseDir, level, file;
    bool noFile = false;      // writes throw "Not SetLogFileName"
    bool refuseFile = false;  // SetLogFileSavePath throws

private:
    void add(const char* type, const std::string& s, const std::string& t) {
        if (noFile) throw ELogServiceError("Not SetLogFileName");
        std::lock_guard<std::mutex> g(m);
        lines.push_back(std::string(type) + "|" + s + "|" + t);
    }
    std::mutex m;
    std::vector<std::string> lines;
};

// A service the locator only stores and hands out: a distinct object of any interface type,
// complete or not, that is never called through.
template <class T>
std::shared_ptr<T> Token() {
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

}  // namespace qx::test
