// The worked-example saver behind the service locator, with the real cipher and archiver
// factories installed: a sample archive arrives in the caller's folder, an archive with an entry
// that would leave it is refused whole, and a sample that cannot be saved stops the steps.
#include "base/base64.h"
#include "common/process_services.h"
#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"
#include "files/service_registration.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"

#include "model/locator_test_support.h"
#include "platform/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

namespace qx {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& in) {
    std::string out = base64Encode(in);
    // Line breaks as a mail encoder writes them: the decoder skips them.
    for (size_t at = 76; at < out.size(); at += 78) out.insert(at, "\r\n");
    return out;
}

// The archive's bytes, with entry names stored exactly as given.
std::string zipBytes(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    // Truncating lets a test build one archive after another at the same path.
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return {};
    for (const auto& [name, content] : entries) {
        // The final 0 leaves the buffer with the caller: libzip reads it later, so the entries
        // must stay alive until zip_close.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    // The archive is written to disk here, so it can be read back only after this call.
    zip_close(z);
    return test::readAll(path);
}

// Wires a locator to a fake temporary folder, a recording presenter and a recording log, all owned
// by the fixture. The locator is given pointers to the session and the folder, so it is created
// last and released first.
class WorkedExample : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(d / "tmp");
        fs::create_directories(d / "view");
        SetMessagePresenter(&presenter);
        TQXPubLibOptions o = qx::test::ProcessServiceOptions();
        o.appPath = d.path();
        o.tempFiles = &temps;  // not installed process-wide: the locator must use this one
        o.session = [s = &session]() -> qx::TSessionState& { return *s; };
        o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
        o.params = std::vector<std::string>{};
        lib = std::make_unique<TQXPubLib>(o);
        RegisterFilesServices(*lib, platform::LockDown());
        // Every request for a log service gets the same recorder, whatever name is asked for, so
        // tests can search one list.
        lib->InstallFactories(
            [this](TQXServiceFactories& f) { f.LogService = [this](const std::string&) { return log; }; });
        lib->GetLogService();
    }
    void TearDown() override {
        // The locator goes first, while the presenter is still installed; then the process-wide
        // pointer is cleared before the fixture's presenter is destroyed.
        lib.reset();
        SetMessagePresenter(nullptr);
    }
    bool tempRootEmpty() { return fs::is_empty(d / "tmp"); }

    test::ScratchDir d;
    platform::FakeTempFiles temps{d / "tmp/"};
    TSessionState session;
    TRecordingMessagePresenter presenter;
    std::shared_ptr<test::TRecLog> log = std::make_shared<test::TRecLog>();
    std::unique_ptr<TQXPubLib> lib;
};

TEST_F(WorkedExample, ArrivesInTheFolderOfTheFile) {
    const std::string sample =
        base64(zipBytes(d / "src.zip", {{"sample.doc", std::string(500, 'w')}, {"img/p.png", "png"}}));
    // Through the session's callback, as the one-question view calls it.
    ASSERT_TRUE(static_cast<bool>(session.qx_SDGSaveToFileFunc));
    // The entry names decide what is created: img/p.png appears under view although the path
    // passed names only sample.doc.
    EXPECT_TRUE(session.qx_SDGSaveToFileFunc(sample, d / "view/sample.doc"));
    EXPECT_EQ(test::readAll(d / "view/sample.doc"), std::string(500, 'w'));
    EXPECT_EQ(test::readAll(d / "view/img/p.png"), "png");
    EXPECT_TRUE(presenter.calls.empty());
    EXPECT_TRUE(tempRootEmpty());  // the private folder is gone

    // A folder that does not exist yet is made.
    EXPECT_TRUE(lib->QX_QuestinSampleSaveToFile(sample, d / "new/deeper/sample.doc"));
    EXPECT_TRUE(test::exists(d / "new/deeper/sample.doc"));
}

TEST_F(WorkedExample, AnEntryLeavingTheFolderRefusesTheWholeArchive) {
    // The names climb directly, climb after going down one folder (one down, two up, so one above
    // the target), and use an absolute path.
    for (const char* bad : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt"}) {
        SCOPED_TRACE(bad);
        presenter.calls.clear();
        const std::string sample = base64(zipBytes(d / "src.zip", {{"ok.txt", "ok"}, {bad, "evil"}}));
        EXPECT_FALSE(lib->QX_QuestinSampleSaveToFile(sample, d / "view/ok.doc"));
        // ok.txt comes first in the archive and is harmless by itself, yet it must be absent too:
        // no part of a refused archive may stay.
        EXPECT_TRUE(fs::is_empty(d / "view"));
        EXPECT_FALSE(test::exists(d / "evil.txt"));
        // Asserted, not just expected, because the next lines index the first call.
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].text, "解压例题失败");
        EXPECT_EQ(presenter.calls[0].caption, "提示");
        EXPECT_TRUE(tempRootEmpty());
    }
    EXPECT_TRUE(log->Has("Error|TQXPubLib.QX_QuestinSampleSaveToFile|解压例题失败"));
}

TEST_F(WorkedExample, FailuresStopWithTheirMessage) {
    // Two stages can fail, each with its own message. The first case carries a valid archive, so
    // only saving it can go wrong; the others get as far as unpacking.
    struct Case {
        const char* label;
        std::string sample;
        std::string file;
        const char* message;
    } cases[] = {
        // The decoded archive cannot be written (its name is too long): nothing is unpacked.
        {"not saved", base64(zipBytes(d / "src.zip", {{"a.txt", "a"}})),
         d / ("view/" + std::string(300, 'n')), "获取例题失败"},
        {"not an archive", base64("plain text, not a zip"), d / "view/x.doc", "解压例题失败"},
        {"empty sample", "", d / "view/x.doc", "解压例题失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        presenter.calls.clear();
        EXPECT_FALSE(lib->QX_QuestinSampleSaveToFile(c.sample, c.file));
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].kind, "ShowMessageBox");
        EXPECT_EQ(presenter.calls[0].text, c.message);
        EXPECT_TRUE(fs::is_empty(d / "view"));
        // The private folder has to be removed on the failing paths as well.
        EXPECT_TRUE(tempRootEmpty());
    }
    EXPECT_TRUE(log->Has("Error|TQXPubLib.QX_QuestinSampleSaveToFile|获取例题失败"));
}

TEST_F(WorkedExample, NoTemporaryFolderIsAnErrorShownForSixSeconds) {
    // The locator holds a pointer to this object, so the switch takes effect even though SetUp has
    // already run.
    temps.fails = true;
    EXPECT_FALSE(lib->QX_QuestinSampleSaveToFile("UEsFBg==", d / "view/x.doc"));
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].kind, "ShowDelayMsg");
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(presenter.calls[0].text.rfind("例题显示出错：", 0), 0u);
    EXPECT_EQ(presenter.calls[0].delay, 6);
    EXPECT_TRUE(presenter.calls[0].wait);
}

// Works without the fixture, on a locator of its own whose application folder need not exist.
TEST(FilesRegistration, InstallsTheCipherAndArchiverFactories) {
    TQXPubLibOptions o = qx::test::ProcessServiceOptions();
    o.appPath = "/nonexistent/app";
    TSessionState session;
    o.session = [s = &session]() -> qx::TSessionState& { return *s; };
    o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
    TQXPubLib lib(o);
    // Null before registration, which shows that the factories found below come from
    // RegisterFilesServices and not from the locator's defaults.
    EXPECT_EQ(lib.GetEncrypt(), nullptr);
    RegisterFilesServices(lib, platform::LockDown());
    EXPECT_NE(std::dynamic_pointer_cast<TEncryptFactory>(lib.GetEncrypt()), nullptr);
    auto archivers = lib.GetCompressFactory();
    // The casts check the concrete types, not merely that something is installed; this one is
    // asserted because archivers is dereferenced next.
    ASSERT_NE(std::dynamic_pointer_cast<TFileCompressFactory>(archivers), nullptr);
    EXPECT_NE(archivers->CreateIFileCompress("zip"), nullptr);
    EXPECT_NE(archivers->CreateIFileCompress("QXZIP"), nullptr);
}

}  // namespace
}  // namespace qx
