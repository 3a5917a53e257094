#include "theme/font_warm_up.h"

#include "platform/system/file_read_ahead.h"
#include "platform/system/thread_placement.h"
#include "theme/cjk_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>
#include <thread>

namespace qx {

void QX_EnsureFontConfig() {
    static std::once_flag once;
    std::call_once(once, [] { (void)FcInit(); });  // Qt reports a configuration that failed to load
}

FcPattern* QX_FontConfigMatch(const std::string& family, std::optional<bool> bold) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (bold) FcPatternAddInteger(pattern, FC_WEIGHT, *bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

std::vector<TWarmFace> QX_StartUpFaces() {
    const std::vector<std::string> sansCjk(kSansCjkFamilies.begin(), kSansCjkFamilies.end());
    const std::vector<std::string> serifCjk(kSerifCjkFamilies.begin(), kSerifCjkFamilies.end());
    const std::vector<std::string> latin = {"sans-serif"};  // the application's default face
    // The splash's bold Han title comes first, then the serif Han body text of the rules, then
    // the Latin and sans Han text of the login and confirmation windows.
    return {{sansCjk, true},  {serifCjk, false}, {latin, false},
            {sansCjk, false}, {latin, true},     {serifCjk, true}};
}

namespace {

bool sameName(const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    return a.size() == n && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isGeneric(const std::string& family) {
    return sameName(family, "sans-serif") || sameName(family, "serif") || sameName(family, "monospace");
}

struct TFaceFile {
    std::string file;  // "" when the match is a face of another family and family is not a generic name
    int index = 0;     // the face's index in a collection
};

// The file fontconfig gives family in this weight (upright).
TFaceFile fileFor(const std::string& family, bool bold) {
    FcPattern* match = QX_FontConfigMatch(family, bold);
    if (!match) return {};
    bool named = isGeneric(family);
    FcChar8* value = nullptr;
    // A face lists its family in several languages ("Noto Sans CJK SC", "Noto Sans CJK SC Regular"...).
    for (int k = 0; !named && FcPatternGetString(match, FC_FAMILY, k, &value) == FcResultMatch; ++k)
        named = sameName(family, reinterpret_cast<const char*>(value));
    TFaceFile face;
    if (named && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) {
        face.file = reinterpret_cast<const char*>(value);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &face.index) != FcResultMatch) face.index = 0;
    }
    FcPatternDestroy(match);
    return face;
}

}  // namespace

TFontWarmUp::TFontWarmUp(std::vector<TWarmFace> faces, TReadAhead readAhead)
    : m_faces(std::move(faces)),
      m_readAhead(readAhead ? std::move(readAhead)
                            : TReadAhead([](const std::string& file, std::uint64_t offset,
                                            std::uint64_t length, std::string* error) {
                                  return platform::ReadAheadFile(file, error, offset, length);
                              })) {}

TFontWarmUp::~TFontWarmUp() {
    Stop();
    Wait();
}

void TFontWarmUp::Start() {
    if (m_end) return;
    m_end = std::make_shared<TEnd>();
    auto work = [this, end = m_end, starter = platform::CurrentProcessor()] {
        (void)platform::KeepThisThreadOff(starter);  // the GUI thread's processor stays its own
        run();
        // Notified under the lock: the owner cannot go before this thread has let go of it.
        std::lock_guard<std::mutex> lock(end->mutex);
        end->done = true;
        end->cv.notify_all();
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();  // no thread to be had: done here, as without the worker
    }
}

void TFontWarmUp::Wait() {
    if (!m_end) return;
    std::unique_lock<std::mutex> lock(m_end->mutex);
    m_end->cv.wait(lock, [this] { return m_end->done; });
}

// On the worker; its steps in the order the GUI thread needs them: fontconfig first (the first
// font the GUI thread asks for), then the faces' files, whole, in the order the windows open them.
void TFontWarmUp::run() {
    QX_EnsureFontConfig();
    std::vector<std::string> tried;
    for (const TWarmFace& face : m_faces) {
        for (const std::string& family : face.families) {
            if (m_stop) return;
            const TFaceFile found = fileFor(family, face.bold);
            if (found.file.empty()) continue;  // not installed here: the next choice
            if (std::find(tried.begin(), tried.end(), found.file) == tried.end()) {
                tried.push_back(found.file);
                std::string error;
                if (m_readAhead(found.file, 0, 0, &error)) m_files.push_back(found.file);
                else m_errors.push_back(error);  // the GUI thread reads the file itself, as without this
            }
            break;
        }
    }
}

}  // namespace qx
