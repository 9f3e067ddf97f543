#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ClassRegistry.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "KEMCommon/ChannelConfigGridRow.h"

class CUSB30_16Bit_Data_Thread;
class CKEMDriveSaveParamThread;
class CKEMDriveSaveWaveThread;

// The live driver of the USB 3.0 16-bit cards: finds and identifies the cards and the
// chassis, programs every card register from the channel settings at start, and runs the
// data thread and the two save threads while sampling. UI-thread operations hold the card
// lock while they walk the card table.
class CKEMDrive_USB30_16Bit : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kUsb30_16Bit;
    // Every register poll gives up after this.
    static constexpr int kPollLimitMs = 1000;
    static constexpr int kFirTaps = 63;
    static constexpr int kFftPoints = 1024;

    CKEMDrive_USB30_16Bit();
    ~CKEMDrive_USB30_16Bit() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Runs the settings sheet the user interface installed, when there is one.
    void ShowSetupDialog() override;
    // The settings sheet lives with the user interface, which installs it here.
    using SetupDialog = std::function<void(CKEMDrive_USB30_16Bit& drive)>;
    static void SetSetupDialog(SetupDialog dialog);
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    int TogglePause() override;
    void StopSample() override;
    int DeviceControl(int kind, int on) override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    int TestPulse(int channel, int value) override;
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;
    int StartThread(int kind) override;
    int StopThread(int kind) override;

    // Channels per card as the last card found reported them.
    int ChannelsPerCard() const { return m_channelsPerCard; }
    bool IsActivated() const { return m_activated; }
    bool IsPaused() const;

    // Register programming of one channel by its global index (card x channels + channel).
    void SetWaveTrigger(int g, uint32_t waveMode, uint32_t preSamples, uint32_t streaming, int waveTrigMode);
    void SetStreaming(int g, uint32_t streaming);
    void SetSyncMode(int g, int syncMode);
    void SetRangeAndFilters(int g, uint32_t filters, uint32_t gain);
    void LoadFirCoefficients(int g, const double* coefficients);
    void LoadFftWindow(int g, const double* window);
    // The channel's digital filter by its filter type; off for type 0 and unknown types.
    void LoadDigitalFilter(int g, const CardChannelRecord& rec);
    // Register programming of one card.
    void SetWorkMode(int cardNo, uint32_t workMode);
    void SetChannelEnables(int cardNo, uint32_t waveMask, uint32_t hitMask);
    // 1 when the card took the control word within the poll limit.
    int SetCardControl(int cardNo, int mode);
    void SetExParamThreshold(int cardNo, int32_t value);
    void SetWaveLengthRegister(int cardNo, uint32_t samples, bool streaming);
    void SetClockDivider(int cardNo, uint32_t divider);
    void DisarmChannels(int cardNo);

private:
    // Writes a channel block register of global channel g; skipped beyond card 63.
    void WriteChannel(int g, uint8_t offset, uint32_t value);
    uint32_t ReadChannel(int g, uint8_t offset);
    bool ChassisOpen() const;
    void WriteChassis(uint8_t reg, uint32_t value);
    // Programs one sampling card at start; false when its settings would divide by zero.
    bool ProgramCard(CHardWare_USB30_16Bit& card);
    // Undoes a start that failed part-way.
    void RollBackStart();
    // Waits (bounded) until the save threads took everything the cards delivered.
    void DrainFifos();

    std::unique_ptr<CUSB30_16Bit_Data_Thread> m_dataThread;
    std::unique_ptr<CKEMDriveSaveParamThread> m_saveParam;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_saveWave;
    bool m_activated = false;
    int m_channelsPerCard = 4;
    bool m_chassisFound = false;
    int16_t m_externalInputs[CHardWare_USB30_16Bit::kExternalInputs] = {};
};

// The threshold register code of a threshold in dB (before the shift into the register).
uint32_t Usb30ThresholdCode(double thresholdDb, uint32_t gain, uint32_t incrementDb, bool waveform);
// The code of the external-parameter trigger threshold.
uint32_t Usb30ExTriggerCode(double thresholdDb, uint32_t incrementDb);
// A partial-power band register word: (low bin << 16) | high bin, 0 when off.
uint32_t Usb30BandWord(bool enabled, uint32_t fromKHz, uint32_t toKHz, uint32_t sampleFreqKHz, uint32_t decimate);

// The FIR design of a channel's digital filter: the firls type and its four edges in Hz.
struct Usb30FirDesign {
    int type = 0; // 0: off
    double edges[4] = {};
};
Usb30FirDesign Usb30DigitalFilterDesign(const CardChannelRecord& rec);

// Copies the settings rows into the cards' channel records: the row of a card's channel k
// is the one whose ChannelId is card number x 4 + k.
void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows);

// Makes the driver creatable by its class name; 1 when it is.
int RegisterKEMDrive_USB30_16Bit();
// Registers the driver class with the program's first group of driver classes, and the
// transfer-block pool with its slot.
void AddKEMDrive_USB30_16BitGlobalHooks();
