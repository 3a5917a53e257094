// qxtool mht: the parts of an MHT page and its root page as UTF-8.
#include "command.h"

#include <iostream>
#include <memory>

#include "richtext/core/mht_reader.h"

namespace {

// Reads an MHT page and prints either a table of its parts or its root page. Both commands parse
// the file into a local document through one helper that reports errors itself, then write their
// result to standard output. A file that cannot be read gives exit status 1.
struct MhtArgs {
    std::string file;
};

// Prints the reason for a failure here, so callers only have to return 1.
bool read(const std::string& file, qx::rtf::TMhtDocument& doc) {
    std::string error;
    if (qx::rtf::ReadMhtFile(file, doc, error)) return true;
    std::cerr << "error: " << error << "\n";
    return false;
}

int runList(const MhtArgs& a) {
    qx::rtf::TMhtDocument doc;
    if (!read(a.file, doc)) return 1;
    std::cout << "part\ttype\tcharset\tlocation\tsize\n";
    for (size_t i = 0; i < doc.parts.size(); ++i) {
        const auto& p = doc.parts[i];
        // The location wins, then the content id, then a dash. A part without a location whose id
        // is "img1" shows as "cid:img1".
        const std::string where = !p.location.empty()    ? p.location
                                  : !p.contentId.empty() ? "cid:" + p.contentId
                                                         : "-";
        // Empty fields print a dash, so a row has five filled columns and can be split at tabs.
        // The index starts at 0, and the root page carries a star, as in "0*".
        std::cout << i << (i == doc.root ? "*" : "") << "\t" << (p.contentType.empty() ? "-" : p.contentType)
                  << "\t" << (p.charset.empty() ? "-" : p.charset) << "\t" << where << "\t" << p.data.size()
                  << "\n";
    }
    return 0;
}

int runHtml(const MhtArgs& a) {
    qx::rtf::TMhtDocument doc;
    if (!read(a.file, doc)) return 1;
    // The line break is added here and is not part of the page, which matters when the output is
    // compared byte for byte.
    std::cout << qx::rtf::RootHtml(doc) << "\n";
    return 0;
}

qxtool::Registrar reg("mht", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<MhtArgs>();
    auto* mht = root.add_subcommand("mht", "Inspect MHT pages (the exam rules)");
    mht->require_subcommand(1);
    auto* list =
        mht->add_subcommand("list", "List the parts: type, charset, location, size (* marks the page)");
    list->add_option("FILE", args->file, "MHT file")->required();
    list->callback([args] { qxtool::setExitCode(runList(*args)); });
    auto* html = mht->add_subcommand("html", "Print the page decoded to UTF-8");
    html->add_option("FILE", args->file, "MHT file")->required();
    html->callback([args] { qxtool::setExitCode(runHtml(*args)); });
});

}  // namespace
