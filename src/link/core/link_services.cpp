/*
 * Fills the factory slots with lambdas that build a new shared object at each call. The two
 * resolvers run Init before they are handed out as their interface; the FTP client needs no step
 * after construction, as it connects per transfer.
 */
#include "link/core/link_services.h"

#include "link/core/ftp_transfer_client.h"
#include "link/core/protocol_client.h"
#include "link/core/protocol_server.h"
#include "model/locator/qx_publib.h"

namespace qx {

void InstallLinkFactories(TQXServiceFactories& factories, IClock& clock) {
    factories.ProtocolClient = [&clock] {
        auto c = std::make_shared<TProtocolResolveClient>(clock);
        c->Init();
        return std::static_pointer_cast<IProtocolResolveClient>(c);
    };
    factories.ProtocolServer = [&clock] {
        auto s = std::make_shared<TProtocolResolveServer>(clock);
        s->Init();
        return std::static_pointer_cast<IProtocolResolveServer>(s);
    };
    factories.TransferClient = [] {
        return std::static_pointer_cast<IFileTransferClient>(std::make_shared<TFtpTransferClient>());
    };
}

}  // namespace qx
