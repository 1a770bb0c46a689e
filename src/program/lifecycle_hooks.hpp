#pragma once
// The application's start and exit steps, filled with the operations of the
// subsystems that own them.
#include "app/app.hpp"

namespace qivo::program {

app::LifecycleHooks lifecycle_owners();

}  // namespace qivo::program
