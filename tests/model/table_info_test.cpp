// The table-name map: defaults, renames from config/tablename.ini, and names refused for SQL text.
#include "model/config/table_info.h"
#include "base/codepage.h"
#include "base/durable_file.h"
#include "model/config/ini_reader_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace qx {
namespace {

// Each test gets a directory of its own as the root under which the map looks for
// config/tablename.ini.
class TableInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, because mkdtemp writes the final name over
        // the X characters.
        char tmpl[] = "/tmp/qx_tables_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void writeRenames(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + relative).parent_path());
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(WriteFileDurable(dir + "/" + relative, text));
    }
    std::string dir;
};

// Without a rename file each table goes by its own name. ReadProperty ignores case and answers an
// unknown name with an empty string.
TEST_F(TableInfo, DefaultsWithoutRenameFile) {
    TDB_TableInfo t(dir);
    EXPECT_EQ(t.tStuInfo(), "tStuInfo");
    EXPECT_EQ(t.tTableSet(), "tTableSet");
    EXPECT_EQ(t.tStudentLockLog(), "tStudentLockLog");
    EXPECT_EQ(t.ReadProperty("TSTUINFO"), "tStuInfo");
    EXPECT_EQ(t.ReadProperty("tNotATable"), "");
    int count = 0;
// The list macro applies its argument to each table name, so this turns the list into a run of
// increments. Adding or removing a table means changing the 58 below.
#define QX_COUNT(n) ++count;
    QX_DB_TABLE_NAMES(QX_COUNT)
#undef QX_COUNT
    EXPECT_EQ(count, 58);
}

TEST_F(TableInfo, RenamesFromFileFoundIgnoringCase) {
    // The file is in the ANSI code page, as the system writes it.
    writeRenames("Config/TableName.INI", toAnsi("[DBTableName]\r\n"
                                                "TSTUINFO=Student\r\n"
                                                "tUnknown=X\r\n"
                                                "tPaper=\r\n"
                                                "tExamRoom=考场表\r\n"
                                                "tBase=Student; DROP TABLE tResult\r\n"
                                                "tBase2=two words\r\n"
                                                "tResult=1result\r\n"
                                                "tModule=[tModule]\r\n"
                                                "tSysSet=_sys_set2\r\n"));
    TDB_TableInfo t(dir);
    EXPECT_EQ(t.tStuInfo(), "Student");
    EXPECT_EQ(t.ReadProperty("tUnknown"), "");
    EXPECT_EQ(t.tPaper(), "tPaper");
    EXPECT_EQ(t.tExamRoom(), "考场表");
    EXPECT_EQ(t.tSysSet(), "_sys_set2");
    // Any non-empty value is taken as it stands: statements quote it as an identifier.
    EXPECT_EQ(t.tBase(), "Student; DROP TABLE tResult");
    EXPECT_EQ(t.tBase2(), "two words");
    EXPECT_EQ(t.tResult(), "1result");
    EXPECT_EQ(t.tModule(), "[tModule]");

    // A later file applies over the earlier renames and never restores a default.
    writeRenames("other.ini", "[DBTableName]\r\ntPaper=PaperTable\r\n");
    // This file mentions only tPaper, so the earlier rename of tStuInfo has to survive.
    t.ReadConfigFile(dir + "/other.ini", nullptr);
    EXPECT_EQ(t.tPaper(), "PaperTable");
    EXPECT_EQ(t.tStuInfo(), "Student");
    // A missing file is no error and changes nothing.
    t.ReadConfigFile(dir + "/missing.ini", nullptr);
    EXPECT_EQ(t.tPaper(), "PaperTable");
}

// Unlike an empty entry in the rename file, an empty name set here is stored. A name not in the
// list is refused with false and adds no entry. InitProperty then brings the defaults back.
TEST_F(TableInfo, SetProperty) {
    TDB_TableInfo t(dir);
    EXPECT_TRUE(t.SetProperty("TSTUINFO", ""));
    EXPECT_EQ(t.tStuInfo(), "");
    EXPECT_FALSE(t.SetProperty("tNew", "X"));
    EXPECT_EQ(t.ReadProperty("tNew"), "");
    EXPECT_TRUE(t.SetProperty("tPaper", "a'b"));
    EXPECT_EQ(t.tPaper(), "a'b");
    t.InitProperty();
    EXPECT_EQ(t.tStuInfo(), "tStuInfo");
}

TEST_F(TableInfo, UpdateFromDataSet) {
    TDB_TableInfo t(dir);
    // No data set, or one without rows, counts as success with nothing to do.
    EXPECT_TRUE(t.UpdateTableNameFromDataSet(nullptr));
    TTableNameDataSet empty{{"sourceName", "AliasName"}, {}};
    EXPECT_TRUE(t.UpdateTableNameFromDataSet(&empty));

    // Rows without an AliasName column cannot be applied: the call fails and the names stay as
    // they were.
    TTableNameDataSet noAlias{{"sourceName"}, {{"tStuInfo"}}};
    EXPECT_FALSE(t.UpdateTableNameFromDataSet(&noAlias));
    EXPECT_EQ(t.tStuInfo(), "tStuInfo");

    // The column headings differ in case from those above and still match. The unknown table is
    // passed over without turning the result into false, and the rows after it are applied.
    TTableNameDataSet rows{{"SourceName", "aliasname"},
                           {{"tStuInfo", "Stu"}, {"TPAPER", ""}, {"tUnknown", "U"}, {"tBase", "x;y"}}};
    EXPECT_TRUE(t.UpdateTableNameFromDataSet(&rows));
    EXPECT_EQ(t.tStuInfo(), "Stu");
    EXPECT_EQ(t.tPaper(), "");  // the data-set path applies an empty name
    EXPECT_EQ(t.tBase(), "x;y");
}

TEST_F(TableInfo, BadEncipheredFileFailsConstruction) {
    // Mode 1 without any cipher service: the entries cannot be read.
    writeRenames("config/tablename.ini", "[SYS]\r\nfilemode=1\r\n[DBTableName]\r\nABCD=1234\r\n");
    EXPECT_THROW(TDB_TableInfo{dir}, EIniError);
}

// Every load is a map of its own, so one holder's renames never reach another's; an unreadable
// map names its file.
TEST_F(TableInfo, EachLoadIsAMapOfItsOwnAndAFailureNamesTheFile) {
    writeRenames("config/tablename.ini", "[DBTableName]\r\ntStuInfo=Student\r\n");
    std::shared_ptr<TDB_TableInfo> a = TDB_TableInfo::Load(dir, nullptr);
    std::shared_ptr<TDB_TableInfo> b = TDB_TableInfo::Load(dir, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->tStuInfo(), "Student");
    // Changes only a; b was loaded from the same file and must still show the default.
    a->SetProperty("tPaper", "Papers");
    EXPECT_EQ(b->tPaper(), "tPaper");

    writeRenames("config/tablename.ini", "[SYS]\r\nfilemode=1\r\n[DBTableName]\r\nABCD=1234\r\n");
    // Caught by hand because the message matters too: it has to contain the full path of the file.
    try {
        (void)TDB_TableInfo::Load(dir, nullptr);
        // Reached only if Load returns, which would mean that unreadable entries were accepted.
        ADD_FAILURE() << "an enciphered map without a cipher service was read";
    } catch (const EIniError& e) {
        EXPECT_NE(std::string(e.what()).find(dir + "/config/tablename.ini cannot be read"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace qx
