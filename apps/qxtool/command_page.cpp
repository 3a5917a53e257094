// qxtool page mht: a rules page of the client made from a readable HTML source (UTF-8), as a
// single-part MHT file the rules viewers read.
#include "command.h"

#include "base/base64.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// Wraps one HTML source file into a MIME document that holds it as a single base64 part. The
// registered command fills a shared argument record while the command line is parsed; its callback
// then passes the record to the writer, whose return value becomes the exit code.
struct PageArgs {
    std::string html, out;
};

int runMht(const PageArgs& a) {
    std::ifstream in(a.html, std::ios::binary);
    if (!in) {
        std::cerr << "error: cannot read " << a.html << "\n";
        return 1;
    }
    std::ostringstream body;
    body << in.rdbuf();
    // The name alone goes into Content-Location, so the source's folder does not reach the output.
    const std::string name = std::filesystem::path(a.html).filename().string();
    std::string b64 = qx::base64Encode(body.str());
    std::string wrapped;
    // MIME limits base64 lines to 76 characters: 100 characters become lines of 76 and 24, and an
    // empty source gives no line.
    for (size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
    std::ofstream out(a.out, std::ios::binary);
    out << "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"----=_qvtm_page\"; type=\"text/html\"\r\n\r\n"
           "------=_qvtm_page\r\n"
           "Content-Type: text/html; charset=\"utf-8\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Location: file:///"
        << name << "\r\n\r\n"
        << wrapped << "\r\n------=_qvtm_page--\r\n";
    // Tested after the writing, so a failed open is caught here too.
    if (!out) {
        std::cerr << "error: cannot write " << a.out << "\n";
        return 1;
    }
    return 0;
}

qxtool::Registrar reg("page", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<PageArgs>();
    auto* page = root.add_subcommand("page", "Make the client's rules pages");
    page->require_subcommand(1);
    auto* mht = page->add_subcommand("mht", "Wrap an HTML page (UTF-8) into an MHT file");
    mht->add_option("HTML", args->html, "HTML source")->required();
    mht->add_option("OUT", args->out, "MHT file to write")->required();
    mht->callback([args] { qxtool::setExitCode(runMht(*args)); });
});

}  // namespace
