/*
 * Adapts the free functions of the packed format to the archiver interface, so code that holds an
 * IFileCompress can use this format like any other. The class keeps no state: each override hands
 * its arguments on unchanged and returns the result as it comes. Packing reports only true or
 * false, while unpacking returns the format's int32_t result codes.
 */
#pragma once
// The packed format as an archiver of the factory.
#include "files/archive/qxzip.h"
#include "model/contracts/compress_intf.h"

namespace qx {

class TzipxlxCompress : public IFileCompress {
public:
    [[nodiscard]] bool qx_compress_directory(const std::string& st_directory, const std::string& qx_fname,
                                             const std::string& password,
                                             const TProgressFunc& Callback) override {
        // The qx:: prefix is needed: an unqualified name would find this member first, and the
        // call would recurse without end. The free function can also fill an error text, but no
        // string is passed for it here, so a caller learns only that packing failed.
        return qx::qx_compress_directory(st_directory, qx_fname, password, Callback);
    }
    [[nodiscard]] bool qx_compress_one_file(const std::string& st_fname, const std::string& qx_fname,
                                            const std::string& password,
                                            const TProgressFunc& Callback) override {
        return qx::qx_compress_one_file(st_fname, qx_fname, password, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_all(const std::string& qx_fname, const std::string& password,
                                            const std::string& out_path,
                                            const TProgressFunc& Callback) override {
        return qx::qx_decompress_all(qx_fname, password, out_path, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_file(const std::string& qx_fname, const std::string& password,
                                             const std::string& out_path, const std::string& out_fname,
                                             const TProgressFunc& Callback) override {
        return qx::qx_decompress_file(qx_fname, password, out_path, out_fname, Callback);
    }
    [[nodiscard]] int32_t qx_decompress_directory(const std::string& qx_fname, const std::string& password,
                                                  const std::string& out_path,
                                                  const std::string& out_directory,
                                                  const TProgressFunc& Callback) override {
        return qx::qx_decompress_directory(qx_fname, password, out_path, out_directory, Callback);
    }
};

}  // namespace qx
