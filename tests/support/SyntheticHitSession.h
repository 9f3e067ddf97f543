/*
 * Computes each hit from its number at the moment it is read, so a page costs only the hits asked
 * for and a test can call Make for the values to expect. The driver status, the stored range and
 * the reads all go by the one hit count given at construction. Program settings live in memory and
 * go with the object.
 */
#pragma once
// A session over a recording that is computed rather than stored: hit k has sequence k and
// channel 1 for every k divisible by OneIn (2 otherwise). Lets tests and benchmarks page
// through ten million hits without writing 2.5 GB.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "Session/AcquisitionSession.h"

namespace tarq_test {

class SyntheticHitSession : public IAcquisitionSession {
public:
    SyntheticHitSession(uint32_t hits, uint32_t oneIn) : m_hits(hits), m_oneIn(oneIn) {}

    // Needs oneIn above 0, since k is divided by it. Hit 100 with oneIn 10 gets channel 1, counts
    // 4 (100 % 97 + 1), 40 dB and an arrival at 101 µs.
    static HitRecord Make(uint32_t k, uint32_t oneIn)
    {
        HitRecord h;
        // Fields not set below, such as peakNs and endNs, stay 0.
        std::memset(&h, 0, sizeof h);
        h.sequence = k;
        h.channel = k % oneIn == 0 ? 1 : 2;
        h.counts = 1 + static_cast<int32_t>(k % 97);
        h.amplitudeDb = 40.0 + (k % 50);
        // Multiplied in 64 bits: from k = 4294967 on, the product no longer fits in 32.
        h.arrivalNs = 1000ull * (k + 1);
        h.arrivalUs = k + 1;
        h.endUs = h.arrivalUs + 10;
        h.peakUs = h.arrivalUs + 3;
        return h;
    }

    SessionDriverStatus Driver() const override
    {
        SessionDriverStatus s;
        s.Present = true;
        s.Kind = 100;
        s.SavedHits = m_hits;
        return s;
    }
    bool DriverProperty(int, int, int64_t&) const override { return false; }
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        // Keeps the subtraction below from wrapping. Of 100 hits, first 95 and count 10 give 5:
        // hits 95 to 99.
        if (first >= m_hits)
            return 0;
        const uint32_t n = std::min(count, m_hits - first);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = Make(first + i, m_oneIn);
        return n;
    }
    bool StoredHitRange(uint32_t& first, uint32_t& end) const override
    {
        first = 0;
        // One past the last hit; a session of no hits still returns true, with 0 and 0.
        end = m_hits;
        return true;
    }
    bool ReadWave(uint32_t, std::vector<unsigned char>&) override { return false; }
    std::string SettingsHeader() const override { return std::string(); }
    SessionSettings Settings() const override { return SessionSettings{}; }
    std::string ProgramSetting(const std::string& key) const override
    {
        const auto it = m_settings.find(key);
        // A key that was never set reads the same as one set to an empty text.
        return it == m_settings.end() ? std::string() : it->second;
    }
    void SetProgramSetting(const std::string& key, const std::string& value) override { m_settings[key] = value; }
    ParamViewConfig ColumnConfig() const override
    {
        ParamViewConfig columns;
        columns.SetDefaults();
        return columns;
    }
    // The listener is dropped, so it is never called.
    int Subscribe(Listener) override { return 0; }
    void Unsubscribe(int) override {}
    void StopAcquisition() override {}
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    int Shutdown(int) override { return 1; }

private:
    uint32_t m_hits;
    uint32_t m_oneIn;
    std::map<std::string, std::string> m_settings;
};

} // namespace tarq_test
