/*
 * Fills two locator slots with lambdas that build a new, initialised transport on each call.
 */
#include "link/transport/transport_services.h"

#include "link/transport/udp_transport.h"
#include "model/locator/qx_publib.h"

namespace qx {

void InstallTransportFactories(TQXServiceFactories& factories, IClock& clock) {
    // The capture is by reference, so clock must also outlive these factories.
    factories.CommunicateClient = [&clock] {
        auto c = std::make_shared<TCommunicateClient>(clock);
        c->init_data();
        return std::static_pointer_cast<ICommunicateClient>(c);
    };
    factories.CommunicateServer = [&clock](ILogServicePtr commLog) {
        auto s = std::make_shared<TCommunicateServer>(clock);
        s->init_data();
        // Must follow init_data, which clears the log.
        s->Set_LogService(std::move(commLog));
        return std::static_pointer_cast<ICommunicateServer>(s);
    };
}

}  // namespace qx
