#pragma once
// Font work the first windows would otherwise do on the GUI thread, done beside it from the start
// of the run: fontconfig's configuration and caches loaded, and the files of the faces the theme
// draws with read into the page cache. Qt's font engines and glyph caches belong to the thread that
// makes them, so they stay with the GUI thread; what is prepared here is what the whole process
// shares. Nothing drawn changes: the GUI thread still chooses every face itself.
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// fontconfig's current configuration, loaded once per process. A thread that comes while another
// is loading it waits for that load instead of making a second one (fontconfig itself would let
// both load it and throw one away). Call before Qt's first use of fontconfig.
void QX_EnsureFontConfig();

// fontconfig's match for a family name as a window asks for it (upright; bold or not when weight
// says so, none: no weight asked), after fontconfig's own rules; nullptr when it has none. The
// caller frees it with FcPatternDestroy.
FcPattern* QX_FontConfigMatch(const std::string& family, std::optional<bool> bold = std::nullopt);

// A face to read ahead: the first of families fontconfig has (matched by name, not by one of
// fontconfig's substitutes), or, for a generic name ("sans-serif", "serif"), the face it stands for.
struct TWarmFace {
    std::vector<std::string> families;
    bool bold = false;
};
// The theme's faces in the order the start-up windows first draw with them.
std::vector<TWarmFace> QX_StartUpFaces();

class TFontWarmUp {
public:
    // Reads lengthBytes of a file from offset (0: to its end) into the page cache; false with the
    // cause in error. The default queues the reads with the kernel.
    using TReadAhead = std::function<bool(const std::string& fileName, std::uint64_t offset,
                                          std::uint64_t lengthBytes, std::string* error)>;
    explicit TFontWarmUp(std::vector<TWarmFace> faces = QX_StartUpFaces(), TReadAhead readAhead = {});
    // Stops the worker after the file it is reading and waits for it.
    ~TFontWarmUp();
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

    // Starts the worker; later calls do nothing. Needs no application object.
    void Start();
    // Asks the worker to end after the file it is reading.
    void Stop() { m_stop = true; }
    // Waits for the worker (tests and the end of the run).
    void Wait();
    // After Wait: the files read ahead, in order, each once; and why others could not be.
    const std::vector<std::string>& FilesReadAhead() const { return m_files; }
    const std::vector<std::string>& Errors() const { return m_errors; }

private:
    void run();

    // The worker's end, shared with it: it may still be ending when the owner is gone. The
    // worker is not joined, so a process ended at once by the quit sequence (with the owner
    // still on the stack) leaves no finished thread waiting for a join.
    struct TEnd {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;  // under mutex
    };

    const std::vector<TWarmFace> m_faces;
    const TReadAhead m_readAhead;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<TEnd> m_end;       // set by Start, the owner's thread only
    std::vector<std::string> m_files;  // written by the worker only, read after Wait
    std::vector<std::string> m_errors;
};

}  // namespace qx
