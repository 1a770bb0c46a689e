#pragma once
// The effects status last published to the front end and the overlay
// (its content comes with the effects player).
namespace qivo::streaming::engine {

struct EffectsStatus {
    bool operator==(const EffectsStatus&) const = default;
};

}  // namespace qivo::streaming::engine
