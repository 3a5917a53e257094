#pragma once
// How an answer record reaches its file: the writer and the pause between tries (tests replace
// them), and a record built and waiting to be written. Apart from the record itself so that the
// record writers can carry a built record without the answer-log types.
#include <functional>
#include <string>
#include <string_view>

namespace qx {

// How a save writes its file and waits between tries; tests replace them.
struct TAnswerSaveIo {
    std::function<bool(const std::string& path, std::string_view bytes, std::string* error)> write;
    std::function<void(int ms)> pause;
};

// A record ready to be written: its final name, its bytes and the writer of the moment.
struct TPreparedAnswerFile {
    std::string fileName;
    std::string bytes;
    TAnswerSaveIo io;
};

}  // namespace qx
