#include "platform/system/screen_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace qx::platform {

namespace {
constexpr double kLeastWidth = 1024, kLeastHeight = 768;
}  // namespace

namespace {

double askedFactor(const std::string& text) {
    if (text.empty()) return 1;
    char* end = nullptr;
    const double asked = std::strtod(text.c_str(), &end);
    return end == text.c_str() || asked <= 0 ? 1 : asked;
}

}  // namespace

double HighestFittingScale(int widthPx, int heightPx) {
    if (widthPx <= 0 || heightPx <= 0) return 1;
    const double fits = std::min(widthPx / kLeastWidth, heightPx / kLeastHeight);
    // Quarter steps: 1280 x 1024 holds 1024 x 819.2 at 1.25, the highest there.
    const double quarter = std::floor(fits * 4 + 1e-9) / 4;
    // A scale of g / k (g the sides' greatest common divisor) leaves a whole number of
    // device-independent pixels both ways, so a full-screen window covers the screen to the last
    // pixel: 1920 x 1080 holds 1376 x 774 at 120 / 86 = 1.395.
    const long g = std::gcd(static_cast<long>(widthPx), static_cast<long>(heightPx));
    const long a = widthPx / g, b = heightPx / g;
    const long k =
        std::max((static_cast<long>(kLeastWidth) + a - 1) / a, (static_cast<long>(kLeastHeight) + b - 1) / b);
    const double whole = static_cast<double>(g) / static_cast<double>(k);
    // A screen smaller than the layout at scale 1 is not helped by scaling below 1.
    return std::max(1.0, std::max(quarter, whole));
}

std::optional<double> CappedScaleFactor(const TScreenScaleInput& in) {
    if (in.widthPx <= 0 || in.heightPx <= 0) return std::nullopt;
    const double asked = askedFactor(in.scaleFactor);
    const double dpiFactor = in.xftDpi > 0 ? in.xftDpi / 96.0 : 1.0;
    const double total = asked * dpiFactor;
    const double target = HighestFittingScale(in.widthPx, in.heightPx);
    if (total <= target + 1e-9) return std::nullopt;
    return target / dpiFactor;
}

std::string ScaleLoweredNote(const TScreenScaleInput& in, double capped) {
    const double asked = askedFactor(in.scaleFactor);
    const double dpiFactor = in.xftDpi > 0 ? in.xftDpi / 96.0 : 1.0;
    char text[400];
    std::snprintf(text, sizeof text,
                  "screen scale lowered from %.4g to %.4g (QT_SCALE_FACTOR %.4g, desktop DPI %.4g): the "
                  "%dx%d screen holds the windows' least room of %dx%d pixels only up to scale %.4g",
                  asked * dpiFactor, capped * dpiFactor, asked, in.xftDpi > 0 ? in.xftDpi : 96.0, in.widthPx,
                  in.heightPx, static_cast<int>(kLeastWidth), static_cast<int>(kLeastHeight),
                  capped * dpiFactor);
    return text;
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
    std::string note;
    if (const std::optional<double> capped = CappedScaleFactor(in)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", *capped);
        setenv("QT_SCALE_FACTOR", text, 1);
        // Before the application and its log exist: the error output carries it now, the log
        // once the program has one.
        note = ScaleLoweredNote(in, *capped);
        std::fprintf(stderr, "Screen: %s\n", note.c_str());
    }
    return TScreenScaleHold(d, std::move(note));
}

}  // namespace qx::platform
