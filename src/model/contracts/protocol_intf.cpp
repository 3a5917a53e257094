/*
 * Holds a frame's items in a vector that keeps insertion order, beside a hash map from each key to
 * its position there, so a lookup needs no scan. Both must change together: a stale position would
 * yield another key's value.
 */
#include "model/contracts/protocol_intf.h"

namespace qx {

bool TFrameDictionary::Add(const std::string& key, const std::string& value) {
    if (m_index.count(key)) return false;
    m_index.emplace(key, m_items.size());
    m_items.emplace_back(key, value);
    return true;
}

void TFrameDictionary::AddOrSetValue(const std::string& key, const std::string& value) {
    auto it = m_index.find(key);
    if (it == m_index.end()) Add(key, value);
    else m_items[it->second].second = value;
}

bool TFrameDictionary::Remove(const std::string& key) {
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    const std::size_t at = it->second;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(at));
    m_index.erase(it);
    // Erasing moves later items down one place, so their stored positions must follow: with a, b,
    // c at 0, 1, 2, removing a leaves b at 0 and c at 1.
    for (auto& [k, i] : m_index)
        if (i > at) --i;
    return true;
}

void TFrameDictionary::Clear() {
    m_items.clear();
    m_index.clear();
}

bool TFrameDictionary::ContainsKey(const std::string& key) const { return m_index.count(key) != 0; }

bool TFrameDictionary::TryGetValue(const std::string& key, std::string& value) const {
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    value = m_items[it->second].second;
    return true;
}

std::string TFrameDictionary::Value(const std::string& key, const std::string& def) const {
    std::string v;
    return TryGetValue(key, v) ? v : def;
}

bool TFrameDictionary::operator==(const TFrameDictionary& other) const {
    if (Count() != other.Count()) return false;
    // Keys are unique, so with equal counts checking one direction is enough.
    for (const auto& [k, v] : m_items) {
        std::string w;
        if (!other.TryGetValue(k, w) || w != v) return false;
    }
    return true;
}

}  // namespace qx
