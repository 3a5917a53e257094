#include "platform/process/processes.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

TEST(ChildProcessesTest, DirectChildrenButTheExcludedOnes) {
    const std::vector<ProcessInfo> table{
        {100, 1, "QVTMPractice", "QVTMPractice"},
        {201, 100, "gedit", "gedit"},
        {202, 100, "Torvell", "Torvell"},          // the guard stays
        {203, 100, "quendra.EXE", "quendra.EXE"},  // so does the collection tool, whatever its spelling
        {204, 100, "python3", "Torvell"},          // a guard started through its interpreter
        {205, 201, "child-of-gedit", "x"},         // not a direct child
        {206, 100, "Torvell2", "Torvell2"},        // a longer name is another program
        {100, 100, "self", "self"},
    };
    EXPECT_EQ(SelectChildProcesses(table, 100, {"Torvell", "Quendra"}), (std::vector<int>{201, 206}));
    EXPECT_EQ(SelectChildProcesses(table, 100, {}), (std::vector<int>{201, 202, 203, 204, 206}));
    EXPECT_TRUE(SelectChildProcesses(table, 999, {}).empty());
}

}  // namespace
}  // namespace qx::platform
