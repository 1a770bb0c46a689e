#pragma once
// A value read and written only under its own mutex.
#include <mutex>
#include <utility>

namespace qivo {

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

}  // namespace qivo
