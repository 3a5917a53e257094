#pragma once
// Makes the UDP transports available through the service locator: the client transport with
// init_data run, the server transport with init_data run and the given log.
namespace qx {

struct TQXServiceFactories;

void InstallTransportFactories(TQXServiceFactories& factories);

}  // namespace qx
