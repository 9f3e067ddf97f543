#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "HardDrive/TOLM/DRAL1Frame.h"
#include "netdevice/NetDevice.h"

using namespace DRAL1_SERVER;
using netdevice::Bytes;

namespace {

// Feeds the pieces one after another, scanning after each as the server does, and
// returns the frames handed on.
std::vector<Bytes> Cut(const std::vector<Bytes>& pieces, ConnectionBuffer& entry)
{
    std::vector<Bytes> frames;
    for (const Bytes& piece : pieces) {
        entry.bytes.insert(entry.bytes.end(), piece.begin(), piece.end());
        ScanFrames(entry, [&](const uint8_t* frame) {
            frames.emplace_back(frame, frame + kFrameHeaderSize + size_t(FramePayloadLength(frame)));
            return true;
        });
    }
    return frames;
}

std::vector<Bytes> Cut(const std::vector<Bytes>& pieces)
{
    ConnectionBuffer entry;
    return Cut(pieces, entry);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const char kId[4] = {'D', 'V', '0', '1'};

Bytes Hit(int64_t ns)
{
    return netdevice::MakeFrame(kId, 0, netdevice::MarkedHitPayload(ns, {}));
}

// Every fault a device may put in its stream, mixed with frames of both kinds and forms.
netdevice::StreamBuilder MixedStream(uint32_t seed)
{
    netdevice::StreamOptions options;
    options.junkPercent = 40;
    options.badHeaderPercent = 20;
    options.otherKindPercent = 20;
    options.strayPercent = 30;
    options.waveSamples = 40;
    return netdevice::StreamBuilder("DV01", options, seed);
}

} // namespace

TEST(FrameCutterTest, MixedStreamSplitAtEveryByteGivesExactlyTheFramesOfKindZeroAndOne)
{
    auto builder = MixedStream(7);
    const Bytes stream = builder.Frames(12, 1'700'000'000'000'000'000, 1000);
    ASSERT_EQ(builder.Expected().size(), 12u);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const Bytes a(stream.begin(), stream.begin() + std::ptrdiff_t(cut));
        const Bytes b(stream.begin() + std::ptrdiff_t(cut), stream.end());
        ASSERT_EQ(Cut({a, b}), builder.Expected()) << "split at " << cut;
    }
}

TEST(FrameCutterTest, MixedStreamInRandomPiecesKeepsOrderAndBytes)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        auto builder = MixedStream(seed);
        const Bytes stream = builder.Frames(200, 1'700'000'000'000'000'000, 500'000);
        std::mt19937 random(seed);
        ConnectionBuffer entry;
        ASSERT_EQ(Cut(netdevice::SplitRandomly(stream, 1 + seed * 37, random), entry), builder.Expected())
            << "seed " << seed;
        EXPECT_LE(entry.bytes.size(), kFrameHeaderSize) << "only an unfinished tail may stay";
    }
}

TEST(FrameCutterTest, HeaderWithImpossibleLengthIsSkippedAndTheNextFrameFound)
{
    const int32_t lengths[] = {-1, INT32_MIN, kMaxPayloadLength + 1, INT32_MAX};
    for (int32_t length : lengths) {
        const Bytes next = Hit(5);
        // The bad header sits right before a frame, so reading its length as a payload
        // would swallow that frame.
        EXPECT_EQ(Cut({Join({netdevice::MakeHeader(kId, 0, length), next})}), std::vector<Bytes>{next})
            << "length " << length;
    }
}

TEST(FrameCutterTest, FrameWithLongestPayloadWaitsForItsLastByte)
{
    // Every sample value, so the payload is full of sync bytes, yet no sync word.
    std::vector<int16_t> samples(static_cast<size_t>(kMaxWaveSamples));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(i * 7));
    const Bytes wave = netdevice::MakeFrame(kId, 1, netdevice::MarkedWavePayload(1, samples));
    ASSERT_EQ(wave.size(), kFrameHeaderSize + size_t(kMaxPayloadLength));
    const Bytes junk{1, 2, 3};

    ConnectionBuffer entry;
    const Bytes head = Join({junk, Bytes(wave.begin(), wave.end() - 1)});
    for (size_t at = 0; at < head.size(); at += 1460)
        EXPECT_TRUE(Cut({Bytes(head.begin() + std::ptrdiff_t(at), head.begin() + std::ptrdiff_t(std::min(head.size(), at + 1460)))}, entry).empty());
    ASSERT_EQ(entry.bytes.size(), wave.size() - 1);
    EXPECT_EQ(std::memcmp(entry.bytes.data(), wave.data(), 4), 0) << "junk before the header is gone";

    const Bytes next = Hit(9);
    const Bytes tail = Join({Bytes(wave.end() - 1, wave.end()), next});
    EXPECT_EQ(Cut({tail}, entry), (std::vector<Bytes>{wave, next}));
    EXPECT_TRUE(entry.bytes.empty());
}

TEST(FrameCutterTest, FramesBehindAnUnfinishedHeaderArriveAndTakeItAway)
{
    // Its payload claims more than ever comes: the frames after it are not held back,
    // and once one is handed on, the header and what lay before it are gone.
    const Bytes someWave = netdevice::MakeFrame(kId, 1, netdevice::MarkedWavePayload(1, std::vector<int16_t>(40, 3)));
    const Bytes stray = Join({netdevice::MakeHeader(kId, 1, kMaxPayloadLength),
                              Bytes(someWave.begin() + kFrameHeaderSize, someWave.begin() + kFrameHeaderSize + 44)});
    const Bytes a = Hit(1), b = Hit(2);
    ConnectionBuffer entry;
    EXPECT_TRUE(Cut({stray}, entry).empty());
    EXPECT_EQ(entry.bytes, stray);
    EXPECT_EQ(Cut({a, b}, entry), (std::vector<Bytes>{a, b}));
    EXPECT_TRUE(entry.bytes.empty());
}

TEST(FrameCutterTest, FramesOfOtherKindsAreRemovedSilently)
{
    const Bytes other = netdevice::MakeFrame(kId, 2, Bytes(20, 0xA5));
    const Bytes hit = Hit(3), next = Hit(4);
    ConnectionBuffer entry;
    EXPECT_EQ(Cut({Join({other, hit, other})}, entry), std::vector<Bytes>{hit});
    // Its last bytes may start a header cut by the end of what came: it waits for more.
    EXPECT_EQ(entry.bytes, other);
    EXPECT_EQ(Cut({next}, entry), std::vector<Bytes>{next});
    EXPECT_TRUE(entry.bytes.empty());
}

TEST(FrameCutterTest, EmptyFrameAtTheVeryEndIsHandedOnWhenMoreBytesCome)
{
    const Bytes empty = netdevice::MakeHeader(kId, 0, 0);
    ConnectionBuffer entry;
    EXPECT_TRUE(Cut({empty}, entry).empty());
    EXPECT_EQ(Cut({Bytes{0x00}}, entry), std::vector<Bytes>{empty});
}

TEST(FrameCutterTest, SinkCanEndTheScanAndLeaveTheRest)
{
    const Bytes a = Hit(1), b = Hit(2);
    ConnectionBuffer entry;
    entry.bytes = Join({a, b});
    int calls = 0;
    EXPECT_EQ(ScanFrames(entry, [&](const uint8_t*) { return ++calls < 1; }), 1);
    EXPECT_EQ(entry.bytes, b);
}

TEST(FrameCutterTest, HeaderWhosePayloadNeverCameLeavesTheFramesAfterItWhole)
{
    std::vector<Bytes> real;
    for (int i = 0; i < 40; ++i) {
        if (i % 2 == 0)
            real.push_back(Hit(1000 + i));
        else
            real.push_back(netdevice::MakeFrame(kId, 1, netdevice::MarkedWavePayload(1000 + i, std::vector<int16_t>(60, int16_t(i)))));
    }
    Bytes frames;
    for (const Bytes& f : real)
        frames.insert(frames.end(), f.begin(), f.end());
    const Bytes oneHit = Hit(1);
    const Bytes oneWave = netdevice::MakeFrame(kId, 1, netdevice::MarkedWavePayload(1, std::vector<int16_t>(40, 3)));
    const Bytes hitStart(oneHit.begin() + kFrameHeaderSize, oneHit.begin() + kFrameHeaderSize + 10);
    const Bytes waveStart(oneWave.begin() + kFrameHeaderSize, oneWave.begin() + kFrameHeaderSize + 44);
    struct Stray {
        const char* name;
        Bytes bytes;
    };
    // What the first two frames take, so a claimed end can meet the third exactly.
    const int32_t firstTwo = int32_t(real[0].size() + real[1].size());
    // The payload of a waveform as long as the first two frames and a part of its own.
    const Bytes cutWave = netdevice::MarkedWavePayload(1, std::vector<int16_t>(size_t(firstTwo + 12) / 2, 5));
    // A waveform header claiming more than the 40 frames hold and one claiming less,
    // with none or part of its payload sent before the device started over.
    const Stray strays[] = {
        {"wave header alone", netdevice::MakeHeader(kId, 1, 4000)},
        {"long wave header and a part of its payload", Join({netdevice::MakeHeader(kId, 1, 4000), waveStart})},
        {"short wave header and a part of its payload", Join({netdevice::MakeHeader(kId, 1, 300), waveStart})},
        {"hit header and a part of its payload", Join({netdevice::MakeHeader(kId, 0, 60), hitStart})},
        {"wave header ending where a frame starts",
         Join({netdevice::MakeHeader(kId, 1, int32_t(waveStart.size()) + firstTwo), waveStart})},
        {"hit header ending where a frame starts",
         Join({netdevice::MakeHeader(kId, 0, int32_t(hitStart.size()) + firstTwo), hitStart})},
        // Its own sample count and length agree, and its claimed end meets the third frame.
        {"waveform cut short whose end meets a frame's start",
         Join({netdevice::MakeHeader(kId, 1, int32_t(cutWave.size())),
               Bytes(cutWave.begin(), cutWave.end() - firstTwo)})},
        {"header of another kind over two frames", netdevice::MakeHeader(kId, 2, firstTwo)},
        {"header of another kind ending inside a frame", netdevice::MakeHeader(kId, 2, 100)},
        {"header of another kind ending inside a sync word", netdevice::MakeHeader(kId, 2, 2)},
        // Read with the first frame's bytes, a sync word is a header of another kind.
        {"lone sync word", Bytes(4, kFrameSyncByte)},
        {"two sync words", Bytes(8, kFrameSyncByte)},
        {"sync word and a half", Bytes(6, kFrameSyncByte)},
    };
    for (const Stray& stray : strays) {
        const Bytes stream = Join({stray.bytes, frames});
        for (size_t piece : {size_t(1), size_t(13), size_t(1460), stream.size()}) {
            std::vector<Bytes> pieces;
            for (size_t at = 0; at < stream.size(); at += piece)
                pieces.emplace_back(stream.begin() + std::ptrdiff_t(at),
                                    stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + piece)));
            ConnectionBuffer entry;
            EXPECT_EQ(Cut(pieces, entry), real) << stray.name << ", reads of " << piece;
            EXPECT_TRUE(entry.bytes.empty()) << stray.name << ", reads of " << piece;
        }
    }
}
