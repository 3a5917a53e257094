#pragma once
// The windows are laid out for a screen of at least 1024 x 768 device-independent pixels. Qt
// scales them by QT_SCALE_FACTOR and by the desktop's DPI (Xft.dpi over 96); on a screen where
// that scale leaves less room than the layout needs (1920 x 1080 at 2 gives 960 x 540), the
// scale is lowered to the highest that leaves the room, so the windows shrink instead of leaving
// the screen, and the error output and the program's log say so.
#include <optional>
#include <string>
#include <utility>

namespace qx::platform {

struct TScreenScaleInput {
    int widthPx = 0, heightPx = 0;  // the screen's pixels
    double xftDpi = 0;              // the desktop's DPI setting, 0 when none is set
    std::string scaleFactor;        // QT_SCALE_FACTOR as the environment gives it
};

// The highest scale at which the screen holds 1024 x 768 device-independent pixels (at least 1):
// the higher of the quarter step below and the highest scale that leaves a whole number of
// pixels both ways.
double HighestFittingScale(int widthPx, int heightPx);

// The QT_SCALE_FACTOR that keeps 1024 x 768 device-independent pixels on the screen, or nothing
// when Qt's own scale already does (or the screen is smaller than that at scale 1).
std::optional<double> CappedScaleFactor(const TScreenScaleInput& in);
// What was asked, what is used and why, for the log.
std::string ScaleLoweredNote(const TScreenScaleInput& in, double capped);

// The X connection the screen was read through, kept open until the application has connected:
// where it is the display's only client (a kiosk session without a window manager), closing it
// first lets the X server reset, and for a moment it refuses the application's own connection.
class TScreenScaleHold {
public:
    TScreenScaleHold() = default;
    TScreenScaleHold(void* display, std::string note) : m_display(display), m_note(std::move(note)) {}
    TScreenScaleHold(const TScreenScaleHold&) = delete;
    TScreenScaleHold& operator=(const TScreenScaleHold&) = delete;
    TScreenScaleHold(TScreenScaleHold&& other) noexcept
        : m_display(other.m_display), m_note(std::move(other.m_note)) {
        other.m_display = nullptr;
    }
    ~TScreenScaleHold() { Release(); }
    // Closes the connection; call once the application object is made.
    void Release();
    // The scale lowered, what was asked and why (ScaleLoweredNote); empty when it was kept. Said on
    // the error output at once, and meant for the program's log once it has one.
    const std::string& Note() const { return m_note; }

private:
    void* m_display = nullptr;
    std::string m_note;
};

// Reads the X screen's size and Xft.dpi (DISPLAY) and sets QT_SCALE_FACTOR when CappedScaleFactor
// asks for it. Call before the application object is made, and keep what it returns until then.
[[nodiscard]] TScreenScaleHold CapScaleToScreen();

}  // namespace qx::platform
