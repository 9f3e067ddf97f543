#pragma once
#include <cstdint>

#include "HardDrive/WLAN/WLanProtocol.h"

class CKEMDrive_WLan;
class CHardWare_WLan;
struct CardChannelRecord;

// One register exchange of a configuration script.
struct ConfigStep {
    uint8_t type = 0;
    uint16_t reg = 0;
    uint32_t value = 0;
    uint32_t compare = 0; // nonzero: the reply must carry the expected value
    uint32_t expected = 0;
};

// A fixed sequence of register commands for one device, each confirmed by the device's
// reply before the next is sent. The driver creates the script, routes the device's
// replies to OnReply (UI thread) and resends or drops it from its monitor thread; both
// hold the driver's card lock while they touch a script.
class CWLAN_ConfigProcess {
public:
    static constexpr int kMaxSteps = 15;
    static constexpr uint32_t kResendAfterMs = 500;
    static constexpr int16_t kGiveUpResends = 6;

    enum Kind : uint8_t { kRefresh = 1, kSetParam = 2, kStartSample = 3 };

    virtual ~CWLAN_ConfigProcess() = default;

    virtual void SetDriver(CKEMDrive_WLan* driver) { m_Driver = driver; }
    virtual void OnSuccess() {}
    virtual void OnFailure() {}
    virtual void OnStepReply(const wlan::WlanCommandPacket&) {}

    // Sends the current step and notes the send (a repeat of the same step counts as a
    // resend).
    void SendStep();
    // A reply of this script's device.
    void OnReply(const wlan::WlanCommandPacket& reply);

    uint8_t GetKind() const { return m_Kind; }
    int16_t DeviceNumber() const { return m_DeviceNumber; }
    void SetDeviceNumber(int16_t deviceNumber) { m_DeviceNumber = deviceNumber; }
    int16_t StepCount() const { return m_StepCount; }
    int16_t StepIndex() const { return m_Index; }
    const ConfigStep& Step(int i) const { return m_Steps[i]; }
    uint32_t LastSendTick() const { return m_LastSendTick; }
    int16_t ResendCount() const { return m_ResendCount; }
    bool Failed() const { return m_Failed != 0; }
    bool Done() const { return m_Done != 0; }
    bool GaveUp() const { return m_ResendCount >= kGiveUpResends && !Failed() && !Done(); }
    // Finished one way or another: the poll deletes it.
    bool Finished() const { return Failed() || Done() || m_ResendCount >= kGiveUpResends; }
    // A script that gave up tells what a failure tells, and the card keeps its state.
    void TellGaveUp();

protected:
    explicit CWLAN_ConfigProcess(uint8_t kind) : m_Kind(kind) {}
    void AddStep(uint8_t type, uint16_t reg, uint32_t value, bool compare, uint32_t expected);
    // Fills a step's value and expects it back.
    void SetCompared(int step, uint32_t value);
    // The device's card, or null.
    CHardWare_WLan* Card() const;
    // Tells the settings sheets: with the card in state from, moves it to state to (-1:
    // stays) and raises code with text formatted with the device number.
    bool Report(int32_t from, int32_t to, int code, const char* format) const;

    CKEMDrive_WLan* m_Driver = nullptr;

private:
    uint8_t m_Kind;
    ConfigStep m_Steps[kMaxSteps];
    int16_t m_StepCount = 0;
    int16_t m_DeviceNumber = 0;
    int16_t m_Index = 0;
    uint32_t m_LastSendTick = 0;
    int16_t m_ResendCount = 0;
    int16_t m_LastSentIndex = -1;
    int32_t m_Failed = 0;
    bool m_KeepCardState = false;
    int32_t m_Done = 0;
};

// Identifies a newly connected device.
class CWLAN_CP_RefreshCard : public CWLAN_ConfigProcess {
public:
    CWLAN_CP_RefreshCard();
    void OnSuccess() override;
    void OnFailure() override;
    void OnStepReply(const wlan::WlanCommandPacket& reply) override;
};

// Writes the channel settings of the device's card.
class CWLAN_CP_SetParam : public CWLAN_ConfigProcess {
public:
    CWLAN_CP_SetParam();
    void SetDriver(CKEMDrive_WLan* driver) override;
    void OnSuccess() override;
    void OnFailure() override;
};

// Starts sampling.
class CWLAN_CP_StartSample : public CWLAN_ConfigProcess {
public:
    CWLAN_CP_StartSample();
    void SetDriver(CKEMDrive_WLan* driver) override;
    void OnSuccess() override;
    void OnFailure() override;
    void OnStepReply(const wlan::WlanCommandPacket& reply) override;

private:
    // The card's quiet marks count from now: its device took the start before it answered.
    void StartClock() const;
};

// The register values of the settings download, from a channel's settings.
namespace wlan {
uint32_t RangeFilterWord(uint32_t filterHigh, uint32_t filterLow, uint32_t gain);
uint32_t ClockDivider(uint32_t sampleFreq);
uint32_t ThresholdWord(uint32_t thresholdDb, uint32_t incrementDb);
uint32_t LengthCode(uint32_t sampleLength);
// The value written to register 1024 to start: stream, waveforms, hits.
uint32_t StartWord(const CardChannelRecord& channel);
} // namespace wlan
