#include "link/transport/transport_services.h"

#include "link/transport/udp_transport.h"
#include "model/locator/qx_publib.h"

namespace qx {

void InstallTransportFactories(TQXServiceFactories& factories) {
    factories.CommunicateClient = [] {
        auto c = std::make_shared<TCommunicateClient>();
        c->init_data();
        return std::static_pointer_cast<ICommunicateClient>(c);
    };
    factories.CommunicateServer = [](ILogServicePtr commLog) {
        auto s = std::make_shared<TCommunicateServer>();
        s->init_data();
        s->Set_LogService(std::move(commLog));
        return std::static_pointer_cast<ICommunicateServer>(s);
    };
}

}  // namespace qx
