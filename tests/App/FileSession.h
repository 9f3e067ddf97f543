/*
 * Holds a folder, a file name and a counter in memory. Settings() copies the first two into a
 * fresh SessionSettings, and SetDataFile() overwrites both and counts the call, so a test sees
 * what was handed over. The other overrides do nothing or return fixed values.
 */
#pragma once
// A session with only what the file question before acquisition uses of one.
#include <string>

#include "Session/AcquisitionSession.h"

// Only what the file question uses of a session.
class FileSession : public IAcquisitionSession {
public:
    SessionDriverStatus Driver() const override { return {}; }
    bool DriverProperty(int, int, int64_t&) const override { return false; }
    uint32_t ReadHits(uint32_t, uint32_t, HitRecord*) override { return 0; }
    bool ReadWave(uint32_t, std::vector<unsigned char>&) override { return false; }
    std::string SettingsHeader() const override { return {}; }
    SessionSettings Settings() const override
    {
        SessionSettings s;
        s.DataFilePath = path;
        s.DataFileName = name;
        return s;
    }
    int Subscribe(Listener) override { return 1; }
    void Unsubscribe(int) override {}
    void StopAcquisition() override {}
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    int Shutdown(int) override { return 1; }
    void SetDataFile(const std::string& folder, const std::string& file) override
    {
        path = folder;
        name = file;
        ++stored;
    }

    // Ends in a slash, since FileQuestionInput joins path and name by plain concatenation.
    std::string path = "/data/";
    std::string name = "Vorn";
    // Grows on each SetDataFile() call, even with unchanged values.
    int stored = 0;
};
