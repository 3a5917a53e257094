/*
 * Keeps received frames in two independent stores, a map by command number and a 256-slot array by
 * SEQ; each holds its own copy of the values.
 */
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

void TReplyStore::StoreReply(int cmd, int seq, const TStringDict& values) {
    if (seq < 0 || seq > 255) return;
    m_bySEQ[seq] = {cmd, std::make_unique<TStringDict>(values)};
}

const TStringDict* TReplyStore::GetReply(int cmd, int seq) const {
    // The command must match as well: a later reply with the same SEQ takes over the slot.
    if (seq < 0 || seq > 255 || m_bySEQ[seq].cmd != cmd) return nullptr;
    return m_bySEQ[seq].values.get();
}

void TReplyStore::DeleteReply(int cmd, int seq) {
    if (seq >= 0 && seq <= 255 && m_bySEQ[seq].cmd == cmd) m_bySEQ[seq] = {};
}

}  // namespace qx
