// The pen-stroke file reader: any bytes are read or refused without a fault, and what is read
// writes back to bytes that read the same.
#include "views/pen/pen_file.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qx::pen::x_write_data doc;
    if (qx::pen::DecodeQtxd(bytes, doc) != qx::pen::QtxdRead::Ok) return 0;
    const std::string once = qx::pen::EncodeQtxd(doc);
    qx::pen::x_write_data again;
    if (qx::pen::DecodeQtxd(once, again) != qx::pen::QtxdRead::Ok) std::abort();
    if (qx::pen::EncodeQtxd(again) != once) std::abort();
    return 0;
}
