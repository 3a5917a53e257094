#pragma once
// Makes the link's Qt-free services available through the service locator: the protocol
// client and server resolvers (each Init run) and the FTP client. The UDP transports are
// installed by the transport library.
namespace qx {

class IClock;
struct TQXServiceFactories;

// clock: the time the resolvers' frames carry (kept; outlives the factories).
void InstallLinkFactories(TQXServiceFactories& factories, IClock& clock);

}  // namespace qx
