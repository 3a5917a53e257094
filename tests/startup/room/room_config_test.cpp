// The real client on the exam-room path with a configuration that holds a number out of its
// key's range: the start stops naming the file, the key and the value, on its output, in its log
// and to the examinee, instead of going on to a later, misleading fault.
#include "startup/room/support/room_client.h"

#include "base/codepage.h"

#include <fstream>
#include <sstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RoomConfig : public TRoomClientTest {
protected:
    // Sets key=value in the section of an INI file (the line replaced, or added below the
    // section's head).
    static void setKey(const fs::path& file, const std::string& section, const std::string& key,
                       const std::string& value) {
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            ASSERT_TRUE(in) << file;
            std::ostringstream s;
            s << in.rdbuf();
            text = s.str();
        }
        const std::string line = key + "=" + value;
        const size_t at = text.find("\n" + key + "=");
        if (at != std::string::npos) {
            text.replace(at + 1, text.find_first_of("\r\n", at + 1) - at - 1, line);
        } else {
            const size_t head = text.find("[" + section + "]");
            ASSERT_NE(head, std::string::npos) << file << " has no [" << section << "]";
            text.insert(text.find('\n', head) + 1, line + "\r\n");
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    // Starts the examinee and checks that the start stops with named, and nothing further.
    void expectStopNaming(const std::string& named, const std::string& shownAfter) {
        ASSERT_NO_FATAL_FAILURE(startClient({"--answer", "0"}));
        EXPECT_TRUE(said(named, 0, 1, 120s)) << "the error output does not name the key and value";
        // The start ends there: the client leaves by itself, never reaching the exam nor a later fault.
        EXPECT_NE(client.Wait(180s), -1) << "the client did not stop";
        // The log lies in the data folder the configuration names, or in the program's own when
        // the refused file never got to name one.
        bool inLog = false;
        std::string logs;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tmp.path(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".log") {
                logs += it->path().string() + "\n";
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                inLog = inLog || qx::fromAnsi(text.str()).find(named) != std::string::npos;
            }
        EXPECT_TRUE(inLog) << "no log names the key and value; the logs:\n" << logs;
        const std::string out = client.Output();
        EXPECT_EQ(out.find("题库编号不存在"), std::string::npos);
        EXPECT_EQ(out.find("EXAMINEE idle"), std::string::npos);
        EXPECT_NE(out.find(shownAfter + named), std::string::npos) << "the examinee is not shown it";
    }
};

// The server configuration the room hands out declares 99,999,999,999 question-bank packages.
TEST_F(RoomConfig, ACountOutOfRangeInTheServerConfigurationStopsTheStartNamingItsKeyAndValue) {
    ASSERT_NO_FATAL_FAILURE(
        setKey(room->root() / "ftp/ksd/config/ConfigSrv.ini", "TKDB", "TKCount", "99999999999"));
    expectStopNaming("ConfigSrv.ini [TKDB] TKCount 99999999999 超出范围",
                     "更新服务配置文件失败：" + (room->program() / "config").string() + "/");
}

// The client's own configuration names a port past 65535.
TEST_F(RoomConfig, APortOutOfRangeInTheClientsConfigurationStopsTheStartNamingItsKeyAndValue) {
    ASSERT_NO_FATAL_FAILURE(setKey(room->program() / "config/Config.ini", "comm", "ServerPort", "70000"));
    expectStopNaming("Config.ini [comm] ServerPort 70000 超出范围",
                     "box 提示: " + (room->program() / "config").string() + "/");
}

}  // namespace
}  // namespace qxtest
