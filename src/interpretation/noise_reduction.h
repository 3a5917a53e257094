#pragma once
// Noise reduction by an outside audio editor: keeps the editor's batch preset in a settings
// store of our own (importing it from a registry-export file shipped beside the program when
// missing), and runs the editor's batch command over one file, waiting for the result. The
// command is a configured absolute path started from an argument vector; nothing is started
// unless it is configured.
#include <QDialog>

#include "appcore/main_queue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qx {

class IClock;

namespace platform {
class IProcesses;
}

// One value of a registry export.
struct TRegValue {
    enum Kind { String, DWord, Binary } kind = String;
    std::string text;     // String
    uint32_t number = 0;  // DWord
    std::string bytes;    // Binary
    bool operator==(const TRegValue&) const = default;
};

// Keys by path below the user's root ("Software\\...\\Presets\\qxns1109"), each with its values.
class TPresetStore {
public:
    explicit TPresetStore(std::string iniFile) : m_file(std::move(iniFile)) { load(); }
    bool KeyExists(const std::string& key) const;
    // The first key whose last part is the name ("" when none).
    std::string FindKeyByLeaf(const std::string& leaf) const;
    void CreateKey(const std::string& key);
    void SetValue(const std::string& key, const std::string& name, const TRegValue& value);
    bool GetValue(const std::string& key, const std::string& name, TRegValue& value) const;
    // Writes the store durably; false with the reason logged.
    bool Save();

private:
    void load();
    std::string m_file;
    std::map<std::string, std::map<std::string, TRegValue>> m_keys;
};

// Parses a registry export (UTF-16LE with its byte-order mark; continuation lines ending in
// ",\") into the store. False when the file has no mark, no section, or cannot be read.
bool ImportRegistryExport(const std::string& fileName, TPresetStore& store, std::string* error = nullptr);

class TNoiseReducer {
public:
    static constexpr const char* kPreset = "qxns1109";

    // appPath: the program folder ("gw/qxns_check.dll" lives there); dataPath: where the
    // settings store and "ns_proc.ini" are kept.
    TNoiseReducer(std::string appPath, std::string dataPath, platform::IProcesses* processes = nullptr);

    // The preset is in the store, importing it when missing; sets PresetReady().
    bool check_preset();
    bool PresetReady() const { return m_ready; }

    // Runs the editor over one file into the folder and waits up to over_time_ms for it to end;
    // true when it left the result file of the same name there. Blocks its thread.
    bool ns_proc(const std::string& st_file, const std::string& st_folder, int& use_time_ms,
                 int over_time_ms);

    // The editor's batch command: an absolute path from "ns_proc.ini" [config] "command".
    std::string CommandPath() const;
    std::string old_file, old_path;
    void SaveLast();

private:
    std::string m_app, m_data;
    platform::IProcesses* m_processes;
    bool m_ready = false;
};

// The manual test window: source file, output folder, "处理". Hidden unless a maintainer opens it.
class TNoiseReductionForm : public QDialog {
    Q_OBJECT
public:
    explicit TNoiseReductionForm(TNoiseReducer& reducer, QWidget* parent = nullptr);
    ~TNoiseReductionForm() override;
    QPushButton* processButton() const { return m_process; }
    QLabel* infoLine() const { return m_info; }
    void setSource(const QString& file);
    void setFolder(const QString& folder);
    // Runs the editor over the chosen file on a thread of its own; processed reports the outcome.
    void process();

signals:
    void processed(bool ok);

private:
    void finishProcess(bool ok, int used);

    TNoiseReducer& m_reducer;
    QLineEdit* m_file;
    QLineEdit* m_folder;
    QPushButton* m_process;
    QLabel* m_info;
    TMainQueue m_main;  // the editor's outcome back to the form's thread
    std::thread m_worker;
};

// The form the confirmation window makes on the exam-room path: once per process, hidden and
// without owner, with its reducer over the program folder (appPath). Making it starts the text log
// and checks the editor's preset, importing it from "gw/qxns_check.dll" when missing; nothing else
// of it is used. Later calls give the same form. Both live until the application quits. The clock
// stamps the text log's lines and must live as long (the process clock does); programPath (the
// running program's file) names the log.
TNoiseReductionForm* QX_NoiseReductionForm(const std::string& appPath, const std::string& programPath,
                                           IClock& clock);

}  // namespace qx
