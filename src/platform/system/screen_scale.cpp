#include "platform/system/screen_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qx::platform {

namespace {
constexpr double kLeastWidth = 1024, kLeastHeight = 768;
}  // namespace

std::optional<double> CappedScaleFactor(const TScreenScaleInput& in) {
    if (in.widthPx <= 0 || in.heightPx <= 0) return std::nullopt;
    double asked = 1;
    if (!in.scaleFactor.empty()) {
        char* end = nullptr;
        asked = std::strtod(in.scaleFactor.c_str(), &end);
        if (end == in.scaleFactor.c_str() || asked <= 0) asked = 1;
    }
    const double dpiFactor = in.xftDpi > 0 ? in.xftDpi / 96.0 : 1.0;
    const double fits = std::min(in.widthPx / kLeastWidth, in.heightPx / kLeastHeight);
    const double total = asked * dpiFactor;
    // Quarter steps: the common screens then hold a whole number of device-independent pixels
    // (1920 x 1080 at 1.25 is 1536 x 864), and a full-screen window covers the screen to the last
    // pixel. A screen smaller than the layout at scale 1 is not helped by scaling below 1.
    const double target = std::max(1.0, std::floor(fits * 4) / 4);
    if (total <= target + 1e-9) return std::nullopt;
    return target / dpiFactor;
}

void TScreenScaleHold::Release() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
    m_display = nullptr;
}

TScreenScaleHold CapScaleToScreen() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return {};
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0) return {};
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    TScreenScaleInput in;
    in.widthPx = DisplayWidth(d, DefaultScreen(d));
    in.heightPx = DisplayHeight(d, DefaultScreen(d));
    XrmInitialize();
    if (const char* resources = XResourceManagerString(d)) {
        XrmDatabase db = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value{};
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
            in.xftDpi = std::strtod(value.addr, nullptr);
        if (db) XrmDestroyDatabase(db);
    }
    if (const char* f = std::getenv("QT_SCALE_FACTOR")) in.scaleFactor = f;
    if (const std::optional<double> capped = CappedScaleFactor(in)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", *capped);
        setenv("QT_SCALE_FACTOR", text, 1);
    }
    return TScreenScaleHold(d);
}

}  // namespace qx::platform
