/*
 * Configures a device step by step: a script sends one register command, waits for its answer and
 * goes on to the next. SendStep sends the present step, and OnReply either fails the script on a
 * wrong value or advances and sends again. The three scripts refresh a card, write its channel
 * settings and start sampling, and tell their end through Report. The functions in wlan turn
 * channel settings into register words. The driver calls the scripts with its card lock held.
 */
#include "HardDrive/WLAN/WLanConfigProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/ResString.h"
#include "Platform/TickCount.h"

namespace {

constexpr unsigned kStrConfigFailed = 105;

std::string FormatDevice(const char* format, int device)
{
    char text[128];
    std::snprintf(text, sizeof text, format, device);
    return text;
}

} // namespace

namespace wlan {

// For indexes up to 3, each filter sets the same bit in two neighbouring groups of four, the high
// one in bits 8 to 15, the low one in bits 0 to 7. High 2, low 1 and gain 3 give 0x4400 + 0x22 +
// 0x100000 = 0x104422. A gain above 7 sets no range bit.
uint32_t RangeFilterWord(uint32_t filterHigh, uint32_t filterLow, uint32_t gain)
{
    static constexpr uint32_t kRangeBits[8] = {128, 64, 32, 16, 8, 4, 2, 1};
    uint32_t word = (1u << (filterHigh & 31)) * 0x1100u + (1u << (filterLow & 31)) * 0x11u;
    if (gain < 8)
        word += kRangeBits[gain] << 16;
    return word;
}

// Cuts 100000 / rate to a whole number and raises an odd one to even: 3000 gives 33, then 34. A
// rate above 100000 gives 0.
uint32_t ClockDivider(uint32_t sampleFreq)
{
    if (sampleFreq == 0)
        return 0;
    uint32_t d = static_cast<uint32_t>(100000.0 / sampleFreq);
    if (d % 2 == 1)
        ++d;
    return d;
}

uint32_t ThresholdWord(uint32_t thresholdDb, uint32_t incrementDb)
{
    const double x = std::pow(10.0, (double(thresholdDb) + double(incrementDb) - 120.0) / 20.0);
    // A level beyond the register's reach asks for its largest threshold.
    int64_t n = static_cast<int64_t>(std::min(x * 32767.0 / 10.0, 32767.0));
    // Cutting the fraction can put the level below the one asked for, so one is added. With 40 and
    // 40, x is 0.01 and n is 32, only about 39.8 dB, so n becomes 33 and the word 0x210000. For n
    // = 0 the logarithm is minus infinity, so n becomes 1.
    if (double(thresholdDb) > 20.0 * std::log10(double(n) * 10.0 / 32767.0) - double(incrementDb) + 120.0)
        ++n;
    return uint32_t(std::min<int64_t>(n, 32767)) << 16;
}

uint32_t LengthCode(uint32_t sampleLength)
{
    if (sampleLength >= 1 && sampleLength <= 749)
        return 1;
    if (sampleLength >= 751 && sampleLength <= 1499)
        return 2;
    return 4;
}

// Waveforms add 2 and hits add 1: both give 7, hits alone 5. The 4 left with neither is what
// StopSample writes.
uint32_t StartWord(const CardChannelRecord& channel)
{
    return 4 + (channel.WaveEnable > 0 ? 2 : 0) + (channel.ParamEnable != 0 ? 1 : 0);
}

} // namespace wlan

void CWLAN_ConfigProcess::AddStep(uint8_t type, uint16_t reg, uint32_t value, bool compare, uint32_t expected)
{
    if (m_StepCount >= kMaxSteps)
        return;
    m_Steps[m_StepCount++] = ConfigStep{type, reg, value, compare ? 1u : 0u, expected};
}

// The device must answer with the value written. The step must have been added already and not yet
// sent.
void CWLAN_ConfigProcess::SetCompared(int step, uint32_t value)
{
    m_Steps[step].value = value;
    m_Steps[step].expected = value;
    m_Steps[step].compare = 1;
}

CHardWare_WLan* CWLAN_ConfigProcess::Card() const
{
    return m_Driver != nullptr ? dynamic_cast<CHardWare_WLan*>(m_Driver->GetCard(m_DeviceNumber)) : nullptr;
}

// Does nothing unless the card is still in the state given by from, so a card deleted or changed
// meanwhile raises no event. A negative target leaves the state alone, and so does giving up.
bool CWLAN_ConfigProcess::Report(int32_t from, int32_t to, int code, const char* format) const
{
    CHardWare_WLan* card = Card();
    if (card == nullptr || card->CardState.load() != from)
        return false;
    if (to >= 0 && !m_KeepCardState)
        card->CardState = to;
    m_Driver->RaiseDeviceEvent(code, FormatDevice(format, m_DeviceNumber));
    return true;
}

void CWLAN_ConfigProcess::TellGaveUp()
{
    m_KeepCardState = true;
    OnFailure();
}

void CWLAN_ConfigProcess::SendStep()
{
    // Taken before the send: an answer may come before this call returns.
    m_LastSendTick = GetTickCountMs();
    if (m_Index >= 0 && m_Index < m_StepCount && m_Driver != nullptr) {
        const ConfigStep& step = m_Steps[m_Index];
        m_Driver->SendCommand(m_DeviceNumber, step.type, step.reg, step.value);
    }
    if (m_Index == m_LastSentIndex) {
        ++m_ResendCount;
    } else {
        m_LastSentIndex = m_Index;
        m_ResendCount = 0;
    }
}

void CWLAN_ConfigProcess::OnReply(const wlan::WlanCommandPacket& reply)
{
    // A finished script takes nothing more: a late duplicate must not report twice.
    if (Failed() || Done())
        return;
    if (m_Index < 0 || m_Index >= m_StepCount || reply.type != m_Steps[m_Index].type)
        return;
    const ConfigStep& step = m_Steps[m_Index];
    if (step.compare != 0 && reply.value != step.expected) {
        m_Failed = 1;
        OnFailure();
        return;
    }
    // Advanced before OnStepReply, which may still change the next step by the value just read;
    // SendStep then sends the result. The last answer goes to OnSuccess instead.
    ++m_Index;
    if (m_Index == m_StepCount) {
        m_Done = 1;
        OnSuccess();
        return;
    }
    OnStepReply(reply);
    SendStep();
}

CWLAN_CP_RefreshCard::CWLAN_CP_RefreshCard() : CWLAN_ConfigProcess(kRefresh)
{
    AddStep(wlan::kTypeHello, 0, 0, true, 0);
    AddStep(wlan::kTypeRead, 112, 0, true, 13826);
    AddStep(wlan::kTypeRead, 113, 0, true, 17248389);
    AddStep(wlan::kTypeRead, 127, 0, false, 0);
    AddStep(wlan::kTypeRead, 119, 0, false, 0);
}

void CWLAN_CP_RefreshCard::OnSuccess()
{
    Report(CHardWare_WLan::kStateIdentified, CHardWare_WLan::kStateReady, kEventDeviceConfigOk, kTextDeviceConnected);
}

void CWLAN_CP_RefreshCard::OnFailure()
{
    Report(CHardWare_WLan::kStateIdentified, CHardWare_WLan::kStateFailed, kEventDeviceConfigFailed,
           kTextDeviceConnectFailed);
}

void CWLAN_CP_RefreshCard::OnStepReply(const wlan::WlanCommandPacket& reply)
{
    if (reply.reg != 127)
        return;
    if (CHardWare_WLan* card = Card())
        card->DeviceWord = reply.value;
}

CWLAN_CP_SetParam::CWLAN_CP_SetParam() : CWLAN_ConfigProcess(kSetParam)
{
    // The two tables pair up by index, and SetDriver replaces steps 4, 5, 7 to 11 and 13 by
    // position, so a register moved here must be moved there too.
    static constexpr uint16_t kRegisters[kMaxSteps] = {258, 260, 304, 1040, 288, 272, 784, 1056,
                                                       1088, 1090, 1092, 1094, 1120, 1104, 321};
    static constexpr uint32_t kValues[kMaxSteps] = {0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 500000};
    for (int i = 0; i < kMaxSteps; ++i)
        AddStep(wlan::kTypeWrite, kRegisters[i], kValues[i], true, kValues[i]);
}

void CWLAN_CP_SetParam::SetDriver(CKEMDrive_WLan* driver)
{
    CWLAN_ConfigProcess::SetDriver(driver);
    CHardWare_WLan* card = Card();
    if (card == nullptr)
        return;
    const CardChannelRecord& c = card->ChannelRecords()[0];
    SetCompared(4, c.BuiltInPreamp);
    SetCompared(5, wlan::RangeFilterWord(c.FilterHigh, c.FilterLow, c.Gain));
    SetCompared(7, wlan::ClockDivider(c.SampleFreq));
    SetCompared(8, wlan::ThresholdWord(c.ParamThreashold, c.IncrementDB));
    SetCompared(9, c.ParamPDT * 100);
    SetCompared(10, c.ParamInterval * 100);
    SetCompared(11, c.ParamLockOut * 100);
    SetCompared(13, wlan::LengthCode(c.SampleLength));
}

void CWLAN_CP_SetParam::OnSuccess()
{
    Report(CHardWare_WLan::kStateReady, -1, kEventDeviceConfigOk, kTextDeviceSettingsApplied);
}

void CWLAN_CP_SetParam::OnFailure()
{
    if (Report(CHardWare_WLan::kStateReady, CHardWare_WLan::kStateFailed, kEventDeviceConfigFailed,
               kTextDeviceSettingsFailed))
        m_Driver->ShowDeviceMessage(LoadResString(kStrConfigFailed));
}

CWLAN_CP_StartSample::CWLAN_CP_StartSample() : CWLAN_ConfigProcess(kStartSample)
{
    AddStep(wlan::kTypeRead, 32, 0, false, 0);
    AddStep(wlan::kTypeWrite, 800, 3, false, 0);
    AddStep(wlan::kTypeWrite, 1024, 5, true, 5);
}

void CWLAN_CP_StartSample::SetDriver(CKEMDrive_WLan* driver)
{
    CWLAN_ConfigProcess::SetDriver(driver);
    if (CHardWare_WLan* card = Card())
        SetCompared(2, wlan::StartWord(card->ChannelRecords()[0]));
}

void CWLAN_CP_StartSample::OnSuccess()
{
    // Started whether or not Report finds the card ready, since the driver's StartSample left the
    // card's clock waiting for this script.
    StartClock();
    Report(CHardWare_WLan::kStateReady, -1, kEventDeviceConfigOk, kTextDeviceSampling);
}

void CWLAN_CP_StartSample::StartClock() const
{
    if (CHardWare_WLan* card = Card())
        m_Driver->StartCardClock(*card);
}

void CWLAN_CP_StartSample::OnFailure()
{
    // Whatever the device took, it took before now.
    StartClock();
    if (Report(CHardWare_WLan::kStateReady, CHardWare_WLan::kStateFailed, kEventDeviceConfigFailed,
               kTextDeviceSamplingFailed))
        m_Driver->ShowDeviceMessage(FormatDevice(kTextDeviceSamplingFailed, DeviceNumber()));
}

void CWLAN_CP_StartSample::OnStepReply(const wlan::WlanCommandPacket& reply)
{
    if (reply.reg != 32)
        return;
    const uint32_t v = reply.value & 0xFF;
    // Sets step 1, which is sent next, and makes it a checked one: a low byte of 1 writes 3, 0
    // writes 5, and another value writes 1.
    SetCompared(1, v == 1 ? 3 : v == 0 ? 5 : 1);
}
