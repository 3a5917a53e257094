#pragma once
// The login's data-module neighbours as a test scripts them: the internal clock stays where it is
// unless a test watches it, and nothing is read or kept beside the program.
#include "startup/login/login_ctrl.h"

#include <functional>
#include <memory>
#include <string>

namespace qx::test {

class TLoginLinkStub : public ILoginLink {
public:
    void SetInternalClock(TDateTime serverTime) override {
        if (setInternalClock) setInternalClock(serverTime);
    }
    std::shared_ptr<IBAL> KwBal() override { return kwBal ? kwBal() : nullptr; }
    void GetStuOrderIDInfo() override {}
    bool GetSysSet() override { return true; }
    void SaveDeviceID(const std::string&) override {}

    std::function<void(TDateTime serverTime)> setInternalClock;
    std::function<std::shared_ptr<IBAL>()> kwBal;
};

}  // namespace qx::test
