#pragma once
// The registry the program reads: on Linux the real analogues of the values
// (Steam's registry.vdf, the proxy environment, the OS release file). Tests
// may put a HeadlessRegistry in its place.
#include <memory>

#include "platform/registry.hpp"

namespace qivo::platform {

std::shared_ptr<const Registry> system_registry();
void set_system_registry(std::shared_ptr<const Registry> registry);

}  // namespace qivo::platform
