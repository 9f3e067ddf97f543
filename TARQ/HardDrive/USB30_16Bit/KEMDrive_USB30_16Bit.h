#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "HardDrive/UsbCommon/UsbLiveDrive.h"
#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/ClassRegistry.h"

class CUSB30_16Bit_Data_Thread;

// The name the driver's log lines carry, in both of its files.
inline constexpr const char* kUsb30DriveLogSource = "HardDrive/USB16Bit/KEMDrive_USB30_16Bit";

// The live driver of the USB 3.0 16-bit cards: finds and identifies the cards and the
// chassis, programs every card register from the channel settings at start, and runs the
// data thread and the two save threads while sampling. UI-thread operations hold the card
// lock while they walk the card table.
class CKEMDrive_USB30_16Bit : public CUsb16BitLiveDrive {
public:
    static constexpr const char* kClassName = driver_class::kUsb30_16Bit;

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

    bool IsActivated() const { return m_activated; }
    bool IsPaused() const;

    // Register programming of one channel by its global index (card x channels + channel).
    void SetWaveTrigger(int g, uint32_t waveMode, uint32_t preSamples, uint32_t streaming, int waveTrigMode);
    void SetSyncMode(int g, int syncMode);
    void SetRangeAndFilters(int g, uint32_t filters, uint32_t gain);
    void LoadFirCoefficients(int g, const double* coefficients);
    // The channel's digital filter by its filter type; off for type 0 and unknown types.
    void LoadDigitalFilter(int g, const CardChannelRecord& rec);
    // Register programming of one card.
    void SetWorkMode(int cardNo, uint32_t workMode) override;
    // 1 when the card took the control word within the poll limit.
    int SetCardControl(int cardNo, int mode);
    void SetExParamThreshold(int cardNo, int32_t value);
    using CUsb16BitLiveDrive::SetWaveLengthRegister;
    void SetWaveLengthRegister(int cardNo, uint32_t samples, bool streaming);

private:
    int StartDataThread() override;
    void StopDataThread() override;
    bool ChassisOpen() const;
    void WriteChassis(uint8_t reg, uint32_t value);
    // Programs one sampling card at start; false when its settings would divide by zero.
    bool ProgramCard(CHardWare_USB30_16Bit& card);
    // Undoes a start that failed part-way.
    void RollBackStart();

    std::unique_ptr<CUSB30_16Bit_Data_Thread> m_dataThread;
    bool m_activated = false;
    bool m_chassisFound = false;
    int16_t m_externalInputs[CHardWare_USB30_16Bit::kExternalInputs] = {};
};

// The FIR design of a channel's digital filter: the firls type and its four edges in Hz.
struct Usb30FirDesign {
    int type = 0; // 0: off
    double edges[4] = {};
};
Usb30FirDesign Usb30DigitalFilterDesign(const CardChannelRecord& rec);

// The USB 3.0 cards among the 16-bit card kinds.
extern const Usb16BitFamily kUsb30_16BitFamily;

// Copies the settings rows into the cards' channel records: the row of a card's channel k
// is the one whose ChannelId is card number x 4 + k.
void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows);

// Makes the driver creatable by its class name; 1 when it is.
int RegisterKEMDrive_USB30_16Bit();
// Registers the driver class with the program's first group of driver classes, and the
// transfer-block pool with its slot.
void AddKEMDrive_USB30_16BitGlobalHooks();
