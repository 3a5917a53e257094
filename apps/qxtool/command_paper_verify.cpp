// qxtool paper verify: check a paper structure file (Paper.qtx) and its verification code.
#include "command.h"
#include "files/answers/answer_constants.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "platform/storage/temp_files.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// The options write straight into this struct while the command line is parsed, so it is complete
// before the callback runs. An empty permit skips the examinee check, and an empty key leaves the
// paper key as it is.
struct PaperVerifyArgs {
    std::string file, permit, factor, key;
    bool mock = false;
};

// Returns 0 when the stored code matches and, if a permit is given, the examinee check yields 1. A
// missing or unreadable file ends the run at once, while a failed check just sets rc, so that the
// next check still prints its result.
int verifyPaper(const PaperVerifyArgs& a, qx::platform::ITempFiles& tempFiles) {
    std::error_code ec;
    // The overload with an error_code returns false instead of throwing, so a missing path, a
    // folder and a path that cannot be queried all end here.
    if (!std::filesystem::is_regular_file(a.file, ec)) {
        std::cerr << "error: no such file: " << a.file << "\n";
        return 1;
    }
    qx::TEncryptFactory factory;
    // A paper file alone: no extension is listed, and what fails is printed, not logged.
    const qx::TStuRltFileVerifyExt checker(factory, tempFiles, qx::TAnswerFileSettings{});
    // The key is set through a free function, not through the checker, and has to be in place
    // before ReadPaperInfo deciphers the file.
    if (!a.key.empty()) qx::SetQuestFileKey(a.key);
    int rc = 0;
    qx::TPaperInfo info;
    if (!checker.ReadPaperInfo(a.file, info, true)) {
        std::cerr << "error: the paper file cannot be deciphered or read\n";
        return 1;
    }
    // A null lstQuestID counts as 0 rows. questnum is printed beside the row count, so a
    // difference between the two shows.
    std::cout << "Permitcardid: " << info.Permitcardid << "\nPaperID: " << info.PaperID
              << "\nquestnum: " << info.questnum
              << "\nrows: " << (info.lstQuestID ? info.lstQuestID->size() : 0)
              << "\nExamMode: " << info.ExamMode << "\nOrderID: " << info.OrderID
              << "\nLeftTime: " << info.LeftTime << "\nDelTime: " << info.DelTime << "\n";
    const std::string stored = checker.ReadVerifyCode(qx::cst_verifycode, a.file);
    const std::string computed = checker.ReCalcVerifyFileCode(a.factor, qx::cst_stuverifycode, a.file);
    // Without the test for empty, a file with no stored code would pass whenever the computed code
    // came out empty too.
    if (!stored.empty() && stored == computed) {
        std::cout << "verification code: ok\n";
    } else {
        std::cout << "verification code: mismatch (stored " << (stored.empty() ? "none" : stored)
                  << ", computed " << computed << ")\n";
        rc = 1;
    }
    if (!a.permit.empty()) {
        int order = 0;
        int v = checker.PaperFileIsValid(a.file, a.permit, a.mock, order);
        // Indexed by the negated result: -2 picks texts[2], the mock exam message. Entry 0 is a
        // filler that keeps the numbers aligned.
        static const char* texts[] = {"",
                                      "other admission number",
                                      "mock exam asked, the file is of a formal exam",
                                      "formal exam asked, the file is of a mock exam",
                                      "copy failed",
                                      "decipher failed"};
        if (v == 1) {
            std::cout << "examinee: ok (order " << order << ")\n";
        } else {
            // The range test keeps the index inside the array; a result such as 0 or -6 prints as
            // the bare number.
            std::cout << "examinee: " << v << " " << (v >= -5 && v <= -1 ? texts[-v] : "") << "\n";
            rc = 1;
        }
    }
    return rc;
}

qxtool::Registrar reg("paper-verify", [](CLI::App& root, const qxtool::Services& services) {
    // The "paper" command may be registered by another file as well: share it.
    CLI::App* paper = nullptr;
    // CLI11 throws when the name is absent, so whichever registrar comes first creates the command
    // and the other finds it.
    try {
        paper = root.get_subcommand("paper");
    } catch (const CLI::OptionNotFound&) {
        paper = root.add_subcommand("paper", "Paper packages and paper structure files");
        paper->require_subcommand(1);
    }
    // The callback runs after this function has returned; its copy of the shared pointer keeps
    // alive the struct that the options write into. services is captured by reference and must
    // outlive the parse.
    auto args = std::make_shared<PaperVerifyArgs>();
    auto* verify = paper->add_subcommand("verify", "Check a paper structure file and its verification code");
    verify->add_option("PAPER_QTX", args->file, "Paper structure file (enciphered)")->required();
    verify->add_option("--factor", args->factor, "Integrity factor of the session")->required();
    verify->add_option("--permit", args->permit, "Admission number the file must belong to");
    verify->add_flag("--mock", args->mock, "The examinee sits a mock exam (default: formal)");
    verify->add_option("--key", args->key, "Key of the paper file (the built-in one when not given)");
    verify->callback([args, &services] { qxtool::setExitCode(verifyPaper(*args, services.tempFiles)); });
});

}  // namespace
