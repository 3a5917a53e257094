#pragma once
// Opening the main exam window from the waiting window without knowing its class: the window
// comes from the window factory (kind "mainform"), takes the read deduction through its property
// "AgreeDelTime", is prepared by its invokable Init() and shown. Its owner keeps it.
#include <memory>

class QDialog;

namespace qx {

class TWindowFactory;

inline constexpr const char* kMainFormKind = "mainform";

// Made, given the deduction, initialised and shown; nullptr when no such window can be made or its
// Init() answered false.
std::unique_ptr<QDialog> QX_OpenMainWindow(TWindowFactory& factory, int agreeDelTime);

}  // namespace qx
