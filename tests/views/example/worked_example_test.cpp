// A part's worked example shown from a question view: the session's saver decodes the part's
// Base64 (other characters skipped) into a zip, unpacks it into the main window's private folder
// with the safe archiver, and only a page that arrived is announced to the main window.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "appcore/window_messages.h"
#include "base/base64.h"
#include "common/process_services.h"
#include "files/service_registration.h"
#include "model/exam/paper.h"
#include "model/exam/stu_paper.h"
#include "model/locator/qx_publib.h"
#include "model/services/message_presenter.h"
#include "model/services/session_state.h"
#include "platform/storage/temp_files.h"
#include "platform/system/lockdown.h"
#include "views/example/worked_example.h"
#include "views/support/view_fixture.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// Records the window messages posted to the main window.
class TMainWindowProbe : public QObject {
public:
    // A TQxMessageEvent is recorded as its three numbers joined by commas, so message 2126 with
    // both parameters 1 becomes "2126,1,1". Returning true marks it handled; other events keep
    // QObject's own treatment.
    bool event(QEvent* e) override {
        if (const TQxMessageEvent* m = asQxMessage(e)) {
            messages.push_back(std::to_string(m->msg()) + "," + std::to_string(m->wParam()) + "," +
                               std::to_string(m->lParam()));
            return true;
        }
        return QObject::event(e);
    }
    std::vector<std::string> messages;
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// checks that the file exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A zip with its entry names stored exactly as given.
std::string ZipBytes(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return {};
    for (const auto& [name, content] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it when the archive
        // is written, so the entries must stay alive until zip_close.
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW);
    }
    // Closing is what writes the archive to disk, so the file can be read back only after it.
    zip_close(z);
    return ReadAll(file);
}

// Base64 as mail encoders wrap it, with blanks and a stray character among the lines.
std::string Wrapped(const std::string& bytes) {
    std::string b64 = base64Encode(bytes);
    std::string out;
    // Cuts after every 60 characters, the last piece being what is left: 128 characters give
    // pieces of 60, 60 and 8, each followed by a line end, a blank, a tab and a star that the
    // decoder has to skip.
    for (size_t i = 0; i < b64.size(); i += 60) out += b64.substr(i, 60) + "\r\n \t*";
    return out;
}

// Gives each test a folder of its own, with tmp for temporary files and page for the unpacked
// example, and a two-part paper in the session. Raw pointers to the part and its questions let a
// test change the model that the shown code reads.
class WorkedExampleShow : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::App();
        std::string tmpl = (fs::temp_directory_path() / "qxexample.XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so the template has to be a
        // writable string and is the folder's path afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "page");
        temps = std::make_unique<platform::FakeTempFiles>((dir / "tmp").string() + "/");
        platform::SetTempFiles(temps.get());
        SetMessagePresenter(&presenter);
        TQXPubLibOptions o = qx::test::ProcessServiceOptions();
        o.appPath = dir.string();
        // Both callbacks hold the address of the session member, which therefore has to outlive
        // lib.
        o.session = [s = &session]() -> qx::TSessionState& { return *s; };
        o.way = [s = &session]() -> const qx::TRunRules& { return s->Run(); };
        o.params = std::vector<std::string>{};
        lib = std::make_unique<TQXPubLib>(o);
        RegisterFilesServices(*lib, platform::LockDown());
        example.sampleFolder = [this] { return (dir / "page").string() + "/"; };

        // Part 0: a single choice; part 1: a group with a worked example and its sub-question.
        auto paper = std::make_unique<TPaper>();
        for (const char* id : {"1", "2"}) {
            auto c = std::make_unique<TClassify>();
            c->ID = id;
            paper->ClassifyList.push_back(std::move(c));
        }
        auto choice = std::make_unique<TExternalQuestion>();
        choice->QuestionType = 1;
        // Moving a unique_ptr leaves the object where it is, so the raw pointers taken here stay
        // valid once the paper owns the questions.
        plain = choice.get();
        auto group = std::make_unique<TCompagesQuestion>();
        group->QuestionType = 10;
        group->QPartID = 1;
        auto sub = std::make_unique<TExternalQuestion>();
        sub->QuestionType = 4;
        sub->SmallID = "1";
        this->group = group.get();
        this->sub = group->AddSubQuestion(std::move(sub));
        paper->QuestionList.push_back(std::move(choice));
        paper->QuestionList.push_back(std::move(group));
        part = paper->ClassifyList[1].get();
        auto stuPaper = std::make_shared<TStuPaper>();
        stuPaper->Set_Paper(std::move(paper));
        session.g_LocalParam.SetStuPaper(stuPaper);
    }
    // Runs before the members are destroyed: lib goes while the session it refers to still exists,
    // and the presenter and temp files are unset before their objects die. The error code keeps a
    // failed removal from throwing.
    void TearDown() override {
        lib.reset();
        SetMessagePresenter(nullptr);
        platform::SetTempFiles(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Clears both recorders first, so what they hold afterwards belongs to this showing alone. The
    // message is posted, not sent, so the probe receives it only once processEvents has run.
    TSampleShow ShowFor(const TQuestion* q) {
        presenter.calls.clear();
        probe.messages.clear();
        const TSampleShow r = QX_ShowSDGSample(&example, session, presenter, q, &probe);
        QApplication::processEvents();
        return r;
    }
    std::string Page() const { return ReadAll(dir / "page/sample.html"); }

    fs::path dir;
    std::unique_ptr<platform::FakeTempFiles> temps;
    TSessionState session;
    TRecordingMessagePresenter presenter;
    std::unique_ptr<TQXPubLib> lib;
    TMainWindowProbe probe;
    TWorkedExample example;  // the run's
    TClassify* part = nullptr;
    TQuestion* plain = nullptr;
    TQuestion* group = nullptr;
    TQuestion* sub = nullptr;
};

TEST_F(WorkedExampleShow, AGoodPackageArrivesAndIsAnnounced) {
    const std::string html = "<html><body><h1>例题</h1><img src=\"img/a.png\"></body></html>";
    part->QuestionGroupSampleDesc =
        Wrapped(ZipBytes(dir / "src.zip", {{"sample.html", html}, {"img/a.png", "PNG"}}));
    // A sub-question has to lead to the same example as its group; the second round also unpacks
    // over the page the first one left.
    for (const TQuestion* q : {group, sub}) {
        EXPECT_EQ(ShowFor(q), TSampleShow::Shown);
        EXPECT_EQ(Page(), html);
        EXPECT_EQ(ReadAll(dir / "page/img/a.png"), "PNG");
        EXPECT_EQ(probe.messages, (std::vector<std::string>{"2126,1,1"}));
        EXPECT_TRUE(presenter.calls.empty());
        EXPECT_EQ(example.sQuestionSampleFile, (dir / "page/sample.html").string());
        EXPECT_EQ(example.sQuestionGroupSampleDesc, part->QuestionGroupSampleDesc);
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the archive's private folder is gone";
}

TEST_F(WorkedExampleShow, BadPackagesAreRefusedWithTheirMessage) {
    const std::string good = Wrapped(ZipBytes(dir / "src.zip", {{"sample.html", "old page"}}));
    // The first text has 13 characters, three groups of four and one left over, whose 6 bits
    // cannot fill a byte, so decoding fails. The others decode and fail at unpacking; the one cut
    // to 60 bytes lacks the record a zip keeps at its end.
    const struct {
        const char* label;
        std::string sample;
        const char* message;
    } cases[] = {
        {"Base64 ending inside a byte", "UEsDBAoAAAAAA", "获取例题失败"},
        {"not a zip", Wrapped("this is plain text, not an archive"), "解压例题失败"},
        {"zip cut short",
         Wrapped(ZipBytes(dir / "cut.zip", {{"sample.html", std::string(400, 'x')}}).substr(0, 60)),
         "解压例题失败"},
        {"entry leaving the folder",
         Wrapped(ZipBytes(dir / "bad.zip", {{"sample.html", "p"}, {"../evil.html", "e"}})), "解压例题失败"},
        {"absolute entry",
         Wrapped(ZipBytes(dir / "abs.zip", {{"sample.html", "p"}, {"/tmp/qx_evil.html", "e"}})),
         "解压例题失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An earlier part's page is in place; a failed showing must not leave it to pass for this one.
        part->QuestionGroupSampleDesc = good;
        ASSERT_EQ(ShowFor(group), TSampleShow::Shown);
        part->QuestionGroupSampleDesc = c.sample;
        EXPECT_EQ(ShowFor(group), TSampleShow::NotSaved);
        EXPECT_FALSE(fs::exists(dir / "page/sample.html"));
        EXPECT_TRUE(probe.messages.empty()) << "nothing is announced";
        ASSERT_EQ(presenter.calls.size(), 1u);
        EXPECT_EQ(presenter.calls[0].text, c.message);
        EXPECT_EQ(presenter.calls[0].caption, "提示");
        // Taken from the page folder, "../evil.html" would land here, one level up.
        EXPECT_FALSE(fs::exists(dir / "evil.html"));
        EXPECT_FALSE(fs::exists("/tmp/qx_evil.html"));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

TEST_F(WorkedExampleShow, NothingToShowWritesAndPostsNothing) {
    EXPECT_EQ(ShowFor(group), TSampleShow::NoSample);  // the part has no sample text
    part->QuestionGroupSampleDesc = Wrapped(ZipBytes(dir / "src.zip", {{"sample.html", "p"}}));
    EXPECT_EQ(ShowFor(plain), TSampleShow::NoQuestion);  // a plain question offers none
    EXPECT_EQ(ShowFor(nullptr), TSampleShow::NoQuestion);
    example.sampleFolder = nullptr;  // no main window to unpack for
    // The part now has a good package and the question is one that offers it, so the absent folder
    // is the only reason left to refuse.
    EXPECT_EQ(ShowFor(group), TSampleShow::NoFolder);
    EXPECT_FALSE(fs::exists(dir / "page/sample.html"));
    EXPECT_TRUE(probe.messages.empty());
    EXPECT_TRUE(presenter.calls.empty());
}

}  // namespace
}  // namespace qx
