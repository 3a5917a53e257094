// The desktop's opener: a web address goes to xdg-open as its only argument; anything else (local
// files, other schemes, options) is refused before a program starts.
#include "platform/system/desktop.h"
#include "platform/process/processes.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Desktop, OnlyWebAddressesAreOpenedAndAsOneArgument) {
    std::string tmpl = (fs::temp_directory_path() / "qxdesk.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path bin = tmpl;
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* oldPath = getenv("PATH");
    const std::string kept = oldPath ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);
    qx::platform::FakeProcesses processes;
    qx::platform::SetProcesses(&processes);

    qx::platform::LinuxDesktop desktop;
    struct Case {
        std::string url;
        qx::platform::DesktopResult result;
    } cases[] = {
        {"https://exam.example.org/", qx::platform::DesktopResult::Ok},
        {"http://exam.example.org/a b", qx::platform::DesktopResult::Ok},
        {"file:///etc/passwd", qx::platform::DesktopResult::Failed},
        {"/usr/bin/xterm", qx::platform::DesktopResult::Failed},
        {"--help", qx::platform::DesktopResult::Failed},
        {"javascript:alert(1)", qx::platform::DesktopResult::Failed},
        {"", qx::platform::DesktopResult::Failed},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop.OpenUrl(c.url), c.result) << c.url;
    // Two starts, each with the address as the opener's one argument.
    std::vector<std::string> starts;
    for (const auto& call : processes.calls)
        if (call.rfind("Start(", 0) == 0) starts.push_back(call);
    const std::string opener = (bin / "xdg-open").string();
    EXPECT_EQ(starts, (std::vector<std::string>{"Start(" + opener + " https://exam.example.org/|)",
                                                "Start(" + opener + " http://exam.example.org/a b|)"}));

    // Without an opener the request is unsupported.
    fs::remove(bin / "xdg-open");
    EXPECT_EQ(desktop.OpenUrl("https://exam.example.org/"), qx::platform::DesktopResult::Unsupported);

    qx::platform::SetProcesses(nullptr);
    setenv("PATH", kept.c_str(), 1);
    fs::remove_all(bin);
}

}  // namespace
