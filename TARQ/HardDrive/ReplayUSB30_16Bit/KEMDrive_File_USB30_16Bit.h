#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/KEMDrive_File.h"

// Replays a recording of .pra/.aed pairs with the settings header. Opening reads the
// recording's settings and builds one card per four channel rows; starting opens the
// recording in the store and lets the replay thread move the saved counts over it, or,
// with hit recomputation, write new hits from the stored waveforms (the old hit files are
// kept as ".bak"). The cards only carry the channel settings and turn recomputed
// parameter records into hits.
class CKEMDrive_File_USB30_16Bit : public CKEMDrive_FileHeaderReplay {
public:
    static constexpr const char* kClassName = driver_class::kFileUsb30_16Bit;
    static constexpr uint32_t kChannelsPerCard = 4;
    static constexpr int kLastChannel = 64;
    static constexpr uint32_t kFirstRecordOffset = 0x20000;
    static constexpr uint32_t kStartHitView = 2560;
    static constexpr unsigned kStrCreateFailed = 103;
    static constexpr unsigned kStrOpenFailed = 104;
    static constexpr unsigned kStrRecomputeQuestion = 440;

    CKEMDrive_File_USB30_16Bit();
    ~CKEMDrive_File_USB30_16Bit() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    int TogglePause() override;
    void ShowSetupDialog() override;
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    // Channels 1 to 64, four to a card.
    CKEM_HardWare* GetCardByChannel(int channel) override;
    // Positions the replay at a tag's waveform and hit numbers.
    void Seek(uint32_t waveNo, uint32_t paramNo) override;

    // The acquisition start of the opened recording: its first waveform's (else first
    // hit's) wall-clock time less its time since the start.
    SYSTEMTIME GetRecordingStartTime();

    // The replay settings sheet lives with the user interface, which installs it here; it
    // answers true when the user accepted it.
    using SetupDialog = std::function<bool(CKEMDrive_File_USB30_16Bit& drive)>;
    static void SetSetupDialog(SetupDialog dialog);

private:
    void BuildCardsFromRows() override;
};

// Makes the driver creatable by its class name; 1 when it is (also when it was already).
int RegisterKEMDrive_File_USB30_16Bit();
// Registers the driver class with the program's first group of driver classes.
void AddKEMDrive_File_USB30_16BitGlobalHooks();
