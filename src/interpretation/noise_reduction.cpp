/*
 * Runs an external noise-reduction program on an audio file and offers a dialog for it. The
 * program's preset lives in TPresetStore, an ini file that stands in for registry keys and is
 * filled by ImportRegistryExport from a UTF-16 registry export. TNoiseReducer checks that preset,
 * remembers the last paths and starts the configured command. The dialog calls ns_proc on a worker
 * thread and takes the outcome back through m_main. check_preset has to run before the dialog is
 * built, because the process button takes its state from it.
 */
#include "interpretation/noise_reduction.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/exception_text.h"
#include "base/strings.h"
#include "model/config/ini_reader_writer.h"
#include "model/services/text_log.h"
#include "platform/process/processes.h"

namespace qx {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER";

// The cast matters: std::tolower is undefined for negative values, which bytes above 127 become
// where char is signed.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The length check keeps a lone quote from being taken as both the opening and the closing one.
std::string unquote(const std::string& s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// The search goes on behind the inserted text, so a replacement is not replaced again: with two
// backslashes turned into one, four become two. The search text must not be empty.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// Writes a value as one ini string with a type prefix: the number 255 becomes "dword:255" in
// decimal, the bytes 0A FF become "hex:0aff", and text follows "sz:" unchanged.
std::string encode(const TRegValue& v) {
    static const char* hex = "0123456789abcdef";
    switch (v.kind) {
    case TRegValue::DWord: return "dword:" + std::to_string(v.number);
    case TRegValue::Binary: {
        std::string s = "hex:";
        for (unsigned char c : v.bytes) s += {hex[c >> 4], hex[c & 15]};
        return s;
    }
    default: return "sz:" + v.text;
    }
}

// Reverses encode. False means an unknown prefix; a malformed number throws instead, which load
// catches. An odd last hex digit is dropped.
bool decode(const std::string& s, TRegValue& v) {
    if (s.rfind("dword:", 0) == 0) {
        v = {TRegValue::DWord, "", static_cast<uint32_t>(std::stoul(s.substr(6))), ""};
        return true;
    }
    if (s.rfind("hex:", 0) == 0) {
        v = {TRegValue::Binary, "", 0, ""};
        for (size_t i = 4; i + 1 < s.size(); i += 2)
            v.bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
        return true;
    }
    if (s.rfind("sz:", 0) == 0) {
        v = {TRegValue::String, s.substr(3), 0, ""};
        return true;
    }
    return false;
}

}  // namespace

// ---- store ----

void TPresetStore::load() {
    std::error_code ec;
    // A store without a file is simply empty, as before the first import.
    if (!fs::exists(m_file, ec)) return;
    try {
        TMemIniFile ini(m_file);
        std::vector<std::string> sections;
        ini.ReadSections(sections);
        for (const auto& key : sections) {
            auto& values = m_keys[key];
            std::vector<std::string> names;
            ini.ReadSection(key, names);
            for (const auto& n : names) {
                TRegValue v;
                // Entries with an unknown prefix are skipped. An exception ends the whole load,
                // and the values read up to then stay.
                if (decode(ini.ReadString(key, n, ""), v)) values[n] = v;
            }
        }
    } catch (const std::exception& e) {
        log_msg(std::string("error:> preset store unreadable: ") + e.what());
    }
}

// Compares without regard to ASCII case, as registry key names ignore case.
bool TPresetStore::KeyExists(const std::string& key) const {
    for (const auto& [k, v] : m_keys)
        if (lower(k) == lower(key)) return true;
    return false;
}

// Compares the part after the last backslash, so the leaf "b" finds "Software\A\B". The key comes
// back in its stored spelling, or empty when none matches; of several matches the first in map
// order wins.
std::string TPresetStore::FindKeyByLeaf(const std::string& leaf) const {
    for (const auto& [k, v] : m_keys) {
        const auto at = k.rfind('\\');
        if (lower(at == std::string::npos ? k : k.substr(at + 1)) == lower(leaf)) return k;
    }
    return "";
}

// Indexing the map adds an empty key, or leaves the values of an existing one alone.
void TPresetStore::CreateKey(const std::string& key) { m_keys[key]; }

void TPresetStore::SetValue(const std::string& key, const std::string& name, const TRegValue& value) {
    m_keys[key][name] = value;
}

bool TPresetStore::GetValue(const std::string& key, const std::string& name, TRegValue& value) const {
    const auto k = m_keys.find(key);
    if (k == m_keys.end()) return false;
    const auto v = k->second.find(name);
    if (v == k->second.end()) return false;
    value = v->second;
    return true;
}

// Rewrites the whole file from memory.
bool TPresetStore::Save() {
    TMemIniFile ini;
    ini.SetEncoding(TMemIniFile::TTextEncoding::Utf8);
    for (const auto& [k, values] : m_keys) {
        // Writing and deleting a dummy entry creates the section, so a key without values is still
        // found after the next load.
        ini.WriteString(k, "", "");
        ini.DeleteKey(k, "");
        for (const auto& [n, v] : values) ini.WriteString(k, n, encode(v));
    }
    std::string error;
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, the write below fails and
    // reports it.
    fs::create_directories(fs::path(m_file).parent_path(), ec);
    if (!WriteFileDurable(m_file, ini.GetText(), &error)) {
        log_msg("error:> preset store not written: " + error);
        return false;
    }
    return true;
}

// ---- registry export ----

bool ImportRegistryExport(const std::string& fileName, TPresetStore& store, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) return fail("cannot read " + fileName);
    // FF FE marks little-endian UTF-16; an export without it is rejected before any parsing.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return fail("no UTF-16 byte-order mark");
    // Units are assembled by hand, low byte first, so the host's byte order does not matter: 41 00
    // gives 0x0041. An odd last byte is ignored.
    std::u16string u16((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < u16.size(); ++i)
        u16[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
    const std::string text = fromUtf16(u16);

    // Continuation lines: a line ending in ",\" goes on in the next one.
    std::vector<std::string> lines;
    std::string pending;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Trimming removes the carriage return that getline leaves and the indent of continuation
        // lines, so the joined parts fit together.
        line = trim(line);
        if (!pending.empty()) line = pending + line;
        pending.clear();
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, ",\\") == 0) {
            // Drops the backslash but keeps the comma: "hex:01,\" followed by "02" becomes
            // "hex:01,02".
            pending = line.substr(0, line.size() - 1);
            continue;
        }
        lines.push_back(line);
    }
    // An export that ends in the middle of a continuation still delivers its last line.
    if (!pending.empty()) lines.push_back(pending);

    std::string key;
    bool any = false;
    for (const auto& line : lines) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string path = line.substr(1, line.size() - 2);
            // Strips the root name, and the next line the backslashes, so
            // "[HKEY_CURRENT_USER\Software\X]" is stored as "Software\X". A section that names
            // just the root leaves nothing and fails the import; nothing has been written by then.
            if (lower(path).rfind(lower(kRoot), 0) == 0) path = path.substr(std::string(kRoot).size());
            while (!path.empty() && path.front() == '\\') path.erase(0, 1);
            if (path.empty()) return fail("a section outside the user's root: " + line);
            key = path;
            store.CreateKey(key);
            any = true;
            continue;
        }
        const auto eq = line.find('=');
        // Skips the header line, blank lines and anything before the first section.
        if (key.empty() || eq == std::string::npos) continue;
        const std::string name = replaceAll(line.substr(0, eq), "\"", "");
        const std::string value = line.substr(eq + 1);
        const auto colon = value.find(':');
        // A type prefix needs at least three characters before the colon, so a quoted path such as
        // "C:\\x", with its colon at index 2, is taken as a string.
        const std::string type =
            colon != std::string::npos && colon >= 3 ? lower(value.substr(0, colon)) : "";
        TRegValue v;
        if (type == "dword") {
            v.kind = TRegValue::DWord;
            // The export writes dwords in hexadecimal, while encode stores them in decimal:
            // "dword:00000010" ends up as "dword:16".
            v.number = static_cast<uint32_t>(std::stoul(value.substr(colon + 1), nullptr, 16));
        } else if (type == "hex") {
            v.kind = TRegValue::Binary;
            std::string digits;
            for (char c : value.substr(colon + 1))
                if (std::isxdigit(static_cast<unsigned char>(c)) || c == ',') digits += c;
            std::istringstream pairs(digits);
            for (std::string pair; std::getline(pairs, pair, ',');)
                if (!pair.empty()) v.bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        } else {
            v.kind = TRegValue::String;
            // Exports double the backslashes in strings, so they are halved here.
            v.text = replaceAll(unquote(value), "\\\\", "\\");
        }
        store.SetValue(key, name, v);
    }
    if (!any) return fail("no section");
    // The store is written once, after all lines were read, so an import that fails earlier leaves
    // the file as it was.
    return store.Save() ? true : fail("the store cannot be written");
}

// ---- reducer ----

TNoiseReducer::TNoiseReducer(std::string appPath, std::string dataPath, platform::IProcesses* processes)
    : m_app(std::move(appPath)), m_data(std::move(dataPath)), m_processes(processes) {
    // Both paths get a closing slash because file names are appended to them directly. An empty
    // path stays empty and does not turn into the root folder.
    if (!m_app.empty() && m_app.back() != '/') m_app += '/';
    if (!m_data.empty() && m_data.back() != '/') m_data += '/';
    try {
        TMemIniFile ini(m_data + "ns_proc.ini");
        old_file = ini.ReadString("config", "old_file", "");
        old_path = ini.ReadString("config", "old_path", "");
    } catch (const std::exception&) {
        // The dialog then starts empty, as on the first run.
        old_file.clear();
        old_path.clear();
        log_msg("error:> ns_proc.ini unreadable: " + CurrentExceptionText());
    }
}

// Reads the setting anew for each run, so a changed command takes effect without a restart. An
// unreadable file gives an empty command, which ns_proc treats as not configured.
std::string TNoiseReducer::CommandPath() const {
    try {
        return TMemIniFile(m_data + "ns_proc.ini").ReadString("config", "command", "");
    } catch (const std::exception&) {
        return "";
    }
}

void TNoiseReducer::SaveLast() {
    if (old_file.empty() && old_path.empty()) return;
    try {
        // The file is loaded first, so its other entries, such as the command, survive the update.
        TMemIniFile ini(m_data + "ns_proc.ini");
        ini.WriteString("config", "old_file", old_file);
        ini.WriteString("config", "old_path", old_path);
        ini.UpdateFile();
    } catch (const std::exception& e) {
        log_msg(std::string("error:> ns_proc.ini not written: ") + e.what());
    }
}

// Looks for the preset and imports it from the export file when it is missing. The result is kept
// in m_ready, and the dialog enables its button by it.
bool TNoiseReducer::check_preset() {
    TPresetStore store(m_data + "nr_presets.ini");
    if (!store.FindKeyByLeaf(kPreset).empty()) return m_ready = true;
    const std::string exportFile = m_app + "gw/qxns_check.dll";
    std::error_code ec;
    if (!fs::exists(exportFile, ec)) return m_ready = false;
    std::string error;
    if (!ImportRegistryExport(exportFile, store, &error)) {
        log_msg("error:> restore_regfile failed... " + error);
        return m_ready = false;
    }
    log_msg("restore_regfile OK!");
    // Opens a fresh store to confirm that the preset really reached the file, not just the memory
    // of the first store.
    if (TPresetStore(m_data + "nr_presets.ini").FindKeyByLeaf(kPreset).empty()) {
        log_msg("error:> restore_regfile ok, but check qxns reg key failed...");
        return m_ready = false;
    }
    log_msg("restore_regfile ok, check ok!");
    return m_ready = true;
}

// Starts the command on one file and blocks until it ends or the time runs out. Success means that
// a file with the source's name exists in st_folder; use_time_ms is written in that case alone.
bool TNoiseReducer::ns_proc(const std::string& st_file, const std::string& st_folder, int& use_time_ms,
                            int over_time_ms) {
    std::error_code ec;
    if (!fs::is_regular_file(st_file, ec)) return false;
    const std::string command = CommandPath();
    // Only a configured program, named by its absolute path, is ever started.
    if (command.empty() || !fs::path(command).is_absolute() || !fs::is_regular_file(command, ec)) {
        log_msg("----------- no noise-reduction command configured: " + command);
        return false;
    }
    const std::string out = (fs::path(st_folder) / fs::path(st_file).filename()).string();
    // A result left by an earlier run would otherwise pass the existence check after the wait.
    fs::remove(out, ec);
    log_msg("----------- start ns: " + st_file);
    static platform::LinuxProcesses linuxProcesses;
    // Processes handed to the constructor take precedence over the shared Linux one.
    platform::IProcesses& processes = m_processes ? *m_processes : linuxProcesses;
    std::string error;
    const auto pid = processes.Start(
        {command, std::string("-process:") + kPreset, st_file, "-outfolder:" + st_folder}, "", &error);
    if (!pid) {
        log_msg("----------- cannot start: " + error);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // The result is whole only once the editor has ended: its file appears while it still writes.
    const platform::WaitResult ended = processes.Wait(*pid, static_cast<uint32_t>(std::max(0, over_time_ms)));
    if (ended.status == platform::WaitStatus::TimedOut) {
        processes.Detach(*pid);  // left to finish on its own, as nobody waits for it any more
        log_msg("----------- over time: have not out file : " + out);
        return false;
    }
    if (!fs::exists(out, ec)) {
        log_msg("----------- ns ended, have not out file : " + out);
        return false;
    }
    log_msg("----------- ns proc out file = " + out);
    use_time_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    return true;
}

// ---- form ----

TNoiseReductionForm::TNoiseReductionForm(TNoiseReducer& reducer, QWidget* parent)
    : QDialog(parent), m_reducer(reducer) {
    setWindowTitle(QStringLiteral("降噪处理"));
    setFixedSize(863, 383);
    auto* grid = new QGridLayout(this);
    // The path fields are read-only, so their text comes from the pickers, setSource or setFolder.
    m_file = new QLineEdit(QString::fromStdString(reducer.old_file), this);
    m_file->setReadOnly(true);
    m_folder = new QLineEdit(QString::fromStdString(reducer.old_path), this);
    m_folder->setReadOnly(true);
    auto* pickFile = new QPushButton(QStringLiteral("<<"), this);
    auto* pickFolder = new QPushButton(QStringLiteral(">>"), this);
    m_process = new QPushButton(QStringLiteral("处理"), this);
    m_process->setEnabled(reducer.PresetReady());
    m_info = new QLabel(this);
    grid->addWidget(new QLabel(QStringLiteral("原始音频文件(*.mp3,  *.wav)"), this), 0, 0);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(pickFile, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("输出目录"), this), 1, 0);
    grid->addWidget(m_folder, 1, 1);
    grid->addWidget(pickFolder, 1, 2);
    grid->addWidget(m_process, 2, 1, Qt::AlignRight);
    grid->addWidget(m_info, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    connect(pickFile, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), m_file->text(),
                                                       QStringLiteral("音频文件(*.wav *.mp3)"));
        if (!f.isEmpty()) setSource(f);
    });
    connect(pickFolder, &QPushButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, QString(), m_folder->text());
        if (!d.isEmpty()) setFolder(d);
    });
    connect(m_process, &QPushButton::clicked, this, &TNoiseReductionForm::process);
}

void TNoiseReductionForm::setSource(const QString& file) { m_file->setText(file); }
void TNoiseReductionForm::setFolder(const QString& folder) { m_folder->setText(folder); }

TNoiseReductionForm::~TNoiseReductionForm() {
    // Destroying a joinable std::thread ends the program, and the worker still uses this form and
    // the reducer. Closing during a run can therefore wait for the run's remaining time.
    if (m_worker.joinable()) m_worker.join();
}

void TNoiseReductionForm::process() {
    // The thread stays joinable after its work is done, until finishProcess joins it, so a second
    // run cannot slip in between.
    if (m_worker.joinable()) return;  // one run at a time: the button is off meanwhile
    m_reducer.old_file = m_file->text().toStdString();
    m_reducer.old_path = m_folder->text().toStdString();
    // The paths are saved before the run, so they are remembered even if it fails.
    m_reducer.SaveLast();
    m_process->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The editor runs for up to a minute: the form answers meanwhile and shows the outcome when
    // the run has ended.
    m_worker = std::thread([this, file = m_reducer.old_file, folder = m_reducer.old_path] {
        int used = 0;
        bool ok = false;
        try {
            ok = m_reducer.ns_proc(file, folder, used, 60000);
        } catch (const std::exception& e) {
            log_msg(std::string("error:> ns_proc: ") + e.what());
        }
        // finishProcess touches widgets, which Qt allows on the GUI thread alone, so it is posted
        // and not called.
        m_main.post([this, ok, used] { finishProcess(ok, used); });
    });
}

void TNoiseReductionForm::finishProcess(bool ok, int used) {
    // Posting was the worker's last step, so this join is short. It also lets process() start the
    // next run.
    if (m_worker.joinable()) m_worker.join();
    // The cursor and the button are restored before the message box, which blocks until it is
    // dismissed; processed is emitted after that.
    QApplication::restoreOverrideCursor();
    m_process->setEnabled(m_reducer.PresetReady());
    if (ok) m_info->setText(QStringLiteral("ok, use time(ms): %1").arg(used));
    else QMessageBox::critical(this, QStringLiteral("运行错误"), QStringLiteral("降噪处理失败..."));
    emit processed(ok);
}

TNoiseReductionForm* QX_NoiseReductionForm(const std::string& appPath, const std::string& programPath,
                                           IClock& clock) {
    // The first call builds the one form, and later calls return it and ignore their arguments.
    static TNoiseReductionForm* form = nullptr;
    if (form) return form;
    try {
        // The log lies beside the program, which appPath names.
        TextLogOptions o;
        o.programPath = programPath;
        o.folder = appPath;
        o.clock = &clock;
        // Log options that are already set stay in force.
        if (text_log_file_name().empty()) set_text_log_options(o);
        start_log();
    } catch (const std::exception&) {
        // Without its log the check still runs; its lines are lost.
    }
    // The form keeps a reference to the reducer, so the reducer is static and outlives it.
    static TNoiseReducer reducer(appPath, appPath);
    reducer.check_preset();
    form = new TNoiseReductionForm(reducer);
    if (qApp)
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            // Widgets have to be deleted while the application object still exists, which a static
            // destructor could not ensure. The log stops last, as the form's destructor may wait
            // for a worker that still writes to it.
            delete form;
            form = nullptr;
            stop_log();
        });
    return form;
}

}  // namespace qx
