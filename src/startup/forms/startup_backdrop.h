#pragma once
// The progress backdrop behind every start-up window: the step controller drives it, the seat
// screens draw it.
#include <string>

namespace qx {

class IStartupBackdrop {
public:
    virtual ~IStartupBackdrop() = default;
    virtual void SetMachineNo(const std::string& text) = 0;
    virtual void SetTitle(const std::string& text) = 0;  // shrunk to fit
    virtual void SetInfo(const std::string& text) = 0;
    virtual void ShowAndPaint() = 0;
    virtual void HideBackdrop() = 0;
};

}  // namespace qx
