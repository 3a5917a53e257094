// The scoring program the exam-room client starts when it scores on the client (PFClassify=Client),
// as the exam room installs it beside the client (file name "Veltrane" in the program folder):
//
//   Veltrane <reply socket> <student numbers joined by "#" or ",">
//
// It runs in the client's program folder. For each student number it takes the hand-in answer
// file the client wrote (<ClientDataPath>/UpPath/<number>/answer.qtx, the data folder read from
// config/Config.ini) and leaves the scoring package pf/DB/<number>.qxa: a zip archive holding the
// answer file and "score.ini" with the number, the answer file's size and its MD5. The answers
// themselves are not judged here: nothing on the command line names the question bank or the
// exam's integrity factor that opens the record. A missing or empty answer file fails. Then it
// writes "1125 0 0" (scored) or "1126 0 0" (failed) and a line feed to the reply socket (a name
// without "/" lies in $TMPDIR or /tmp) and ends with 0 once the reply is delivered.
#include "base/clock.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "model/config/qx_config.h"
#include "platform/storage/file_system.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kScored = 1125;  // 0x465
constexpr int kFailed = 1126;  // 0x466

bool reply(std::string path, int code) {
    if (path.find('/') == std::string::npos) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    const std::string line = std::to_string(code) + " 0 0\n";
    ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

std::vector<std::string> numbers(const std::string& list) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : list + "#") {
        if (c == '#' || c == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

bool plainName(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

// One examinee's scoring package; false with the reason.
bool score(const fs::path& program, const std::string& dataPath, const std::string& stuNo, std::string& why) {
    if (!plainName(stuNo)) {
        why = "not a student number: " + stuNo;
        return false;
    }
    const fs::path answer = fs::path(dataPath) / "UpPath" / stuNo / "answer.qtx";
    std::ifstream in(answer, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in || bytes.str().empty()) {
        why = "no answer file " + answer.string();
        return false;
    }
    qx::TEncryptFactory enc;
    int32_t err = 0;
    const std::string md5 = enc.GetFileValidateCode(2, answer.string(), err);

    std::error_code ec;
    const fs::path work = program / "pf" / "work" / stuNo;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    fs::copy_file(answer, work / "answer.qtx", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        why = "cannot copy the answer file: " + ec.message();
        return false;
    }
    std::ofstream ini(work / "score.ini", std::ios::binary | std::ios::trunc);
    ini << "[Score]\r\nStudentNo=" << stuNo << "\r\nAnswerSize=" << bytes.str().size()
        << "\r\nAnswerMD5=" << md5 << "\r\n";
    if (!ini.flush()) {
        why = "cannot write score.ini";
        return false;
    }
    ini.close();
    const fs::path db = program / "pf" / "DB";
    fs::create_directories(db, ec);
    const fs::path qxa = db / (stuNo + ".qxa");
    auto zip = qx::TFileCompressFactory().CreateIFileCompress("ZIP");
    const bool packed = zip && zip->qx_compress_directory(work.string(), qxa.string(), "", {});
    fs::remove_all(work, ec);
    if (!packed) {
        why = "cannot pack " + qxa.string();
        return false;
    }
    std::cout << "scored " << stuNo << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: Veltrane <reply socket> <student numbers>\n";
        return 2;
    }
    const fs::path program = fs::current_path();
    qx::TQXConfig config(nullptr, program.string() + "/", qx::platform::FileSystem(), qx::Clock());
    std::string dataPath;
    if (config.Load((program / "config" / "Config.ini").string(), false)) dataPath = config.ClientDataPath();
    if (dataPath.empty()) dataPath = (program / "data").string();
    bool ok = true;
    const std::vector<std::string> list = numbers(argv[2]);
    if (list.empty()) ok = false;
    for (const std::string& stuNo : list) {
        std::string why;
        if (!score(program, dataPath, stuNo, why)) {
            std::cerr << "Veltrane: " << why << std::endl;
            ok = false;
        }
    }
    return reply(argv[1], ok ? kScored : kFailed) ? 0 : 3;
}
