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

namespace tarq_test {

// A fresh folder name_<pid> under the system's temporary folder, removed with everything
// in it when it goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : m_Path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
        std::filesystem::create_directories(m_Path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

// A fresh folder that is the program's folder (TARQ_HOME) while it lives.
class ProgramFolder : public TempFolder {
public:
    explicit ProgramFolder(const std::string& name) : TempFolder(name) { setenv("TARQ_HOME", Path().c_str(), 1); }
    ~ProgramFolder() { unsetenv("TARQ_HOME"); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
};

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
