#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "HardDrive/USB30Unit/HardWare_USB30.h"
#include "HardDrive/UsbCommon/UsbLiveDrive.h"
#include "Platform/UsbBackend.h"

class CUSB30_Data_Thread;

// The live driver of the USB 3.0 unit: one device with a backplane (address 0) and up to
// seven two-channel cards in slots 1 to 7 (addresses 1 to 7, card number = slot - 1).
// Register commands are 8-byte words on endpoint 0x01, answered on 0x82; all data arrive
// on 0x83 and are routed by card number.
class CKEMDrive_USB30 : public CUsbLiveDrive {
public:
    static constexpr const char* kClassName = driver_class::kUsb30;
    static constexpr uint8_t kCommandOut = 0x01;
    static constexpr uint8_t kAnswerIn = 0x82;
    static constexpr uint8_t kDataIn = 0x83;
    static constexpr uint8_t kVendorSelect = 0x0B;
    // A product of the vendor that is not the unit.
    static constexpr uint16_t kSkippedProduct = 0x7107;
    static constexpr int kSlots = 7;
    static constexpr uint32_t kRunControl = 16;
    static constexpr uint32_t kRunPrepare = 32;
    // Open and start give the unit this long to settle.
    static constexpr int kSettleMs = 1000;
    static constexpr int kTransferMs = 500;

    CKEMDrive_USB30();
    ~CKEMDrive_USB30() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Runs the settings sheet the user interface installed, when there is one.
    void ShowSetupDialog() override;
    // The settings sheet lives with the user interface, which installs it here.
    using SetupDialog = std::function<void(CKEMDrive_USB30& drive)>;
    static void SetSetupDialog(SetupDialog dialog);
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int DownloadSettings() override { return 0; }
    int StartSample() override;
    int TogglePause() override { return 1; }
    void StopSample() override;
    int DeviceControl(int, int) override { return 0; }
    int GetProperty(int id, int subId, DriveProperty* out) override;
    int TestPulse(int, int) override { return 0; }
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;
    CKEM_HardWare* GetCardByChannel(int) override { return nullptr; }
    void Seek(uint32_t, uint32_t) override {}

    // out is 0xFFFFFFFF unless the command went out and the answer came back: then true.
    bool ReadRegister(uint32_t address, uint32_t subSelector, uint32_t reg, uint32_t* out);
    void WriteRegister(uint32_t address, uint32_t reg, uint32_t value);

    platform::usb::Device* Device() { return m_device.get(); }
    bool IsActive() const { return m_active; }

    // Which devices are the unit: "Usb30UnitVendorId" of "Config.Ini" (decimal or 0x hex).
    static uint16_t VendorId();

private:
    int StartDataThread() override;
    void StopDataThread() override;
    // Opens the first device of the vendor that is not the skipped product.
    bool SelectDevice();
    void SendVendorSelect();
    // Slots 1 to 7 holding a card; a failed presence read counts every slot of its group.
    uint32_t ReadPresence();
    // False when the card's settings would divide by zero.
    bool ProgramCard(CHardWare_USB30& card);
    void RollBackStart();

    std::unique_ptr<platform::usb::Device> m_device;
    std::unique_ptr<CUSB30_Data_Thread> m_dataThread;
    bool m_active = false;
};

// The 8-byte register commands of the unit.
void Usb30UnitReadCommand(uint32_t address, uint32_t subSelector, uint32_t reg, uint8_t out[8]);
void Usb30UnitWriteCommand(uint32_t address, uint32_t reg, uint32_t value, uint8_t out[8]);

// Drivers created by name that have no cards: open finds none.
class CKEMDrive_USB18Bit : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kUsb18Bit;
    const char* GetRuntimeClassName() const override { return kClassName; }
};
class CKEMDrive_File_USB18Bit : public CKEMDrive {
public:
    static constexpr const char* kClassName = driver_class::kFileUsb18Bit;
    const char* GetRuntimeClassName() const override { return kClassName; }
};

// Makes the unit's driver, its data thread and the two card-less drivers creatable by
// name; 1 when they are.
int RegisterKEMDrive_USB30();
// Registers them with the program's first group of driver classes.
void AddKEMDrive_USB30GlobalHooks();
