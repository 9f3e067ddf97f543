#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/KEMDrive_File.h"

// Replays a recording of the wireless-LAN devices (and any recording no other replay
// driver takes). One wireless card per recorded channel row, in the slot of the row's
// index, carries that row's settings, so the grid pages show the recorded channels and
// recomputed hits are built by the cards as in acquisition. With hit recomputation, the
// recording's hit files are kept aside as ".bak" before new hits are written.
class CKEMDrive_File_WLan : public CKEMDrive_FileHeaderReplay {
public:
    static constexpr const char* kClassName = driver_class::kFileWLan;
    static constexpr int kLastChannel = 64;
    static constexpr uint32_t kFirstRecordOffset = 0x20000;
    static constexpr uint32_t kStartHitView = 2560;
    static constexpr unsigned kStrCreateFailed = 103;
    static constexpr unsigned kStrOpenFailed = 104;
    static constexpr unsigned kStrRecomputeQuestion = 440;

    CKEMDrive_File_WLan();
    ~CKEMDrive_File_WLan() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Reads the recording again and readies every card.
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    void ShowSetupDialog() override;
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    // Channels 1 to 64: the card of slot channel - 1.
    CKEM_HardWare* GetCardByChannel(int channel) override;
    // Positions a running replay at a tag's waveform and hit numbers.
    void Seek(uint32_t waveNo, uint32_t paramNo) override;

    SYSTEMTIME RecordingStartTime() const { return m_thread->GetStartTime(); }

    // The replay settings sheet lives with the user interface, which installs it here; it
    // answers true when the user accepted it.
    using SetupDialog = std::function<bool(CKEMDrive_File_WLan& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

private:
    void BuildCardsFromRows() override;
};

// Makes the driver creatable by its class name; 1 when it is (also when it was already).
int RegisterKEMDrive_File_WLan();
// Registers the driver class with the program's first group of driver classes.
void AddKEMDrive_File_WLanGlobalHooks();
