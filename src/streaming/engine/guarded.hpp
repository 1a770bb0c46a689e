#pragma once
// The shape of every part of the streaming state, the engine's and the
// features' alike: a value under its own mutex.
#include "core/guarded.hpp"

namespace qivo::streaming::engine {

template <class T>
using Guarded = qivo::Guarded<T>;

}  // namespace qivo::streaming::engine
