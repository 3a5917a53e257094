#include "link/datamodule/reply_store.h"

namespace qx {

const TStringDict* TReplyStore::GetPack(int cmd) const {
    auto it = m_packs.find(cmd);
    return it == m_packs.end() ? nullptr : it->second.get();
}

void TReplyStore::DeletePack(int cmd) { m_packs.erase(cmd); }

void TReplyStore::Store(int cmd, const TStringDict& values) {
    m_packs[cmd] = std::make_unique<TStringDict>(values);
}

}  // namespace qx
