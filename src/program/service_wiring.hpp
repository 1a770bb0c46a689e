#pragma once
// What the application's services read from the features: the usage
// report's sources, the relays the connection test probes, and the lens
// pages told of a new Camera Kit token.

namespace qivo::app {
class App;
}  // namespace qivo::app

namespace qivo::program {

// Sets them on `app` (the relays with install_relay_probe_sources); a second
// call changes nothing.
void install_service_sources(app::App& app);

// The connection test's relay probes (process-wide).
void install_relay_probe_sources();

}  // namespace qivo::program
