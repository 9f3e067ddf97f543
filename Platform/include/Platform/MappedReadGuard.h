#pragma once
#include <atomic>
#include <cstdint>

// Read-only mappings of files that another program may cut while they are read. Touching a
// page of such a mapping past the file's new end raises SIGBUS, which would end the program;
// for a guarded mapping the page reads as zeros instead and the mapping's cut flag becomes 1.
// Any other SIGBUS, a fault elsewhere or one sent by a program, goes on to the handler
// installed before (the crash handler) or does what it would do without the guard.
namespace platform {

// Guards length bytes from view; the slot to release it with, -1 when none is free (the
// mapping then stays unguarded).
int GuardMappedRead(const void* view, uint64_t length, std::atomic<int32_t>* cut = nullptr);
// Ends the guard of slot (before the mapping goes); -1 is ignored.
void UnguardMappedRead(int slot);

} // namespace platform
