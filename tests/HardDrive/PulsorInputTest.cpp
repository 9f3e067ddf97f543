#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HardDrive/PulsorInput.h"

// Every stored word of every format converts in blocks exactly as one at a time, also from
// an odd start and with a tail shorter than a block.
TEST(PulsorInput, BlocksGiveTheValueOfEveryWordOfEveryFormat)
{
    std::vector<int16_t> words(65536 + 3);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int16_t>(i);
    std::vector<int32_t> out(words.size());
    for (uint16_t format : {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 101}) {
        SCOPED_TRACE(format);
        ConvertToPulsorInput(words.data() + 1, static_cast<uint32_t>(words.size() - 1), format, out.data());
        int wrong = 0;
        for (size_t i = 0; i + 1 < words.size() && wrong < 5; ++i) {
            if (out[i] != PulsorInputOf(words[i + 1], format)) {
                ++wrong;
                ADD_FAILURE() << "word " << words[i + 1] << ": " << out[i] << " instead of "
                              << PulsorInputOf(words[i + 1], format);
            }
        }
    }
}

// Plain words keep their value; the rounding cuts a negative half towards zero.
TEST(PulsorInput, KnownValues)
{
    struct Case {
        uint16_t format;
        int16_t word;
        int32_t value;
    };
    for (const Case& c : {Case{7, 1234, 1234}, Case{7, -3, -2}, Case{7, -32768, -32767}, Case{100, 2, 5},
                          Case{0, 8 * 100 + 2, 100}, Case{1, 8 * 100 + 2, 100}, Case{8, 32767, 2147483647}}) {
        EXPECT_EQ(PulsorInputOf(c.word, c.format), c.value) << c.format << "/" << c.word;
    }
}
