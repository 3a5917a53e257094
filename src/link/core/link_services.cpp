#include "link/core/link_services.h"

#include "link/core/ftp_transfer_client.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "model/locator/qx_publib.h"

namespace qx {

void InstallLinkFactories(TQXServiceFactories& factories) {
    factories.ProtocolClient = [] {
        auto c = std::make_shared<TProtocolResolveClient>();
        c->Init();
        return std::static_pointer_cast<IProtocolResolveClient>(c);
    };
    factories.ProtocolServer = [] {
        auto s = std::make_shared<TProtocolResolveServer>();
        s->Init();
        return std::static_pointer_cast<IProtocolResolveServer>(s);
    };
    factories.TransferClient = [] {
        return std::static_pointer_cast<IFileTransferClient>(std::make_shared<TFtpTransferClient>());
    };
}

}  // namespace qx
