#pragma once
// The last frame of each command number, kept for requesters that poll for their reply, and each
// reply by the SEQ of the request it answers, for a requester whose request may wait beside
// another of its number.
#include <array>
#include <map>
#include <memory>
#include <string>

namespace qx {

using TStringDict = std::map<std::string, std::string>;

class TReplyStore {
public:
    // The stored dictionary of that number, nullptr when none. The store keeps owning it: it stays
    // valid until the next frame of that number is stored or DeletePack removes it.
    const TStringDict* GetPack(int cmd) const;
    void DeletePack(int cmd);
    // Stores a copy under the number, replacing (and freeing) an earlier entry.
    void Store(int cmd, const TStringDict& values);
    // Also keeps a reply under the SEQ of its request (0 to 255): one entry per SEQ, replaced by
    // the next reply with that SEQ, so at most 256 are kept.
    void StoreReply(int cmd, int seq, const TStringDict& values);
    // The reply of that number kept under that SEQ; nullptr when none.
    const TStringDict* GetReply(int cmd, int seq) const;
    void DeleteReply(int cmd, int seq);
    size_t size() const { return m_packs.size(); }
    void Clear() {
        m_packs.clear();
        for (auto& kept : m_bySEQ) kept = {};
    }

private:
    struct TKeptReply {
        int cmd = 0;
        std::unique_ptr<TStringDict> values;
    };
    std::map<int, std::unique_ptr<TStringDict>> m_packs;
    std::array<TKeptReply, 256> m_bySEQ;
};

}  // namespace qx
