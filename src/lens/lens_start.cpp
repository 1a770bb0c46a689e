#include "lens/lens_start.hpp"

#include "app/app.hpp"

namespace qivo::lens {

std::shared_ptr<VcamEngine> create_vcam_engine(app::App& app) {
    auto engine = std::make_shared<VcamEngine>();
    app.states().put(engine);
    return engine;
}

// The relay itself comes with the lens work; its state is registered so that
// its users find it, and no loop starts.
Status start_relay_service(app::App& app) {
    app.states().put(std::make_shared<LensRelayState>());
    return {};
}

}  // namespace qivo::lens
