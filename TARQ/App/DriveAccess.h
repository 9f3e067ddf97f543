#pragma once
#include <cstdint>
#include <string>

// What the shell uses of the acquisition drivers: the driver manager's current driver and
// its live driver. The answers come from whoever is installed; with nobody installed there
// is no current driver, and the shell skips every step that needs one.
class IShellDrives {
public:
    virtual ~IShellDrives() = default;

    // The current driver: the manager's current one, else its replay driver.
    virtual bool HasCurrentDrive() const = 0;
    // 1 while acquiring or replaying, 0 idle.
    virtual int CurrentState() const = 0;
    // Below 99 for live drivers, 100 and above for replay drivers.
    virtual int CurrentKind() const = 0;
    virtual int64_t SavedHitCount() const = 0;
    // id 0 cards, 1 channels, 2 firmware word of card index; false when not answered.
    virtual bool GetProperty(int id, int index, int64_t& result) const = 0;
    virtual void StartSample() = 0;
    virtual void StopSample() = 0;
    // Sets the replay step counter and returns the value it had.
    virtual int32_t ExchangeReplayStep(int32_t step) = 0;
    virtual void CreateLiveDriver(const std::string& className) = 0;
    // Gives the USB transfer blocks back at exit.
    virtual void ReleaseTransferBlocks() = 0;
};

IShellDrives* ShellDrives();
// nullptr: no drivers. The caller keeps ownership.
void SetShellDrives(IShellDrives* drives);

// Raises "acquisition started" (4207) when the previous replay step value was 0.
void RaiseAcquisitionStarted(int32_t previousStep);
