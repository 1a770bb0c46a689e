#pragma once
// The lens features' part in streaming's steps, registered on streaming's
// hooks: the lens chat commands, the game-event lens triggers, the lens
// announcement tick, the lens settings pushed to the lens pages, the virtual
// camera, the relay and the OBS layout on every installed streaming
// document, and the lens camera's state on the hub page.
namespace qivo::app {
class App;
}

namespace qivo::program {

// Registers the lens hooks on `app`, in the order streaming runs them. Safe
// to call again: a later call changes nothing.
void wire_lens(app::App& app);

}  // namespace qivo::program
