// qxtool package make / unpack: paper packages made from a readable source, and unpacked by the
// client's own chain into a work folder with the descriptors it loaded. Secrets are masked.
#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "command.h"
#include "files/archive/archive_util.h"
#include "files/crypto/encrypt_factory.h"
#include "files/packages/practice_unpack.h"
#include "fixtures/package_maker.h"
#include "model/config/packet_describe.h"
#include "model/config/tk_config_info.h"
#include "model/material/common_math.h"
#include "model/services/log_service.h"
#include "model/services/session_state.h"
#include "platform/process/processes.h"
#include "platform/storage/file_system.h"
#include "platform/storage/temp_files.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// Builds paper packages from a source folder and unpacks them through the practice-unpack chain.
// Making a package prints its outer and inner entries. Unpacking fills a fresh session state, then
// lists the files in the work folder and the descriptors the chain loaded into that state.
// Passwords and keys among the descriptors pass through a mask before printing. Results go to
// standard output as name=value lines, while messages, requests and optional log lines go to
// standard error.
struct MakeArgs {
    std::string source, package, bank;
};
struct UnpackArgs {
    std::string key, package, workDir;
    int tk = 1;
    bool verbose = false;
};

// An empty value stays empty, so the output still shows whether a password is set; the fixed six
// stars do not give away its length.
std::string mask(const std::string& value) { return value.empty() ? "" : "******"; }

// Two overloads let text and numeric descriptor fields be printed alike. String literals, such as
// "set" or "none", pick this one.
void line(const std::string& name, const std::string& value) { std::cout << name << "=" << value << "\n"; }
void line(const std::string& name, int value) { std::cout << name << "=" << value << "\n"; }

// The options hold plain pointers to the local factory and to the shared temporary-file service,
// so both must live until the package is made.
int make(const MakeArgs& a, const qxtool::Services& services) {
    qx::TEncryptFactory enc;
    qx::TPackageMakeOptions options;
    options.bankFile = a.bank;
    options.encrypt = &enc;
    options.tempFiles = &services.tempFiles;
    try {
        // Failure arrives as an exception, which becomes a message and status 1. Nothing is
        // printed before this call returns, so a failed run leaves standard output empty.
        qx::TPackageMakeSummary s = qx::MakePaperPackage(a.source, a.package, options);
        std::cout << "package " << a.package << "\n";
        for (const auto& e : s.outerEntries) std::cout << "  " << e << "\n";
        std::cout << "inner package " << s.packageName << " (check code " << s.verifyValue << ")\n";
        for (const auto& e : s.innerEntries) std::cout << "  " << e << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// Log lines on stderr, for --verbose.
class StderrLog : public qx::TLogServiceBase {
public:
    // The level methods differ only in the word they pass on; no level is filtered out, so a
    // verbose run shows everything the chain logs.
    void Debug(const std::string& s, const std::string& d) override { write("Debug", s, d); }
    void Info(const std::string& s, const std::string& d) override { write("Info", s, d); }
    void Warn(const std::string& s, const std::string& d) override { write("Warn", s, d); }
    void Error(const std::string& s, const std::string& d) override { write("Error", s, d); }
    void Fatal(const std::string& s, const std::string& d) override { write("Fatal", s, d); }

private:
    // Standard error keeps log lines out of the listing, which a script may be reading from
    // standard output.
    static void write(const char* type, const std::string& s, const std::string& d) {
        std::cerr << "log " << type << " " << s << ": " << d << "\n";
    }
};

// A section appears only if the session holds that descriptor, so a missing heading means the
// chain did not load it, whereas a heading with empty values means it was loaded but had nothing
// in those fields.
void printDescriptors(const qx::TSessionState& s) {
    if (const auto& d = s.g_LocalParam.TKPackDescribe()) {
        std::cout << "[Describe.ini]\n";
        line("ProjectName", d->ProjectName());
        line("PackageName", d->PackageName());
        line("CompressType", d->CompressType());
        // Masking is done field by field at the call, and the line helper prints whatever it gets.
        // A newly added secret field has to be wrapped in the same way.
        line("CompressPass", mask(d->CompressPass()));
        line("VerifyClassify", d->VerifyClassify());
        line("VerifyValue", d->VerifyValue());
        line("PublishDate", d->PublishDate());
    }
    if (const auto& c = s.g_LocalParam.TkConfigInfo()) {
        std::cout << "[TKConfig.ini]\n";
        line("DBType", c->nDBType);
        line("DBPassword", mask(c->strDBPassword));
        line("DBFileName", c->strDBFileName);
        line("VerifyClassify", c->nVerifyClassify);
        line("VerifyValue", c->strVerifyValue);
        line("MaterialCompressType", c->nMaterialCompressType);
        line("MaterialCompressFile", c->strMaterialCompressFile);
        line("MeterialCompressPass", mask(c->strMeterialCompressPass));
        line("OtherMaterialCompressType", c->nOtherMaterialCompressType);
        line("OtherMaterialCompressFile", c->strOtherMaterialCompressFile);
        line("OtherMeterialCompressPass", mask(c->strOtherMeterialCompressPass));
        line("PaperCode", c->sPaperCode);
        line("ksmode", c->KSMode);
        line("QuestionEncrypt", c->QuestionEncrypt);
        // A key is masked like the passwords, while the neighbouring QuestionEncrypt setting is
        // printed as it is.
        line("QuestionBaseKey", mask(c->QuestionBaseKey));
        line("ProjectName", c->ProjectName);
        line("PublishDate", c->strPublishDate);
        line("PaperShowWay", c->PaperShowWay);
        line("AnzControlWay", c->AnzControlWay);
        line("QuestionConfuse", c->QuestionConfuse);
        line("QuestypeConfuse", c->QuestypeConfuse);
        line("ChoiseConfuse", c->ChoiseConfuse);
        line("QuestionTimeWay", c->QuestionTimeWay);
        line("CalculatorType", c->CalculatorType);
        line("ShowQuestScore", c->ShowQuestScore);
        line("FillQustChoiceColumns", c->FillQustChoiceColumns);
        line("SAQInWay", c->SAQInWay);
        line("PaperType", c->PaperType);
        line("ExamLanguage", c->ExamLanguage);
        line("ExamLevel", c->ExamLevel);
        line("PaperMP3FileName", c->PaperMP3FileName);
        line("DirectionFlag", c->DirectionFlag);
        line("JudgeQuestDescType", c->JudgeQuestDescType);
    }
}

int unpack(const UnpackArgs& a, const qxtool::Services& services) {
    // The state starts out new, so all that is printed from it later was put there by this run.
    qx::TSessionState s;
    qx::TPracticeUnpackOptions options;
    options.key = a.key;
    options.tk = a.tk;
    options.tempFiles = &services.tempFiles;
    options.clock = &services.clock;
    options.processes = &services.processes;
    options.fileSystem = &services.fileSystem;
    // Declared here and not inside the call because the options only point to it, and it is asked
    // again at the end which archivers were set up.
    qx::TMaterialCompressors compressors;
    options.compressors = &compressors;
    // Without --verbose the options keep their default log, and no log lines are printed by this
    // command.
    if (a.verbose) options.log = std::make_shared<StderrLog>();
    const qx::TPracticeUnpackResult r = qx::UnpackPracticePackage(a.package, a.workDir, s, options);

    // Messages and requests are printed before the result is tested, so a failed run still shows
    // what the chain had to say.
    for (const auto& c : r.messages) std::cerr << "message [" << c.caption << "] " << c.text << "\n";
    for (const auto& c : r.requests) std::cerr << "request: " << c << "\n";
    if (!r.ok) {
        std::cerr << "error: the package was not unpacked" << (r.error.empty() ? "" : ": " + r.error) << "\n";
        return 1;
    }

    // Refers into the result, which lives to the end of the function.
    const std::string& folder = r.folder;
    std::error_code ec;
    std::cout << "unpacked into " << folder << "\n";
    std::vector<qx::TreeItem> items;
    std::string error;
    // If the folder cannot be listed the command ends with status 1 and without the descriptors,
    // even though the unpacking itself succeeded.
    if (!qx::WalkTreeSorted(folder, items, &error)) {
        std::cerr << "cannot list " << folder << ": " << error << "\n";
        return 1;
    }
    for (const auto& it : items) {
        if (it.isDir) {
            std::cout << "  " << it.rel << "/\n";
        } else {
            // The overload with an error code keeps a file whose size cannot be read from throwing
            // and cutting the listing short.
            std::cout << "  " << it.rel << " (" << std::filesystem::file_size(it.full, ec) << " bytes)\n";
        }
    }
    printDescriptors(s);
    std::cout << "[unpacked]\n";
    line("PaperMP3File", s.sPaperMP3File);
    line("PaperOperationPath", s.sPaperOperationPath);
    // Only the presence of each archiver is shown: a null pointer after the run prints "none",
    // anything else "set".
    line("MaterialArchiver", compressors.Operation() ? "set" : "none");
    line("OtherMaterialArchiver", compressors.OtherMaterial() ? "set" : "none");
    return 0;
}

qxtool::Registrar reg("package", [](CLI::App& root, const qxtool::Services& services) {
    auto* package = root.add_subcommand("package", "Paper packages: make one from its source, unpack one");
    package->require_subcommand(1);

    auto m = std::make_shared<MakeArgs>();
    auto* mk = package->add_subcommand("make", "Make a paper package from a readable source folder");
    mk->add_option("--bank", m->bank, "Question-bank database (default: [package] Bank of the source)");
    mk->add_option("SOURCE_DIR", m->source, "Source folder (package.ini, Describe.ini, TKConfig.ini ...)")
        ->required();
    mk->add_option("PACKAGE", m->package, "Package file to write (replaced when it exists)")->required();
    // The argument record is held by shared pointer, but the services only by reference, so their
    // owner must keep them until parsing has finished.
    mk->callback([m, &services] { qxtool::setExitCode(make(*m, services)); });

    auto u = std::make_shared<UnpackArgs>();
    auto* up = package->add_subcommand("unpack",
                                       "Unpack a paper package as the client does and print the descriptors");
    up->add_option("--key", u->key, "Paper key (default: the practice paper key)");
    // Without the option the field keeps its initial 1. The number is handed to the chain
    // unchecked, apart from the parser's demand for an integer.
    up->add_option("--tk", u->tk, "Package number (default 1)");
    up->add_flag("--verbose", u->verbose, "Print the chain's log lines on stderr");
    up->add_option("PACKAGE", u->package, "Paper package")->required();
    up->add_option("WORK_DIR", u->workDir, "Folder to unpack into (tk/TkDataNN/ below it)")->required();
    up->callback([u, &services] { qxtool::setExitCode(unpack(*u, services)); });
});

}  // namespace
