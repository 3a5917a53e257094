/*
 * Turns the command-line switches into a way and fixes it, with the launcher flag, once per
 * TRunRules.
 */
#include "model/services/run_way.h"

namespace qx {

TRunWay QX_RunWayOf(bool epaperMode, bool examPackMode) {
    if (!epaperMode) return TRunWay::ExamRoom;
    return examPackMode ? TRunWay::OfflinePack : TRunWay::Practice;
}

const char* QX_RunWayName(TRunWay way) {
    switch (way) {
    case TRunWay::Practice: return "practice";
    case TRunWay::ExamRoom: return "exam room";
    case TRunWay::OfflinePack: return "offline pack";
    }
    return "?";
}

bool TRunRules::Settle(TRunWay way, bool byLauncher) {
    // The flag is normalised before comparing: Settle(ExamRoom, true) stores false, so a later
    // Settle(ExamRoom, false) still agrees.
    const bool launcher = way == TRunWay::OfflinePack || (way != TRunWay::ExamRoom && byLauncher);
    if (m_settled) return m_way == way && m_byLauncher == launcher;
    m_way = way;
    m_byLauncher = launcher;
    m_settled = true;
    return true;
}

}  // namespace qx
