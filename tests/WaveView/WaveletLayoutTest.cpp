/*
 * Checks the calculations behind the wavelet view without a dialog: strip order and captions,
 * amplitude labels, permitted options, frequency bands and the text file of a transform. Family,
 * order and level decide how many strips and values there are; rate, base and divider decide the
 * bands. The file tests write into a temporary folder and compare exact bytes before reading the
 * data back. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WaveView/SpectrumLayout.h"
#include "WaveView/WaveletLayout.h"
#include "support/TempFolder.h"

using wavelet::Band;
using wavelet::Options;

namespace {

QString Q(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

// Binary mode leaves CR LF untouched, so the line ends can be compared too. A missing file gives
// an empty string.
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(WaveletLayout, ALevelGivesTheWaveformTheDeepestApproximationAndEveryDetail)
{
    // The count is the level plus 2: the waveform, one approximation and a detail for each level.
    EXPECT_EQ(wavelet::StripCount(1), 3);
    EXPECT_EQ(wavelet::StripCount(9), 11);
    EXPECT_EQ(wavelet::StripKind(0), 0);
    EXPECT_EQ(wavelet::StripKind(3), 3);
    // Level 2: a2, d1, d2 below the waveform.
    EXPECT_EQ(wavelet::TransformCaption(1, 2), "a2");
    // Only kind 1 takes its number from the level. From kind 2 on the caption is d with the kind
    // less 1, so kind 10 is d9.
    EXPECT_EQ(wavelet::TransformCaption(2, 2), "d1");
    EXPECT_EQ(wavelet::TransformCaption(3, 2), "d2");
    EXPECT_EQ(wavelet::TransformCaption(10, 9), "d9");
}

// Labels run down from the top in steps of a quarter of the full span: for a top of 2.50 the span
// is 5.00 and the step 1.25. The lower end, -2.50, gets no label.
TEST(WaveletLayout, AmplitudeLabelsAreCentredOnZero)
{
    // Scale 40: decade 1, top 100 / 40 = 2.5, a quarter of it less every two rows.
    EXPECT_EQ(spectrum::AmplitudeLabels(40.0f, 0.25), (std::vector<QString>{"2.50", "1.25", "0.00", "-1.25"}));
    // Scale 0.5: log10 -0.3 truncates to decade 0, top 10 / 0.5 = 20.
    EXPECT_EQ(spectrum::AmplitudeLabels(0.5f, 0.25), (std::vector<QString>{"20.00", "10.00", "0.00", "-10.00"}));
}

TEST(WaveletLayout, EachFamilyOffersItsOwnOrders)
{
    const QStringList biorthogonal = {"1.1", "1.3", "1.5", "2.2", "2.4", "2.6", "2.8", "3.1",
                                      "3.3", "3.5", "3.7", "3.9", "4.4", "5.5", "6.8"};
    EXPECT_EQ(wavelet::OrderNames(wavelet::Db),
              (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(wavelet::OrderNames(wavelet::Sym), (QStringList{"2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(wavelet::OrderNames(wavelet::Coif), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(wavelet::OrderNames(wavelet::Bior), biorthogonal);
    EXPECT_EQ(wavelet::OrderNames(wavelet::Rbio), biorthogonal);
    EXPECT_TRUE(wavelet::OrderNames(wavelet::Dmey).isEmpty());
}

TEST(WaveletLayout, OptionsOutsideTheLevelsFamiliesOrOrdersAreRefused)
{
    struct Case {
        Options o;
        bool valid;
    };
    // Each case is family, order, level. The order is a place in the family's list, not the name
    // shown: family 2 has seven names, "2" to "8", so 7 is valid and 8 is not. Family 6 has no
    // list and takes 0 or 1. Levels run from 1 to 9.
    const Case cases[] = {
        {{1, 1, 2}, true},   {{1, 10, 9}, true},  {{1, 11, 2}, false}, {{2, 7, 1}, true},   {{2, 8, 1}, false},
        {{3, 5, 3}, true},   {{3, 6, 3}, false},  {{4, 15, 2}, true},  {{5, 16, 2}, false}, {{6, 1, 4}, true},
        {{6, 0, 4}, true},   {{6, 2, 4}, false},  {{6, -1, 4}, false}, {{1, 0, 2}, false},  {{0, 1, 2}, false},  {{7, 1, 2}, false},  {{1, 1, 0}, false},
        {{1, 1, 10}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wavelet::Valid(c.o), c.valid) << c.o.family << " " << c.o.order << " " << c.o.level;
}

// Strips come as the waveform from 0 to the top, the approximation from 0 to top / 2^level, then
// each detail k from top / 2^k to top / 2^(k-1).
TEST(WaveletLayout, BandsHalveFromTheTopFrequencyOfTheRateBaseAndDivider)
{
    struct Case {
        int level, base, divider;
        uint32_t rate;
        std::vector<Band> bands;
    };
    // The last case shows that the inner 40000 is fixed and not the base: 40000 / 10000 = 4 and
    // 1000 / 4 = 250, whereas 1000 / 10000 would truncate to 0.
    const Case cases[] = {
        // 40000 / 10000 = 4, top 40000 / 4 = 10000 kHz.
        {2, 40000, 0, 10000, {{0, 10000}, {0, 2500}, {5000, 10000}, {2500, 5000}}},
        // A rate of 0 counts as 10000 kHz.
        {1, 40000, 0, 0, {{0, 10000}, {0, 5000}, {5000, 10000}}},
        // 40000 / 2000 = 20, plus 5 makes 25: top 1600.
        {3, 40000, 5, 2000, {{0, 1600}, {0, 200}, {800, 1600}, {400, 800}, {200, 400}}},
        // 40000 / 3000 = 13, 40000 / 13 = 3076 (both truncated); the halves keep their fractions.
        {2, 40000, 0, 3000, {{0, 3076}, {0, 769}, {1538, 3076}, {769, 1538}}},
        {1, 1000, 0, 10000, {{0, 250}, {0, 125}, {125, 250}}},
    };
    for (const Case& c : cases) {
        const std::vector<Band> bands = wavelet::Bands(c.level, c.base, c.divider, c.rate);
        ASSERT_EQ(bands.size(), c.bands.size()) << c.rate;
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_DOUBLE_EQ(bands[i].low, c.bands[i].low) << c.rate << " strip " << i;
            EXPECT_DOUBLE_EQ(bands[i].high, c.bands[i].high) << c.rate << " strip " << i;
        }
    }
    const std::vector<Band> deep = wavelet::Bands(9, 40000, 0, 10000);
    ASSERT_EQ(deep.size(), 11u);
    // 10000 / 512 is 19.53125, so the bounds must keep fractions; a9 ends exactly where d9 begins.
    EXPECT_DOUBLE_EQ(deep[1].high, 10000.0 / 512); // a9
    EXPECT_DOUBLE_EQ(deep[10].low, 10000.0 / 512); // d9
    EXPECT_DOUBLE_EQ(deep[10].high, 10000.0 / 256);
}

TEST(WaveletLayout, ADividerThatLeavesNoBandIsRefused)
{
    // What counts is the truncated 40000 / rate plus the divider, which must not come to 0. With
    // -3 at 10000 kHz it is 4 - 3 = 1.
    EXPECT_TRUE(wavelet::DividerAllowed(0, 10000));
    EXPECT_TRUE(wavelet::DividerAllowed(-3, 10000));
    EXPECT_FALSE(wavelet::DividerAllowed(-4, 10000)); // 4 - 4
    EXPECT_FALSE(wavelet::DividerAllowed(-4, 0));     // 0 counts as 10000 kHz
    EXPECT_FALSE(wavelet::DividerAllowed(0, 50000));  // 40000 / 50000 = 0
    EXPECT_TRUE(wavelet::DividerAllowed(1, 50000));
    // Such a record draws no band rather than dividing by zero.
    EXPECT_EQ(wavelet::TopFrequency(40000, 0, 50000), 0);
    EXPECT_EQ(wavelet::TopFrequency(40000, 1, 50000), 40000);
}

TEST(WaveletLayout, TheTextFileHoldsTheHeaderAndEveryValueOfTheTransform)
{
    tarq_test::TempFolder folder("tarq_wavelet");
    const std::filesystem::path path = folder.Path() / "Wavelet_Data.txt";
    wavelet::WaveletTextFile file;
    file.options = {wavelet::Sym, 3, 1};
    file.rateKHz = 2000;
    file.n = 3;
    // Six values for 2 x 3 samples x 1 level. The small ones sit on either side of half a
    // millionth: 0.0000004 is written as zero, -0.0000006 as -0.000001.
    file.values = {0.5, -1.25, 0.0000004, 2.0, -0.0000006, 1.0 / 3};
    QString error;
    ASSERT_TRUE(wavelet::WriteWaveletTextFile(Q(path), file, error)) << error.toStdString();
    EXPECT_EQ(Slurp(path), "kw_wavelet_data\r\n2\r\n3\r\n1\r\n2000\r\n3\r\n"
                           "0.500000\r\n-1.250000\r\n0.000000\r\n2.000000\r\n-0.000001\r\n0.333333\r\n");

    wavelet::WaveletTextFile read;
    ASSERT_TRUE(wavelet::ReadWaveletTextFile(Q(path), read, error)) << error.toStdString();
    EXPECT_EQ(read.options.family, wavelet::Sym);
    EXPECT_EQ(read.options.order, 3);
    EXPECT_EQ(read.options.level, 1);
    EXPECT_EQ(read.rateKHz, 2000);
    EXPECT_EQ(read.n, 3);
    // Exact comparison works because the six-decimal texts parse to the same doubles as these
    // literals.
    EXPECT_EQ(read.values, (std::vector<double>{0.5, -1.25, 0.0, 2.0, -0.000001, 0.333333}));

    // Level 9 on 2048 samples: 6 header lines and 2 x 2048 x 9 values.
    file.options = {wavelet::Db, 1, 9};
    file.n = 2048;
    file.values.assign(size_t(2) * 2048 * 9, 0.25);
    ASSERT_TRUE(wavelet::WriteWaveletTextFile(Q(path), file, error));
    const std::string text = Slurp(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 2 * 2048 * 9);
    ASSERT_TRUE(wavelet::ReadWaveletTextFile(Q(path), read, error));
    // The same object still held six values from the first file, so this size also shows that
    // reading replaces them rather than adding to them.
    EXPECT_EQ(read.values.size(), size_t(2) * 2048 * 9);
}

TEST(WaveletLayout, WritingFailsWithAReasonAndReadingRefusesOtherFiles)
{
    tarq_test::TempFolder folder("tarq_wavelet");
    wavelet::WaveletTextFile file;
    file.options = {wavelet::Db, 1, 1};
    file.rateKHz = 10000;
    file.n = 2;
    file.values = {1, 2, 3, 4};
    QString error;
    EXPECT_FALSE(wavelet::WriteWaveletTextFile(Q(folder.Path() / "missing" / "w.txt"), file, error));
    EXPECT_FALSE(error.isEmpty());

    // Values that are not 2 x n x level of them are not a transform.
    file.values.pop_back();
    // Cleared so that the text left by the first failure cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(wavelet::WriteWaveletTextFile(Q(folder.Path() / "short.txt"), file, error));
    EXPECT_FALSE(error.isEmpty());
    // A transform of the wrong size must leave no file behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "short.txt"));

    // A valid header for 2 samples at level 1, which calls for exactly 2 x 2 x 1 = 4 values.
    const std::string header = "kw_wavelet_data\r\n1\r\n1\r\n1\r\n10000\r\n2\r\n";
    // Each text departs from a readable file in one respect. In "count" zero samples would need
    // zero values, so the size agrees and the 0 itself is what gets refused; "line ends" has the
    // right lines but bare LF.
    const std::pair<const char*, std::string> refused[] = {
        {"marker", "kw_wavelet\r\n1\r\n1\r\n1\r\n10000\r\n2\r\n1\r\n2\r\n3\r\n4\r\n"},
        {"family", "kw_wavelet_data\r\n7\r\n1\r\n1\r\n10000\r\n2\r\n1\r\n2\r\n3\r\n4\r\n"},
        {"count", "kw_wavelet_data\r\n1\r\n1\r\n1\r\n10000\r\n0\r\n"},
        {"short", header + "1\r\n2\r\n3\r\n"},
        {"long", header + "1\r\n2\r\n3\r\n4\r\n5\r\n"},
        {"value", header + "1\r\nx\r\n3\r\n4\r\n"},
        {"line ends", "kw_wavelet_data\n1\n1\n1\n10000\n2\n1\n2\n3\n4\n"},
    };
    wavelet::WaveletTextFile read;
    // A count that no accepted file can give, so any write to the result by a refused read would
    // show.
    read.n = -7;
    for (const auto& [name, content] : refused) {
        error.clear();
        EXPECT_FALSE(wavelet::ReadWaveletTextFile(Q(folder.Write("bad.txt", content)), read, error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
        EXPECT_EQ(read.n, -7) << name << ": a refused file leaves the result alone";
    }
    EXPECT_FALSE(wavelet::ReadWaveletTextFile(Q(folder.Path() / "none.txt"), read, error));
}
