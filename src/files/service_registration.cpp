/*
 * Hands the locator factories that build the services on request; the cipher one keeps a reference
 * to lockDown, which must outlive its use.
 */
#include "files/service_registration.h"

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"

namespace qx {

void RegisterFilesServices(TQXPubLib& lib, platform::ILockDown& lockDown) {
    lib.InstallFactories([&lockDown](TQXServiceFactories& f) {
        f.Encrypt = [&lockDown] { return std::make_shared<TEncryptFactory>(lockDown); };
        f.CompressFactory = [] { return std::make_shared<TFileCompressFactory>(); };
    });
}

}  // namespace qx
