// qxtool crypt: encipher, decipher and check texts and files through the cipher factory.
#include "base/codepage.h"
#include "base/durable_file.h"
#include "base/strings.h"
#include "command.h"
#include "files/crypto/cipher_xor.h"
#include "files/crypto/encrypt_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// Puts the cipher factory on the command line: text to text, file to file, and the check code of a
// text or file. The parser fills one shared argument record, and the callback of the chosen
// subcommand hands it to a run function that builds its own factory. Results go to standard output
// and errors to standard error. The run functions return 0 or 1, which the callback passes on as
// the exit code of the tool. Files go one of two ways: DES and AES through the factory's own file
// routine, the other two algorithms through a copy that is committed at the end.
struct CryptArgs {
    int algo = 0;
    std::string key, text, src, dst, kind, file;
    bool compressed = false;
};

// Returns 1 whatever the code is, so callers can write "return fail(...)"; the factory's own
// number appears only in the printed text, not in the exit status.
int fail(qx::TEncryptFactory& f, int32_t code) {
    std::cerr << "error: " << f.GetErrorCodeInfo(code) << " (" << code << ")\n";
    return 1;
}

// The tool knows the four working codes; anything else is refused as the factory refuses 252+.
bool knownAlgo(int algo) { return algo >= 0 && algo <= 3; }

int runText(const CryptArgs& a, bool encipher) {
    qx::TEncryptFactory f;
    // The range test works on the int, before the cast to uint8_t further down. After the cast 256
    // would have become 0 and passed for "none".
    if (!knownAlgo(a.algo)) return fail(f, qx::CN_Err_InvalidAlgo);
    // The ciphers ignore a last odd digit; on the command line it is a typing error.
    if (!encipher && a.algo != qx::CN_Encrypt_None && a.text.size() % 2 != 0) {
        // Algorithm 0 is exempt because its text is not read as hexadecimal. With algorithm 1,
        // "abc" has three digits and stops here; the code reported depends on whether the
        // compressed form was asked for.
        int32_t code = a.compressed ? qx::CN_Err_StreamHex : qx::CN_Err_Exception;
        std::cerr << "error: " << f.GetErrorCodeInfo(code) << " (" << code
                  << "): odd number of hexadecimal digits\n";
        return 1;
    }
    int32_t err = 0;
    auto algo = static_cast<uint8_t>(a.algo);
    // The compressed flag matters only for deciphering. Success is judged by err alone, so an
    // empty result with err 0 is printed as an empty line.
    std::string out =
        encipher ? f.Encrypt(algo, a.text, a.key, err) : f.Decrypt(algo, a.text, a.key, err, a.compressed);
    if (err != 0) return fail(f, err);
    std::cout << out << "\n";
    return 0;
}

// SRC copied into DST's temporary file in chunks; XOR then rewrites the copy's leading span.
bool copyInto(const std::string& src, qx::DurableFile& out) {
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One mebibyte (1 << 20 = 1048576 bytes) on the heap, reused for every chunk, so memory use
    // does not grow with the file.
    std::vector<char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal can interrupt read before any data arrives; that is no failure, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and a negative count an error, so only zero leaves ok true.
        // Both ways out use break rather than return, so that the descriptor is closed.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!out.Write(buf.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// Checks run from cheap to costly, and nothing is opened for writing until algorithm, source and
// key have passed.
int runFile(const CryptArgs& a, bool encipher) {
    qx::TEncryptFactory f;
    if (!knownAlgo(a.algo)) return fail(f, qx::CN_Err_InvalidAlgo);
    std::error_code ec;
    // The overload with an error code does not throw: a missing path, a folder or a path that
    // cannot be queried all give false and the same message.
    if (!std::filesystem::is_regular_file(a.src, ec)) return fail(f, qx::CN_Err_FileNotExist);
    // A key of blanks only counts as empty. The test also holds for algorithm 0, although the copy
    // made for it does not use the key.
    if (qx::Trim(a.key).empty()) return fail(f, qx::CN_Err_EmptyKey);
    auto algo = static_cast<uint8_t>(a.algo);
    int32_t err = 0;
    // DST appears only complete and flushed; SRC is read once, in chunks.
    if (algo == qx::CN_Encrypt_DES || algo == qx::CN_Encrypt_AES) {
        // A false result may come with err still 0; the read error then stands in, so that the
        // message does not show code 0.
        if (!f.CryptFileTo(encipher, algo, a.src, a.dst, a.key, err))
            return fail(f, err != 0 ? err : qx::CN_Err_ReadFile);
        return 0;
    }
    // Algorithms 0 and 3 arrive here. The direction is not consulted, since applying the same XOR
    // twice gives the first bytes back.
    qx::DurableFile out;
    std::string error;
    if (!out.Open(a.dst, &error) || !copyInto(a.src, out)) return fail(f, qx::CN_Err_ReadFile);
    // XOR works on the temporary file by name, so it has to come after the whole copy and before
    // Commit; any later and DST would be in place with plain content.
    if (algo == qx::CN_Encrypt_XOR && !qx::XorFileSpan(out.tempName(), qx::toUtf16(a.key)))
        return fail(f, qx::CN_Err_Exception);
    if (!out.Commit(nullptr, nullptr, true, &error)) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    return 0;
}

int runCheck(const CryptArgs& a) {
    qx::TEncryptFactory f;
    // Everything but "crc" selects MD5; the membership check on --kind keeps other words from
    // getting this far.
    uint8_t kind = a.kind == "crc" ? qx::CN_Validate_CRC32 : qx::CN_Validate_MD5;
    int32_t err = 0;
    std::string out;
    if (!a.file.empty()) out = f.GetFileValidateCode(kind, a.file, err);
    else out = f.GetValidateCode(kind, a.text, err);
    if (err != 0) return fail(f, err);
    std::cout << out << "\n";
    return 0;
}

qxtool::Registrar reg("crypt", [](CLI::App& root, const qxtool::Services&) {
    // The callbacks run after this function has returned, so they hold the record by shared
    // pointer. One record is enough for all the subcommands because exactly one of them is
    // required per run.
    auto args = std::make_shared<CryptArgs>();
    auto* crypt = root.add_subcommand("crypt", "Encipher, decipher and check texts and files");
    crypt->require_subcommand(1);
    const std::string algoHelp = "Algorithm: 0 none, 1 DES, 2 AES-128, 3 XOR";

    auto* enc = crypt->add_subcommand("encrypt", "Print the enciphered text form of TEXT");
    enc->add_option("--algo", args->algo, algoHelp)->required();
    enc->add_option("--key", args->key, "Key")->required();
    enc->add_option("TEXT", args->text, "Plain text")->required();
    enc->callback([args] { qxtool::setExitCode(runText(*args, true)); });

    auto* dec = crypt->add_subcommand("decrypt", "Print the plain text of HEXTEXT");
    dec->add_option("--algo", args->algo, algoHelp)->required();
    dec->add_option("--key", args->key, "Key")->required();
    dec->add_flag("--compressed", args->compressed, "HEXTEXT is the compressed AES variant");
    dec->add_option("HEXTEXT", args->text, "Enciphered text")->required();
    dec->callback([args] { qxtool::setExitCode(runText(*args, false)); });

    for (bool encipher : {true, false}) {
        auto* cmd = crypt->add_subcommand(encipher ? "encrypt-file" : "decrypt-file",
                                          encipher ? "Encipher SRC into DST" : "Decipher SRC into DST");
        cmd->add_option("--algo", args->algo, algoHelp)->required();
        cmd->add_option("--key", args->key, "Key")->required();
        cmd->add_option("SRC", args->src, "Source file")->required();
        cmd->add_option("DST", args->dst, "Destination file")->required();
        // The direction is captured by value because the loop variable is gone by the time the
        // callback runs.
        cmd->callback([args, encipher] { qxtool::setExitCode(runFile(*args, encipher)); });
    }

    auto* check = crypt->add_subcommand("check", "Print the check code of TEXT or of a file");
    check->add_option("--kind", args->kind, "crc or md5")->required()->check(CLI::IsMember({"crc", "md5"}));
    auto* fileOpt = check->add_option("--file", args->file, "File to check");
    auto* textOpt = check->add_option("TEXT", args->text, "Text to check");
    fileOpt->excludes(textOpt);
    check->callback([args, fileOpt, textOpt] {
        // The parser refuses both inputs together, but having neither must be caught here. The
        // test counts whether an argument was given rather than looking for an empty string, so an
        // empty TEXT can still be checked.
        if (fileOpt->count() == 0 && textOpt->count() == 0) {
            std::cerr << "error: give TEXT or --file\n";
            qxtool::setExitCode(1);
            return;
        }
        qxtool::setExitCode(runCheck(*args));
    });
});

}  // namespace
