#include "files/service_registration.h"

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"

namespace qx {

void RegisterFilesServices(TQXPubLib& lib) {
    lib.InstallFactories([](TQXServiceFactories& f) {
        f.Encrypt = [] { return std::make_shared<TEncryptFactory>(); };
        f.CompressFactory = [] { return std::make_shared<TFileCompressFactory>(); };
    });
}

}  // namespace qx
