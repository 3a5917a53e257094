/*
 * Checks how system and processor facts are turned into display text: os-release and cpuinfo
 * contents, the processor's brand registers and property lookups. The parsers take plain text or
 * register values, so most cases need nothing from the machine. Calls that do read the machine are
 * only required to give something non-empty.
 */
#include "platform/system/property_query.h"

#include "platform/platform_log.h"
#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace qx::platform {
namespace {

// PRETTY_NAME is preferred; without it NAME and VERSION are joined with a space, and NAME alone
// will do. With none of them a fixed fallback text is returned, so the name is never empty in
// these cases.
TEST(OsInfoTest, DisplayNameFromOsReleaseFiles) {
    struct Case {
        const char* what;
        const char* text;
        const char* name;
    } cases[] = {
        {"quoted pretty name",
         "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
         "(bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"name and version only, comments and blanks", "# comment\n\nNAME='Kylin'\nVERSION=\"V10 (SP1)\"\n",
         "Kylin V10 (SP1)"},
        {"escaped quote in value", "PRETTY_NAME=\"Uni \\\"Desk\\\" 20\"\n", "Uni \"Desk\" 20"},
        {"name without version", "NAME=Alpine\n", "Alpine"},
        {"empty file", "", "Linux 未知版本"},
    };
    for (const Case& c : cases) EXPECT_EQ(OsDisplayName(ParseOsRelease(c.text)), c.name) << c.what;

    test::ScratchDir dir;
    // The first path is missing here, so the second is read.
    std::string usr = dir.write("usr-os-release", "PRETTY_NAME=\"From usr\"\n");
    EXPECT_EQ(OsDisplayName(ReadOsRelease(dir / "missing", usr)), "From usr");
    std::string etc = dir.write("etc-os-release", "PRETTY_NAME=\"From etc\"\n");
    // With both files readable the first one decides.
    EXPECT_EQ(OsDisplayName(ReadOsRelease(etc, usr)), "From etc");
}

TEST(OsInfoTest, WindowsVersionTestsNeverHoldHere) {
    EXPECT_FALSE(QX_IsWin7());
    EXPECT_FALSE(QX_IsWin8());
    EXPECT_FALSE(QX_IsWin10());
    EXPECT_FALSE(QX_IsXP());
    EXPECT_FALSE(QX_GetOSName().empty());
}

// The keys have an order of preference: a Processor line beats Hardware, and a key with an empty
// value is passed over for the next one. A text without a known key gives an empty name.
TEST(OsInfoTest, ProcessorNameFromCpuinfo) {
    struct Case {
        const char* what;
        const char* text;
        const char* name;
    } cases[] = {
        {"x86, first processor wins",
         "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ "
         "1.60GHz\n\n"
         "processor\t: 1\nmodel name\t: other\n",
         "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"},
        {"arm with Hardware", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n\nHardware\t: BCM2835\n",
         "BCM2835"},
        {"old arm Processor line", "Processor\t: ARMv7 Processor rev 4 (v7l)\nHardware\t: X\n",
         "ARMv7 Processor rev 4 (v7l)"},
        {"mips", "system type\t: X\ncpu model\t: Loongson-3A R4 (Loongson-3A4000) @ 1800MHz\n",
         "Loongson-3A R4 (Loongson-3A4000) @ 1800MHz"},
        {"empty model name falls through", "model name\t:\ncpu\t: POWER9\n", "POWER9"},
        {"nothing", "flags: fpu\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCpuInfoName(c.text), c.name) << c.what;
}

TEST(OsInfoTest, BrandStringFromTheThreeLeaves) {
    const char brand[] = "  Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz";  // padded as processors do
    // The text is 43 characters, so the last 5 of the 48 bytes stay zero and the third leaf ends
    // in padding. The result must drop both that and the leading blanks.
    char buf[48] = {};
    std::memcpy(buf, brand, sizeof(brand) - 1);
    std::array<TRegisters, 3> leaves;
    // Each leaf carries 16 bytes of the text, in order: 0 to 15, 16 to 31, 32 to 47.
    for (int i = 0; i < 3; ++i) std::memcpy(&leaves[i], buf + 16 * i, 16);
    EXPECT_EQ(BrandFromLeaves(leaves), "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
    EXPECT_FALSE(QX_GetCpuName().empty());
}

TEST(OsInfoTest, PropertyValuesJoinAndNoneIsEmpty) {
    // Values are trimmed and absent ones leave no stray comma. A lone "None" counts as no value,
    // while "none" beside another value is kept as text.
    EXPECT_EQ(JoinPropertyValues({std::string("a "), std::nullopt, std::string(" b")}), "a,b");
    EXPECT_EQ(JoinPropertyValues({std::string("None")}), "");
    EXPECT_EQ(JoinPropertyValues({std::nullopt}), "");
    EXPECT_EQ(JoinPropertyValues({std::string("none"), std::string("x")}), "none,x");
}

TEST(OsInfoTest, UnknownPropertyIsLoggedNotShown) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it is removed below before lines goes away.
    setLogSink([&](TLogType, const std::string&, const std::string& text) { lines.push_back(text); });
    EXPECT_EQ(GetWMIProperty("BIOS", "SerialNumber"), "");
    EXPECT_FALSE(GetWMIProperty("OperatingSystem", "Version").empty());
    EXPECT_FALSE(GetWMIProperty("processor", "NAME").empty());
    setLogSink(nullptr);
    // One line for three lookups: the two that succeeded logged nothing, though one was spelled
    // "processor" and "NAME".
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "GetWMIProperty Error,WMIType:BIOS, WMIProperty:SerialNumber, Msg:not available here");
}

}  // namespace
}  // namespace qx::platform
