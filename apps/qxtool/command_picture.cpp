// qxtool picture: the client's own animated pictures, made at build time.
#include "command.h"

#include "fixtures/gif_maker.h"

#include <fstream>
#include <iostream>
#include <memory>

namespace {

struct PictureArgs {
    std::string kind, out;
};

// The kind is checked before the output is opened, because opening truncates: a mistyped kind
// leaves an existing file untouched.
int runGif(const PictureArgs& a) {
    if (a.kind != "starting" && a.kind != "started") {
        std::cerr << "error: unknown picture " << a.kind << " (starting, started)\n";
        return 1;
    }
    std::ofstream f(a.out, std::ios::binary);
    f << qx::QX_MakeHintGif(a.kind);
    // A failed open leaves the stream in a failed state and the insertion then writes nothing, so
    // this one test also covers a path that cannot be opened.
    if (!f) {
        std::cerr << "error: cannot write " << a.out << "\n";
        return 1;
    }
    return 0;
}

qxtool::Registrar reg("picture", [](CLI::App& root, const qxtool::Services&) {
    auto args = std::make_shared<PictureArgs>();
    auto* pic = root.add_subcommand("picture", "Make the client's own pictures");
    pic->require_subcommand(1);
    auto* gif = pic->add_subcommand("gif", "An animated start hint: starting or started");
    gif->add_option("KIND", args->kind, "starting or started")->required();
    gif->add_option("OUT", args->out, "GIF file to write")->required();
    gif->callback([args] { qxtool::setExitCode(runGif(*args)); });
});

}  // namespace
