#pragma once
#include <algorithm>
#include <cstdint>

// Thresholds and the preamplifier gain are levels from 0 to 140 dB (full scale of the widest
// input range without preamplifier); a number from a settings file or an edit is held to that.
constexpr int64_t kMaxLevelDb = 140;
constexpr uint32_t LevelDb(int64_t value)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kMaxLevelDb));
}
