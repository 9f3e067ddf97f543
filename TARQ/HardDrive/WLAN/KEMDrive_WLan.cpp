/*
 * Runs the wireless devices from connection to recording. Received blocks find or make the card of
 * their address and are parsed there; Activate and DownloadSettings start one script per device,
 * whose steps leave through SendCommand and whose answers return through OnCommandDatagram.
 * MonitorStep sends unanswered steps again and drops ended scripts. StartSample makes the files
 * and starts the cards and save threads; StopSample waits for those threads, then closes the
 * files. Threads share cards and scripts under the card lock, which methods take again while
 * holding it, so it has to be recursive.
 */
#include "HardDrive/WLAN/KEMDrive_WLan.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Platform/TickCount.h"
#include "Platform/UiDispatcher.h"

namespace {


std::mutex g_SettingsLock;
std::optional<CKEMDrive_WLan::Endpoints> g_TestEndpoints;
CKEMDrive_WLan::SetupDialog g_SetupDialog;

std::string FormatPort(const char* format, int port)
{
    char text[128];
    std::snprintf(text, sizeof text, format, port);
    return text;
}

} // namespace

// The endpoints are copied. Sockets already open stay where they are, while the next command sent
// goes to the new device port.
void CKEMDrive_WLan::SetTestEndpoints(const Endpoints* endpoints)
{
    std::lock_guard lock(g_SettingsLock);
    if (endpoints != nullptr)
        g_TestEndpoints = *endpoints;
    else
        g_TestEndpoints.reset();
}

CKEMDrive_WLan::Endpoints CKEMDrive_WLan::CurrentEndpoints()
{
    std::lock_guard lock(g_SettingsLock);
    return g_TestEndpoints.value_or(Endpoints{});
}

void CKEMDrive_WLan::SetSetupDialog(SetupDialog dialog)
{
    std::lock_guard lock(g_SettingsLock);
    g_SetupDialog = std::move(dialog);
}

CKEMDrive_WLan::CKEMDrive_WLan()
{
    SetDriveKind(kKindWLan);
}

CKEMDrive_WLan::~CKEMDrive_WLan()
{
    if (State() == 1)
        StopSample();
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    StopListening();
    // A listener that failed half-way may have left a thread behind.
    StopThread(kThreadMonitor);
    StopThread(kThreadCommand);
    m_CmdSocket.SetDriver(nullptr);
    m_DataThread.Shutdown();
    // Cards go only after the threads that fill and read them. Scripts may outlive the cards, as
    // they look their card up by number at every use.
    Deactivate();
    SetOpened(0);
    ReleaseScripts();
}

// Null for a number outside the table, an empty slot or a card of another class. The slot owns the
// card, so the pointer is good only while the caller holds the card lock.
CHardWare_WLan* CKEMDrive_WLan::WLanCard(int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards)
        return nullptr;
    return dynamic_cast<CHardWare_WLan*>(CardSlot(cardNo));
}

int CKEMDrive_WLan::Open(int)
{
    // Before listening starts, since the data thread makes cards as soon as devices send, and
    // these must not be deleted again.
    DeleteAllCards();
    if (!StartListening())
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextWLanListenFailed, 0, KEM_SOURCE_FILE, __LINE__);
    SetOpened(1);
    return 0;
}

void CKEMDrive_WLan::Activate(const int*, int, int)
{
    std::lock_guard lock(CardLock());
    for (int i = 0; i < kMaxLiveCards; ++i) {
        // Only an identified card needs the script; an answered one leaves its card ready or
        // failed.
        CHardWare_WLan* card = WLanCard(i);
        if (card != nullptr && card->CardState.load() == CHardWare_WLan::kStateIdentified && !HasScript(card->CardNo))
            StartScript(std::make_unique<CWLAN_CP_RefreshCard>(), card->CardNo);
    }
}

void CKEMDrive_WLan::Deactivate()
{
    // Listening ends first, or the data thread could make a card again for a device that goes on
    // sending.
    StopListening();
    DeleteAllCards();
}

int CKEMDrive_WLan::DownloadSettings()
{
    if (State() == 1)
        return 0;
    std::lock_guard lock(CardLock());
    for (int i = 0; i < kMaxLiveCards; ++i) {
        CHardWare_WLan* card = WLanCard(i);
        if (card == nullptr || card->CardState.load() != CHardWare_WLan::kStateReady)
            continue;
        // The card's own length has to match the length code that the script takes from the same
        // channel record.
        card->SetWaveLength(card->ChannelRecords()[0].SampleLength);
        if (!HasScript(card->CardNo))
            StartScript(std::make_unique<CWLAN_CP_SetParam>(), card->CardNo);
    }
    return 0;
}

int CKEMDrive_WLan::StartSample()
{
    if (State() == 1)
        return 1;
    // The recording's header, written as its files are made, gives each device's channel
    // the rate and length its records have; built again here as the start built it
    // without them.
    g_SystemConfig.SetDeviceWaveFormats(RecordedWaveFormats());
    g_SystemConfig.BuildXml();
    if (!CreateRecordingFiles()) {
        g_SystemConfig.SetDeviceWaveFormats({});
        return 0;
    }
    CKEMDrive::StartSample();
    {
        std::lock_guard lock(CardLock());
        for (int i = 0; i < kMaxLiveCards; ++i) {
            CHardWare_WLan* card = WLanCard(i);
            if (card == nullptr || card->CardState.load() != CHardWare_WLan::kStateReady || !card->HasEnabledChannel())
                continue;
            card->BeginHandOver();
            // Its device counts from when it takes the start, which its script confirms.
            if (HasScript(card->CardNo)) {
                // With a script still running, StartScript would refuse a second one and no
                // confirmation would come, so the clock starts at once.
                StartCardClock(*card);
            } else {
                // Set to waiting before the script starts, since the script's success or failure
                // calls StartCardClock.
                AwaitCardClock(*card);
                StartScript(std::make_unique<CWLAN_CP_StartSample>(), card->CardNo);
            }
        }
    }
    SetStartTimeNow();
    SetState(1);
    const int hits = StartThread(kThreadSaveParam);
    const int waves = StartThread(kThreadSaveWave);
    return hits != 0 && waves != 0 ? 1 : 0;
}

void CKEMDrive_WLan::StopSample()
{
    // Also when idle, as the main frame calls it.
    g_ErrorEvent.MyErrorEvent(kEventPause, kTextPause, 0, KEM_SOURCE_FILE, __LINE__);
    CKEMDrive::StopSample();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        // The devices are told to stop: none holds another's hits back any more.
        std::lock_guard lock(CardLock());
        // Goes through all cards, not just the ready ones: a script that failed during the run has
        // moved its card out of that state.
        for (int i = 0; i < kMaxLiveCards; ++i) {
            if (CHardWare_WLan* card = WLanCard(i))
                card->EndHandOver();
        }
    }
    // The save threads take what the devices delivered; what they cannot is counted as lost.
    WaitForSaveThreads(*this, std::chrono::steady_clock::now() + kDrainLimit, m_HitSaver && m_WaveSaver);
    // Both threads end before the FIFOs are emptied, so no save thread reads a FIFO whose rest is
    // being discarded.
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    DiscardCardFifos();
    {
        std::lock_guard lock(CardLock());
        for (int i = 0; i < kMaxLiveCards; ++i) {
            CHardWare_WLan* card = WLanCard(i);
            // The 4 is the word StartWord gives when waveforms and hits are both off, written to
            // the register that started the device.
            if (card != nullptr && card->CardState.load() == CHardWare_WLan::kStateReady)
                SendCommand(i, wlan::kTypeWrite, 1024, 4);
        }
    }
    // Taken before the files are switched and closed, because the next files are created from it
    // below.
    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    g_SystemConfig.SetDeviceWaveFormats({});
    if (!name.empty())
        g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, name, 1);
    g_ErrorEvent.MyErrorEvent(kEventPause, kTextUnpause, 0, KEM_SOURCE_FILE, __LINE__);
}

std::vector<SystemConfig::DeviceWaveFormat> CKEMDrive_WLan::RecordedWaveFormats()
{
    std::vector<SystemConfig::DeviceWaveFormat> formats;
    std::lock_guard lock(CardLock());
    for (int i = 0; i < kMaxLiveCards; ++i) {
        CHardWare_WLan* card = WLanCard(i);
        if (card == nullptr || card->CardState.load() != CHardWare_WLan::kStateReady || !card->HasEnabledChannel())
            continue;
        // Comes before RecordedWaveLength, so that the length listed follows the channel's present
        // SampleLength.
        card->SetWaveLength(card->ChannelRecords()[0].SampleLength);
        formats.push_back({card->CardNo, card->SampleRate.load(), card->RecordedWaveLength()});
    }
    return formats;
}

// Ids 0 and 1 give the number of cards, id 2 the device word the refresh script read, for slot
// subId. Only a missing card gives 0; an unknown id gives 1 and leaves out untouched.
int CKEMDrive_WLan::GetProperty(int id, int subId, DriveProperty* out)
{
    if (id == 0 || id == 1) {
        int64_t cards = 0;
        std::lock_guard lock(CardLock());
        for (int i = 0; i < kMaxLiveCards; ++i)
            cards += WLanCard(i) != nullptr;
        if (out != nullptr)
            *out = cards;
        return 1;
    }
    if (id == 2) {
        std::lock_guard lock(CardLock());
        CHardWare_WLan* card = WLanCard(subId);
        if (card == nullptr)
            return 0;
        if (out != nullptr)
            *out = int64_t(card->DeviceWord.load());
        return 1;
    }
    return 1;
}

void CKEMDrive_WLan::ShowSetupDialog()
{
    SetupDialog dialog;
    {
        // Copied under the lock and called without it: CurrentEndpoints takes the same lock for
        // each command, so an open sheet would otherwise hold up all sending.
        std::lock_guard lock(g_SettingsLock);
        dialog = g_SetupDialog;
    }
    if (dialog && dialog(*this))
        DownloadSettings();
}

// Keeps the low 24 bits of the value and moves them up by 4, so 5 goes out as 80 and -1 as
// 0xFFFFFF0. The result is 1 even when the slot has no card.
int CKEMDrive_WLan::TestPulse(int channel, int value)
{
    SendCommand(channel, wlan::kTypeWrite, 278, (uint32_t(value) & 0xFFFFFF) << 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SendCommand(channel, wlan::kTypeWrite, 790, 3);
    return 1;
}

void CKEMDrive_WLan::OnDataFrameReceived()
{
    // fetch_add gives the count before this frame, so only the first frame after ClearStatistics
    // sets the ticks, and both rates start from it and not from the time listening began.
    if (m_Frames.fetch_add(1) == 0) {
        const uint32_t now = GetTickCountMs();
        m_FirstFrameTick = now;
        m_LastRateTick = now;
    }
}

CKEM_HardWare* CKEMDrive_WLan::CreateCard(CKEM_HardWare* card, int cardNo)
{
    if (card == nullptr)
        return nullptr;
    // The slot takes ownership, so the caller must not delete the card it passed in.
    SetCardSlot(cardNo, std::unique_ptr<CKEM_HardWare>(card));
    return card;
}

CKEM_HardWare* CKEMDrive_WLan::GetCard(int cardNo)
{
    return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
}

CKEM_HardWare* CKEMDrive_WLan::GetCardByChannel(int channel)
{
    // Channels count from 1 and slots from 0: channel 3 is slot 2, and channel 0 gives null.
    return channel >= 1 && channel <= kMaxLiveCards ? CardSlot(channel - 1) : nullptr;
}

int CKEMDrive_WLan::StartThread(int kind)
{
    // Read once, so that an error text names the very port that was tried.
    const Endpoints endpoints = CurrentEndpoints();
    switch (kind) {
    case kThreadData:
        if (!m_DataThread.StartListener(endpoints.bindAddress, endpoints.dataPort)) {
            const std::string text = FormatPort(kTextDataPortInUse, endpoints.dataPort);
            g_ErrorEvent.MyErrorEvent(kEventLinkError, text.c_str(), 0, KEM_SOURCE_FILE, __LINE__);
            ShowUserMessage(text);
            return 0;
        }
        return 1;
    case kThreadCommand:
        if (!m_CmdSocket.IsOpen() && !m_CmdSocket.Create(endpoints.bindAddress, endpoints.commandPort)) {
            const std::string text = FormatPort(kTextCmdPortInUse, endpoints.commandPort);
            g_ErrorEvent.MyErrorEvent(kEventLinkError, text.c_str(), 0, KEM_SOURCE_FILE, __LINE__);
            ShowUserMessage(text);
            return 0;
        }
        m_CmdSocket.SetDriver(this);
        return 1;
    case kThreadSaveParam:
        return StartSaveThread(m_HitSaver, this);
    case kThreadSaveWave:
        return StartSaveThread(m_WaveSaver, this);
    case kThreadMonitor:
        // An earlier monitor is ended before its object is replaced. The new one is created
        // suspended, so its priority is set before it runs.
        StopThread(kThreadMonitor);
        m_Monitor = std::make_unique<CWLan_DataMonitor_Thread>(this);
        if (!m_Monitor->CreateThread(true)) {
            m_Monitor.reset();
            return 0;
        }
        m_Monitor->SetThreadPriority(platform::Thread::PriorityAboveNormal);
        m_Monitor->ResumeThread();
        return 1;
    default:
        return 1;
    }
}

int CKEMDrive_WLan::StopThread(int kind)
{
    switch (kind) {
    case kThreadData:
        m_DataThread.StopListener();
        return 1;
    case kThreadCommand:
        m_CmdSocket.Close();
        return 1;
    case kThreadSaveParam:
        return StopSaveThread(m_HitSaver);
    case kThreadSaveWave:
        return StopSaveThread(m_WaveSaver);
    case kThreadMonitor:
        if (m_Monitor) {
            m_Monitor->Stop(false);
            m_Monitor.reset();
        }
        return 1;
    default:
        return 1;
    }
}

// Builds the packet under the lock, as the card could be deleted, and copies the address out for
// the send. Each call takes the next sequence number, a repeated step included. A result of 1 says
// that the card exists, not that the datagram arrived.
int CKEMDrive_WLan::SendCommand(int cardIndex, uint8_t type, uint16_t reg, uint32_t value)
{
    uint8_t bytes[wlan::kCommandSize];
    std::string address;
    {
        std::lock_guard lock(CardLock());
        CHardWare_WLan* card = WLanCard(cardIndex);
        if (card == nullptr)
            return 0;
        wlan::WlanCommandPacket packet;
        packet.type = type;
        packet.reg = reg;
        packet.value = value;
        packet.sequence = card->CommandSequence.fetch_add(1);
        packet.addressWord = wlan::DeviceAddressWord(card->AddressText);
        packet.cardNo = uint16_t(card->CardNo);
        wlan::EncodeCommand(packet, bytes);
        address = card->AddressText;
    }
    m_CmdSocket.SendTo(bytes, sizeof bytes, address, CurrentEndpoints().deviceCommandPort);
    return 1;
}

// A known address keeps its card; only a new one gets a slot from CardSlotFromAddress. Callers
// should hold the card lock while they use the result, as OnDataReceived does.
CHardWare_WLan* CKEMDrive_WLan::FindOrCreateCard(const std::string& address)
{
    if (address.empty())
        return nullptr;
    std::lock_guard lock(CardLock());
    for (int i = 0; i < kMaxLiveCards; ++i) {
        CHardWare_WLan* card = WLanCard(i);
        if (card != nullptr && card->AddressText == address)
            return card;
    }
    const int slot = wlan::CardSlotFromAddress(address);
    if (slot < 0 || slot >= kMaxLiveCards)
        return nullptr;
    auto card = std::make_unique<CHardWare_WLan>();
    card->AddressText = address;
    CHardWare_WLan* made = card.get();
    SetCardSlot(slot, std::move(card));
    return made;
}

int CKEMDrive_WLan::StartListening()
{
    if (m_Listening.load())
        return 1;
    // Stops at the first failure and leaves the flag at 0, so a later call tries again and
    // replaces a monitor already started.
    if (!StartThread(kThreadMonitor) || !StartThread(kThreadData) || !StartThread(kThreadCommand))
        return 0;
    m_Listening = 1;
    g_ErrorEvent.MyErrorEvent(kEventListenerState, kTextListening, 0, KEM_SOURCE_FILE, __LINE__);
    ClearStatistics();
    return 1;
}

int CKEMDrive_WLan::StopListening()
{
    if (!m_Listening.load())
        return 1;
    // The monitor goes first, so that it sends no step through a socket being closed. All three
    // stops run before their results are joined, so one failure does not skip the others.
    const int monitor = StopThread(kThreadMonitor);
    const int data = StopThread(kThreadData);
    const int command = StopThread(kThreadCommand);
    m_Listening = 0;
    g_ErrorEvent.MyErrorEvent(kEventListenerState, kTextListenerStopped, 0, KEM_SOURCE_FILE, __LINE__);
    return monitor && data && command ? 1 : 0;
}

void CKEMDrive_WLan::OnDataReceived(const std::string& address, const uint8_t* data, uint32_t length)
{
    {
        // Held from the lookup through the parsing, so the card cannot be deleted in between.
        // Bytes from an address that gets no card are dropped.
        std::lock_guard lock(CardLock());
        if (CHardWare_WLan* card = FindOrCreateCard(address)) {
            card->ParseData(data, length);
            if (card->Failures.Failing())
                card->Failures.Answered(std::to_string(card->CardNo));
        }
    }
    m_Events.Post(kEventDataReceived, address, true);
}

void CKEMDrive_WLan::OnDataConnectionChanged(const std::string& address)
{
    // A frame the old connection cut off is never completed by the new one's bytes.
    std::lock_guard lock(CardLock());
    for (int i = 0; i < kMaxLiveCards; ++i) {
        CHardWare_WLan* card = WLanCard(i);
        if (card != nullptr && card->AddressText == address)
            card->DropPartialFrame();
    }
}

void CKEMDrive_WLan::OnDataConnectionLost(const std::string& address)
{
    DataConnectionLost([&address](const CKEM_HardWare& card) {
        const auto* device = dynamic_cast<const CHardWare_WLan*>(&card);
        return device != nullptr && device->AddressText == address && device->HasEnabledChannel();
    });
}

// One datagram may hold several packets, taken in steps of the fixed size; a shorter rest at the
// end is ignored. A refused packet costs only itself, and the next one is still read.
void CKEMDrive_WLan::OnCommandDatagram(const uint8_t* data, size_t length, const std::string& address, uint16_t port)
{
    const uint16_t devicePort = CurrentEndpoints().deviceCommandPort;
    for (size_t at = 0; at + wlan::kCommandSize <= length; at += wlan::kCommandSize) {
        wlan::WlanCommandPacket reply;
        if (!wlan::DecodeCommand(data + at, &reply)) {
            // Logs the 1st, 1001st, 2001st refusal and so on, which keeps a stream of bad packets
            // from flooding the log. Both kinds of refusal share the counter.
            if (m_RefusedReplies.fetch_add(1) % 1000 == 0)
                KEM_LOG("无线网口控制包格式错误，来自" + address + "，已丢弃。");
            continue;
        }
        std::lock_guard lock(CardLock());
        // Only the card's own device, from its command port, may answer for it.
        CHardWare_WLan* card = WLanCard(reply.cardNo);
        if (card == nullptr || card->AddressText != address || port != devicePort) {
            if (m_RefusedReplies.fetch_add(1) % 1000 == 0)
                KEM_LOG("无线网口控制包来自" + address + ":" + std::to_string(port) + "，与设备" +
                        std::to_string(reply.cardNo) + "不符，已丢弃。");
            continue;
        }
        ++m_Replies;
        for (auto& script : m_Scripts) {
            if (script && script->DeviceNumber() == int(reply.cardNo)) {
                script->OnReply(reply);
                break;
            }
        }
    }
}

void CKEMDrive_WLan::MonitorStep()
{
    const uint32_t now = GetTickCountMs();
    PollConfigScripts();
    const uint32_t last = m_LastRateTick.load();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x300 is 1024
    // ms.
    if (now - last > 1000) {
        const uint32_t frames = m_Frames.load();
        // Frames are 4 KiB, so this is KiB per ms: 500 new frames in 1250 ms give 500 * 4 / 1250 =
        // 1.6.
        m_Rate = double(frames - m_LastRateFrames.load()) * 4.0 / double(now - last);
        const uint32_t first = m_FirstFrameTick.load();
        if (first != 0 && now != first)
            m_AverageRate = double(frames) * 4.0 / double(now - first);
        m_LastRateTick = now;
        // The count read above, not a fresh one, so frames that came meanwhile fall into the next
        // period.
        m_LastRateFrames = frames;
    }
}

void CKEMDrive_WLan::PollConfigScripts()
{
    const uint32_t now = GetTickCountMs();
    if (now - m_LastPollTick < kPollPeriodMs)
        return;
    m_LastPollTick = now;
    std::lock_guard lock(CardLock());
    // Every overdue script has its step sent again, one that has ended included; the deletion
    // below follows under the same lock, so no answer reaches an ended one.
    for (auto& script : m_Scripts) {
        if (script && now - script->LastSendTick() > CWLAN_ConfigProcess::kResendAfterMs)
            script->SendStep();
    }
    DeleteFinishedScripts();
}

// Scripts that succeeded or failed have already reported from OnReply; one that gave up reports
// here, while its object still exists.
void CKEMDrive_WLan::DeleteFinishedScripts()
{
    std::lock_guard lock(CardLock());
    for (auto& script : m_Scripts) {
        if (!script || !script->Finished())
            continue;
        if (script->GaveUp()) {
            // A device that never answers must not leave the user waiting in silence; its
            // card keeps its state, so that the next refresh tries it again.
            KEM_LOG("无线设备" + std::to_string(script->DeviceNumber()) + "对配置步骤" +
                    std::to_string(script->StepIndex()) + "无应答，放弃配置。");
            script->TellGaveUp();
        }
        script.reset();
    }
}

// The lock makes the check and the filling of the slot one step. A refused script is destroyed; an
// ended one that the poll has not dropped yet is replaced.
bool CKEMDrive_WLan::StartScript(std::unique_ptr<CWLAN_ConfigProcess> script, int deviceNumber)
{
    if (deviceNumber < 0 || deviceNumber >= kScriptSlots)
        return false;
    std::lock_guard lock(CardLock());
    if (HasScript(deviceNumber))
        return false;
    auto& slot = m_Scripts[size_t(deviceNumber)];
    // The number comes before the driver: SetDriver in the scripts looks up the card by that
    // number to fill in their steps.
    script->SetDeviceNumber(int16_t(deviceNumber));
    script->SetDriver(this);
    slot = std::move(script);
    slot->SendStep();
    return true;
}

bool CKEMDrive_WLan::HasScript(int deviceNumber)
{
    if (deviceNumber < 0 || deviceNumber >= kScriptSlots)
        return false;
    std::lock_guard lock(CardLock());
    // A script that has reported its end no longer runs, though the poll has yet to drop it.
    const auto& script = m_Scripts[size_t(deviceNumber)];
    return script != nullptr && !script->Done() && !script->Failed();
}

void CKEMDrive_WLan::RaiseDeviceEvent(int code, const std::string& text)
{
    platform::IUiDispatcher* ui = platform::UiDispatcher();
    if (ui != nullptr && ui->IsUiThread())
        g_ErrorEvent.MyErrorEvent(code, text.c_str(), 0, KEM_SOURCE_FILE, __LINE__);
    else
        m_Events.Post(code, text, false);
}

void CKEMDrive_WLan::ShowDeviceMessage(const std::string& text)
{
    // The text is captured by value, because the task may run after the caller's string is gone.
    if (platform::IUiDispatcher* ui = platform::UiDispatcher())
        ui->Post([text] { ShowUserMessage(text); });
    else
        ShowUserMessage(text);
}

void CKEMDrive_WLan::ClearStatistics()
{
    // Makes the next frame the first one again for OnDataFrameReceived.
    m_Frames = 0;
    m_Replies = 0;
    m_RefusedReplies = 0;
    m_FirstFrameTick = 0;
    m_LastRateTick = 0;
    m_LastRateFrames = 0;
    m_Rate = 0.0;
    m_AverageRate = 0.0;
}

void CKEMDrive_WLan::ReleaseScripts()
{
    // Drops the scripts without calling OnFailure, so closing the driver reports no failed
    // devices.
    std::lock_guard lock(CardLock());
    for (auto& script : m_Scripts)
        script.reset();
}

int RegisterKEMDrive_WLan()
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.CanCreate(CKEMDrive_WLan::kClassName))
        return 1;
    return registry.Register<CKEMDrive_WLan, CKEMDrive>(CKEMDrive_WLan::kClassName, driver_class::kBase);
}

void AddKEMDrive_WLanGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesSecond, [] { return RegisterKEMDrive_WLan(); }, nullptr);
}
