#pragma once
// One shared state per type, registered once and never replaced or removed;
// users look a state up by its type when they need it and cope with its
// absence.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace qivo {

class StateRegistry {
public:
    // Registers `state` under T. Returns false (and keeps the first) when a
    // state of that type is already registered.
    template <class T>
    bool put(std::shared_ptr<T> state) {
        std::lock_guard lock(mu_);
        bool added =
            states_.try_emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state))).second;
        if (added) order_.emplace_back(typeid(T));
        return added;
    }

    // The registered types, in the order of registration.
    std::vector<std::type_index> order() const {
        std::lock_guard lock(mu_);
        return order_;
    }

    // The registered state of type T, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // The registered state of type T; when there is none, registers the one
    // `make` returns (called under the registry's lock) and returns it.
    template <class T, class Make>
    std::shared_ptr<T> get_or_put(Make&& make) {
        std::lock_guard lock(mu_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it != states_.end()) return std::static_pointer_cast<T>(it->second);
        std::shared_ptr<T> state = std::forward<Make>(make)();
        states_.emplace(std::type_index(typeid(T)), state);
        order_.emplace_back(typeid(T));
        return state;
    }

    template <class T>
    bool has() const {
        return get<T>() != nullptr;
    }

private:
    mutable std::mutex mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    std::vector<std::type_index> order_;
};

}  // namespace qivo
