// qxtool ini: show a (possibly enciphered) INI file and convert it between entry modes.
#include "command.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/cipher_constants.h"
#include "model/config/ini_reader_writer.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// Prints or converts an INI file whose entries may be enciphered. Both commands first check the
// file and install an optional entry key, then load the file through a reader that borrows a local
// cipher factory. Exceptions from the reader are turned into a message and exit status 1, so they
// do not reach the command-line parser.
struct IniArgs {
    std::string file, entryKey;
    int mode = 0;
};

// Has to run before the file is loaded: the entry key is set by a free function and not on a
// reader, so it must be in place when entries are deciphered. An empty option leaves the built-in
// key in force. The factory serves only to word the error.
bool prepare(const IniArgs& a, qx::TEncryptFactory& f) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(a.file, ec)) {
        std::cerr << "error: " << f.GetErrorCodeInfo(qx::CN_Err_FileNotExist) << ": " << a.file << "\n";
        return false;
    }
    if (!a.entryKey.empty()) qx::SetIniEntryKey(a.entryKey);
    return true;
}

int show(const IniArgs& a) {
    qx::TEncryptFactory f;
    if (!prepare(a, f)) return 1;
    try {
        // The reader is given the factory's address, so the factory is declared outside the try
        // block and outlives it.
        qx::TIniReaderWriter ini(&f);
        ini.LoadFile(a.file);
        std::vector<std::string> sections, keys;
        ini.ReadSections(sections);
        for (const auto& s : sections) {
            std::cout << "[" << s << "]\n";
            ini.ReadSection(s, keys);
            // Output is written as it is read. If a later section throws, the earlier ones have
            // already been printed, and only the exit status of 1 marks the listing as incomplete.
            for (const auto& k : keys) std::cout << k << "=" << ini.ReadString(s, k, "") << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

int convert(const IniArgs& a) {
    qx::TEncryptFactory f;
    if (!prepare(a, f)) return 1;
    try {
        qx::TIniReaderWriter ini(&f);
        ini.LoadFile(a.file);
        // Asking for the mode the file already has is reported as an error and leaves the file
        // alone, so a script running the conversion twice gets status 1 the second time.
        if (ini.FileMode() == a.mode) {
            std::cerr << "error: the file is already in mode " << a.mode << "\n";
            return 1;
        }
        // The cast loses nothing because the parser limits --mode to 0 through 2.
        if (!ini.ChangeFileMode(static_cast<uint8_t>(a.mode))) {
            std::cerr
                << "error: the file has no [SYS] filemode key holding a number; it cannot be converted\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

qxtool::Registrar reg("ini", [](CLI::App& root, const qxtool::Services&) {
    // Shared by both subcommands; the mode is read only by the conversion, and displaying a file
    // takes the mode from the file itself.
    auto args = std::make_shared<IniArgs>();
    auto* ini = root.add_subcommand("ini", "Show and convert INI files with enciphered entries");
    ini->require_subcommand(1);

    auto* sh = ini->add_subcommand("show", "Print the deciphered sections, keys and values");
    sh->add_option("FILE", args->file, "INI file")->required();
    sh->add_option("--entry-key", args->entryKey, "Entry key in place of the built-in one");
    sh->callback([args] { qxtool::setExitCode(show(*args)); });

    auto* cv = ini->add_subcommand("convert", "Re-encode every entry outside [SYS] for another mode");
    cv->add_option("--mode", args->mode, "0 plain, 1 DES, 2 AES")->required()->check(CLI::Range(0, 2));
    cv->add_option("FILE", args->file, "INI file")->required();
    cv->add_option("--entry-key", args->entryKey, "Entry key in place of the built-in one");
    cv->callback([args] { qxtool::setExitCode(convert(*args)); });
});

}  // namespace
