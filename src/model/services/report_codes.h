#pragma once
// The verification code each report (521, 523) was sent with, kept by the report's SEQ: its
// acknowledgement (121, 122) carries the same SEQ and is judged against that code alone, whatever
// reports went out in between. One entry per SEQ, so at most 256 are kept.
#include <array>
#include <optional>
#include <string>

namespace qx {

class TReportCodes {
public:
    // The report requestCmd went out with SEQ seq (0 to 255) and code; an earlier report of that
    // SEQ is forgotten.
    void Sent(int requestCmd, int seq, std::string code) {
        if (seq < 0 || seq > 255) return;
        m_bySEQ[seq] = {requestCmd, std::move(code)};
    }
    // The code of the report requestCmd sent with SEQ seq; none when no such report is known.
    std::optional<std::string> Of(int requestCmd, int seq) const {
        if (seq < 0 || seq > 255 || m_bySEQ[seq].cmd != requestCmd) return std::nullopt;
        return m_bySEQ[seq].code;
    }

private:
    struct TEntry {
        int cmd = 0;
        std::string code;
    };
    std::array<TEntry, 256> m_bySEQ{};
};

}  // namespace qx
