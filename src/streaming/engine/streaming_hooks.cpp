#include "streaming/engine/streaming_hooks.hpp"

#include "app/app.hpp"

namespace qivo::streaming::engine {

bool install_streaming_hooks(app::App& app, StreamingHooks hooks) {
    return app.states().put(std::make_shared<StreamingHooks>(std::move(hooks)));
}

std::shared_ptr<const StreamingHooks> streaming_hooks(app::App& app) { return app.states().get<StreamingHooks>(); }

void run_ledger_moved_hooks(app::App& app) {
    if (auto hooks = streaming_hooks(app))
        for (const auto& hook : hooks->ledger_moved) hook(app);
}

}  // namespace qivo::streaming::engine
