// qxtool config show: every setting of a program folder, secrets masked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include "apps/tool_run.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using qxtest::quote;
using qxtest::qxtool;
using qxtest::ToolRun;

class ConfigCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qxcfg.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writes one file of the program folder, creating its parent folders first. Binary mode keeps
    // the \r\n line ends of the settings exactly as the tests give them.
    void write(const std::string& rel, const std::string& text) {
        std::filesystem::path p = dir + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string dir;
};

// The folder is empty, so what is printed are the values used when no file sets them. Most
// expected strings start with a newline, which ties the key to the start of a line: a longer key
// that ends in the same letters would not match.
TEST_F(ConfigCommandTest, MissingFilesGiveEmptySettingsAndTheEpaperPackage) {
    ToolRun r = qxtool("config show --epaper " + quote(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    for (const char* expected :
         {"[QXConfig]\n", "Loaded=False\n", "\nServerPort=0\n", "\nQuestionRandom=False\n", "\nStuRealDir=\n",
          "\nSuperUserPass=\n", "\nKWDBInfo.AllowImportMinutesAC=0\n",
          "[FileExtConfig]\nQuestFileExt=.qtx\nQuestDataFileExt=.qtxd\nQuestIndexFileExt=.qtxi\n"
          "QuestRecordFileExt=.mp3\nSignFileExt=.sig\nSignFileFingerExt=.fin\nSignFilePhotoExt=.pic\n",
          "\nTKCount=1\n", "[TkData01]\nTKName=TKData_EXP.PTQ\n", "\nCompressPass=******\n",
          "\nBaseKey=******\n", "\nEncrypt=AES\n"})
        EXPECT_THAT(r.out, HasSubstr(expected));
    // Finding the masks does not prove that a value is not also printed elsewhere, so the whole
    // output is searched for the plain text.
    EXPECT_THAT(r.out, Not(HasSubstr("Kq7vRt2mZx9")));
    EXPECT_THAT(r.out, Not(HasSubstr("PK@&RW")));

    // Outside the e-paper path there is no package without a server configuration.
    r = qxtool("config show " + quote(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("\nTKCount=0\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("[TkData01]")));
}

TEST_F(ConfigCommandTest, ShowsValuesAndMasksSecrets) {
    // The folder and file names are in mixed case here, while the last test writes to a lower-case
    // config folder: both spellings have to be found, on a case-sensitive file system too.
    write("CONFIG/config.INI",
          "[comm]\r\nServerPort=1000\r\nKSMode=Practice\r\n[StuDB]\r\nEncryptPass=top-secret-1\r\n"
          "[KWDB]\r\nDBPassword=top-secret-2\r\nDBConnectString=file=%s;pw=%s\r\n"
          "[DataServiceClient]\r\nPwd=top-secret-3\r\nUser=svc\r\n");
    write("CONFIG/FileExtConfig.ini", "[comm]\r\nQuestFileExt=.zz\r\n");
    write("CONFIG/configsrv.ini",
          "[TKDB]\r\nTKCount=1\r\n[TkData01]\r\nCompressPass=top-secret-4\r\nEncrypt=DES\r\n");
    write("CONFIG/LocalSetup.ini", "[sys]\r\nServerIP=10.2.3.4\r\n");
    ToolRun r = qxtool("config show " + quote(dir));
    EXPECT_EQ(r.code, 0) << r.out;
    // ClientPort and SuperUserPass are not set by the files, so these lines show values filled in
    // by the tool. A password that has a value is masked, whereas without any configuration file
    // SuperUserPass prints as empty.
    for (const char* expected :
         {"Loaded=True\n", "\nServerPort=1000\n", "\nClientPort=9772\n", "\nKSMode=Practice\n",
          "\nStuEncryptPass=******\n", "\nKWDBInfo.DBPassword=******\n", "\nKWDBConnString=******\n",
          "\nDataServiceClient.Pwd=******\n", "\nDataServiceClient.User=svc\n", "\nSuperUserPass=******\n",
          "\nQuestFileExt=.zz\n", "\nServerIP=10.2.3.4\n", "\nEncrypt=DES\n", "\nCompressPass=******\n"})
        EXPECT_THAT(r.out, HasSubstr(expected));
    // The four planted passwords share this prefix, so one search covers them all.
    EXPECT_THAT(r.out, Not(HasSubstr("top-secret")));
}

TEST_F(ConfigCommandTest, MalformedKeyIsAnError) {
    write("config/Config_epaper.ini", "[KWDB]\r\nAllowExamDelayMinutes=soon\r\n");
    ToolRun r = qxtool("config show --epaper " + quote(dir));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("error: " + dir +
                                 "/config/Config_epaper.ini: [KWDB] AllowExamDelayMinutes: 'soon'"));
    // A malformed number stops the command before any setting is printed, so a partial listing
    // cannot be taken for a whole one.
    EXPECT_THAT(r.out, Not(HasSubstr("[QXConfig]")));

    // A folder that does not exist is an error, although an existing folder without files is
    // accepted with exit code 0.
    r = qxtool("config show " + quote(dir + "/none"));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("error: not a folder"));
}

}  // namespace
