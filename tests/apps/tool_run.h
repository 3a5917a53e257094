#pragma once
// Runs the built qxtool (found through QX_BIN_DIR) and captures its output and exit code.
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace qxtest {

struct ToolRun {
    int code;
    std::string out;
};

// Single-quotes a word for the shell that popen runs.
inline std::string quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// withErrors: standard error goes into the captured output too. envPrefix: "NAME=value " words
// set for the tool only.
inline ToolRun qxtool(const std::string& args, bool withErrors = true, const std::string& envPrefix = {}) {
    const char* bin = std::getenv("QX_BIN_DIR");
    const std::string cmd = envPrefix + std::string(bin ? bin : ".") + "/qxtool " + args +
                            (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(cmd.c_str(), "r");
    ToolRun r{-1, {}};
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace qxtest
