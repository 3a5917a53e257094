#pragma once
// The desktop session: opening a folder in the user's file manager or a web address in the browser, and
// keeping the screen and the system awake while an exam runs. Folders are handed to the desktop's own opener
// as one argument, never through a shell.
#include <string>
#include <vector>

namespace qx::platform {

enum class DesktopResult { Ok, Unsupported, Failed };

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens an existing folder in the file manager; Failed when it is not a folder or the opener
    // cannot be started, Unsupported when there is no opener.
    virtual DesktopResult OpenFolder(const std::string& folder) = 0;
    // Opens an http or https address in the default browser; Failed for any other address.
    virtual DesktopResult OpenUrl(const std::string& url) = 0;
};

// Starts xdg-open (found by absolute path on PATH) with the folder as its only argument.
class LinuxDesktop : public IDesktop {
public:
    DesktopResult OpenFolder(const std::string& folder) override;
    DesktopResult OpenUrl(const std::string& url) override;
};

class FakeDesktop : public IDesktop {
public:
    DesktopResult OpenFolder(const std::string& folder) override {
        calls.push_back("OpenFolder(" + folder + ")");
        return result;
    }
    DesktopResult OpenUrl(const std::string& url) override {
        calls.push_back("OpenUrl(" + url + ")");
        return result;
    }
    std::vector<std::string> calls;
    DesktopResult result = DesktopResult::Ok;
};

// Keeping the display and the system awake for the whole run.
class IKeepAwake {
public:
    virtual ~IKeepAwake() = default;
    // Asks the desktop not to blank the screen or sleep; Unsupported where nobody listens.
    virtual DesktopResult Inhibit(const std::string& application, const std::string& reason) = 0;
    // Gives the request back (nothing when none is held).
    virtual void Release() = 0;
};

// Without a desktop service to ask: every request is Unsupported and logged once.
class NoKeepAwake : public IKeepAwake {
public:
    DesktopResult Inhibit(const std::string& application, const std::string& reason) override;
    void Release() override {}
};

class FakeKeepAwake : public IKeepAwake {
public:
    DesktopResult Inhibit(const std::string& application, const std::string& reason) override {
        calls.push_back("Inhibit(" + application + "|" + reason + ")");
        held = result == DesktopResult::Ok;
        return result;
    }
    void Release() override {
        calls.push_back("Release");
        held = false;
    }
    std::vector<std::string> calls;
    DesktopResult result = DesktopResult::Ok;
    bool held = false;
};

// The process-wide desktop service (LinuxDesktop unless a test installs another; not owned).
IDesktop& Desktop();
void SetDesktop(IDesktop* desktop);

// Full path of a program found on PATH (absolute folders only; a regular file the user may run);
// "" when there is none.
std::string FindOnPath(const std::string& program);

}  // namespace qx::platform
