#pragma once
// Real recordings for tests that read them: the header region and the records of the
// generator driver's pure functions, written through the real store into a folder and
// closed, ready to be opened as a recorded group.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/SystemConfig.h"
#include "support/GeneratorDrive.h"
#include "support/FirstNumbers.h"
#include "support/RecordingEnvironment.h"

namespace tarq_test {

class RecordingBuilder {
public:
    // Hits and waveforms as GeneratorDrive::MakeHit and MakeWave make them, in pairs of
    // 1 MiB nominal size (about 3700 hits or 230 waveforms of 2000 samples each).
    struct Shape {
        uint32_t Hits = 0;
        uint32_t Waves = 0;
        // The numbers of the first hit and waveform: just below the wrap, the numbers of the
        // later ones wrap to 0.
        uint32_t FirstHit = 0;
        uint32_t FirstWave = 0;
        GeneratorDrive::Plan Plan;
        // Changes a hit after it was made (a jump in the numbers, a bad channel).
        std::function<void(uint32_t k, HitRecord& hit)> Edit;
        // The file size setting the pairs are made with (MiB): a long test takes larger pairs
        // to stay within the pairs a recording holds.
        int PairMiB = 1;
        // Changes a waveform after it was made (its clock, its samples).
        std::function<void(uint32_t k, WaveRecord& wave)> EditWave;
        // Runs once every record is written, before the store closes the recording, with
        // the name of its first hit file: a child process that is then killed leaves the
        // recording as a program that died leaves it.
        std::function<void(const std::string& first)> BeforeClose;
    };

    // Writes the recording into folder (ending in "/") and returns the name of its first hit
    // file, or "" when the store refused. Uses the configuration's header text, built here
    // with an empty view layout when there is none yet.
    static std::string Build(const std::string& folder, const Shape& shape)
    {
        return WithRecordingSettings([&] { return Write(folder, shape); }, shape.PairMiB);
    }

    // Records the plan's hits live, generator thread, merge and save threads as in a run,
    // until hits are generated; returns the name of the first hit file, or "" on failure.
    static std::string Record(const std::string& folder, const GeneratorDrive::Plan& plan, uint64_t hits)
    {
        return WithRecordingSettings([&] {
            CKEMDataFileManager store;
            GeneratorDrive drive(plan, &store);
            drive.Open(1);
            store.SetDriverState(&drive.StoreState());
            if (store.CreateDataFiles(folder, "VornData", 0) != 1)
                return std::string();
            const std::string first = store.GetCurrentFileName();
            drive.StartSample();
            // A loaded machine generates more slowly: wait for the volume, not for a time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (drive.GeneratedHits() < hits && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            drive.StopGenerator();
            const bool saved = drive.WaitUntilSaved(std::chrono::seconds(30));
            drive.StopSample();
            store.CloseAll(1);
            return saved && drive.GeneratedHits() >= hits ? first : std::string();
        });
    }

private:
    // Runs a writer with the settings a recording of many pairs of pairMiB needs, then puts
    // the user's back.
    template <class Writer>
    static std::string WithRecordingSettings(const Writer& write, int pairMiB = 1)
    {
        EmptyViewLayout layout;
        if (g_SystemConfig.GetHeaderText().empty()) {
            g_SystemConfig.SetViewLayoutHost(&layout);
            g_SystemConfig.BuildXml();
            g_SystemConfig.SetViewLayoutHost(nullptr);
        }
        const SaveSettings kept{g_SystemConfig.SaveFileMaxSize, g_SystemConfig.SaveFileMaxCount,
                                g_SystemConfig.SaveFileCycle, g_SystemConfig.bSaveFile};
        g_SystemConfig.SaveFileMaxSize = pairMiB;
        g_SystemConfig.SaveFileMaxCount = CKEMDataFileManager::kMaxPairs;
        g_SystemConfig.SaveFileCycle = 0;
        g_SystemConfig.bSaveFile = 1;
        const std::string first = write();
        g_SystemConfig.SaveFileMaxSize = kept.MaxSize;
        g_SystemConfig.SaveFileMaxCount = kept.MaxCount;
        g_SystemConfig.SaveFileCycle = kept.Cycle;
        g_SystemConfig.bSaveFile = kept.Save;
        return first;
    }

    struct SaveSettings {
        int MaxSize;
        int16_t MaxCount;
        int Cycle;
        int Save;
    };
    // Sampling as the store asks it.
    struct Sampling : IRecordingDriverState {
        int DriveKind() const override { return 0; }
        int SampleState() const override { return 1; }
        uint32_t SavedHitCount() const override { return saved; }
        uint32_t saved = 0;
    };

    static std::string Write(const std::string& folder, const Shape& shape)
    {
        CKEMDataFileManager store;
        Sampling driver;
        store.SetDriverState(&driver);
        {
            const FirstNumbersScope numbers(shape.FirstHit, shape.FirstWave);
            if (store.CreateDataFiles(folder, "VornData", 0) != 1)
                return std::string();
        }
        const std::string first = store.GetCurrentFileName();
        std::vector<unsigned char> wave(WaveRecordSize(shape.Plan.WaveSamples));
        for (uint32_t k = 0; k < shape.Hits || k < shape.Waves; ++k) {
            driver.saved = shape.FirstHit + std::min(k, shape.Hits);
            // As the two writers do: both find the pair full, then it is switched.
            if (store.IsCurrentFileFull()) {
                store.IsCurrentFileFull();
                if (store.SwitchToNextFilePair() != 1)
                    return std::string();
            }
            if (k < shape.Hits) {
                uint32_t one = 1;
                HitRecord* p = store.MapParamView(shape.FirstHit + k, one, CKEMDataFileManager::kViewWrite);
                if (p == nullptr)
                    return std::string();
                *p = GeneratorDrive::MakeHit(k, shape.Plan);
                p->sequence = shape.FirstHit + k;
                if (shape.Edit)
                    shape.Edit(k, *p);
                store.UnmapView(p);
                store.AddParamCount(1);
            }
            if (k < shape.Waves) {
                GeneratorDrive::MakeWave(k, shape.Plan, wave.data());
                reinterpret_cast<WaveRecord*>(wave.data())->index = shape.FirstWave + k;
                if (shape.EditWave)
                    shape.EditWave(k, *reinterpret_cast<WaveRecord*>(wave.data()));
                // An edit may shorten the record (cards of other lengths): it is written as long
                // as it says.
                const size_t size = WaveRecordSize(
                    std::min(reinterpret_cast<const WaveRecord*>(wave.data())->sampleCount, shape.Plan.WaveSamples));
                uint32_t bytes = static_cast<uint32_t>(size) + 1;
                void* p = store.MapWaveView(shape.FirstWave + k, bytes, CKEMDataFileManager::kViewWrite);
                if (p == nullptr || bytes < size)
                    return std::string();
                std::memcpy(p, wave.data(), size);
                store.CommitWaveRecords(p, static_cast<uint32_t>(size), 1);
                store.UnmapView(p);
            }
        }
        if (shape.BeforeClose)
            shape.BeforeClose(first);
        store.CloseAll(1);
        return first;
    }
};

// Recordings of hits from known sources: each event is heard by its sensors at distance /
// velocity after its start, so a location view finds the source where it was placed.

// A hit of 60 dB arriving us µs into the recording, peaking 20 µs and ending 500 µs later.
inline void SetArrival(HitRecord& hit, double us)
{
    hit.amplitudeDb = 60.0;
    hit.arrivalNs = static_cast<uint64_t>(std::llround(us * 1000.0));
    hit.arrivalUs = hit.arrivalNs / 1000;
    hit.arrivalUsLow = static_cast<uint32_t>(hit.arrivalUs);
    hit.arrivalSubMsNs = static_cast<uint32_t>(hit.arrivalNs % 1000000);
    hit.peakNs = hit.arrivalNs + 20000;
    hit.peakUs = hit.peakNs / 1000;
    hit.endNs = hit.arrivalNs + 500000;
    hit.endUs = hit.endNs / 1000;
}

// One hit of an event: its channel and its delay after the event's start.
struct Arrival {
    int32_t channel;
    double us;
};

// The n nearest sensors of a source (distance in mm to each sensor by its channel), as hits
// arriving at distance / velocity µs (velocity in mm per µs), earliest first.
inline std::vector<Arrival> NearestArrivals(const std::vector<std::pair<int32_t, double>>& distances, size_t n,
                                            double velocity)
{
    std::vector<Arrival> order;
    for (const auto& [channel, mm] : distances)
        order.push_back({channel, mm / velocity});
    std::sort(order.begin(), order.end(), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
    order.resize(std::min(n, order.size()));
    return order;
}

// A recording of events 10 ms apart, each with the hits of one of the arrival lists in turn
// (every list sorted by time and of one length).
inline RecordingBuilder::Shape ArrivalsShape(uint32_t events, const std::vector<std::vector<Arrival>>& orders)
{
    const uint32_t perEvent = static_cast<uint32_t>(orders.front().size());
    RecordingBuilder::Shape shape;
    shape.Hits = events * perEvent;
    shape.Edit = [orders, perEvent](uint32_t k, HitRecord& hit) {
        const uint32_t event = k / perEvent;
        const Arrival& a = orders[event % orders.size()][k % perEvent];
        hit.channel = a.channel;
        SetArrival(hit, 10000.0 * (event + 1) + a.us);
    };
    return shape;
}

} // namespace tarq_test
