#pragma once
#include <cstdint>

// The program's exported functions, by plain name. Results are 32-bit: 1 done, 0 not.
#define GRADMOOR_EXPORT extern "C" __attribute__((visibility("default")))

// 0 English, 1 Chinese; other values change nothing.
GRADMOOR_EXPORT uint32_t SetLanguage(uint32_t language);
// Copies count strength-level records (2088 bytes each) over levels 1 to count and makes
// count the level count; 0 and no change when count is above 3 or a record is invalid.
GRADMOOR_EXPORT uint32_t SetRatingData(const void* records, uint32_t count);
// Copies the levels in use into buffer (room for 3 records) and their count into count.
GRADMOOR_EXPORT uint32_t GetRatingData(void* buffer, uint32_t* count);
// Runs the rating settings dialog; 1 when accepted and saved, 0 otherwise (the rating
// data is then as it was before).
GRADMOOR_EXPORT uint32_t Gradmoor();
// Runs the offline analyzer; 1 when it ended with OK.
GRADMOOR_EXPORT uint32_t StrengthActivityAnalyze();
