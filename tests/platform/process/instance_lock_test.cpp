/*
 * Checks that a lock name has one holder at a time, even between two lock objects of one process,
 * and that the runtime folder is closed to other users. Each test works in a fresh folder under
 * /tmp.
 */
#include "platform/process/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    char tmpl[] = "/tmp/qx_lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    qx::platform::LinuxInstanceLock first(dir), second(dir);
    EXPECT_EQ(first.Acquire("考生作答端"), qx::platform::InstanceLockResult::Acquired);
    EXPECT_EQ(second.Acquire("考生作答端"), qx::platform::InstanceLockResult::AlreadyHeld);
    // The name is what is held, not the folder: the object just refused gets another name beside
    // it.
    EXPECT_EQ(second.Acquire("other"), qx::platform::InstanceLockResult::Acquired);
    struct stat st {};
    ASSERT_EQ(stat(first.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    first.Release();
    EXPECT_EQ(second.Acquire("考生作答端"), qx::platform::InstanceLockResult::Acquired);
    second.Release();
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, RuntimeFolderIsPrivate) {
    char tmpl[] = "/tmp/qx_rt_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    chmod(tmpl, 0755);  // not private: refused, the fallback under the temporary folder is used
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    const std::string folder = qx::platform::UserRuntimeFolder();
    EXPECT_NE(folder, tmpl);
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
    // The same folder is accepted once its mode is 0700, so the answer follows the folder's
    // present state and is not kept from the first call.
    chmod(tmpl, 0700);
    EXPECT_EQ(qx::platform::UserRuntimeFolder(), tmpl);
    std::filesystem::remove_all(tmpl);
}

}  // namespace
