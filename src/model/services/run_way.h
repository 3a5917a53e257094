#pragma once
// The way one run of the client goes. The run settles it once from the command line, before it
// makes any window or controller; everything the run wires only reads it.
#include <cstdint>

namespace qx {

enum class TRunWay : std::uint8_t { Practice, ExamRoom, OfflinePack };

// The e-paper switches of the command line as a way: no e-paper switch is the exam room.
TRunWay QX_RunWayOf(bool epaperMode, bool examPackMode);
const char* QX_RunWayName(TRunWay way);

class TRunWaySetting {
public:
    // The first call settles the way; a later call that would change it is refused (false) and
    // the first stays. The offline pack is always started by the launcher, the exam room never.
    bool Settle(TRunWay way, bool byLauncher);

    bool Settled() const { return m_settled; }
    // The exam room until settled: what the run reads before its command line is checked.
    TRunWay Way() const { return m_way; }
    bool ExamRoom() const { return m_way == TRunWay::ExamRoom; }
    bool Practice() const { return m_way == TRunWay::Practice; }
    bool OfflinePack() const { return m_way == TRunWay::OfflinePack; }
    // Started by the launcher's keyword rather than by hand.
    bool ByLauncher() const { return m_byLauncher; }

private:
    TRunWay m_way = TRunWay::ExamRoom;
    bool m_byLauncher = false;
    bool m_settled = false;
};

}  // namespace qx
