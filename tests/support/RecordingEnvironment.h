#pragma once
// What tests and benchmarks that record around the program need: a fresh folder (as the
// program's folder when asked), the main window's layout as an empty view group, and a
// driver as the recording store sees it.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDrive.h"
#include "KEMCommon/SystemConfig.h"
#include "support/TempFolder.h"

namespace tarq_test {

// The main window's layout: an empty view group.
class EmptyViewLayout : public IViewLayoutHost {
public:
    int LoadLayout(TiXmlElement*) override { return 1; }
    int SaveLayout(TiXmlElement* viewGroup) override
    {
        viewGroup->SetAttribute("ViewGroupCount", "0");
        ++saves;
        return 1;
    }
    std::atomic<int> saves{0};
};

// A driver as the recording store asks it whether it samples.
class DriveState : public IRecordingDriverState {
public:
    explicit DriveState(const CKEMDrive& drive) : m_Drive(drive) {}
    int DriveKind() const override { return m_Drive.DriveKind(); }
    int SampleState() const override { return m_Drive.State(); }
    uint32_t SavedHitCount() const override { return m_Drive.SavedHitCount(); }

private:
    const CKEMDrive& m_Drive;
};

} // namespace tarq_test
