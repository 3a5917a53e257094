/*
 * Publishes the current step by editing a few keys of one INI section. QX_LogStep chooses the keys
 * from the step number and the session, and writeIniValues loads the whole file, changes its lines
 * in memory and hands the complete text to WriteFileDurable. A main step is stored in the session
 * before the file is touched, so the session moves on even when the write fails. Read and write
 * failures, like exceptions, end as warnings in the platform log.
 */
#include "model/services/step_log.h"

#include "base/durable_file.h"
#include "base/strings.h"
#include "platform/platform_log.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace qx {
namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Sets keys of one section of a plain INI file, keeping every other line as it is. Keys and
// section names match ignoring case; new keys go after the section's last entry; lines end in CR LF.
bool writeIniValues(const std::string& path, const std::string& section, const KeyValues& values) {
    std::string text;
    std::string readError;
    std::error_code ec;
    if (!ReadFileBytes(path, text, &readError) && std::filesystem::exists(path, ec)) {
        // Rewriting a file that could not be read would lose its other lines.
        platform::log(lt_Warn, "QX_LogStep", "step log not read: " + readError);
        return false;
    }  // a missing file starts empty
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line break adds no empty line, because start then equals the text size: "a\r\nb\r\n"
    // gives just "a" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    auto sectionName = [](const std::string& l) -> std::optional<std::string> {
        std::string t = Trim(l);
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
        return Trim(t.substr(1, t.size() - 2));
    };
    auto isSection = [&](const std::string& l) { return sectionName(l).has_value(); };
    // The line count stands for "not found". When the header is then appended it lands at exactly
    // this index, so header is right in both cases.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (auto name = sectionName(lines[i]); name && SameText(*name, section)) {
            header = i;
            break;
        }
    if (header == lines.size()) lines.push_back("[" + section + "]");
    const size_t first = header + 1;  // first line after the section header
    for (const auto& [key, value] : values) {
        // The section's end is looked up again for each key, since inserting the previous key
        // moved the lines below it.
        size_t end = first;
        while (end < lines.size() && !isSection(lines[end])) ++end;
        bool done = false;
        // Index just after the last non-blank line, comments included. With the header at 0,
        // "STEP=5" at 1, a blank at 2 and the next section at 3, it ends as 2, so a new key goes
        // above the separating blank.
        size_t lastEntry = first;
        for (size_t i = first; i < end; ++i) {
            std::string t = Trim(lines[i]);
            if (t.empty()) continue;
            lastEntry = i + 1;
            size_t eq = lines[i].find('=');
            if (t[0] == ';' || eq == std::string::npos) continue;
            if (SameText(Trim(lines[i].substr(0, eq)), key)) {
                lines[i] = key + "=" + value;
                done = true;
                break;
            }
        }
        if (!done) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry), key + "=" + value);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    std::string error;
    if (!WriteFileDurable(path, out, &error)) {
        platform::log(lt_Warn, "QX_LogStep", "step log not written: " + error);
        return false;
    }
    return true;
}

}  // namespace

void QX_LogStep(TSessionState& s, const TRunRules& way, int iStep, bool bDebug) {
    // This return precedes the session update, so qx_step_current also keeps its former value.
    if (!way.WritesRecords()) return;
    try {
        std::string path =
            s.qx_sStepLogFile.empty() ? s.g_LocalParam.GetAppPath() + "ksdstep.ini" : s.qx_sStepLogFile;
        KeyValues values;
        if (bDebug) {
            values.emplace_back("DEBUG", std::to_string(iStep));
        } else {
            s.qx_step_current = iStep;
            values.emplace_back("STEP", std::to_string(iStep));
            values.emplace_back("handle", std::to_string(s.qx_app_handle));
            values.emplace_back("TEST", s.IsTesting ? "1" : "0");
            // Step 31 is the first to qualify. Below that no IP is passed, and an IP entry already
            // in the file stays, as keys not listed are left alone.
            if (iStep > 30 && !s.G_LocalIP.empty()) values.emplace_back("IP", s.G_LocalIP);
        }
        // The result can be ignored because writeIniValues has already logged the reason for a
        // failure.
        writeIniValues(path, "KSD", values);
    } catch (const std::exception& e) {
        // The step log never fails towards its caller.
        platform::log(lt_Warn, "QX_LogStep", std::string("step log not written: ") + e.what());
    } catch (...) {
        platform::log(lt_Warn, "QX_LogStep", "step log not written");
    }
}

}  // namespace qx
