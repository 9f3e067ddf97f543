/*
 * Writes small recordings into a temporary folder, runs the conversion engine over them and
 * compares the text and CSV files it produces with expected contents. Hits go to numbered Param
 * files and waveforms to one file per channel, so most tests build a ConvertSettings, call Convert
 * and read those files back by name. The format tests skip the engine and call the line and number
 * formatters directly. The last tests look at the result object instead: which input was refused,
 * which path failed and for what reason.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/ConvertEngine.h"
#include "Tools/ConvertFormats.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"
#include "ToolRecordings.h"

using namespace tarq_test;
using namespace tools;

namespace {

// The fixed recording of the golden files: 50 hits of varied values, among them an
// amplitude of 0, ends not after their arrival and a field longer than a column.
std::vector<HitRecord> GoldenHits()
{
    std::vector<HitRecord> hits;
    for (uint32_t k = 0; k < 50; ++k) {
        // Arrival times still rise where k % 7 drops back to 0: from k = 6 to k = 7 the middle
        // term loses 740740734 ns, less than the 1000000000 ns gained.
        const uint64_t arrivalNs = 1000000000ull * k + 123456789ull * (k % 7) + k;
        HitRecord h = Hit(1000 + k, static_cast<int>(k % 16 + 1), At(9 + k / 20, (k * 7) % 60, (k * 13) % 60, (k * 37) % 1000, 3 + k % 20),
                          arrivalNs);
        h.amplitudeDb = k == 7 ? 0.0 : 35.0 + 0.37 * k;
        h.counts = static_cast<int32_t>(k * k % 1000);
        h.riseCounts = static_cast<int32_t>(k % 9);
        // Hit 11 ends exactly at its arrival and hit 12, just below, 5 us before it, so both a
        // zero and a negative duration reach the formatter.
        h.endUs = h.arrivalUs + (k == 11 ? 0 : 17 * k + 3);
        if (k == 12)
            h.endUs = h.arrivalUs - 5;
        h.peakUs = h.arrivalUs + (k % 5 == 0 ? 0 : 3 * k);
        h.energy = 0.000123 * k + (k == 20 ? 1e-9 : 0.0);
        h.rmsMv = 0.5 + 0.011 * k;
        h.aslDb = 20.25 + 0.5 * k;
        // Even parameters are positive and odd ones negative, which puts minus signs into the
        // columns: at k = 10, parameter 1 is -(0.015 + 0.25) = -0.265.
        for (int p = 0; p < 17; ++p)
            h.params[p] = (p % 2 == 0 ? 1.0 : -1.0) * (0.0015 * k + p * 0.25);
        if (k == 30)
            h.params[0] = 1.0e28;   // longer than a column
        hits.push_back(h);
    }
    return hits;
}

ConvertSettings AllColumns(const std::string& folder)
{
    ConvertSettings s;
    s.Folder = folder;
    s.Text = s.Csv = true;
    // Ticks 30 of the 32 columns; 23 and 24 stay out. Changing this set, or the factor and offset
    // of column 12, changes the lines the golden files are compared with.
    for (int id = 0; id < 32; ++id)
        s.Hits.Ticked[static_cast<size_t>(id)] = id == 23 || id == 24 ? 0 : 1;
    s.Hits.Factor[12] = 2.0f;
    s.Hits.Offset[12] = 0.5f;
    return s;
}

ConvertResult Convert(const ConvertSettings& s)
{
    // The engine is a temporary that works with these locals, so they must be declared before it
    // and outlive Run. A running value of 1 lets it work; the outcome test below passes 0 and gets
    // Stopped.
    std::atomic<int> running{1};
    std::atomic<uint32_t> progress{0};
    IConvertObserver quiet;
    return CConvertEngine(s, running, progress, quiet).Run();
}

std::filesystem::path Golden(const char* name)
{
    // Without the variable the path is relative to the current directory, so the test must then be
    // started from the source root.
    const char* source = std::getenv("TARQ_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests/Tools/golden" / name;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    // Only text closed by CRLF counts as a line: "a\r\nb" yields just "a", and an empty text
    // yields no lines. An unterminated last line therefore shows up as a missing one in the tests
    // that count lines.
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    return lines;
}

TEST(ConvertHits, FiftyHitsMatchTheGoldenTextAndCsv)
{
    TempFolder folder("convert");
    const std::string input = (folder.Path() / "G_1.pra").string();
    WriteHitFile(input, {}, GoldenHits());
    ConvertSettings s = AllColumns(folder.Path().string());
    s.Inputs = {input};
    const ConvertResult r = Convert(s);
    ASSERT_EQ(r.Outcome, ConvertOutcome::Completed);
    for (const char* name : {"Param_1.txt", "Param_1.csv"}) {
        const std::string produced = ReadText((folder.Path() / name).string());
        // With the variable set, the golden file is overwritten before the comparison below reads
        // it, so such a run records the present output rather than testing it. The temporary
        // stream closes at the end of the statement, which puts the bytes on disk in time for that
        // read.
        if (std::getenv("TARQ_REGEN_GOLDEN") != nullptr)
            std::ofstream(Golden(name), std::ios::binary) << produced;
        EXPECT_EQ(produced, ReadText(Golden(name).string())) << name;
    }
}

TEST(ConvertHits, SpectralColumnsFollowTheConvertedRecording)
{
    TempFolder folder("convert");
    HeaderCounts fft;
    fft.FftEnable = 1;
    fft.SampleFreq = 10000;
    fft.DecimateRate = 2;   // 10000 / 4 / 512 per bin
    HitRecord h = Hit(0, 3, At(10, 0, 0), 5);
    h.amplitudeDb = 40.0;
    // Parameter p holds p + 1, so a printed value tells which parameter it came from: 12.000 can
    // only be parameter 11.
    for (int p = 0; p < 12; ++p)
        h.params[p] = p + 1.0;
    const std::string spectral = (folder.Path() / "S_1.pra").string();
    const std::string plain = (folder.Path() / "S_2.pra").string();
    WriteHitFile(spectral, fft, {h});
    WriteHitFile(plain, {}, {h});
    ConvertSettings s;
    s.Folder = folder.Path().string();
    s.Csv = true;
    for (int id : {4, 11, 15, 22, 25, 26, 27, 31})
        s.Hits.Ticked[static_cast<size_t>(id)] = 1;
    // Both recordings feed one output under one heading, and whether a column is filled is decided
    // per recording, not per run.
    s.Inputs = {spectral, plain};
    ASSERT_EQ(Convert(s).Outcome, ConvertOutcome::Completed);
    const auto lines = Lines(ReadText((folder.Path() / "Param_1.csv").string()));
    ASSERT_EQ(lines.size(), 3u);
    // 2500 / 512 = 4.8828125 Hz per bin: peak bin 6, centroid bin 7.
    EXPECT_EQ(lines[1], "       1,1.000,,,34.2,29.3,8.0,12.0,");
    EXPECT_EQ(lines[2], "       1,1.000,5.000,12.000,,,,,");
}

TEST(ConvertHits, SizeLimitRotatesWithTheHeadingInTheFirstFileOnly)
{
    TempFolder folder("convert");
    std::vector<HitRecord> hits;
    for (uint32_t k = 0; k < 2500; ++k)
        hits.push_back(Hit(k, 1, At(10, 0, 0), k));
    const std::string a = (folder.Path() / "R_1.pra").string();
    const std::string b = (folder.Path() / "R_2.pra").string();
    // The hits are split over two inputs to show that output files are cut by size and not where
    // one input ends.
    WriteHitFile(a, {}, std::vector<HitRecord>(hits.begin(), hits.begin() + 1250));
    WriteHitFile(b, {}, std::vector<HitRecord>(hits.begin() + 1250, hits.end()));
    ConvertSettings s = AllColumns(folder.Path().string());
    s.Csv = false;
    s.SizeLimitMb = 1;
    s.Inputs = {a, b};
    const ConvertResult r = Convert(s);
    ASSERT_EQ(r.Outcome, ConvertOutcome::Completed);
    ASSERT_EQ(r.Outputs.size(), 3u);
    size_t lines = 0;
    for (int index = 1; index <= 3; ++index) {
        const std::string text = ReadText((folder.Path() / ("Param_" + std::to_string(index) + ".txt")).string());
        const auto all = Lines(text);
        lines += all.size();
        // rfind with position 0 is a prefix test, so this holds only if the heading opens file 1
        // and is absent from the start of files 2 and 3.
        EXPECT_EQ(all.front().rfind("序号", 0) == 0, index == 1) << index;
        if (index < 3) {
            EXPECT_GT(text.size(), 1048576u);
            // A file is closed after the line that takes it past the limit, so it exceeds 1048576
            // bytes by no more than that line. The 3 is the CRLF that Lines strips plus one for
            // the strict comparison.
            EXPECT_LT(text.size(), 1048576u + all.back().size() + 3);
        }
    }
    // The 2500 hits plus the single heading: no line is lost or doubled at a change of file.
    EXPECT_EQ(lines, 2501u);
}

TEST(ConvertHits, RelativeTimesAndAssignedChannelAcrossFiles)
{
    TempFolder folder("convert");
    const std::string a = (folder.Path() / "T_1.pra").string();
    const std::string b = (folder.Path() / "T_2.pra").string();
    WriteHitFile(a, {}, {Hit(0, 4, At(10, 0, 0), 7000000000), Hit(1, 5, At(10, 0, 1), 8000000000)});
    WriteHitFile(b, {}, {Hit(2, 5, At(10, 0, 2), 9500000000), Hit(3, 6, At(10, 0, 3), 9600000000)});
    ConvertSettings s;
    s.Folder = folder.Path().string();
    s.Csv = true;
    s.Hits.Ticked[1] = s.Hits.Ticked[2] = 1;
    s.Hits.Relative = true;
    s.AssignChannel = true;
    s.Channel = 5;
    s.Inputs = {a, b};
    ASSERT_EQ(Convert(s).Outcome, ConvertOutcome::Completed);
    // Time zero is the first hit printed, not the first one read: channel 4 at 7.0 s is filtered
    // out, so channel 5 at 8.0 s becomes 0. The zero point carries over into the second file,
    // where 9.5 s prints as 1.5.
    EXPECT_EQ(ReadText((folder.Path() / "Param_1.csv").string()),
              "到达时间,通道号,\r\n0.000000000, 5,\r\n1.500000000, 5,\r\n");
}

TEST(ConvertHits, TimeWindowSkipsEarlierHitsAndEndsAtTheFirstLaterOne)
{
    TempFolder folder("convert");
    const std::string input = (folder.Path() / "W_1.pra").string();
    WriteHitFile(input, {}, {Hit(0, 1, At(10, 0, 0)), Hit(1, 2, At(10, 0, 1)), Hit(2, 3, At(10, 0, 3, 999)),
                             Hit(3, 4, At(10, 0, 4)), Hit(4, 5, At(10, 0, 2))});
    ConvertSettings s;
    s.Folder = folder.Path().string();
    s.Csv = true;
    s.Hits.Ticked[2] = 1;
    s.TimeRange = true;
    // Both bounds are inclusive: channel 2 arrives exactly at the start and channel 3 exactly at
    // the end, and both are printed.
    s.Start = At(10, 0, 1);
    s.End = At(10, 0, 3, 999);
    s.Inputs = {input};
    ASSERT_EQ(Convert(s).Outcome, ConvertOutcome::Completed);
    // Channel 5 comes after the window has ended the pass.
    EXPECT_EQ(ReadText((folder.Path() / "Param_1.csv").string()), "通道号,\r\n 2,\r\n 3,\r\n");
}

TEST(ConvertFormats, RelativeTimeAndFixedPointPrintAsTheCFormats)
{
    EXPECT_EQ(FormatRelativeTime(0), "0.000000000");
    EXPECT_EQ(FormatRelativeTime(1500000000), "1.500000000");
    EXPECT_EQ(FormatRelativeTime(12003004005), "12.003004005");

    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    // Edge values: signed zero, tiny negatives that round to zero but keep their minus sign,
    // 999.9999995, which carries over to 1000.0 at one decimal, a number with 21 digits before the
    // point and the smallest positive double.
    std::vector<double> values{0.0, -0.0, 0.125, 0.375, 2.5, -2.5, 0.05, 1e-7, -1e-7, 999.9999995, 1e20, 5e-324};
    for (int k = 0; k < 20000; ++k)
        values.push_back(spread(random) / std::pow(10.0, k % 7));
    for (double v : values) {
        for (int precision : {1, 3, 4, 6}) {
            char expected[512];
            std::snprintf(expected, sizeof(expected), "%.*f", precision, v);
            std::string got;
            AppendFixed(got, v, precision);
            ASSERT_EQ(got, expected) << v << " at " << precision;
        }
    }
}

// The hit number column prints the number plus 1 unsigned, past 2^31 and the wrap too.
TEST(ConvertFormats, HitNumbersPrintUnsignedPastTwoToThe31)
{
    HitTableSettings s;
    s.Ticked[0] = 1;
    const struct {
        // The last case needs a sum wider than 32 bits: 4294967295 + 1 would otherwise wrap to 0.
        uint32_t sequence;
        const char* printed;
    } cases[] = {{0, "        1"}, {2147483646u, "2147483647"}, {2147483647u, "2147483648"}, {4294967295u, "4294967296"}};
    for (const auto& c : cases) {
        HitRecord h{};
        h.sequence = c.sequence;
        std::string line;
        AppendHitLine(line, &h, s, false);
        const std::string printed = c.printed;
        // The number is filled up with blanks to a field of 30, so a ten-digit one is followed by
        // 20 spaces.
        EXPECT_EQ(line, printed + std::string(30 - printed.size(), ' ') + "\r\n") << c.sequence;
    }
}

TEST(ConvertFormats, HeadingLinesPadTextFieldsAndLeaveColumnZeroOutOfCsv)
{
    HitTableSettings s;
    s.Ticked[0] = s.Ticked[1] = 1;
    std::string text;
    std::string csv;
    // A null record asks for the heading line instead of a hit.
    AppendHitLine(text, nullptr, s, false);
    AppendHitLine(csv, nullptr, s, true);
    // Each Chinese character takes two columns of the thirty.
    EXPECT_EQ(text, "序号" + std::string(26, ' ') + " 到达时间" + std::string(21, ' ') + "\r\n");
    EXPECT_EQ(csv, "到达时间,\r\n");
    std::string none;
    AppendHitLine(none, nullptr, HitTableSettings{}, true);
    // With no column ticked, the line is still ended.
    EXPECT_EQ(none, "\r\n");
}

// Amplitude of one frequency in values[from, to) sampled at fs.
double Tone(const std::vector<double>& v, size_t from, size_t to, double f, double fs)
{
    // Correlating with both cosine and sine makes the result independent of phase, and a sine of
    // amplitude A sums to A * N / 2, hence the factor 2 / N. It is exact only over whole periods:
    // samples 200 to 1800 at 2000 Hz hold 40 periods of 50 Hz and 320 of 400 Hz.
    double re = 0, im = 0;
    for (size_t k = from; k < to; ++k) {
        re += v[k] * std::cos(2 * M_PI * f * k / fs);
        im += v[k] * std::sin(2 * M_PI * f * k / fs);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

std::vector<double> SampleValues(const std::string& text)
{
    std::vector<double> values;
    const auto lines = Lines(text);
    // The first four lines of a block are its heading. The text must hold a single block, or the
    // next heading would be read as samples.
    for (size_t k = 4; k < lines.size(); ++k)
        values.push_back(std::strtod(lines[k].c_str(), nullptr));
    return values;
}

TEST(ConvertWaves, BlocksPerChannelWithTheirLinesAndTheLowPassFilter)
{
    TempFolder folder("waves");
    constexpr uint32_t n = 2048;
    auto tone = Wave(0, 1, n, At(10, 1, 2, 345), 7123456789, 2000);
    auto* w = reinterpret_cast<WaveRecord*>(tone.data());
    // The two tones lie on either side of the 150 Hz cut-off used below. Their sum stays within
    // 16000, so it fits a 16-bit sample.
    for (uint32_t k = 0; k < n; ++k)
        w->Samples()[k] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 50 * k / 2000.0) +
                                                           8000 * std::sin(2 * M_PI * 400 * k / 2000.0)));
    const std::string waves = (folder.Path() / "W_1.aed").string();
    const std::string hits = (folder.Path() / "W_1.pra").string();
    // A second waveform of channel 1 that differs only in its index, so the channel's file gets
    // two blocks of equal length.
    auto again = tone;
    reinterpret_cast<WaveRecord*>(again.data())->index = 2;
    WriteWaveFile(waves, {}, {tone, Wave(1, 3, n, At(10, 1, 3)), again});
    WriteHitFile(hits, {}, {Hit(0, 1, At(10, 0, 0))});

    ConvertSettings s;
    s.Folder = folder.Path().string() + "/plain";
    std::filesystem::create_directory(s.Folder);
    s.Text = s.Csv = true;
    s.Hits.Ticked[2] = 1;
    s.Inputs = {hits, waves};
    ASSERT_EQ(Convert(s).Outcome, ConvertOutcome::Completed);
    const std::string ch1 = ReadText(s.Folder + "/CH01_Data_1.txt");
    const auto lines = Lines(ch1);
    // Two blocks of 4 heading lines and 2048 samples, 4104 lines in all.
    ASSERT_EQ(lines.size(), 2 * (n + 4));
    EXPECT_EQ(lines[0], "CH:1  DATA");
    EXPECT_EQ(lines[1], "SAMPLE FREQ: 2000 ");
    // Date and time down to the millisecond come from the wall clock; the last six digits are the
    // part of the arrival time below a millisecond, 7123456789 % 1000000 = 456789.
    EXPECT_EQ(lines[2], "Arrival time(dd:hh:mm:ss:mmm:uuunnn): 14:10:01:02:345 456789");
    EXPECT_EQ(lines[3], "AMP_V");
    EXPECT_EQ(Lines(ReadText(s.Folder + "/CH03_Data_1.csv"))[1], "SAMPLE FREQ: 10000, ");
    EXPECT_EQ(Lines(ReadText(s.Folder + "/CH03_Data_1.csv")).size(), n + 4);
    // Waveform blocks must not leak into the hit table when both kinds of input are converted in
    // one run.
    EXPECT_EQ(ReadText(s.Folder + "/Param_1.txt").find("CH:"), std::string::npos);

    ConvertSettings f = s;
    f.Folder = folder.Path().string() + "/filtered";
    std::filesystem::create_directory(f.Folder);
    f.Inputs = {waves};
    f.Csv = false;
    f.Filter.Enabled = true;
    f.Filter.Type = 1;
    f.Filter.Order = 100;
    f.Filter.Low = 150;
    ASSERT_EQ(Convert(f).Outcome, ConvertOutcome::Completed);
    // The blocks are equally long, so half of the text is exactly the first one.
    const auto before = SampleValues(ch1.substr(0, ch1.size() / 2));
    const std::string filteredText = ReadText(f.Folder + "/CH01_Data_1.txt");
    const auto after = SampleValues(filteredText.substr(0, filteredText.size() / 2));
    ASSERT_EQ(after.size(), n);
    // Away from the edges, where the filter has the whole signal.
    const double keep = 20 * std::log10(Tone(after, 200, 1800, 50, 2000) / Tone(before, 200, 1800, 50, 2000));
    const double cut = 20 * std::log10(Tone(after, 200, 1800, 400, 2000) / Tone(before, 200, 1800, 400, 2000));
    // At most 1 dB lost leaves about 89 % of the 50 Hz tone; more than 20 dB lost leaves less than
    // a tenth of the 400 Hz one.
    EXPECT_GT(keep, -1.0);
    EXPECT_LT(cut, -20.0);
}

TEST(ConvertOutcome, AForeignInputIsNamedBeforeAnythingIsWrittenAndAnOutputThatCannotBeMadeFails)
{
    TempFolder folder("outcome");
    const std::string good = (folder.Path() / "O_1.pra").string();
    const std::string foreign = (folder.Path() / "O_2.pra").string();
    WriteHitFile(good, {}, {Hit(0, 1, At(10, 0, 0))});
    ConvertSettings s;
    s.Folder = folder.Path().string();
    s.Text = true;
    s.Hits.Ticked[2] = 1;
    // No text, garbage behind an XML start, a recording cut inside its header; no file at
    // all; a recording that is neither a hit nor a waveform file.
    const std::string whole = ReadText(good);
    const std::string fft = (folder.Path() / "O_3.fft").string();
    // The content is a valid hit recording and only the extension differs, so this refusal rests
    // on the file name.
    std::ofstream(fft, std::ios::binary) << whole;
    const struct {
        std::string Path;
        std::string Content;
        ConvertRefusal Why;
    } cases[] = {
        {foreign, "not a recording", ConvertRefusal::NotARecording},
        {foreign, "<?xml " + std::string(140000, 'q'), ConvertRefusal::NotARecording},
        {foreign, whole.substr(0, 5000), ConvertRefusal::NotARecording},
        {(folder.Path() / "gone.pra").string(), std::string(), ConvertRefusal::CannotOpen},
        {fft, std::string(), ConvertRefusal::NotADataFile},
    };
    for (const auto& c : cases) {
        // Empty content means the path is left as it is: gone.pra stays absent and the .fft file
        // keeps its bytes.
        if (!c.Content.empty())
            std::ofstream(c.Path, std::ios::binary | std::ios::trunc) << c.Content;
        // A good input comes first, so an engine that checked inputs one by one while converting
        // would already have written Param_1.txt.
        s.Inputs = {good, c.Path, good};
        const ConvertResult r = Convert(s);
        EXPECT_EQ(r.Outcome, ConvertOutcome::InputRefused) << c.Path;
        EXPECT_EQ(r.Refusal, c.Why) << c.Path;
        EXPECT_EQ(r.ForeignInput, c.Path);
        EXPECT_TRUE(r.Outputs.empty());
        EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Param_1.txt"));
    }

    s.Inputs = {good};
    // The engine does not create the output folder; the failure names the output file it could not
    // make there.
    s.Folder = (folder.Path() / "missing").string();
    const ConvertResult r = Convert(s);
    EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
    EXPECT_EQ(r.FailedPath, (folder.Path() / "missing/Param_1.txt").string());

    // A running flag that is already 0 ends the run as Stopped, which is neither a failure nor a
    // completion.
    std::atomic<int> running{0};
    std::atomic<uint32_t> progress{0};
    IConvertObserver quiet;
    s.Folder = folder.Path().string();
    EXPECT_EQ(CConvertEngine(s, running, progress, quiet).Run().Outcome, ConvertOutcome::Stopped);
}

TEST(ConvertOutcome, AFailureNamesItsFileAndTheSystemsReasonALackOfMemoryIncluded)
{
    TempFolder folder("failed");
    const std::string input = (folder.Path() / "F_1.pra").string();
    std::vector<HitRecord> hits;
    for (uint32_t k = 0; k < 2000; ++k)
        hits.push_back(Hit(k, static_cast<int>(k % 16 + 1), At(10, 0, 0, static_cast<int>(k % 1000))));
    WriteHitFile(input, {}, hits);
    ConvertSettings s;
    s.Inputs = {input};
    s.Folder = (folder.Path() / "missing").string();
    s.Text = s.Csv = true;
    s.Hits.Ticked[2] = 1;
    const ConvertResult r = Convert(s);
    EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
    EXPECT_EQ(r.FailedPath, (folder.Path() / "missing/Param_1.txt").string());
    // ENOENT, because it is the folder of the output that does not exist.
    EXPECT_EQ(r.FailedReason, std::strerror(ENOENT));

    // Too little memory for the outputs' buffers: the file in hand and the lack are named.
    s.Folder = folder.Path().string();
    if (kPlainAllocator) {
        EXPECT_TRUE(InChildWithMemoryToSpare(512 * 1024, [&] {
            const ConvertResult m = Convert(s);
            // The input it was converting, or an output it could not make for want of memory.
            const bool named = m.FailedConverting ? m.FailedPath == input
                                                  : m.FailedPath == (folder.Path() / "Param_1.txt").string() ||
                                                        m.FailedPath == (folder.Path() / "Param_1.csv").string();
            return m.Outcome == ConvertOutcome::Failed && named && m.FailedReason == std::strerror(ENOMEM);
        }));
    }
}

} // namespace
