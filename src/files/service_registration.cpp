#include "files/service_registration.h"

#include "files/archive/compress_factory.h"
#include "files/crypto/encrypt_factory.h"

namespace qx {

void RegisterFilesServices(TQXPubLib& lib) {
    // INI files in modes 1 and 2 (configuration, table-name map, descriptors) are read through
    // the default cipher service wherever no other is handed in.
    static TEncryptFactory defaultFactory;
    if (!DefaultEncryptFactory()) SetDefaultEncryptFactory(&defaultFactory);
    lib.InstallFactories([](TQXServiceFactories& f) {
        f.Encrypt = [] { return std::make_shared<TEncryptFactory>(); };
        f.CompressFactory = [] { return std::make_shared<TFileCompressFactory>(); };
    });
}

void RegisterFilesServices() { RegisterFilesServices(TQXPubLib::Instance()); }

}  // namespace qx
