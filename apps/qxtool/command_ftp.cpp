// qxtool ftp: download or upload one file with the exam-room FTP client and print its result
// code (0 success, 102 failed, 104 no connection, 105 nothing to transfer, 106 local file).
// The password comes from the environment (QX_FTP_PASSWORD), never from the command line.
#include "command.h"
#include "link/core/ftp_transfer_client.h"
#include "platform/system/environment.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// Moves one file between a local path and an ftp URL. The URL is split into host, port and decoded
// path, the client gets the account, and the transfer runs with an optional progress callback. The
// client's result code is printed on standard output, while progress and error text go to standard
// error. The exit status is 2 for a URL that cannot be parsed, 1 for a failed transfer and 0 for
// success.
struct FtpArgs {
    std::string url, local, user;
    bool temp = false, quiet = false;
};

struct FtpUrl {
    std::string host, path;
    int port = 21;
};

// Gives 0 to 15 for a hexadecimal digit in either case ('f' is 5 + 10 = 15) and -1 for anything
// else, which callers use as the test for a valid digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ftp://host[:port]/path with %XX escapes in the path.
bool parseUrl(const std::string& url, FtpUrl& out) {
    const std::string scheme = "ftp://";
    if (url.compare(0, scheme.size(), scheme) != 0) return false;
    const auto slash = url.find('/', scheme.size());
    if (slash == std::string::npos) return false;
    std::string hostPort = url.substr(scheme.size(), slash - scheme.size());
    const auto colon = hostPort.rfind(':');
    if (colon != std::string::npos) {
        try {
            // stoi throws when there is no number or it does not fit an int, so "host:" is
            // refused. Without a colon this block is skipped and the port stays 21.
            out.port = std::stoi(hostPort.substr(colon + 1));
        } catch (const std::exception&) {
            return false;
        }
        hostPort.resize(colon);
    }
    out.host = hostPort;
    const std::string raw = url.substr(slash + 1);
    for (size_t i = 0; i < raw.size(); ++i) {
        // The bound makes sure both digits exist before they are read. "%41" gives 4 * 16 + 1 =
        // 65, the letter A; a percent sign without two hexadecimal digits after it, as in "100%",
        // is kept as it is.
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            out.path += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            // Together with the loop's own increment this steps over all three characters of the
            // escape.
            i += 2;
        } else {
            out.path += raw[i];
        }
    }
    // A URL that ends right after the host's slash has no file to name and is refused.
    return !out.host.empty() && !out.path.empty();
}

qx::TProgressFunc progress(bool quiet) {
    if (quiet) return nullptr;
    // The last printed tenth lives behind a shared pointer so that copies of the callback share
    // it. Starting at -1 makes the first call print even at 0 of 10.
    auto lastTenth = std::make_shared<int>(-1);
    return [lastTenth](const std::string&, int cur, int count, bool&) {
        // Widening comes before the multiplication: 300000000 * 10 does not fit a 32-bit int. A
        // count of zero gives tenth 0 and avoids a division by zero.
        const int tenth = count > 0 ? static_cast<int>(static_cast<int64_t>(cur) * 10 / count) : 0;
        if (tenth == *lastTenth) return;
        *lastTenth = tenth;
        std::cerr << "progress " << cur << "/" << count << "\n";
    };
}

int run(const FtpArgs& a, bool upload) {
    FtpUrl u;
    if (!parseUrl(a.url, u)) {
        std::cerr << "error: expected ftp://host[:port]/path, got " << a.url << "\n";
        return 2;
    }
    qx::TFtpTransferClient client;
    client.SetAccount(a.user, qx::platform::EnvironmentText("QX_FTP_PASSWORD"));
    // The temporary-name option is passed only for uploads; downloads have no such argument. The
    // order of local and remote path also differs between the two calls.
    const int r = upload ? client.UploadFile(u.host, u.port, a.local, u.path, progress(a.quiet), a.temp)
                         : client.DownloadFile(u.host, u.port, u.path, a.local, progress(a.quiet));
    std::cout << "result " << r << "\n";
    if (r != 0) std::cerr << "error: " << client.LastError() << "\n";
    return r == 0 ? 0 : 1;
}

qxtool::Registrar reg("ftp", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<FtpArgs>();
    auto* ftp = root.add_subcommand(
        "ftp", "Transfer a file with the exam-room FTP client (password in QX_FTP_PASSWORD)");
    ftp->require_subcommand(1);

    auto* get = ftp->add_subcommand("get", "Download URL into LOCAL");
    get->add_option("URL", args->url, "ftp://host[:port]/path")->required();
    get->add_option("LOCAL", args->local, "Local file")->required();
    get->add_option("--user", args->user, "Account (default: anonymous)");
    get->add_flag("--quiet", args->quiet, "No progress lines");
    get->callback([args] { qxtool::setExitCode(run(*args, false)); });

    auto* put = ftp->add_subcommand("put", "Upload LOCAL to URL");
    put->add_option("LOCAL", args->local, "Local file")->required();
    put->add_option("URL", args->url, "ftp://host[:port]/path")->required();
    put->add_option("--user", args->user, "Account (default: anonymous)");
    put->add_flag("--temp", args->temp, "Store as NAME.tmp, then rename to NAME");
    put->add_flag("--quiet", args->quiet, "No progress lines");
    put->callback([args] { qxtool::setExitCode(run(*args, true)); });
});

}  // namespace
