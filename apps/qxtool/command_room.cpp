// qxtool room sample / verify: the sample exam room (packages an invigilator publishes and the
// room description our invigilator side serves) made from its readable source, and checked.
#include "base/clock.h"
#include "command.h"
#include "fixtures/room_sample.h"
#include "platform/storage/temp_files.h"

#include <iostream>
#include <memory>

namespace {

struct SampleArgs {
    std::string source, out, bank;
};

// Everything is inside the try block, because the JSON reads can throw as well as the making of
// the sample: get on a value of another type raises an exception derived from std::exception.
// Either way the user sees one message and exit code 1.
int sample(const SampleArgs& a, const qxtool::Services& services) {
    try {
        qx::TRoomSampleOptions o;
        o.bankFile = a.bank;
        // The options hold plain pointers to objects that services refers to; nothing is handed
        // over, and they need to live until MakeRoomSample returns.
        o.clock = &services.clock;
        o.tempFiles = &services.tempFiles;
        const nlohmann::json room = qx::MakeRoomSample(a.source, a.out, o);
        // The room is const, so operator[] cannot add a missing key and looking one up is
        // undefined. Each key used below must therefore be one that MakeRoomSample writes.
        std::cout << "room sample " << a.out << "\n";
        std::cout << "  ftp/" << room["serverConfig"].get<std::string>() << "\n";
        std::cout << "  ftp/" << room["kw"]["file"].get<std::string>() << " (check code "
                  << room["kw"]["md5"].get<std::string>() << ")\n";
        std::cout << "  ftp/" << room["paper"]["file"].get<std::string>() << " (check code "
                  << room["paper"]["md5"].get<std::string>() << ")\n";
        std::cout << "  ftp/" << room["uploadFolder"].get<std::string>() << "/\n";
        std::cout << "  room.json: " << room["examinees"].size() << " examinees, session "
                  << room["session"]["chcid"].get<int>() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
}

// VerifyRoomSample reports by text: an empty string means success. Otherwise the text goes to the
// error stream unchanged, with no line end added, and the exit code is 1.
int verify(const std::string& dir) {
    const std::string problems = qx::VerifyRoomSample(dir);
    if (problems.empty()) {
        std::cout << "room sample " << dir << ": sound\n";
        return 0;
    }
    std::cerr << problems;
    return 1;
}

}  // namespace

qxtool::Registrar reg("room", [](CLI::App& root, const qxtool::Services& services) {
    auto* room = root.add_subcommand("room", "The sample exam room: make it, check it");
    room->require_subcommand(1);
    // Each callback holds its own shared pointer, since the options write through these objects
    // after this function has returned.
    auto s = std::make_shared<SampleArgs>();
    auto* mk = room->add_subcommand("sample", "Make the sample exam room from its source");
    mk->add_option("--source", s->source, "Room source (share/sample/room/room.json)")->required();
    mk->add_option("--bank", s->bank, "Question-bank database of the paper package")->required();
    mk->add_option("--out", s->out, "Folder to make it in (emptied first)")->required();
    mk->callback([s, &services] { qxtool::setExitCode(sample(*s, services)); });
    auto dir = std::make_shared<std::string>();
    auto* ck = room->add_subcommand("verify", "Check a made sample's files against its check values");
    ck->add_option("DIR", *dir, "The sample folder (holding room.json and ftp/)")->required();
    ck->callback([dir] { qxtool::setExitCode(verify(*dir)); });
});
