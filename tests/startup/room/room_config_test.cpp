// The real client on the exam-room path against a room whose server configuration declares a
// count out of range: the start stops naming the file, the key and the value, on its output and in
// its log, instead of going on to a later, misleading fault.
#include "startup/room/support/room_client.h"

#include <fstream>
#include <sstream>

namespace qxtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RoomConfig : public TRoomClientTest {};

TEST_F(RoomConfig, ACountOutOfRangeStopsTheStartNamingItsKeyAndValue) {
    const fs::path served = room->root() / "ftp/ksd/config/ConfigSrv.ini";
    std::string text;
    {
        std::ifstream in(served, std::ios::binary);
        ASSERT_TRUE(in) << served;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    const size_t at = text.find("TKCount=");
    ASSERT_NE(at, std::string::npos) << "the sample room's server configuration declares no TKCount";
    text.replace(at, text.find_first_of("\r\n", at) - at, "TKCount=99999999999");
    std::ofstream(served, std::ios::binary | std::ios::trunc) << text;

    ASSERT_NO_FATAL_FAILURE(startClient({"--answer", "0"}));
    const std::string named = "ConfigSrv.ini [TKDB] TKCount 99999999999 超出范围";
    EXPECT_TRUE(said(named, 0, 1, 120s)) << "the error output does not name the key and value";
    EXPECT_TRUE(logged(named)) << "the log does not name the key and value";
    // The start ends there: the client leaves by itself, never reaching the exam nor a later fault.
    EXPECT_NE(client.Wait(180s), -1) << "the client did not stop";
    const std::string out = client.Output();
    EXPECT_EQ(out.find("题库编号不存在"), std::string::npos);
    EXPECT_EQ(out.find("EXAMINEE idle"), std::string::npos);
    EXPECT_NE(out.find("更新服务配置文件失败：/"), std::string::npos)
        << "the examinee is not shown the key and value";
}

}  // namespace
}  // namespace qxtest
