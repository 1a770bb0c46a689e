#pragma once
// How the process's heap hands large blocks back to the system.

namespace qivo {

// Makes every block of 1 MiB or more come straight from the system and go
// back to it when freed. Without it, the C library raises that threshold
// after such a block is freed, and later ones (the lens pictures, a few MB
// each, many at once while slow viewers hold them) stay in the heap after
// they are freed: the program's memory would stay at its peak. Called once
// at start, before any thread.
void return_large_blocks_when_freed();

}  // namespace qivo
