#pragma once
// The base address of an outside service: a setting with its built-in
// default, so that tests point the service at a server on 127.0.0.1.
#include <mutex>
#include <string>
#include <string_view>

namespace qivo {

class ServiceBase {
public:
    explicit ServiceBase(std::string_view default_base) : base_(default_base) {}

    // Scheme and host (and port), no trailing "/".
    std::string get() const {
        std::lock_guard lock(mu_);
        return base_;
    }
    // Trailing "/" are dropped.
    void set(std::string base) {
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::lock_guard lock(mu_);
        base_ = std::move(base);
    }

private:
    mutable std::mutex mu_;
    std::string base_;
};

}  // namespace qivo
