#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/UsbCommon/UsbLiveDrive.h"
#include "KEMCommon/ChannelConfigGridRow.h"

class CUSB16Bit_Data_Thread;

// The live driver of the two-channel USB 2.0 16-bit cards: finds and identifies the cards,
// programs their registers from the channel settings at start, runs the data thread and
// the two save threads while sampling, and fires test pulses. UI-thread operations hold the
// card lock while they walk the card table.
class CKEMDrive_USB16Bit : public CUsb16BitLiveDrive {
public:
    static constexpr const char* kClassName = driver_class::kUsb16Bit;
    static constexpr int kChannelsPerCard = 2;
    CKEMDrive_USB16Bit();
    ~CKEMDrive_USB16Bit() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Runs the settings sheet the user interface installed, when there is one.
    void ShowSetupDialog() override;
    // The settings sheet lives with the user interface, which installs it here.
    using SetupDialog = std::function<void(CKEMDrive_USB16Bit& drive)>;
    static void SetSetupDialog(SetupDialog dialog);
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    void StopSample() override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    int TestPulse(int channel, int value) override;
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;

    bool IsActivated() const { return m_activated; }

    // Register programming of one channel by its global index g = 2 x card + channel.
    void SetWaveTrigger(int g, uint32_t waveMode, uint32_t preSamples);
    // Register programming of one card.
    void SetWorkMode(int cardNo, uint32_t workMode) override;
    // The two-pass front-end handshake; 1, or 0 when a transfer failed or a poll timed out.
    int SetAnalogFrontEnd(int cardNo, uint32_t code0, uint32_t range0, uint32_t code1, uint32_t range1);
    void SetHitDefTime(int cardNo, uint32_t samples);
    void SetHitLockTime(int cardNo, uint32_t samples);
    void SetPeakDefTime(int cardNo, uint32_t samples);
    void SetExParamConfig(int cardNo, uint32_t word);
    // At least 32 coefficients.
    void LoadFirCoefficients(int cardNo, const double* coefficients);

private:
    int StartDataThread() override;
    void StopDataThread() override;
    void SendCommand(int cardNo, uint8_t command, uint32_t length);
    void ProgramCard(CHardWare_USB16Bit& card, const double* window, double gain);
    void LoadDigitalFilter(int cardNo, const CardChannelRecord& rec);
    // Undoes a start that failed part-way.
    void RollBackStart();

    std::unique_ptr<CUSB16Bit_Data_Thread> m_dataThread;
    bool m_activated = false;
    uint8_t m_registerNibble = 0; // d of register 17
};

// The analog filter code of a (FilterHigh, FilterLow) pair.
uint32_t Usb20FilterCode(uint32_t filterHigh, uint32_t filterLow);
// The 9-byte front-end command for two filter codes and range bytes.
std::vector<uint8_t> Usb20FrontEndCommand(uint32_t code0, uint8_t range0, uint32_t code1, uint8_t range1);
// Register 26 of card k for an external-parameter word.
uint32_t Usb20ExParamWord(int cardNo, uint32_t word);
// The clock divider of a sample rate in kHz, or 0 when it does not fit the card's 8 bits.
uint32_t Usb20ClockDivider(uint32_t sampleFreqKHz);

// The USB 2.0 cards among the 16-bit card kinds.
extern const Usb16BitFamily kUsb20Family;

// Copies the settings rows into a card's channel records: the row of channel k of card n
// is the one whose ChannelId is 2n + k.
void CopyChannelRowsToCard_USB16Bit(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows);

// Makes the driver creatable by its class name; 1 when it is.
int RegisterKEMDrive_USB16Bit();
// Registers the driver class with the program's first group of driver classes.
void AddKEMDrive_USB16BitGlobalHooks();
