#pragma once
// A value read and written only under its own mutex: the shape of every
// part of the streaming state, the engine's and the features' alike.
#include <mutex>
#include <utility>

namespace qivo::streaming::engine {

template <class T>
struct Guarded {
    mutable std::mutex mu;
    T value{};

    T copy() const {
        std::lock_guard lock(mu);
        return value;
    }
    void set(T v) {
        std::lock_guard lock(mu);
        value = std::move(v);
    }
};

}  // namespace qivo::streaming::engine
