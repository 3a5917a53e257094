// Describe.ini, TKConfig.ini and the server configuration.
#include "base/codepage.h"
#include "model/config/config_numbers.h"
#include "model/config/config_svr_info.h"
#include "model/config/ini_reader_writer.h"
#include "model/config/packet_describe.h"
#include "model/config/tk_config_info.h"

#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// 0 tells a missing descriptor apart from one that is there but gives no usable type, for which
// the next test expects 2.
TEST(PacketDescribe, MissingFileLeavesCompressTypeZero) {
    test::ScratchDir d;
    TPacketDescribe p;
    EXPECT_FALSE(p.Load(d / "Describe.ini", "tkdata"));
    EXPECT_EQ(p.CompressType(), 0);
    EXPECT_EQ(p.PackageName(), "");
    EXPECT_EQ(p.VerifyClassify(), 0);
}

// Sections are found whatever their case. The default package name is the lower-cased section plus
// .qx, so KWDATA gives kwdata.qx, but the section named other gets no default name. A missing or
// malformed CompressType gives 2, as does a missing VerifyClassify.
TEST(PacketDescribe, DefaultsFollowTheLowerCasedSection) {
    test::ScratchDir d;
    const std::string file = d.write("Describe.ini",
                                     "[TKData]\r\nVerifyValue=ABC\r\n[KwData]\r\nPackageName=\r\n"
                                     "CompressType=x\r\nVerifyClassify=1\r\n[other]\r\nProjectName=P\r\n");
    struct Case {
        std::string section, packageName, verifyValue;
        int compressType, verifyClassify;
    } cases[] = {
        {"TKData", "tkdata.qx", "ABC", 2, 2},
        {"tkdata", "tkdata.qx", "ABC", 2, 2},
        {"KWDATA", "kwdata.qx", "", 2, 1},  // empty and malformed values take the defaults
        {"other", "", "", 2, 2},
    };
    for (const auto& c : cases) {
        TPacketDescribe p;
        EXPECT_FALSE(p.Load(file, c.section));  // judged by the fields, never by the result
        EXPECT_EQ(p.PackageName(), c.packageName) << c.section;
        EXPECT_EQ(p.CompressType(), c.compressType) << c.section;
        EXPECT_EQ(p.VerifyClassify(), c.verifyClassify) << c.section;
        EXPECT_EQ(p.VerifyValue(), c.verifyValue) << c.section;
    }
}

TEST(PacketDescribe, ReadsEveryKey) {
    test::ScratchDir d;
    TPacketDescribe p;
    p.Load(
        d.write("Describe.ini",
                "[kwdata]\r\nProjectName=Proj\r\nPackageName=kw.zip\r\nCompressType=1\r\n"
                "CompressPass=secret\r\nVerifyClassify=1\r\nVerifyValue=0A1B\r\nPublishDate=2024-05-06\r\n"),
        "kwdata");
    EXPECT_EQ(p.ProjectName(), "Proj");
    EXPECT_EQ(p.PackageName(), "kw.zip");
    EXPECT_EQ(p.CompressType(), 1);
    EXPECT_EQ(p.CompressPass(), "secret");
    EXPECT_EQ(p.VerifyClassify(), 1);
    EXPECT_EQ(p.VerifyValue(), "0A1B");
    EXPECT_EQ(p.PublishDate(), "2024-05-06");
}

// load reports false, yet the fields are filled, so the defaults can be used without looking at
// the result.
TEST(TkConfigInfo, MissingFileGivesTheDefaults) {
    test::ScratchDir d;
    TTkConfigInfo t;
    EXPECT_FALSE(t.load(d / "TKConfig.ini"));
    EXPECT_EQ(t.PaperShowWay, "Single");
    EXPECT_EQ(t.QuestypeConfuse, "1");
    EXPECT_EQ(t.CalculatorType, "1");
    EXPECT_EQ(t.FillQustChoiceColumns, 2);
    EXPECT_EQ(t.ExamLanguage, "汉语");
    EXPECT_EQ(t.ExamLevel, "一级");
    EXPECT_EQ(t.PaperMP3FileName, "PAPER.MP3");
    EXPECT_EQ(t.nDBType, 0);
    EXPECT_EQ(t.strDBFileName, "");
    EXPECT_EQ(t.QuestionConfuse, "");
    EXPECT_EQ(t.ChoiseConfuse, "");
    EXPECT_EQ(t.JudgeQuestDescType, 0);
}

TEST(TkConfigInfo, ReadsBothSectionsWithTheMisspeltKeys) {
    test::ScratchDir d;
    TTkConfigInfo t;
    // The text is converted to the ANSI code page before it is written, and the Chinese value must
    // still compare equal to the source literal after loading.
    t.load(d.write("TKConfig.ini",
                   toAnsi("[DATA]\r\nDBType=1\r\nDBPassword=dbpw\r\nDBFileName=tk.mdb\r\n"
                          "MeterialCompressPass=mp\r\nOtherMeterialCompressPass=op\r\n"
                          "FillQustChoiceColumns=abc\r\nShowQuestScore=1\r\nExamLanguage=英语\r\n"
                          "ChoiseConfuse=0\r\nPaperShowWay=\r\n"
                          "[Config]\r\nKSMODE=Practice\r\nQuestionEncrypt=AES\r\nQuestionBaseKey=k\r\n")));
    EXPECT_EQ(t.nDBType, 1);
    EXPECT_EQ(t.strDBPassword, "dbpw");
    EXPECT_EQ(t.strDBFileName, "tk.mdb");
    EXPECT_EQ(t.strMeterialCompressPass, "mp");
    EXPECT_EQ(t.strOtherMeterialCompressPass, "op");
    EXPECT_EQ(t.FillQustChoiceColumns, 2);  // not a number: the default
    EXPECT_EQ(t.ShowQuestScore, 1);
    EXPECT_EQ(t.ExamLanguage, "英语");
    EXPECT_EQ(t.ChoiseConfuse, "0");
    // An absent key would give Single. Text is thus replaced only when the key is missing, while
    // the malformed number above falls back to its default.
    EXPECT_EQ(t.PaperShowWay, "");  // present but empty
    EXPECT_EQ(t.KSMode, "Practice");
    EXPECT_EQ(t.QuestionEncrypt, "AES");
    EXPECT_EQ(t.QuestionBaseKey, "k");
}

class ConfigSvrInfoTest : public ::testing::Test {
protected:
    // Roots the object in the scratch folder. The flag selects the e-paper path, where the package
    // comes from the command line and not from the declared count.
    TConfigSvrInfo make(bool commandLinePackage = false) {
        return TConfigSvrInfo(d.path(), nullptr, commandLinePackage);
    }
    test::ScratchDir d;
};

// load succeeds here even without a file: the single record is built from defaults under key 1, as
// the list is keyed by package number from 1 and not from 0.
TEST_F(ConfigSvrInfoTest, EpaperPathAlwaysHasOnePackage) {
    TConfigSvrInfo s = make(true);
    EXPECT_TRUE(s.load(d / "config/ConfigSrv_epaper.ini", ""));
    EXPECT_EQ(s.TKCount, 1);
    EXPECT_EQ(s.TkId, 0);
    EXPECT_EQ(s.ServerIP, "");
    ASSERT_EQ(s.TkList().size(), 1u);
    const TTKData& t = s.TkList().at(1);
    EXPECT_EQ(t.TKName, "TKData_EXP.PTQ");
    EXPECT_EQ(t.CompressType, "2");
    EXPECT_EQ(t.CompressPass, "Kq7vRt2mZx9");
    EXPECT_EQ(t.Encrypt, "AES");
    EXPECT_EQ(t.BaseKey, "PK@&RW");
    EXPECT_EQ(t.DBConnectString,
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Persist Security Info=False;Jet "
              "OLEDB:Database Password=%s");
    EXPECT_EQ(t.VerifyClassify, 0);
    EXPECT_EQ(t.VerifyValue, "");

    // A file's count does not matter in this path.
    d.write("config/ConfigSrv_epaper.ini", "[TKDB]\r\nTKCount=3\r\n[TkData01]\r\nTKName=p.ptq\r\n");
    s.load(d / "config/ConfigSrv_epaper.ini", "");
    EXPECT_EQ(s.TKCount, 1);
    ASSERT_EQ(s.TkList().size(), 1u);
    // Only the count is ignored; the record itself is still read from section TkData01.
    EXPECT_EQ(s.TkList().at(1).TKName, "p.ptq");
}

TEST_F(ConfigSvrInfoTest, PackagesOneToTKCount) {
    std::string text =
        "[SYS]\r\nkdid=KD1\r\nkchid=R2\r\n[KWDB]\r\nVerifyClassify=2\r\nVerifyValue=FF\r\n"
        "PublishDate=2024\r\n[tkdb]\r\nTKCount=12\r\nCurrSelect=3\r\n";
    // Section numbers are padded to two digits, so package 3 is TkData03 and package 12 is
    // TkData12. Going up to 12 covers both widths.
    for (int n = 1; n <= 12; ++n) {
        char section[16];
        std::snprintf(section, sizeof section, "TkData%02d", n);
        text += "[" + std::string(section) + "]\r\nTKName=p" + std::to_string(n) + ".ptq\r\n";
        // Package 3 gets empty, valid and malformed values together, because the treatment of an
        // empty value differs by key: BaseKey falls back to its default while CompressPass stays
        // empty.
        if (n == 3)
            text += "BaseKey=\r\nEncrypt=DES\r\nCompressType=1\r\nCompressPass=\r\nVerifyClassify=x\r\n";
    }
    const std::string file = d.write("config/ConfigSrv.ini", text);
    TConfigSvrInfo s = make();
    s.load(file, "");
    EXPECT_EQ(s.KdId, "KD1");
    EXPECT_EQ(s.Kchid, "R2");
    EXPECT_EQ(s.KwVerifyClassify, 2);
    EXPECT_EQ(s.KwVerifyValue, "FF");
    EXPECT_EQ(s.KwPublishDate, "2024");
    EXPECT_EQ(s.TKCount, 12);
    // TkId is taken from CurrSelect; with no file, the e-paper test above gets 0.
    EXPECT_EQ(s.TkId, 3);
    ASSERT_EQ(s.TkList().size(), 12u);
    EXPECT_EQ(s.TkList().at(10).TKName, "p10.ptq");
    EXPECT_EQ(s.TkList().at(12).TKName, "p12.ptq");
    const TTKData& t3 = s.TkList().at(3);
    EXPECT_EQ(t3.BaseKey, "PK@&RW");  // empty gives the default
    EXPECT_EQ(t3.Encrypt, "DES");
    EXPECT_EQ(t3.CompressType, "1");
    EXPECT_EQ(t3.CompressPass, "");  // empty stays empty: only absence gives the default
    EXPECT_EQ(t3.VerifyClassify, 0);

    // The list is rebuilt from scratch.
    d.write("config/ConfigSrv.ini", "[TKDB]\r\nTKCount=0\r\n");
    s.load(file, "");
    EXPECT_TRUE(s.TkList().empty());
}

// One record is built per declared package: a count past the bound is refused, naming the key
// and the count, before anything of the file is taken; the e-paper path's count stays 1.
TEST_F(ConfigSvrInfoTest, ACountPastTheBoundIsRefusedBeforeAnyRecordIsBuilt) {
    const std::string file = d.write("config/ConfigSrv.ini", "[TKDB]\r\nTKCount=2\r\n");
    TConfigSvrInfo s = make();
    // A normal load comes first, so the rows below reload an object that already holds records.
    s.load(file, "");
    ASSERT_EQ(s.TkList().size(), 2u);
    const struct {
        const char* count;
        bool refused;
    } rows[] = {{"1000", false}, {"1001", true}, {"1000000", true}, {"2147483647", true}};
    // The rows sit on both sides of the limit: 1000 is the last count accepted and 1001 the first
    // refused. 2147483647 is the largest 32-bit signed integer, so it still has to be refused as a
    // number that is too big.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        d.write("config/ConfigSrv.ini",
                std::string("[sys]\r\nkdid=NEW\r\n[TKDB]\r\nTKCount=") + r.count + "\r\n");
        if (!r.refused) {
            EXPECT_TRUE(s.load(file, ""));
            EXPECT_EQ(s.TkList().size(), 1000u);
            // The file has no package sections at all, so even the last record gets the default
            // name.
            EXPECT_EQ(s.TkList().at(1000).TKName, "TKData_EXP.PTQ");
            continue;
        }
        // Known values are planted before the refused load. If kdid were taken before the count is
        // checked, KdId would read NEW afterwards.
        s.KdId = "OLD";
        s.TKCount = 2;
        s.m_TkList = {{1, TTKData{}}, {2, TTKData{}}};
        // Caught by hand and not with EXPECT_THROW, because the whole message is compared: file,
        // section, key, count and permitted range.
        try {
            s.load(file, "");
            ADD_FAILURE() << "not refused";
        } catch (const EConfigRange& e) {
            EXPECT_EQ(std::string(e.what()), file + " [TKDB] TKCount " + r.count + " 超出范围（0～1000）");
        }
        EXPECT_EQ(s.KdId, "OLD");
        EXPECT_EQ(s.TKCount, 2);
        EXPECT_EQ(s.TkList().size(), 2u);
        // The e-paper path takes the command line's package whatever the file declares.
        TConfigSvrInfo epaper = make(true);
        EXPECT_TRUE(epaper.load(file, ""));
        EXPECT_EQ(epaper.TKCount, 1);
        // The rest of the file is still read in this path; only the declared count is passed over.
        EXPECT_EQ(epaper.KdId, "NEW");
    }
}

// The named file is asked first, then CONFIG/localsetup.ini, and with neither the address is
// empty.
TEST_F(ConfigSvrInfoTest, ServerAddressFromTheNamedFileOrLocalSetup) {
    TConfigSvrInfo s = make();
    EXPECT_EQ(s.GetServerIp(d / "addr.ini"), "");
    d.write("CONFIG/localsetup.ini", "[SYS]\r\nServerIP=10.0.0.2\r\n");
    EXPECT_EQ(s.GetServerIp(d / "addr.ini"), "10.0.0.2");
    EXPECT_EQ(s.GetServerIp(""), "10.0.0.2");
    EXPECT_EQ(s.GetServerIp(d.write("addr.ini", "[sys]\r\nserverip=10.0.0.3\r\n")), "10.0.0.3");
    // The configuration file does not exist, but the address file in the second argument is still
    // read.
    s.load(d / "none.ini", d / "addr.ini");
    EXPECT_EQ(s.ServerIP, "10.0.0.3");
}

// The section name is KdId, Kchid and the bank's id run together: KD1, R2 and T9 give KD1R2T9.
// Both fields must therefore be set before loadTTKData is called.
TEST_F(ConfigSvrInfoTest, PackageRecordBySiteRoomAndBank) {
    d.write("config/configsrv.ini",
            "[KD1R2T9]\r\nTKName=t.ptq\r\nVerifyClassify=1\r\nCompressPass=cp\r\nEncrypt=\r\n");
    TConfigSvrInfo s = make();
    s.KdId = "KD1";
    s.Kchid = "R2";
    TTKData t = s.loadTTKData("T9");
    EXPECT_EQ(t.TKName, "t.ptq");
    EXPECT_EQ(t.VerifyClassify, 1);
    EXPECT_EQ(t.CompressPass, "cp");
    EXPECT_EQ(t.CompressType, "");  // no default here
    EXPECT_EQ(t.DBConnectString, "");
    EXPECT_EQ(t.Encrypt, "AES");
    EXPECT_EQ(t.BaseKey, "PK@&RW");
    // KD1R2T8 is not in the file, so the record comes back without a name and no error is raised.
    EXPECT_EQ(s.loadTTKData("T8").TKName, "");
}

}  // namespace
}  // namespace qx
