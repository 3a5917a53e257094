/*
 * Turns pen records into strokes on named pages and keeps them in a file, without a window.
 * Process sorts records by type: a pen-down starts current_line, moves add points to it, and a
 * pen-up reduces them, appends the stroke to the current page and writes the document. load_page
 * and pm_msg_load_and_proc start from new_file, so old strokes do not mix with what they bring in.
 * current_page_inx ties these steps to browsing and clearing; it is -1 while no page is selected.
 */
#include "views/pen/pen_pad_model.h"

#include "base/durable_file.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qx::pen {
using namespace qx::platform;

// Lets the tighter side decide: for 1000 by 500 the full height needs a width of 500 * 1500 / 850
// = 882, which is below 1000, so the result is 882 by 500. Division rounds down, so the drawing
// does not exceed the area. An area without width or height gives 0 by 0.
TImageFit QX_FitImage(int w, int h) {
    TImageFit f;
    if (w <= 0 || h <= 0) return f;
    if (h * 1500 / 850 < w) {
        f.height = h;
        f.width = h * 1500 / 850;
    } else {
        f.width = w;
        f.height = w * 850 / 1500;
    }
    f.drawScale = f.width * qx_rDrawScaleBase / 1500.0;
    return f;
}

// Items 0, 1 and 2 wait 24, 16 and 8 ms at scale 1, and 15, 10 and 5 ms when zoomed. Item 3 would
// give no wait at all.
double ReplayDelayMs(int speedItem, int drawScale) {
    int units = drawScale == 2 ? 50 : 80;  // units of 100 microseconds
    return (3 - speedItem) * units / 10.0;
}

TPenPadModel::TPenPadModel(IClock& clock, Log log) : m_clock(clock), m_log(std::move(log)) {}

void TPenPadModel::SetJournal(const std::string& path, uint64_t cap) {
    m_journal = path;
    m_journalCap = cap;
}

void TPenPadModel::Journal(const t_pen_msg& m) {
    if (m_journal.empty()) return;
    struct stat st {};
    // The coming record is counted before it is written, so the file is moved away before it would
    // pass the cap. If stat fails, as when there is no journal yet, the append below creates one.
    if (::stat(m_journal.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + kPenMsgSize > m_journalCap)
        std::rename(m_journal.c_str(), (m_journal + ".old").c_str());
    std::ofstream f(m_journal, std::ios::binary | std::ios::app);
    auto bytes = EncodePenMsg(m);
    f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!f && m_log) m_log("pen journal: cannot append to " + m_journal);
}

PenLoad TPenPadModel::load_page(const std::string& pageName, std::string* error) {
    new_file();
    // Kept even when reading fails below, so that pm_proc_up can still name a page for a stroke
    // that comes without a page record.
    qx_sPageName = pageName;
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec)) {
        QX_SetPage(pageName);
        return PenLoad::Missing;
    }
    std::string bytes, why;
    if (!ReadFileBytes(m_file, bytes, &why)) {
        if (error) *error = why;
        return PenLoad::Unreadable;
    }
    x_write_data doc;
    switch (DecodeQtxd(bytes, doc, &why)) {
    case QtxdRead::TooShort: return PenLoad::TooShort;
    case QtxdRead::Damaged: {
        std::string aside = m_file + ".damaged";
        std::string moveErr;
        // Failing to move the file does not change the result; the reason joins the message
        // instead.
        if (!RenameDurable(m_file, aside, &moveErr)) why += "; not moved aside: " + moveErr;
        else why += "; kept as " + aside;
        if (error) *error = why;
        if (m_log) m_log("pen file refused: " + m_file + ": " + why);
        return PenLoad::Damaged;
    }
    case QtxdRead::Ok: break;
    }
    m_doc = std::move(doc);
    QX_SetPage(pageName);
    // An empty pageName selects nothing, so the first page is shown. A document without pages
    // keeps -1.
    if (current_page_inx < 0 && !m_doc.pages.empty()) current_page_inx = 0;
    return PenLoad::Loaded;
}

bool TPenPadModel::write_page(std::string* error) {
    // A model without a file counts as saved, so callers see no error.
    if (m_file.empty()) return true;
    std::string why;
    if (WriteFileDurable(m_file, EncodeQtxd(m_doc), &why)) return true;
    if (error) *error = why;
    if (m_log) m_log("pen file not saved: " + m_file + ": " + why);
    return false;
}

TPenPadModel::Batch TPenPadModel::Process(const std::vector<t_pen_msg>& records, bool journal) {
    Batch b;
    for (const t_pen_msg& m : records) {
        // Records of unknown type are journaled as well, although the switch then ignores them.
        if (journal) Journal(m);
        switch (m.msg_tp) {
        case cst_pm_newpage: pm_proc_newpage(m, b); break;
        case cst_pm_down: pm_proc_down(m); break;
        case cst_pm_up: pm_proc_up(m, b); break;
        case cst_pm_move:
            pm_proc_move(m);
            b.moved = true;
            break;
        default: break;
        }
    }
    return b;
}

bool TPenPadModel::pm_msg_load_and_proc() {
    std::vector<t_pen_msg> records;
    // The journal is read before new_file, so an empty or unreadable one leaves the present
    // strokes alone.
    if (m_journal.empty() || !TJournalPenDevice::FromFile(m_journal, records) || records.empty())
        return false;
    new_file();
    // Journaling here would append the journal's own records to it again. The stroke file is still
    // written at pen-up.
    Process(records, false);
    return true;
}

// Empties memory only: the file on disk, the last page name, the pen settings and the zoom stay as
// they are.
void TPenPadModel::new_file() {
    current_line = {};
    m_inStroke = false;
    m_doc = {};
    current_page_inx = -1;
}

int TPenPadModel::page_in_write(const std::string& name) const {
    for (size_t i = 0; i < m_doc.pages.size(); ++i)
        if (m_doc.pages[i].page_name == name) return static_cast<int>(i);
    return -1;
}

// Leaves current_page_inx on an existing page, which pm_proc_up relies on. New pages go to the
// end, so browsing follows the order in which they were added.
int TPenPadModel::SelectOrCreate(const std::string& name) {
    int i = page_in_write(name);
    if (i < 0) {
        x_page_data page;
        page.page_name = name.substr(0, kPageNameMax);
        m_doc.pages.push_back(std::move(page));
        i = static_cast<int>(m_doc.pages.size()) - 1;
        if (m_log) m_log("new page: create a new page: " + name);
    } else if (m_log) {
        m_log("new page: use old page: " + name);
    }
    current_page_inx = i;
    return i;
}

void TPenPadModel::QX_SetPage(const std::string& name) {
    if (!name.empty()) SelectOrCreate(name);
}

void TPenPadModel::pm_proc_newpage(const t_pen_msg& m, Batch& b) {
    if (m_log) m_log("pm_proc_newpage: " + m.page_serial);
    qx_sPageName = m.page_serial;
    // A refused serial leaves the selected page as it was.
    if (!page_name_is_ok(m.page_serial)) {
        if (m_log) m_log("error: pageSerial is failed...");
        return;
    }
    SelectOrCreate(m.page_serial);
    b.pageChanged = true;
}

// Drops a stroke that had no pen-up. Colour and width are copied now, so changing them while
// writing affects the next stroke.
void TPenPadModel::pm_proc_down(const t_pen_msg&) {
    current_line = {};
    current_line.line_color = ccolor;
    current_line.line_width = lineWidth;
    current_line.line_style = 1;
    m_inStroke = true;
}

void TPenPadModel::pm_proc_move(const t_pen_msg& m) {
    current_line.points.push_back({m.px, m.py});
    if (!m_inStroke) {  // a move without a pen-down still draws with the pad's settings
        current_line.line_color = ccolor;
        current_line.line_width = lineWidth;
        m_inStroke = true;
    }
    if (draw_scale == 2) {
        // Keep the point being written in view: a point near an edge brings the view 100 pixels
        // inside that edge.
        double s = draw_scale * qx_rDrawScale;
        int sx = static_cast<int>(std::lround(m.px * s)), sy = static_cast<int>(std::lround(m.py * s));
        // With imageWidth 1000 and no pan, a point at 1200 lies beyond 990, so move_dx becomes
        // 1000 - 100 - 1200 = -300 and the point shows at 900.
        if (sx + move_dx < 10) move_dx = 100 - sx;
        else if (sx + move_dx > imageWidth - 10) move_dx = imageWidth - 100 - sx;
        if (sy + move_dy < 10) move_dy = 100 - sy;
        else if (sy + move_dy > imageHeight - 10) move_dy = imageHeight - 100 - sy;
    }
}

void TPenPadModel::pm_proc_up(const t_pen_msg&, Batch& b) {
    if (current_line.points.size() > 2) {
        if (current_page_inx < 0) {
            // No valid page serial has arrived: keep the stroke on a page of its own.
            SelectOrCreate(qx_sPageName.empty() || !page_name_is_ok(qx_sPageName) ? "0" : qx_sPageName);
        }
        x_line_data l = current_line;
        // Holds the number of points before reduction, so it must be taken ahead of
        // points_reduction.
        l.pcount = static_cast<int32_t>(l.points.size());
        l.points = points_reduction(l.points);
        l.have_reduction = true;
        l.line_time = m_clock.Now();
        m_doc.pages[static_cast<size_t>(current_page_inx)].lines.push_back(std::move(l));
        ++b.strokesFinished;
        std::string why;
        // The stroke stays on its page when saving fails, and the next successful write includes
        // it.
        if (!write_page(&why)) {
            b.saveFailed = true;
            b.saveError = why;
        }
    }
    current_line = {};
    m_inStroke = false;
}

// The pointer leads into the page vector, so do not keep it across calls that add or remove pages.
// The range is checked because current_page_inx is public.
const x_page_data* TPenPadModel::CurrentPage() const {
    if (current_page_inx < 0 || current_page_inx >= static_cast<int>(m_doc.pages.size())) return nullptr;
    return &m_doc.pages[static_cast<size_t>(current_page_inx)];
}

// Browsing leaves LastPageName alone, but the next finished stroke goes to the page shown unless a
// page record comes first.
bool TPenPadModel::PagePrev() {
    if (!CanPagePrev()) return false;
    --current_page_inx;
    return true;
}

bool TPenPadModel::PageNext() {
    if (!CanPageNext()) return false;
    ++current_page_inx;
    return true;
}

bool TPenPadModel::ClearCurrentPage(std::string* error) {
    if (current_page_inx < 0) return m_doc.pages.empty();
    bool none = false;
    if (m_doc.pages.size() > 1) {
        m_doc.pages.erase(m_doc.pages.begin() + current_page_inx);
        // The page before takes its place: clearing B of A, B, C at index 1 shows A. At index 0
        // the index stays, and the former second page is shown.
        if (current_page_inx > 0) --current_page_inx;
    } else {
        m_doc.pages.clear();
        current_page_inx = -1;
        qx_sPageName.clear();
        none = true;
    }
    // The return value tells whether pages are left, not whether this save worked; a failure is
    // reported through error.
    write_page(error);
    return none;
}

// Selecting a page creates it empty, so the presence of pages alone does not mean something was
// written.
bool TPenPadModel::HoldsStrokes() const {
    for (const x_page_data& p : m_doc.pages)
        if (!p.lines.empty()) return true;
    return false;
}

void TPenPadModel::SetImageSize(int w, int h) {
    imageWidth = w;
    imageHeight = h;
    // Must agree with the formula in QX_FitImage. A width of 750 gives half the base, 0.09375.
    qx_rDrawScale = w * qx_rDrawScaleBase / 1500.0;
}

void TPenPadModel::ToggleZoom() {
    if (draw_scale == 1) {
        draw_scale = 2;
    } else {
        draw_scale = 1;
        // At scale 1 the page fits the surface again, and a leftover pan would shift it out of
        // view.
        move_dx = move_dy = 0;
    }
}

void TPenPadModel::PanBy(int dx, int dy) {
    move_dx += dx;
    move_dy += dy;
}

void TPenPadModel::ToPixels(double x, double y, double& px, double& py) const {
    double s = draw_scale * qx_rDrawScale;
    px = x * s + move_dx;
    py = y * s + move_dy;
}

}  // namespace qx::pen
