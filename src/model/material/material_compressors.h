#pragma once
// The archivers of the packages of the paper a run unpacked last: the question-bank package's,
// the material package's and the other-material package's. The unpacking chain is their one
// writer, as it opens each package (on its worker thread); the material operations read them.
// Owned by the run and handed to both; safe from any thread.
#include "model/contracts/compress_intf.h"

#include <memory>
#include <mutex>

namespace qx {

class TMaterialCompressors {
public:
    std::shared_ptr<IFileCompress> Tk() const { return get(m_tk); }
    std::shared_ptr<IFileCompress> Operation() const { return get(m_operation); }
    std::shared_ptr<IFileCompress> OtherMaterial() const { return get(m_otherMaterial); }
    void SetTk(std::shared_ptr<IFileCompress> value) { set(m_tk, std::move(value)); }
    void SetOperation(std::shared_ptr<IFileCompress> value) { set(m_operation, std::move(value)); }
    void SetOtherMaterial(std::shared_ptr<IFileCompress> value) { set(m_otherMaterial, std::move(value)); }

private:
    std::shared_ptr<IFileCompress> get(const std::shared_ptr<IFileCompress>& slot) const {
        std::lock_guard<std::mutex> g(m_lock);
        return slot;
    }
    void set(std::shared_ptr<IFileCompress>& slot, std::shared_ptr<IFileCompress> value) {
        std::lock_guard<std::mutex> g(m_lock);
        slot = std::move(value);
    }

    mutable std::mutex m_lock;
    std::shared_ptr<IFileCompress> m_tk, m_operation, m_otherMaterial;
};

}  // namespace qx
