// Number keys of the configuration files: a value that is a number but out of its key's range is
// refused with a message naming file, section, key and value; every other value reads as before.
#include "model/config/config_numbers.h"

#include "base/clock.h"
#include "model/config/config_svr_info.h"
#include "model/config/packet_describe.h"
#include "model/config/qx_config.h"
#include "model/config/tk_config_info.h"
#include "model/support/recording_log.h"
#include "platform/storage/file_system.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <optional>

namespace qx {
namespace {

TEST(ConfigNumbers, TextsReadWithinTheirRangeOrAreRefusedByName) {
    const TKeyPlace at{"/p/config/ConfigSrv.ini", "TKDB", "TKCount"};
    const TIntRange count{0, 1000};
    const struct {
        const char* text;
        TIntRange range;
        std::optional<int> value;  // nullopt: no number, the key's default applies
        bool refused;
    } rows[] = {
        {"12", count, 12, false},
        {" 1000 ", count, 1000, false},
        {"0", count, 0, false},
        {"$10", count, 16, false},  // hexadecimal, as integers are read everywhere
        {"", count, std::nullopt, false},
        {"abc", count, std::nullopt, false},
        {"12a", count, std::nullopt, false},
        {"1.5", count, std::nullopt, false},  // a fraction within the range: no integer, the default
        {"inf", count, std::nullopt, false},
        {"1001", count, std::nullopt, true},
        {"-1", count, std::nullopt, true},
        {"2147483648", count, std::nullopt, true},
        {"99999999999", count, std::nullopt, true},
        {"-2147483649", count, std::nullopt, true},
        {"1e9", count, std::nullopt, true},
        {"123456789012345678901234567890", count, std::nullopt, true},
        {"2147483647", kAnyIntRange, 2147483647, false},
        {"-2147483648", kAnyIntRange, -2147483648, false},
        {"2147483648", kAnyIntRange, std::nullopt, true},
        {"-2147483649", kAnyIntRange, std::nullopt, true},
        {"1e10", kAnyIntRange, std::nullopt, true},
        {"65535", kPortRange, 65535, false},
        {"65536", kPortRange, std::nullopt, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            EXPECT_EQ(BoundedIntOf(at, r.text, r.range), r.value);
            EXPECT_FALSE(r.refused) << "not refused";
        } catch (const EConfigRange& e) {
            EXPECT_TRUE(r.refused) << e.what();
            EXPECT_EQ(std::string(e.what()), "/p/config/ConfigSrv.ini [TKDB] TKCount " + std::string(r.text) +
                                                 " 超出范围（" + std::to_string(r.range.lo) + "～" +
                                                 std::to_string(r.range.hi) + "）");
        }
    }
}

class ConfigFileNumbers : public ::testing::Test {
protected:
    test::ScratchDir d;
};

// Each reader of the program's configuration files, with a key out of range: the file, section,
// key and value are named, and what the last good load gave stays.
TEST_F(ConfigFileNumbers, EveryReaderNamesTheKeyAndValueOutOfRange) {
    const std::string srv =
        d.write("config/ConfigSrv.ini", "[sys]\r\nkdid=P1\r\n[TKDB]\r\nTKCount=2\r\nCurrSelect=1\r\n");
    TConfigSvrInfo s(d.path(), nullptr, false);
    ASSERT_TRUE(s.load(srv, ""));
    ASSERT_EQ(s.TkList().size(), 2u);
    const struct {
        const char* text;
        const char* message;
    } server[] = {
        {"[TKDB]\r\nTKCount=99999999999\r\n", "[TKDB] TKCount 99999999999 超出范围（0～1000）"},
        {"[TKDB]\r\nTKCount=2147483648\r\n", "[TKDB] TKCount 2147483648 超出范围（0～1000）"},
        {"[TKDB]\r\nTKCount=-2147483649\r\n", "[TKDB] TKCount -2147483649 超出范围（0～1000）"},
        {"[TKDB]\r\nTKCount=1e9\r\n", "[TKDB] TKCount 1e9 超出范围（0～1000）"},
        {"[TKDB]\r\nTKCount=-4\r\n", "[TKDB] TKCount -4 超出范围（0～1000）"},
        {"[TKDB]\r\nTKCount=1\r\nCurrSelect=4294967296\r\n",
         "[TKDB] CurrSelect 4294967296 超出范围（-2147483648～2147483647）"},
        {"[kwdb]\r\nVerifyClassify=1e12\r\n",
         "[kwdb] VerifyClassify 1e12 超出范围（-2147483648～2147483647）"},
        {"[TKDB]\r\nTKCount=2\r\n[TkData02]\r\nVerifyClassify=-99999999999\r\n",
         "[TkData02] VerifyClassify -99999999999 超出范围（-2147483648～2147483647）"},
    };
    for (const auto& c : server) {
        SCOPED_TRACE(c.text);
        d.write("config/ConfigSrv.ini", std::string("[sys]\r\nkdid=NEW\r\n") + c.text);
        try {
            s.load(srv, "");
            ADD_FAILURE() << "not refused";
        } catch (const EConfigRange& e) {
            EXPECT_EQ(std::string(e.what()), srv + " " + c.message);
        }
        EXPECT_EQ(s.KdId, "P1");
        EXPECT_EQ(s.TKCount, 2);
        EXPECT_EQ(s.TkId, 1);
        EXPECT_EQ(s.TkList().size(), 2u);
    }
    // The e-paper path takes one package whatever the file declares.
    d.write("config/ConfigSrv.ini", "[TKDB]\r\nTKCount=99999999999\r\n");
    TConfigSvrInfo epaper(d.path(), nullptr, true);
    EXPECT_TRUE(epaper.load(srv, ""));
    EXPECT_EQ(epaper.TkList().size(), 1u);

    // The client's configuration: the load stops at the key, naming it.
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* range;
    } client[] = {
        {"comm", "ServerPort", "70000", "0～65535"},
        {"comm", "HandPaperMustLater", "99999999999", "-527040～527040"},
        {"comm", "AutoSaveTimeInterv", "1e9", "-527040～527040"},
        {"KWDB", "AllowExamDelayMinutes", "2147483648", "-527040～527040"},
        {"StuDB", "AnswerFileType", "-2147483649", "-2147483648～2147483647"},
        {"DataServiceClient", "HostPort", "99999", "0～65535"},
        {"DataServiceClient", "StallSeconds", "99999999999", "-31622400～31622400"},
    };
    for (const auto& c : client) {
        SCOPED_TRACE(c.key);
        TQXConfig q(nullptr, d.path(), platform::FileSystem(), Clock());
        const std::string file = d.write(
            "config/Config.ini", std::string("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        EXPECT_FALSE(q.Load(file));
        EXPECT_EQ(q.LastError(),
                  file + " [" + c.section + "] " + c.key + " " + c.value + " 超出范围（" + c.range + "）");
    }

    // The question bank's configuration passes the refusal to its caller.
    const std::string tk = d.write("TKConfig.ini", "[data]\r\nDBType=1\r\nPaperType=99999999999\r\n");
    TTkConfigInfo t(nullptr);
    try {
        t.load(tk);
        ADD_FAILURE() << "not refused";
    } catch (const EConfigRange& e) {
        EXPECT_EQ(std::string(e.what()),
                  tk + " [data] PaperType 99999999999 超出范围（-2147483648～2147483647）");
    }

    // A package descriptor is judged by its fields: the refusal is logged and CompressType stays 0.
    const std::string describe = d.write("Describe.ini", "[tkdata]\r\nCompressType=99999999999\r\n");
    auto log = std::make_shared<test::RecordingLog>();
    TPacketDescribe p(nullptr, log);
    p.Load(describe, "TKData");
    EXPECT_EQ(p.CompressType(), 0);
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_NE(log->lines[0].text.find(describe + " [tkdata] CompressType 99999999999 超出范围"),
              std::string::npos)
        << log->lines[0].text;
}

// What valid files give is unchanged: the largest values in range, and texts that are no number
// giving each key's default.
TEST_F(ConfigFileNumbers, ValuesInRangeAndTextsThatAreNoNumberReadAsBefore) {
    const std::string srv = d.write(
        "config/ConfigSrv.ini", "[kwdb]\r\nVerifyClassify=x\r\n[TKDB]\r\nTKCount=1000\r\nCurrSelect=abc\r\n");
    TConfigSvrInfo s(d.path(), nullptr, false);
    ASSERT_TRUE(s.load(srv, ""));
    EXPECT_EQ(s.TKCount, 1000);
    EXPECT_EQ(s.TkId, 0);
    EXPECT_EQ(s.KwVerifyClassify, 0);
    d.write("config/ConfigSrv.ini", "[TKDB]\r\nTKCount=\r\n");
    ASSERT_TRUE(s.load(srv, ""));
    EXPECT_EQ(s.TKCount, 0);

    TQXConfig q(nullptr, d.path(), platform::FileSystem(), Clock());
    ASSERT_TRUE(q.Load(d.write("config/Config.ini",
                               "[comm]\r\nServerPort=65535\r\nClientPort=x\r\nHandPaperMustLater=-60\r\n"
                               "TimeSyncInterv=1.5\r\n[DataServiceClient]\r\nHostPort=0\r\n")))
        << q.LastError();
    EXPECT_EQ(q.ServerPort(), 65535);
    EXPECT_EQ(q.ClientPort(), 9772);
    EXPECT_EQ(q.HandPaperMustLater(), -60);
    EXPECT_EQ(q.DataServiceClient().HostPort, 0);
}

}  // namespace
}  // namespace qx
