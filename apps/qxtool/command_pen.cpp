// qxtool pen: shows what a pen-stroke file and a pen journal hold.
#include "command.h"

#ifdef QX_HAVE_TOOLS
#include "base/durable_file.h"
#include "platform/input/pen_device.h"
#include "views/pen/pen_file.h"

#include <iostream>

namespace {
qxtool::Registrar reg("pen", [](CLI::App& root, const qxtool::Services&) {
    auto* pen = root.add_subcommand("pen", "Pen-stroke files (.qtxd) and pen journals");
    pen->require_subcommand(1);

    auto* dump = pen->add_subcommand("dump", "Pages and strokes of a .qtxd file");
    // CLI11 keeps references to these variables and fills them after this function has returned,
    // so they cannot be plain locals. Being static, they can also be used by the callback without
    // a capture.
    static std::string file;
    static bool points = false;
    dump->add_option("file", file, ".qtxd file")->required();
    dump->add_flag("--points", points, "list every point");
    dump->callback([] {
        std::string bytes, error;
        if (!qx::ReadFileBytes(file, bytes, &error)) {
            std::cerr << file << ": " << error << "\n";
            qxtool::setExitCode(1);
            return;
        }
        qx::pen::x_write_data doc;
        const auto r = qx::pen::DecodeQtxd(bytes, doc, &error);
        if (r != qx::pen::QtxdRead::Ok) {
            // A file that is too short counts as empty, not as broken: the message still goes to
            // the error stream, but the exit code is 0. Any other result than Ok gives 1.
            std::cerr << file << ": " << (r == qx::pen::QtxdRead::TooShort ? "empty: " : "damaged: ") << error
                      << "\n";
            qxtool::setExitCode(r == qx::pen::QtxdRead::TooShort ? 0 : 1);
            return;
        }
        std::cout << "pages " << doc.pages.size() << "\n";
        for (const auto& page : doc.pages) {
            std::cout << "page \"" << page.page_name << "\" strokes " << page.lines.size() << "\n";
            for (const auto& l : page.lines) {
                // The number of decoded points stands next to the stroke's own pcount, so a
                // disagreement between them can be seen without --points.
                std::cout << "  stroke points " << l.points.size() << " pcount " << l.pcount << " style "
                          << l.line_style << " width " << l.line_width << " colour " << l.line_color << "\n";
                if (points)
                    for (const auto& p : l.points) std::cout << "    " << p.x << " " << p.y << "\n";
            }
        }
    });

    auto* journal = pen->add_subcommand("journal", "Records of a pen journal (pen_data.msg)");
    static std::string jfile;
    journal->add_option("file", jfile, "journal file")->required();
    journal->callback([] {
        std::vector<qx::platform::t_pen_msg> records;
        std::string error;
        // The whole journal is read before anything is printed, so a failed read gives an error
        // and no partial list.
        if (!qx::platform::TJournalPenDevice::FromFile(jfile, records, &error)) {
            std::cerr << jfile << ": " << error << "\n";
            qxtool::setExitCode(1);
            return;
        }
        for (const auto& m : records) {
            // The raw type opens each line, and the switch adds the values that belong to it; a
            // down record adds just the word, a move record its px, py and pf.
            std::cout << m.msg_tp;
            switch (m.msg_tp) {
            case qx::platform::cst_pm_newpage: std::cout << " page " << m.page_serial; break;
            case qx::platform::cst_pm_move:
                std::cout << " move " << m.px << " " << m.py << " " << m.pf;
                break;
            case qx::platform::cst_pm_down: std::cout << " down"; break;
            case qx::platform::cst_pm_up: std::cout << " up"; break;
            // Every type not named above lands here and is shown with its pen_serial, so a newly
            // added type needs its own case to print anything else.
            default: std::cout << " pen " << m.pen_serial; break;
            }
            std::cout << "\n";
        }
    });
});
}  // namespace
#endif
