#pragma once
// The last frame of each command number, kept for requesters that poll for their reply.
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
    size_t size() const { return m_packs.size(); }
    void Clear() { m_packs.clear(); }

private:
    std::map<int, std::unique_ptr<TStringDict>> m_packs;
};

}  // namespace qx
