// A recording whose hit and waveform numbers pass the 32-bit wrap, written through the real
// store in pairs of 1 MiB, read by every reader of hits and waveforms the views use: each one
// reads the numbers across the wrap, in order, with none missing.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KEMCommon/EventCodes.h"
#include "KEMView/KEMView.h"
#include "KEMView/ParamView/ParamViewScan.h"
#include "UiKit/Host.h"
#include "WaveSession.h"
#include "WaveView/StoredWaves.h"
#include "WaveView/WaveBrowserStore.h"

using wave_test::WaitFor;
using wave_test::WaveSession;

namespace {

// 9000 hits from 6000 below the wrap, 600 waveforms from 400 below it (waveform k on channel
// 1 + 4 x (k mod 2), at k x 10 ms, 2 ms long).
constexpr uint32_t kHits = 9000;
constexpr uint32_t kWaves = 600;
constexpr uint32_t kFirstHit = 0xFFFFFFFFu - 5999;
constexpr uint32_t kFirstWave = 0xFFFFFFFFu - 399;

tarq_test::RecordingBuilder::Shape WrapShape()
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(kWaves, 2);
    shape.Hits = kHits;
    shape.FirstHit = kFirstHit;
    shape.FirstWave = kFirstWave;
    return shape;
}

// The numbers from..from + count - 1, wrapping.
std::vector<uint32_t> NumbersFrom(uint32_t from, uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < count; ++k)
        out.push_back(from + k);
    return out;
}

std::vector<uint32_t> Numbers(const std::vector<HitRecord>& hits)
{
    std::vector<uint32_t> out;
    for (const HitRecord& h : hits)
        out.push_back(h.sequence);
    return out;
}

// The numbers of the waveforms the browser holds, channel by channel merged in order.
std::vector<uint32_t> Held(const WaveBrowserStore& store)
{
    std::vector<uint32_t> out;
    for (int ch : store.ChannelsHeld())
        for (int k = 0; k < store.At(ch).count; ++k)
            out.push_back(store.At(ch).sequences[size_t(k)]);
    std::sort(out.begin(), out.end(), [](uint32_t a, uint32_t b) { return SeqBefore(a, b); });
    return out;
}

struct Reader {
    const char* Name;
    std::function<std::vector<uint32_t>(WaveSession&)> Read;
    std::vector<uint32_t> Expected;
};

} // namespace

TEST(WrappedNumbers, EveryReaderReadsAcrossTheWrapInOrder)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    const std::vector<Reader> readers = {
        {"the session's hit reads",
         [](WaveSession& s) {
             std::vector<HitRecord> hits(kHits);
             uint32_t done = 0;
             while (done < kHits) {
                 const uint32_t got = s.ReadHits(kFirstHit + done, std::min<uint32_t>(1000, kHits - done), &hits[done]);
                 if (got == 0)
                     break;
                 done += got;
             }
             hits.resize(done);
             return Numbers(hits);
         },
         NumbersFrom(kFirstHit, kHits)},
        {"a view following the saved count over the wrap",
         [](WaveSession& s) {
             CKEMView view(s);
             view.EnableFetch(true);
             std::vector<uint32_t> out;
             std::vector<HitRecord> batch;
             for (uint32_t saved = kFirstHit + 1000;; saved += 1000) {
                 s.SetDriver(true, 1, saved);
                 while (view.FetchNewHits(batch))
                     for (const HitRecord& h : batch)
                         out.push_back(h.sequence);
                 if (saved == kFirstHit + kHits)
                     break;
             }
             return out;
         },
         NumbersFrom(kFirstHit, kHits)},
        {"the hit list, a page forward from the first hit",
         [](WaveSession& s) {
             return Numbers(param_view::ScanForward(s, kFirstHit, kHits, param_view::PageFilters{}).Rows);
         },
         NumbersFrom(kFirstHit, kHits)},
        {"the hit list, a page back from a hit after the wrap",
         [](WaveSession& s) { return Numbers(param_view::ScanBackward(s, 2000, 7000, param_view::PageFilters{}).Rows); },
         NumbersFrom(kFirstHit + 1001, 7000)},
        {"the stored waveforms walked",
         [](WaveSession& s) {
             std::vector<uint32_t> out;
             uint32_t next = 0;
             WalkStoredWaves(s, kFirstWave, kFirstWave + kWaves, 1 << 20, [&](const WaveRecord& w) {
                 out.push_back(w.index);
                 return true;
             }, next);
             return out;
         },
         NumbersFrom(kFirstWave, kWaves)},
        {"the wave browser from a waveform after the wrap",
         [](WaveSession& s) {
             WaveBrowserStore store(s);
             store.LoadFrom(100);
             return Held(store);
         },
         NumbersFrom(100, kWaves - 400 - 100)},
        {"the wave browser going back over the wrap",
         [](WaveSession& s) {
             WaveBrowserStore store(s);
             store.LoadFrom(100);
             int first = 0;
             store.LoadOlder(1, first);
             store.LoadOlder(5, first);
             return Held(store);
         },
         NumbersFrom(kFirstWave, kWaves)},
    };
    for (const Reader& r : readers) {
        WaveSession session(WrapShape());
        ASSERT_TRUE(session.Ready());
        EXPECT_EQ(r.Read(session), r.Expected) << r.Name;
    }
}

// The waveform view follows a live run's saved count over the wrap.
TEST(WrappedNumbers, TheWaveformViewFollowsALiveRunAcrossTheWrap)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(WrapShape());
    ASSERT_TRUE(session.Ready());
    session.kind = 1;
    session.SetDriver(true, 1, kFirstHit + kHits);
    session.savedWaves = kFirstWave + 300;
    CKEMWaveView view(session);
    view.OnInitialUpdate();
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == kFirstWave + 300 && view.SlotCount() == 2; }));
    EXPECT_EQ(view.SlotHeader(1).index, kFirstWave + 299);
    session.savedWaves = kFirstWave + kWaves;
    ASSERT_TRUE(WaitFor([&] { return view.LastShown() == kFirstWave + kWaves; }));
    ASSERT_EQ(view.SlotCount(), 2);
    EXPECT_EQ(view.SlotHeader(0).index, 198u);
    EXPECT_EQ(view.SlotHeader(1).index, 199u);
}

// A chosen hit's own waveform is found before the wrap when the saved count lies after it:
// waveform 100 of the run (channel 1) starts at 1 s, the hit 1 ms into it.
TEST(WrappedNumbers, AChosenHitIsFoundInItsWaveformBeforeTheWrap)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    WaveSession session(WrapShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, kFirstHit + kHits);
    CKEMWaveView view(session);
    HitRecord hit{};
    hit.channel = 1;
    hit.arrivalNs = 1000000000ull + 1000000;
    hit.endNs = hit.arrivalNs + 100000;
    session.Bus().MyErrorEvent(kEventParamToWave, kTextParamToWave, reinterpret_cast<intptr_t>(&hit), "test", 1);
    view.Poll();
    EXPECT_FALSE(view.HitPending());
    ASSERT_EQ(view.SlotCount(), 1);
    EXPECT_EQ(view.SlotHeader(0).index, kFirstWave + 100);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(host.questions().empty());
}
