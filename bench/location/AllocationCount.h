#pragma once
#include <atomic>
#include <cstdint>

// Number of global operator new calls so far in this program.
extern std::atomic<uint64_t> g_allocations;
