// The routine that unpacks a practice package for the tool, the tests and the benchmarks: a
// success leaves the package folder and the session's descriptors; a failure leaves the work
// folder as it found it.
#include "base/clock.h"
#include "files/support/package_test_support.h"
#include "platform/process/processes.h"
#include "platform/storage/temp_files.h"

#include "files/packages/practice_unpack.h"
#include "model/config/packet_describe.h"
#include "model/material/common_math.h"
#include "model/services/session_state.h"
#include "platform/storage/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using namespace qxtest;

// Relative paths of everything below root.
std::set<std::string> paths(const std::string& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.insert(fs::relative(it->path(), root).string());
    return out;
}

class PracticeUnpackTest : public ::testing::Test {
protected:
    void TearDown() override { qx::TQXCommonMath::ClearEnvironment(); }

    std::string package() const { return dir / "paper.zip"; }
    void build(const PackageRecipe& recipe) { buildPackage(recipe, dir / "build", package()); }
    // A work folder that already holds files of its own, also below tk/.
    std::string preparedWork() const {
        const std::string work = dir / "work";
        writeFile(work + "/keep.txt", "mine");
        writeFile(work + "/tk/TkData02/other.db", "another package");
        return work;
    }

    TempDir dir;
};

TEST_F(PracticeUnpackTest, SuccessLeavesThePackageAndRestoresTheEnvironment) {
    build(PackageRecipe{});
    qx::TRecordingMessagePresenter callers;
    qx::TSessionState callersSession;
    qx::TCommonMathEnv before;
    before.session = &callersSession;
    before.presenter = &callers;
    before.tempFiles = &qx::platform::TempFiles();
    before.clock = &qx::Clock();
    before.processes = &qx::platform::Processes();
    before.fileSystem = &qx::platform::FileSystem();
    const qx::TMaterialCompressors callersArchivers;
    before.compressors = &callersArchivers;
    qx::TQXCommonMath::SetEnvironment(before);

    qx::TSessionState s;
    qx::TPracticeUnpackOptions o;
    o.tempFiles = &qx::platform::TempFiles();
    o.clock = &qx::Clock();
    o.processes = &qx::platform::Processes();
    o.fileSystem = &qx::platform::FileSystem();
    qx::TMaterialCompressors archivers;
    o.compressors = &archivers;
    const qx::TPracticeUnpackResult r = qx::UnpackPracticePackage(package(), preparedWork(), s, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.folder, dir / "work/tk/TkData01/");
    EXPECT_TRUE(fs::is_regular_file(r.folder + "tkdata/TKData.db"));
    EXPECT_EQ(s.g_LocalParam.TKPackDescribe()->PackageName(), "tkdata.qx");
    EXPECT_FALSE(s.Run().Settled()) << "the caller's run settles the way, not the unpacking";
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(qx::TQXCommonMath::Environment().presenter, &callers);
    EXPECT_EQ(readFile(dir / "work/keep.txt"), "mine");
}

TEST_F(PracticeUnpackTest, FailureRemovesWhatItWrote) {
    struct Case {
        const char* name;
        std::function<void(PackageRecipe&)> breakIt;
        std::string key;
    };
    const Case cases[] = {
        {"wrong paper key", [](PackageRecipe&) {}, "not-the-key"},
        // The outer package is unpacked, then its inner package does not check out.
        {"inner package damaged", [](PackageRecipe& p) { setKey(p.describe, "VerifyValue", "00"); }, ""},
        // The inner package is unpacked too, then the database does not check out.
        {"database damaged", [](PackageRecipe& p) { setKey(p.data, "VerifyValue", "00"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageRecipe recipe;
        c.breakIt(recipe);
        build(recipe);
        const std::string work = preparedWork();
        const std::set<std::string> before = paths(work);

        qx::TSessionState s;
        qx::TPracticeUnpackOptions o;
        o.key = c.key;
        o.tempFiles = &qx::platform::TempFiles();
        o.clock = &qx::Clock();
        o.processes = &qx::platform::Processes();
        o.fileSystem = &qx::platform::FileSystem();
        qx::TMaterialCompressors archivers;
        o.compressors = &archivers;
        const qx::TPracticeUnpackResult r = qx::UnpackPracticePackage(package(), work, s, o);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.messages.empty());
        EXPECT_EQ(paths(work), before);
        EXPECT_EQ(readFile(work + "/tk/TkData02/other.db"), "another package");

        // A work folder the routine made goes with it.
        const std::string fresh = dir / "fresh/work";
        EXPECT_FALSE(qx::UnpackPracticePackage(package(), fresh, s, o).ok);
        EXPECT_FALSE(fs::exists(fresh));
        fs::remove_all(work);
    }
}

}  // namespace
