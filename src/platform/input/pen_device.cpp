/*
 * Converts pen events to and from fixed-size records and replays a list of them to a sink. The
 * player owns one thread: Start ends an earlier run and launches a new one, Run walks the records
 * and calls the sink, and Stop raises a flag and joins. The two flags are atomic because the
 * caller's thread and the player's thread share them.
 */
#include "platform/input/pen_device.h"

#include "base/durable_file.h"

#include <chrono>
#include <cstring>

namespace qx::platform {
namespace {

void put32(uint8_t* p, int32_t v) {
    // Shifts on the unsigned value fix the byte order whatever the machine's own is: 2051 (0x0803)
    // is stored as 03 08 00 00.
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t get32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
void putShort(uint8_t* p, const std::string& s) {
    size_t n = std::min(s.size(), kPenSerialMax);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, s.data(), n);
}
std::string getShort(const uint8_t* p) {
    // The limit keeps a damaged length byte from reading past the record: from offset 16, one
    // length byte and 19 characters end exactly at byte 36.
    size_t n = std::min<size_t>(p[0], kPenSerialMax);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace

std::array<uint8_t, kPenMsgSize> EncodePenMsg(const t_pen_msg& m) {
    std::array<uint8_t, kPenMsgSize> b{};
    put32(b.data(), m.msg_tp);
    uint64_t bits;
    // Copies the bit pattern of the double, so the time survives a round trip exactly, without
    // rounding.
    std::memcpy(&bits, &m.msg_dt, 8);
    for (int i = 0; i < 8; ++i) b[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
    switch (m.msg_tp) {
    case cst_pm_connect:
    case cst_pm_disconnect:
    case cst_pm_down:
    case cst_pm_up:
        put32(b.data() + 12, m.pen_type);
        putShort(b.data() + 16, m.pen_serial);
        break;
    case cst_pm_move:
        put32(b.data() + 12, m.px);
        put32(b.data() + 16, m.py);
        put32(b.data() + 20, m.pf);
        put32(b.data() + 24, m.sp);
        break;
    case cst_pm_newpage: putShort(b.data() + 12, m.page_serial); break;
    default: break;
    }
    return b;
}

t_pen_msg DecodePenMsg(const uint8_t* b) {
    t_pen_msg m;
    m.msg_tp = get32(b);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[4 + i]) << (8 * i);
    std::memcpy(&m.msg_dt, &bits, 8);
    switch (m.msg_tp) {
    case cst_pm_connect:
    case cst_pm_disconnect:
    case cst_pm_down:
    case cst_pm_up:
        m.pen_type = get32(b + 12);
        m.pen_serial = getShort(b + 16);
        break;
    case cst_pm_move:
        m.px = get32(b + 12);
        m.py = get32(b + 16);
        m.pf = get32(b + 20);
        m.sp = get32(b + 24);
        break;
    case cst_pm_newpage: m.page_serial = getShort(b + 12); break;
    default: break;
    }
    return m;
}

std::vector<t_pen_msg> DecodePenJournal(std::string_view bytes) {
    std::vector<t_pen_msg> out;
    out.reserve(bytes.size() / kPenMsgSize);
    // 80 bytes give records at 0 and 36; a third would need 108 bytes, so the last 8 are dropped.
    for (size_t at = 0; at + kPenMsgSize <= bytes.size(); at += kPenMsgSize)
        out.push_back(DecodePenMsg(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return out;
}

TJournalPenDevice::TJournalPenDevice(std::vector<t_pen_msg> records, int delayMs)
    : m_records(std::move(records)), m_delayMs(delayMs) {}

bool TJournalPenDevice::FromFile(const std::string& path, std::vector<t_pen_msg>& out, std::string* error) {
    std::string bytes;
    // A journal is capped by its writer; anything far larger is not one.
    if (!ReadFileBytes(path, bytes, error, 64ull << 20)) return false;
    out = DecodePenJournal(bytes);
    return true;
}

// Joining here is required: destroying a std::thread that is still joinable ends the process, and
// Run uses this object's members.
TJournalPenDevice::~TJournalPenDevice() { Stop(); }

bool TJournalPenDevice::Start(IPenEventSink* sink) {
    // The old thread must be gone before the flags are reset, or it could miss its stop request;
    // assigning over a joinable std::thread would also end the process.
    Stop();
    m_stop = false;
    m_finished = false;
    m_thread = std::thread([this, sink] { Run(sink); });
    return true;
}

// Run looks at the flag between records, so this can wait for the current callback and one delay.
// It must not be called from a sink callback, where the thread would be joining itself.
void TJournalPenDevice::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TJournalPenDevice::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void TJournalPenDevice::Run(IPenEventSink* sink) {
    // Move records hold no page of their own, so the last page seen is remembered here; moves
    // before the first page record carry an empty one.
    std::string page;
    for (const t_pen_msg& m : m_records) {
        if (m_stop) break;
        switch (m.msg_tp) {
        case cst_pm_connect: sink->OnConnect(m.pen_serial, m.pen_type); break;
        case cst_pm_disconnect: sink->OnDisconnect(m.pen_serial, m.pen_type); break;
        case cst_pm_down: sink->OnDown(m.pen_serial, m.pen_type); break;
        case cst_pm_up: sink->OnUp(m.pen_serial, m.pen_type); break;
        case cst_pm_newpage:
            page = m.page_serial;
            sink->OnNewPage("journal", 0, page);
            break;
        case cst_pm_move:
            sink->OnCoordinate("journal", 0, page, m.px, m.py, static_cast<uint8_t>(m.pf & 0xFF));
            break;
        // Continues the for loop, so a record of unknown kind is skipped without its delay.
        default: continue;
        }
        if (m_delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
    }
    // Also set after an early stop: it tells that the run has ended, not that all records were
    // played.
    m_finished = true;
}

}  // namespace qx::platform
