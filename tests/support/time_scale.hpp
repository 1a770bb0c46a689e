#pragma once
// How much longer a latency bound on loopback may be in this build: the
// sanitizer build runs several times slower than the plain one.
namespace qivo::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kTimeScale = 4;
#else
inline constexpr int kTimeScale = 1;
#endif

}  // namespace qivo::testing
