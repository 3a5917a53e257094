// qxtool config show: the client's configuration of a program folder as the client reads it,
// with the file-extension settings and the server descriptor. Secrets are masked.
#include "base/clock.h"
#include "base/convert.h"
#include "base/paths.h"
#include "command.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/config_numbers.h"
#include "model/config/config_svr_info.h"
#include "model/config/file_ext_config.h"
#include "model/config/qx_config.h"
#include "platform/storage/file_system.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// Prints a program folder's settings as name=value lines under bracketed headings. Parsing fills
// the arguments, then the main settings, the file extensions and the server descriptor are read
// and printed in that order, so an error in the descriptor comes after the earlier sections are
// already out. Every value passes through one helper, which masks those marked as secret. The
// e-paper flag selects the other file for both the main settings and the descriptor. The exit code
// is 0 only when all sections were printed.
struct ConfigArgs {
    std::string programDir;
    bool epaper = false;
};

// The mask has a fixed length, so it does not give away how long the secret is. An empty value
// stays empty, which lets a reader tell an unset secret from a set one.
std::string mask(const std::string& value, bool secret) {
    return secret && !value.empty() ? "******" : value;
}

// Values are shown in full unless the caller says otherwise, so a new secret setting must be
// passed with true.
void line(const std::string& name, const std::string& value, bool secret = false) {
    std::cout << name << "=" << mask(value, secret) << "\n";
}

int show(const ConfigArgs& a, const qxtool::Services& services) {
    // With an error code the folder test does not throw; a path that is missing or cannot be
    // examined simply counts as not a folder.
    std::error_code ec;
    if (!std::filesystem::is_directory(a.programDir, ec)) {
        std::cerr << "error: not a folder: " << a.programDir << "\n";
        return 1;
    }
    const std::string dir = qx::AddDirSuffix(a.programDir);
    qx::TEncryptFactory factory;
    try {
        qx::TQXConfig config(&factory, dir, services.fileSystem, services.clock);
        const std::string file =
            qx::ResolveCaseInsensitive(dir, a.epaper ? "config/Config_epaper.ini" : "config/Config.ini");
        const bool loaded = config.Load(file);
        // Only an error text ends the command. When Load returns false without one, the settings
        // are still printed, with Loaded showing the result.
        if (!config.LastError().empty()) {
            std::cerr << "error: " << config.LastError() << "\n";
            return 1;
        }
        std::cout << "[QXConfig]\n";
        line("File", file);
        line("Loaded", qx::BoolToStr(loaded));
        // Each property carries its own secret flag, so the masking here follows the configuration
        // class and needs no list of names.
        for (const auto& p : config.Properties()) line(p.name, p.value, p.secret);

        std::cout << "[FileExtConfig]\n";
        line("QuestFileExt", qx::TFileExtConfig::GetQuestFileExt(dir));
        line(qx::CN_QuestDataFileExtKey, qx::TFileExtConfig::GetQuestDataFileExt(dir));
        line(qx::CN_QuestIndexFileExtKey, qx::TFileExtConfig::GetQuestIndexFileExt(dir));
        line(qx::CN_QuestRecordFileExtKey, qx::TFileExtConfig::GetQuestRecordFileExt(dir));
        line("SignFileExt", qx::TFileExtConfig::GetSignFileExt(dir));
        line("SignFileFingerExt", qx::TFileExtConfig::GetSignFileFingerExt(dir));
        line("SignFilePhotoExt", qx::TFileExtConfig::GetSignFilePhotoExt(dir));

        // The flag goes to the constructor as well as into the choice of file below; the two must
        // agree.
        qx::TConfigSvrInfo svr(dir, &factory, a.epaper);
        const std::string svrFile = qx::ResolveCaseInsensitive(
            dir, a.epaper ? "config/ConfigSrv_epaper.ini" : "config/ConfigSrv.ini");
        // svrFile is out of scope in the outer handler, so load failures are caught here, where
        // the path can be put before the error text.
        try {
            svr.load(svrFile, "");
        } catch (const qx::EConfigRange& e) {
            std::cerr << "error: " << e.what() << "\n";  // names the file itself
            return 1;
        } catch (const std::exception& e) {
            std::cerr << "error: " << svrFile << ": " << e.what() << "\n";
            return 1;
        }
        std::cout << "[ConfigSvrInfo]\n";
        line("File", svrFile);
        line("ServerIP", svr.ServerIP);
        line("KdId", svr.KdId);
        line("Kchid", svr.Kchid);
        line("KwVerifyClassify", qx::IntToStr(svr.KwVerifyClassify));
        line("KwVerifyValue", svr.KwVerifyValue);
        line("KwPublishDate", svr.KwPublishDate);
        line("TKCount", qx::IntToStr(svr.TKCount));
        line("TkId", qx::IntToStr(svr.TkId));
        for (const auto& [n, t] : svr.TkList()) {
            char section[32];
            // The number is padded to at least two digits: 3 gives [TkData03] and 12 gives
            // [TkData12]. The buffer has room for any int.
            std::snprintf(section, sizeof section, "[TkData%02d]", n);
            std::cout << section << "\n";
            line("TKName", t.TKName);
            line("VerifyClassify", qx::IntToStr(t.VerifyClassify));
            line("VerifyValue", t.VerifyValue);
            line("CompressType", t.CompressType);
            // Marked by hand, as is BaseKey below; there is no flag from a property list to rely
            // on here.
            line("CompressPass", t.CompressPass, true);
            line("PublishDate", t.PublishDate);
            line("DBConnectString", t.DBConnectString);
            line("BaseKey", t.BaseKey, true);
            line("Encrypt", t.Encrypt);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

qxtool::Registrar reg("config", [](CLI::App& root, const qxtool::Services& services) {
    // Shared ownership keeps the arguments alive after this function returns: the options write
    // into them during parsing, and the callback holds its own copy of the pointer.
    auto args = std::make_shared<ConfigArgs>();
    auto* config = root.add_subcommand("config", "Show the client's configuration");
    config->require_subcommand(1);

    auto* sh =
        config->add_subcommand("show", "Print every setting, the file extensions and the server descriptor");
    sh->add_flag("--epaper", args->epaper, "Read the e-paper path's files");
    sh->add_option("PROGRAM_DIR", args->programDir, "Folder of the program (holding config/)")->required();
    sh->callback([args, &services] { qxtool::setExitCode(show(*args, services)); });
});

}  // namespace
