// The noise-reduction form: the preset store and its import from a registry export, and
// running the configured editor command over a file.
#include "interpretation/noise_reduction.h"

#include <sys/stat.h>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "base/clock.h"
#include "base/codepage.h"
#include "interpretation/support/engine_fixture.h"
#include "model/services/text_log.h"

namespace qx::test {
namespace {

std::string utf16File(const std::string& text) {
    std::string b = "\xFF\xFE";
    for (char16_t c : toUtf16(text)) {
        b += static_cast<char>(c & 0xff);
        b += static_cast<char>(c >> 8);
    }
    return b;
}

const char* kExport =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Editor\\Batch\\Presets\\qxns1109]\r\n"
    "\"Count\"=dword:0000000a\r\n"
    "\"Data\"=hex:01,\\\r\n  ff\r\n"
    "\"Path\"=\"C:\\\\tmp\\\\out\"\r\n";

class NoiseReduction : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        TextLogOptions o;
        o.programPath = dir.path() + "/program";
        o.folder = dir.path() + "/";
        o.name = "nr";
        o.clock = &Clock();
        set_text_log_options(o);
        start_log();
    }
    void TearDown() override { stop_log(); }
    ScratchDir dir;
};

TEST_F(NoiseReduction, ImportsTypedValuesFromARegistryExport) {
    dir.write("app/gw/qxns_check.dll", utf16File(kExport));
    TNoiseReducer r(dir / "app", dir / "data");
    ASSERT_TRUE(r.check_preset());
    TPresetStore store(dir / "data/nr_presets.ini");
    const std::string key = "Software\\Editor\\Batch\\Presets\\qxns1109";
    ASSERT_TRUE(store.KeyExists(key));
    TRegValue v;
    ASSERT_TRUE(store.GetValue(key, "Count", v));
    EXPECT_EQ(v, (TRegValue{TRegValue::DWord, "", 10, ""}));
    ASSERT_TRUE(store.GetValue(key, "Data", v));
    EXPECT_EQ(v, (TRegValue{TRegValue::Binary, "", 0, std::string("\x01\xff", 2)}));
    ASSERT_TRUE(store.GetValue(key, "Path", v));
    EXPECT_EQ(v.text, "C:\\tmp\\out");

    // With the preset in place nothing is imported again.
    std::filesystem::remove(dir / "app/gw/qxns_check.dll");
    const auto before = readAll(dir / "data/nr_presets.ini");
    TNoiseReducer again(dir / "app", dir / "data");
    EXPECT_TRUE(again.check_preset());
    EXPECT_EQ(readAll(dir / "data/nr_presets.ini"), before);
}

TEST_F(NoiseReduction, NoPresetLeavesProcessingDisabled) {
    struct Case {
        const char* name;
        std::string file;  // "" = no export file
    } cases[] = {{"no export", ""},
                 {"no byte-order mark", std::string(kExport)},
                 {"no section", utf16File("just text\r\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir d;
        if (!c.file.empty()) d.write("app/gw/qxns_check.dll", c.file);
        TNoiseReducer r(d / "app", d / "data");
        EXPECT_FALSE(r.check_preset());
        TNoiseReductionForm form(r);
        EXPECT_FALSE(form.processButton()->isEnabled());
    }
}

TEST_F(NoiseReduction, RunsOnlyAConfiguredAbsoluteCommand) {
    const std::string src = dir.write("rec.wav", "RIFF....");
    std::filesystem::create_directories(dir / "out");
    TNoiseReducer r(dir / "app", dir / "data");
    int used = -1;
    EXPECT_FALSE(r.ns_proc(src, dir / "out", used, 1000));  // nothing configured
    dir.write("data/ns_proc.ini", "[config]\r\ncommand=relative/editor.sh\r\n");
    EXPECT_FALSE(r.ns_proc(src, dir / "out", used, 1000));

    // A stand-in editor that writes the file named like the source into -outfolder:.
    const std::string editor =
        dir.write("editor.sh",
                  "#!/bin/sh\n[ \"$1\" = \"-process:qxns1109\" ] || exit 1\nout=\"${3#-outfolder:}\"\n"
                  "cp \"$2\" \"$out/$(basename \"$2\")\"\n");
    ::chmod(editor.c_str(), 0755);
    dir.write("data/ns_proc.ini", "[config]\r\ncommand=" + editor + "\r\n");
    dir.write("out/rec.wav", "stale result");
    ASSERT_TRUE(r.ns_proc(src, dir / "out", used, 10000));
    EXPECT_EQ(readAll(dir / "out/rec.wav"), "RIFF....");
    EXPECT_GE(used, 0);

    // The result file appears while the editor still writes it: only the whole file counts.
    const std::string slow =
        dir.write("slow.sh",
                  "#!/bin/sh\nout=\"${3#-outfolder:}/$(basename \"$2\")\"\nprintf RIFF > \"$out\"\n"
                  "sleep 0.4\nprintf '....' >> \"$out\"\n");
    ::chmod(slow.c_str(), 0755);
    dir.write("data/ns_proc.ini", "[config]\r\ncommand=" + slow + "\r\n");
    ASSERT_TRUE(r.ns_proc(src, dir / "out", used, 10000));
    EXPECT_EQ(readAll(dir / "out/rec.wav"), "RIFF....");
    EXPECT_GE(used, 400);

    // An editor that ends without a result, and one that does not end in time: the run gives up
    // after its 200 ms, long before the editor would have ended (it then leaves a mark).
    const std::string ended = dir / "ended";
    for (const std::string& body : {std::string("exit 0"), "sleep 20; touch '" + ended + "'"}) {
        SCOPED_TRACE(body);
        const std::string idle = dir.write("idle.sh", "#!/bin/sh\n" + body + "\n");
        ::chmod(idle.c_str(), 0755);
        dir.write("data/ns_proc.ini", "[config]\r\ncommand=" + idle + "\r\n");
        EXPECT_FALSE(r.ns_proc(src, dir / "out", used, 200));
        EXPECT_FALSE(exists(ended)) << "waited for the editor's end";
        EXPECT_FALSE(exists(dir / "out/rec.wav"));
    }
}

// The form's run goes on a thread of its own: the form answers while the editor works and shows
// the outcome once it has ended.
TEST_F(NoiseReduction, TheFormStaysLiveWhileTheEditorRuns) {
    const std::string src = dir.write("rec.wav", "RIFF....");
    std::filesystem::create_directories(dir / "out");
    const std::string slow =
        dir.write("slow.sh", "#!/bin/sh\nsleep 0.3\ncp \"$2\" \"${3#-outfolder:}/$(basename \"$2\")\"\n");
    ::chmod(slow.c_str(), 0755);
    dir.write("data/ns_proc.ini", "[config]\r\ncommand=" + slow + "\r\n");
    TNoiseReducer r(dir / "app", dir / "data");
    TNoiseReductionForm form(r);
    form.setSource(QString::fromStdString(src));
    form.setFolder(QString::fromStdString(dir / "out"));
    QSignalSpy done(&form, &TNoiseReductionForm::processed);
    form.process();
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(form.processButton()->isEnabled());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_TRUE(form.infoLine()->text().startsWith("ok, use time(ms): "));
    EXPECT_EQ(readAll(dir / "out/rec.wav"), "RIFF....");
}

}  // namespace
}  // namespace qx::test
