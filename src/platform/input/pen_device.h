#pragma once
// Digital pens: the device reports pen events on a thread of its own to a sink. The 36-byte event
// record is also the record of the pen journal, so its layout is a file format (little-endian):
//   0 msg_tp (int32), 4 msg_dt (double, days since 1899-12-30), then by kind:
//   1, 2: 12 pen_type, 16 pen_serial (length byte + at most 19 bytes)
//   4, 5: 12 pen_type, 16 "old_pen" (same form)
//   6:    12 px, 16 py, 20 pf (pressure 0-255), 24 sp (always 50)
//   3:    12 page_serial (length byte + at most 19 bytes)
// Unused bytes are zero.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qx::platform {

constexpr int WM_hw_pen_msg = 2051;
constexpr int32_t cst_pm_connect = 1;
constexpr int32_t cst_pm_disconnect = 2;
constexpr int32_t cst_pm_newpage = 3;
constexpr int32_t cst_pm_down = 4;
constexpr int32_t cst_pm_up = 5;
constexpr int32_t cst_pm_move = 6;
constexpr size_t kPenMsgSize = 36;
constexpr size_t kPenSerialMax = 19;

struct t_pen_msg {
    int32_t msg_tp = 0;
    double msg_dt = 0;
    int32_t pen_type = 0;                    // kinds 1, 2, 4, 5
    std::string pen_serial;                  // kinds 1, 2 (kinds 4, 5: "old_pen")
    int32_t px = 0, py = 0, pf = 0, sp = 0;  // kind 6
    std::string page_serial;                 // kind 3
    bool operator==(const t_pen_msg&) const = default;
};

// Strings longer than 19 bytes are cut.
std::array<uint8_t, kPenMsgSize> EncodePenMsg(const t_pen_msg& m);
// Any 36 bytes decode; a length byte above 19 reads 19 bytes.
t_pen_msg DecodePenMsg(const uint8_t* bytes);
// Whole records of a journal's bytes; a short tail is ignored.
std::vector<t_pen_msg> DecodePenJournal(std::string_view bytes);

// What a pen device reports, called on the device's own thread (the callbacks of a pen library).
class IPenEventSink {
public:
    virtual ~IPenEventSink() = default;
    virtual void OnConnect(const std::string& penSerial, int32_t penType) = 0;
    virtual void OnDisconnect(const std::string& penSerial, int32_t penType) = 0;
    virtual void OnDown(const std::string& penSerial, int32_t penType) = 0;
    virtual void OnUp(const std::string& penSerial, int32_t penType) = 0;
    virtual void OnCoordinate(const std::string& penSerial, int32_t penType, const std::string& pageSerial,
                              int32_t x, int32_t y, uint8_t pressure) = 0;
    virtual void OnNewPage(const std::string& penSerial, int32_t penType, const std::string& pageSerial) = 0;
};

class IPenDevice {
public:
    virtual ~IPenDevice() = default;
    // Starts delivery to sink (which must outlive Stop); false when the device cannot start.
    virtual bool Start(IPenEventSink* sink) = 0;
    // Stops delivery; no callback runs after it returns.
    virtual void Stop() = 0;
};

// Plays journal records to the sink on a thread of its own, as a pen would: records of kinds 1-6
// become the matching callbacks (a move carries the page of the last page record). delayMs
// between records (0: as fast as possible). Used for demonstrations and tests.
class TJournalPenDevice : public IPenDevice {
public:
    explicit TJournalPenDevice(std::vector<t_pen_msg> records, int delayMs = 0);
    // Reads the journal file; false with a reason when it cannot be read.
    static bool FromFile(const std::string& path, std::vector<t_pen_msg>& out, std::string* error = nullptr);
    ~TJournalPenDevice() override;
    bool Start(IPenEventSink* sink) override;
    void Stop() override;
    // Waits until every record was played (or Stop).
    void Join();
    bool Finished() const { return m_finished.load(); }

private:
    void Run(IPenEventSink* sink);
    std::vector<t_pen_msg> m_records;
    int m_delayMs;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_finished{false};
};

}  // namespace qx::platform
