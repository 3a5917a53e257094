/*
 * Loads the room's fixed description and its changing state from JSON, saves the state, and writes
 * the INI files that point a client at this server. Required keys go through str and num, optional
 * ones get defaults, and JSON errors are rethrown as ERoomError so that callers have one type to
 * catch. LoadRoomState and SaveRoomState must agree on key names, since each is the other's
 * counterpart. The state and the INI files are written through WriteFileAtomically, which replaces
 * a file as a whole.
 */
#include "room/server/room_description.h"

#include "base/codepage.h"
#include "base/strings.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxroom {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads the bytes unchanged, with no newline or code page conversion; WriteClientConfig relies on
// this when it copies ConfigSrv.ini.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ERoomError("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string str(const json& j, const char* key) {
    // contains must come first: operator[] on a const json needs the key to exist. A value of
    // another type is reported as lacking too, while an empty string passes.
    if (!j.contains(key) || !j[key].is_string())
        throw ERoomError(std::string("room.json lacks \"") + key + "\"");
    return j[key].get<std::string>();
}

int num(const json& j, const char* key) {
    // Takes integers only: 120 passes, while 120.0 and "120" are refused.
    if (!j.contains(key) || !j[key].is_number_integer())
        throw ERoomError(std::string("room.json lacks the number \"") + key + "\"");
    return j[key].get<int>();
}

qx::TDateTime parseTime(const std::string& t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Requires all six fields: "2026-03-01 09:00:00" gives 2026, 3, 1, 9, 0, 0. A date without a
    // time yields three fields and throws. Ranges are not checked at this point.
    if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        throw ERoomError("room.json: start time \"" + t + "\" is not yyyy-mm-dd hh:nn:ss");
    return qx::EncodeDateTime(y, mo, d, h, mi, s);
}

}  // namespace

const TRoomExaminee* TRoomDescription::Find(const std::string& studentNo) const {
    // The first match wins when two numbers differ only in case. The pointer leads into the
    // examinees vector, so it holds only as long as that vector is not changed.
    for (const auto& e : examinees)
        if (qx::UpperCase(e.studentNo) == qx::UpperCase(studentNo)) return &e;
    return nullptr;
}

TRoomDescription LoadRoomDescription(const std::string& file) {
    json j;
    try {
        // An ERoomError from readText is not a json::exception, so it passes the handler below
        // with its own message.
        j = json::parse(readText(file));
    } catch (const json::exception& e) {
        throw ERoomError(file + ": " + e.what());
    }
    TRoomDescription r;
    try {
        // at throws when a section is missing, and the handler at the end turns that into an
        // ERoomError with the file name. value gives its default only for an absent key; a present
        // one of an unfit type, such as a number for roomName, throws as well.
        const json& site = j.at("site");
        const json& session = j.at("session");
        const json& paper = j.at("paper");
        r.kdid = str(site, "kdid");
        r.kchid = str(site, "kchid");
        r.roomName = site.value("roomName", std::string());
        r.chcid = num(session, "chcid");
        r.sessionName = session.value("name", std::string());
        r.examProject = session.value("examProject", std::string());
        r.clientVersion = session.value("clientVersion", std::string());
        r.machineNo = str(session, "machineNo");
        r.examLength = num(session, "examLength");
        // Tested before value reads it, so that "mock": 1 gives a message naming the key rather
        // than the library's type error.
        if (session.contains("mock") && !session["mock"].is_boolean())
            throw ERoomError("room.json: \"mock\" is not true or false");
        r.mockExam = session.value("mock", false);
        r.examType = session.value("examType", 0);
        r.startTime = parseTime(str(session, "startTime"));
        r.paperKey = str(session, "paperKey");
        r.invigilatorPassword = str(session, "invigilatorPassword");
        r.invigilatorPasswordKey = str(j, "invigilatorPasswordKey");
        r.ePaperId = str(paper, "ePaperId");
        r.paperId = str(paper, "paperId");
        r.moduleId = str(paper, "moduleId");
        r.moduleName = paper.value("moduleName", std::string());
        r.subjectCode = paper.value("subjectCode", std::string());
        r.tkNum = paper.value("tkNum", 1);
        r.tkCode = paper.value("md5", std::string());
        r.ftpUser = str(j.at("ftp"), "user");
        r.ftpPassword = str(j.at("ftp"), "password");
        r.uploadFolder = str(j, "uploadFolder");
        for (const json& e : j.at("examinees")) {
            TRoomExaminee x;
            x.studentNo = str(e, "studentNo");
            x.certificateNo = str(e, "certificateNo");
            x.name = str(e, "name");
            x.sex = e.value("sex", std::string());
            x.seat = e.value("seat", std::string());
            x.subjects = e.value("subjects", 1);
            r.examinees.push_back(std::move(x));
        }
        // The section is optional, but once present it must have both ids. When absent,
        // paper2.ePaperId stays empty, which TRoomServer takes to mean that there is no second
        // subject.
        if (j.contains("paper2")) {
            const json& p2 = j.at("paper2");
            r.paper2.ePaperId = str(p2, "ePaperId");
            r.paper2.moduleId = str(p2, "moduleId");
            r.paper2.moduleName = p2.value("moduleName", std::string());
        }
    } catch (const json::exception& e) {
        throw ERoomError(file + ": " + e.what());
    }
    return r;
}

TRoomState LoadRoomState(const std::string& file) {
    TRoomState st;
    std::error_code ec;
    // A first run has no file. The returned state has serverStart 0, which makes the TRoomServer
    // constructor stamp and save the start time.
    if (!fs::exists(file, ec)) return st;
    try {
        const json j = json::parse(readText(file));
        // The defaults match those of the structs, so a state file lacking some fields still
        // loads; leftTime then becomes -1, no report yet. The "examinees" object itself is
        // required.
        st.serverStart = j.value("serverStart", 0.0);
        for (const auto& [no, e] : j.at("examinees").items()) {
            TExamineeState x;
            x.loggedIn = e.value("loggedIn", false);
            x.loginTime = e.value("loginTime", 0.0);
            x.loginIp = e.value("loginIp", std::string());
            x.started = e.value("started", false);
            x.startTime = e.value("startTime", 0.0);
            x.leftTime = e.value("leftTime", -1);
            x.progress = e.value("progress", 0);
            x.stuState = e.value("stuState", 0);
            x.handedIn = e.value("handedIn", false);
            x.handInType = e.value("handInType", 0);
            x.answerCode = e.value("answerCode", std::string());
            st.examinees[no] = x;
        }
    } catch (const json::exception& e) {
        throw ERoomError(file + ": " + e.what());
    }
    return st;
}

void WriteFileAtomically(const std::string& file, const std::string& text) {
    // The temporary file lies in the same directory, hence on the same file system, which rename
    // needs to replace the target in one step. A reader sees either the old text or the new, never
    // a half-written file.
    const std::string tmp = file + ".part";
    // O_TRUNC clears what an interrupted earlier run may have left under this name. A newly
    // created file is readable and writable by its owner alone.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw ERoomError("cannot write " + tmp);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 5000
    // bytes, 4096 may go first and 904 next.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw ERoomError("cannot write " + tmp);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the new name pointing
    // at incomplete contents. If flushing or renaming fails, the old file stays as it was.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(tmp.c_str(), file.c_str()) != 0) throw ERoomError("cannot replace " + file);
}

void SaveRoomState(const std::string& file, const TRoomState& state) {
    json j;
    j["serverStart"] = state.serverStart;
    // Created explicitly so that a room without logins still saves an empty object; LoadRoomState
    // throws when the key is missing.
    j["examinees"] = json::object();
    for (const auto& [no, x] : state.examinees)
        j["examinees"][no] = {
            {"loggedIn", x.loggedIn},     {"loginTime", x.loginTime},  {"loginIp", x.loginIp},
            {"started", x.started},       {"startTime", x.startTime},  {"leftTime", x.leftTime},
            {"progress", x.progress},     {"stuState", x.stuState},    {"handedIn", x.handedIn},
            {"handInType", x.handInType}, {"answerCode", x.answerCode}};
    WriteFileAtomically(file, j.dump(2) + "\n");
}

int FreeLocalPort(bool udp) {
    const int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname then reads which one it took. UDP
    // and TCP ports are separate, so the caller must ask for the kind it will use.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    // 0 means failure. The socket is already closed, so another process may take the port before
    // the caller binds it.
    return port;
}

int WriteClientConfig(const std::string& programDir, const std::string& root, const TRoomDescription& room,
                      int udpPort, int ftpPort, int clientPort) {
    if (clientPort <= 0) clientPort = FreeLocalPort(true);
    if (clientPort <= 0) throw ERoomError("no free UDP port for the client");
    const fs::path config = fs::path(programDir) / "config";
    std::error_code ec;
    // The next create_directories call overwrites ec, so a failure here shows up as the ERoomError
    // of the first INI write into this folder.
    fs::create_directories(config, ec);
    // Made absolute so that the path does not depend on the client's working directory: from /srv,
    // "run/../client" gives "/srv/client/data/".
    const std::string data = (fs::absolute(programDir) / "data").lexically_normal().string() + "/";
    fs::create_directories(data, ec);
    if (ec) throw ERoomError("cannot make " + data + ": " + ec.message());
    // The client reads its INI files in the system code page.
    WriteFileAtomically((config / "LocalSetup.ini").string(), "[sys]\r\nServerIP=127.0.0.1\r\n");
    // $ServerIP is written out literally; the address itself stands in LocalSetup.ini.
    const std::string cfg =
        "[SYS]\r\napptitle=" + room.examProject + "\r\n[comm]\r\nServerPort=" + std::to_string(udpPort) +
        "\r\nClientPort=" + std::to_string(clientPort) + "\r\nClientDataPath=" + data +
        "\r\nKSMode=Exam\r\nAnswerFileVerifyType=MD5\r\n[DataServiceClient]\r\nHostAddress=$ServerIP"
        "\r\nHostPort=" +
        std::to_string(ftpPort) + "\r\nUser=" + room.ftpUser + "\r\nPwd=" + room.ftpPassword + "\r\n";
    WriteFileAtomically((config / "Config.ini").string(), qx::toAnsi(cfg));
    const std::string served = (fs::path(root) / "ftp" / "ksd" / "config" / "ConfigSrv.ini").string();
    // Copied byte for byte, without the toAnsi step. If the served file is missing, readText
    // throws after the other two files have been written.
    WriteFileAtomically((config / "ConfigSrv.ini").string(), readText(served));
    return clientPort;
}

}  // namespace qxroom
