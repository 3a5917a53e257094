#pragma once
// Makes the UDP transports available through the service locator: the client transport with
// init_data run, the server transport with init_data run and the given log; both stamp what they
// receive with clock (not owned; outlives the transports).
namespace qx {

class IClock;
struct TQXServiceFactories;

void InstallTransportFactories(TQXServiceFactories& factories, IClock& clock);

}  // namespace qx
