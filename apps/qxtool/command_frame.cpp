// qxtool frame: build an exam-room frame text from a command number and key=value items, or take
// a frame text apart (secrets shown masked).
#include "base/clock.h"
#include "base/datetime.h"
#include "command.h"
#include "link/core/comm_frame.h"
#include "link/core/frame_secrets.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {

// Translates between readable items and frame text in both directions. Encoding collects key=value
// arguments into a frame dictionary, stamps the frame with the system clock and prints its text;
// decoding parses a text and prints the header fields followed by the items. Both return an exit
// code that the callbacks hand to the tool. Problems and warnings go to standard error, so
// standard output holds only the result.
struct FrameArgs {
    int cmd = 0, seq = 1, oldCmd = 0;
    std::vector<std::string> items;
    std::string text;
};

int encode(const FrameArgs& a) {
    qx::TFrameDictionary data;
    for (const auto& item : a.items) {
        // The split is at the first equals sign, so "a=b=c" gives key "a" and value "b=c". An item
        // without any sign ends the command before a frame is built.
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            std::cerr << "error: \"" << item << "\" is not key=value\n";
            return 1;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (!data.Add(key, value)) {
            std::cerr << "error: key \"" << key << "\" given twice\n";
            return 1;
        }
        // This only warns: the item stays in the dictionary and the frame is still printed, which
        // lets unusual frames be made on purpose.
        const std::string why = qx::FrameItemRoundTripProblem(key, value);
        if (!why.empty())
            std::cerr << "warning: item \"" << key << "\" will not arrive unchanged: " << why << "\n";
    }
    qx::TCommFrame f;
    qx::SystemClock clock;
    qx::TCommFrameHelper::EncodeFrame(&f, a.cmd, a.oldCmd, a.seq, clock.Now(), &data);
    std::cout << f.Get_Data() << "\n";
    return 0;
}

int decode(const FrameArgs& a) {
    int err = 0;
    auto f = qx::TCommFrameHelper::DecodeFrame(a.text, err);
    if (!f) {
        // The empty first entry lets the error code index the table directly, so 2 gives "length".
        // Codes outside 1 to 3 print "?" instead of reading past the table.
        static const char* const kinds[] = {"", "structure", "length", "data"};
        std::cerr << "error: code " << err << " (" << (err >= 1 && err <= 3 ? kinds[err] : "?") << ")\n";
        // The decoder's code becomes the exit status, so a script can tell a length error (2) from
        // a data error (3). A failure that left the code at 0 is turned into 1, or it would look
        // like success.
        return err == 0 ? 1 : err;
    }
    std::cout << "start: " << f->Get_StartCH() << "\nseq: " << f->Get_SEQ()
              << "\ntime: " << qx::FormatFrameTime(f->Get_FrameTime(), 0) << " ("
              << qx::DateTimeToStdText(f->Get_FrameTime()) << ")\ncmd: " << f->Get_Cmd()
              << "\noldcmd: " << f->Get_OldCmd() << "\nlength: " << f->Get_DataLength()
              << "\nend: " << f->Get_EndCH() << "\ndata:\n";
    // Masking is decided by the key alone and affects only what is printed; the frame keeps the
    // real value.
    for (const auto& [k, v] : f->Get_DataValues())
        std::cout << "  " << k << "=" << (qx::IsSecretFrameKey(k) ? std::string(qx::CN_Masked_Secret) : v)
                  << "\n";
    return 0;
}

qxtool::Registrar reg("frame", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<FrameArgs>();
    auto* frame = root.add_subcommand("frame", "Build and read exam-room protocol frames");
    frame->require_subcommand(1);

    auto* en = frame->add_subcommand("encode", "Print the frame text of a command with key=value items");
    en->add_option("--cmd", args->cmd, "Command number")->required();
    // Options that are not given leave the bound fields alone, so the defaults in the struct
    // (sequence 1, old command 0) are what the encoder receives.
    en->add_option("--seq", args->seq, "Sequence number (default 1)");
    en->add_option("--old-cmd", args->oldCmd, "Old command: the request a reply answers (default 0)");
    en->add_option("ITEMS", args->items, "key=value items, in this order");
    en->callback([args] { qxtool::setExitCode(encode(*args)); });

    auto* de =
        frame->add_subcommand("decode", "Print the fields and items of a frame text, or its error code");
    de->add_option("TEXT", args->text, "Frame text")->required();
    de->callback([args] { qxtool::setExitCode(decode(*args)); });
});

}  // namespace
