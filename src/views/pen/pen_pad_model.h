#pragma once
// The pen pad's rules without a window: pen events turned into strokes on named pages, the
// pen-stroke file written after every stroke, the event journal, page browsing and clearing, and
// the drawing scale and pan. Free of Qt.
#include "base/clock.h"
#include "platform/input/pen_device.h"
#include "views/pen/pen_file.h"

#include <functional>
#include <string>
#include <vector>

namespace qx::pen {

constexpr double qx_rDrawScaleBase = 0.1875;  // pen units to pixels at a drawing width of 1500
constexpr uint64_t kPenJournalCap = 8ull << 20;

// Pixel size of the drawing for a pad area of w x h: the largest 1500:850 rectangle inside it.
struct TImageFit {
    int width = 0, height = 0;
    double drawScale = qx_rDrawScaleBase;
};
TImageFit QX_FitImage(int w, int h);
// The wait between replayed segments, in milliseconds, for the speed item (0-2) and the zoom.
double ReplayDelayMs(int speedItem, int drawScale);

enum class PenLoad { Loaded, Missing, TooShort, Damaged, Unreadable };

class TPenPadModel {
public:
    using Log = std::function<void(const std::string&)>;
    TPenPadModel(IClock& clock, Log log = {});

    // The file the strokes are kept in, written durably after every finished stroke.
    void SetPenDataFile(const std::string& path) { m_file = path; }
    const std::string& PenDataFile() const { return m_file; }
    // The journal every processed record is appended to ("" for none); above cap bytes it is
    // moved to "<journal>.old" and started again.
    void SetJournal(const std::string& path, uint64_t cap = kPenJournalCap);

    // Loads the file (see PenLoad) and selects pageName (created empty when missing) or the
    // first page. A damaged file is moved aside to "<file>.damaged" so that saving cannot
    // overwrite it; *error says why it was refused.
    PenLoad load_page(const std::string& pageName, std::string* error = nullptr);
    bool write_page(std::string* error = nullptr);

    struct Batch {
        int strokesFinished = 0;  // strokes appended (the file was written)
        bool pageChanged = false;
        bool moved = false;  // the stroke in progress grew
        bool saveFailed = false;
        std::string saveError;
    };
    // Dispatches records in order; journal: append each to the journal first.
    Batch Process(const std::vector<qx::platform::t_pen_msg>& records, bool journal);
    // Plays the journal into an emptied pad, journaling nothing. False when it holds no record.
    bool pm_msg_load_and_proc();

    void pm_proc_newpage(const qx::platform::t_pen_msg& m, Batch& b);
    void pm_proc_down(const qx::platform::t_pen_msg& m);
    void pm_proc_move(const qx::platform::t_pen_msg& m);
    void pm_proc_up(const qx::platform::t_pen_msg& m, Batch& b);

    void new_file();
    int page_in_write(const std::string& name) const;
    void QX_SetPage(const std::string& name);
    bool PagePrev();
    bool PageNext();
    bool CanPagePrev() const { return m_doc.pages.size() > 1 && current_page_inx > 0; }
    bool CanPageNext() const {
        return m_doc.pages.size() > 1 && current_page_inx >= 0 &&
               current_page_inx + 1 < int(m_doc.pages.size());
    }
    // Removes the shown page (its strokes with it), saves, and tells whether no page is left
    // (the pen's last page must then be forgotten).
    bool ClearCurrentPage(std::string* error = nullptr);

    // Drawing scale and pan.
    void SetImageSize(int w, int h);
    void ToggleZoom();
    void PanBy(int dx, int dy);
    // Pixel position of a pen point with the scale and the pan.
    void ToPixels(double x, double y, double& px, double& py) const;

    const x_write_data& Document() const { return m_doc; }
    // Some page holds a stroke: the written answer is given.
    bool HoldsStrokes() const;
    const x_page_data* CurrentPage() const;
    const x_line_data& CurrentLine() const { return current_line; }
    const std::string& LastPageName() const { return qx_sPageName; }

    int current_page_inx = -1;
    uint32_t ccolor = 0;  // colour of new strokes (0x00BBGGRR)
    int lineWidth = 1;    // width of new strokes, 1-3
    int draw_scale = 1;
    int move_dx = 0, move_dy = 0;
    int imageWidth = 0, imageHeight = 0;
    double qx_rDrawScale = qx_rDrawScaleBase;

private:
    void Journal(const qx::platform::t_pen_msg& m);
    int SelectOrCreate(const std::string& name);
    IClock& m_clock;
    Log m_log;
    std::string m_file, m_journal;
    uint64_t m_journalCap = kPenJournalCap;
    x_write_data m_doc;
    x_line_data current_line;
    bool m_inStroke = false;
    std::string qx_sPageName;
};

}  // namespace qx::pen
