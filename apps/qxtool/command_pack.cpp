// pack / unpack: archives in either format through the archiver factory.
#include "base/strings.h"
#include "command.h"

#include "files/archive/compress_factory.h"
#include "files/archive/qxzip.h"
#include "files/archive/zip_archive.h"

#include <sys/stat.h>
#include <iostream>

namespace {

// Packs a file or folder into an archive, and lists or unpacks an existing one. Packing takes its
// format from the command line, while reading recognises it from the archive itself. The handlers
// return nothing and set the exit code only when something goes wrong: 2 for an unknown format or
// a missing destination, 1 when the work itself fails.
struct PackOptions {
    std::string format, password, source, archive;
};
// The target may stay empty as far as the parser is concerned, since listing needs none; the
// unpack handler checks for it when it is needed.
struct UnpackOptions {
    std::string password, archive, target;
    bool list = false;
};

void runPack(const PackOptions& o) {
    // A null archiver means the factory does not know the format. This is tested before the source
    // is looked at, so a wrong format gives status 2 even if the source is missing too.
    auto archiver = qx::TFileCompressFactory().CreateIFileCompress(o.format);
    if (!archiver) {
        std::cerr << "error: unknown format " << o.format << "\n";
        qxtool::setExitCode(2);
        return;
    }
    struct stat st {};
    // The result is used twice: to report a missing source and, below, to choose between packing a
    // folder and a single file. stat follows symbolic links, so a link to a folder is packed as a
    // folder.
    if (::stat(o.source.c_str(), &st) != 0) {
        std::cerr << "error: no such file or folder: " << o.source << "\n";
        qxtool::setExitCode(1);
        return;
    }
    // The packed format's own routines say why packing failed; the archiver interface only whether.
    std::string why;
    // Compared in upper case so that "qxzip" as typed takes the direct routines, which fill in the
    // reason. For zip the reason stays empty and the message ends without a colon.
    const bool packed = qx::UpperCase(o.format) == "QXZIP";
    bool ok;
    if (S_ISDIR(st.st_mode))
        ok = packed ? qx::qx_compress_directory(o.source, o.archive, o.password, nullptr, &why)
                    : archiver->qx_compress_directory(o.source, o.archive, o.password, nullptr);
    else
        ok = packed ? qx::qx_compress_one_file(o.source, o.archive, o.password, nullptr, &why)
                    : archiver->qx_compress_one_file(o.source, o.archive, o.password, nullptr);
    if (!ok) {
        std::cerr << "error: packing " << o.source << " into " << o.archive << " failed"
                  << (why.empty() ? "" : ": ") << why << "\n";
        qxtool::setExitCode(1);
    }
}

// The format must be the recognised name, since it is compared exactly and anything but "QXZIP" is
// read as zip. No password is taken, because only the entry lists are read.
void runList(const std::string& archive, const std::string& format) {
    int32_t rc;
    if (format == "QXZIP") {
        std::vector<qx::QxListEntry> entries;
        rc = qx::qx_list_entries(archive, entries);
        if (rc == 0)
            for (const auto& e : entries)
                std::cout << (e.isDir ? "d " : "f ") << e.packedSize << "\t" << e.path << (e.isDir ? "/" : "")
                          << "\n";
    } else {
        std::vector<qx::ZipListEntry> entries;
        rc = qx::zipforge_list_entries(archive, entries);
        if (rc == 0)
            for (const auto& e : entries)
                std::cout << (e.isDir ? "d " : "f ") << e.size << "\t" << e.path << (e.isDir ? "/" : "")
                          << (e.encrypted ? "\t(encrypted)" : "") << "\n";
    }
    // Both branches print entries only when the code is 0, so a failed read shows the error and no
    // partial list. The format goes along because the meaning of a code depends on it.
    if (rc != 0) {
        std::cerr << "error " << rc << ": " << qx::ArchiveResultText(format, rc) << " (" << archive << ")\n";
        qxtool::setExitCode(1);
    }
}

void runUnpack(const UnpackOptions& o) {
    // An empty name covers both a missing file and one of no known format; the stat call below
    // only decides which of the two messages is printed.
    std::string format = qx::ArchiveFormatOfFile(o.archive);
    if (format.empty()) {
        struct stat st {};
        std::cerr << (::stat(o.archive.c_str(), &st) != 0 ? "error: no such archive: "
                                                          : "error: not an archive: ")
                  << o.archive << "\n";
        qxtool::setExitCode(1);
        return;
    }
    // Listing is handled before the destination is checked, so DEST_DIR is not needed with --list
    // and is ignored if given.
    if (o.list) {
        runList(o.archive, format);
        return;
    }
    if (o.target.empty()) {
        std::cerr << "error: DEST_DIR is required\n";
        qxtool::setExitCode(2);
        return;
    }
    auto archiver = qx::TFileCompressFactory().CreateIFileCompress(format);
    // Zero means success and prints nothing; any other code is put into words for the recognised
    // format and gives status 1.
    int32_t rc = archiver->qx_decompress_all(o.archive, o.password, o.target, nullptr);
    if (rc != 0) {
        std::cerr << "error " << rc << ": " << qx::ArchiveResultText(format, rc) << " (" << o.archive
                  << ")\n";
        qxtool::setExitCode(1);
    }
}

// One registration adds two commands at the top level. Their option records are separate, and the
// callbacks keep them alive by shared pointer until parsing is done.
qxtool::Registrar reg("pack", [](CLI::App& root, const qxtool::Services&) {
    auto pack = std::make_shared<PackOptions>();
    auto* p = root.add_subcommand("pack", "Pack a folder (or one file) into a zip or packed-format archive");
    p->add_option("--format", pack->format, "zip or qxzip")->required();
    p->add_option("--password", pack->password, "archive password");
    p->add_option("SRC_DIR", pack->source, "folder or file to pack")->required();
    p->add_option("ARCHIVE", pack->archive, "archive to write (replaced when it exists)")->required();
    p->callback([pack] { runPack(*pack); });

    auto unpack = std::make_shared<UnpackOptions>();
    auto* u = root.add_subcommand("unpack", "Unpack an archive (format recognised from its content)");
    u->add_option("--password", unpack->password, "archive password");
    u->add_flag("--list", unpack->list, "list the entries instead of unpacking");
    u->add_option("ARCHIVE", unpack->archive, "archive to read")->required();
    u->add_option("DEST_DIR", unpack->target, "folder to unpack into");
    u->callback([unpack] { runUnpack(*unpack); });
});

}  // namespace
