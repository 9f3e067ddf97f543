/*
 * Runs the wired-LAN devices as one driver. The command service accepts the devices' connections,
 * and each address gets a card slot; the data thread hands received blocks to that card's parser,
 * and two save threads empty the FIFOs. Commands sent wait in m_pending until they are answered or
 * given up, and a monitor thread looks for overdue ones. Questions to the user run as tasks on the
 * UI queue. CardLock guards the slots and m_pendingLock the list; the code takes them one after
 * the other, not nested, and sends with neither held.
 */
#include "HardDrive/LAN/KEMDrive_Lan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/LAN/Lan_DataMonitor_Thread.h"
#include "HardDrive/LAN/Lan_DataTcp_Thread.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"
#include "Platform/TickCount.h"
#include "Thread/FunctionTask.h"
#include "Thread/ThreadManager.h"

namespace {

constexpr int kUiQueue = 0;

std::mutex g_hookLock;
CKEMDrive_Lan::SetupDialog g_setupDialog;
std::optional<CKEMDrive_Lan::Endpoints> g_testEndpoints;

CKEMDrive_Lan::Endpoints CurrentEndpoints()
{
    std::lock_guard lock(g_hookLock);
    return g_testEndpoints.value_or(CKEMDrive_Lan::Endpoints{});
}

void PostUiTask(std::function<void()> fn)
{
    CThreadManager::Instance().PostTask(kUiQueue, new FunctionTask(std::move(fn)));
}

} // namespace

void CLan_DataMonitor_Thread::DoWork()
{
    // The drive pointer can be cleared while the thread still runs, so it is read once per round.
    // The wait paces the rounds at about 10 ms and lets a stop end it early.
    if (CKEMDrive_Lan* drive = m_drive.load())
        drive->CheckPendingCommands();
    m_StopEvent.Wait(std::chrono::milliseconds(10));
}

void CKEMDrive_Lan::SetTestEndpoints(std::optional<Endpoints> endpoints)
{
    std::lock_guard lock(g_hookLock);
    g_testEndpoints = std::move(endpoints);
}

void CKEMDrive_Lan::SetSetupDialog(SetupDialog dialog)
{
    std::lock_guard lock(g_hookLock);
    g_setupDialog = std::move(dialog);
}

// Tasks posted to the UI queue hold a weak pointer to m_alive, so they can tell whether the drive
// still exists.
CKEMDrive_Lan::CKEMDrive_Lan() : m_alive(std::make_shared<CKEMDrive_Lan*>(this))
{
    m_pending.reserve(kPendingMax);
}

CKEMDrive_Lan::~CKEMDrive_Lan()
{
    // From here on, queued tasks find no drive and do nothing. The threads stop before the cards
    // go, because they work on them.
    m_alive.reset();
    if (State() == 1)
        StopSample();
    for (int kind = 0; kind < kThreadKindCount; ++kind)
        StopThread(kind);
    // The cards close their command connections, which belong to the command service.
    DeleteAllCardSlots();
    m_commands.reset();
}

void CKEMDrive_Lan::PostToUi(std::function<void(CKEMDrive_Lan&)> fn)
{
    // The token tells that the drive exists but does not keep it alive, so tasks and destructor
    // have to run on the same thread.
    std::weak_ptr<CKEMDrive_Lan*> alive = m_alive;
    PostUiTask([alive, fn = std::move(fn)] {
        if (const auto drive = alive.lock())
            fn(**drive);
    });
}

// Commands --------------------------------------------------------------------------------

int CKEMDrive_Lan::Open(int force)
{
    // The result is 0 on every path; Opened() tells whether the driver is open. Devices get their
    // cards back by connecting again, since opening deletes all of them.
    if (Opened() && force == 0)
        return 0;
    DeleteAllCards();
    StopThread(kThreadCommand);
    if (!StartThread(kThreadCommand)) {
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextLanListenFailed, 0, KEM_SOURCE_FILE, __LINE__);
        return 0;
    }
    StopThread(kThreadMonitor);
    StartThread(kThreadMonitor);
    SetOpened(1);
    return 0;
}

void CKEMDrive_Lan::Activate(const int*, int, int restart)
{
    // Clearing the opened flag is what makes the Open(0) below act: it does nothing on an open
    // driver.
    if (m_activated && restart) {
        Deactivate();
        DeleteAllCards();
        m_activated = 0;
        SetOpened(0);
    }
    m_activated = 1;
    if (!Opened())
        Open(0);
}

void CKEMDrive_Lan::Deactivate()
{
    if (Opened()) {
        StopThread(kThreadCommand);
        m_activated = 0;
    }
}

void CKEMDrive_Lan::OnAccepted(const std::shared_ptr<CLan_CmdSocket>& connection)
{
    // No slot is free, or the peer has no address: no card would own the connection.
    if (!FindOrCreateCard(connection->PeerAddress(), true, connection))
        connection->Close();
}

void CKEMDrive_Lan::OnPacket(lan::Packet packet, const std::string& peer)
{
    // An answer can raise a modal question, so it is handled on the UI queue and not on the
    // caller's thread. The task owns the packet and a copy of the address.
    PostToUi([packet = std::move(packet), peer](CKEMDrive_Lan& drive) { drive.OnCommandPacket(packet, peer); });
}

void CKEMDrive_Lan::OnClosed(const std::shared_ptr<CLan_CmdSocket>& connection)
{
    std::lock_guard lock(CardLock());
    for (int slot = 0; slot < kMaxLiveCards; ++slot) {
        // Compared by connection, not address: when a device has already come back on a new one,
        // the late close of the old one leaves its card connected.
        CHardWare_Lan* card = LanCard(slot);
        if (card && card->CommandConnection() == connection)
            card->CardState = CHardWare_Lan::kStateClosed;
    }
}

void CKEMDrive_Lan::OnLinkError(const char* text, int detail)
{
    char message[160];
    std::snprintf(message, sizeof message, text, unsigned(detail));
    KEM_LOG(message);
    // The bus keeps the text pointer: only the constant goes there.
    g_ErrorEvent.MyErrorEvent(kEventLinkError, text, detail, KEM_SOURCE_FILE, __LINE__);
}

CHardWare_Lan* CKEMDrive_Lan::LanCard(int slot)
{
    return dynamic_cast<CHardWare_Lan*>(CardSlot(slot));
}

// Search and creation happen under one lock, so two connections from one address cannot both
// create a card. With create false it only looks.
CHardWare_Lan* CKEMDrive_Lan::FindOrCreateCard(const std::string& address, bool create,
                                              std::shared_ptr<CLan_CmdSocket> connection)
{
    if (address.empty())
        return nullptr;
    std::lock_guard lock(CardLock());
    int freeSlot = -1;
    for (int slot = 0; slot < kMaxLiveCards; ++slot) {
        CKEM_HardWare* any = CardSlot(slot);
        if (any == nullptr) {
            // The search goes on past the first free slot: the address may sit in a later one and
            // must not get a second card.
            if (freeSlot < 0)
                freeSlot = slot;
            continue;
        }
        auto* card = dynamic_cast<CHardWare_Lan*>(any);
        if (card == nullptr || card->Address() != address)
            continue;
        // A device that comes back after its connection closed is reached on the new one.
        const auto current = card->CommandConnection();
        if (create && connection && (!current || !current->IsOpen())) {
            card->SetCommandConnection(std::move(connection));
            card->CardState = CHardWare_Lan::kStateConnected;
        }
        return card;
    }
    if (!create || freeSlot < 0)
        return nullptr;
    auto* card = new CHardWare_Lan(address);
    card->CardState = CHardWare_Lan::kStateConnected;
    card->SetCommandConnection(std::move(connection));
    CreateCard(card, freeSlot);
    return card;
}

CKEM_HardWare* CKEMDrive_Lan::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxLiveCards) {
        delete existing;
        return nullptr;
    }
    CKEM_HardWare* card = existing != nullptr ? existing : new CHardWare_Lan();
    CardChannelRecord* records = card->ChannelRecords();
    for (uint32_t i = 0; i < card->ChannelCount(); ++i)
        records[i].ChannelIndex = uint16_t(i);
    // FindOrCreateCard calls this with the lock already held, so the lock must allow the same
    // thread to enter twice.
    std::lock_guard lock(CardLock());
    SetCardSlot(cardNo, std::unique_ptr<CKEM_HardWare>(card));
    return card;
}

std::vector<int> CKEMDrive_Lan::CardSlots()
{
    std::vector<int> slots;
    std::lock_guard lock(CardLock());
    for (int slot = 0; slot < kMaxLiveCards; ++slot)
        if (LanCard(slot) != nullptr)
            slots.push_back(slot);
    return slots;
}

int CKEMDrive_Lan::CardCount()
{
    return int(CardSlots().size());
}

int CKEMDrive_Lan::SendPacket(int slot, const uint8_t* packet, size_t length)
{
    // A packet shorter than the header has no sequence number to track it by. The result 1 means
    // handed to the connection, not answered.
    if (length < lan::kHeaderSize || length > lan::kMaxPacket)
        return 0;
    // The copy keeps the connection object alive after the lock is released, even if the card
    // goes.
    std::shared_ptr<CLan_CmdSocket> connection;
    {
        std::lock_guard lock(CardLock());
        if (CHardWare_Lan* card = LanCard(slot))
            connection = card->CommandConnection();
    }
    if (!connection)
        return 0;
    // Tracked before it leaves: the answer may be handled before Send returns.
    const uint16_t sequence = lan::PacketSequence(packet);
    {
        std::lock_guard lock(m_pendingLock);
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingEntry& e) {
            return lan::PacketSequence(e.Packet.data()) == sequence;
        });
        if (it != m_pending.end()) {
            // A resend under the same sequence restarts the time instead of adding a second entry.
            // With kPendingMax entries a new packet still goes out, but nothing waits for its
            // answer.
            it->Tick = GetTickCountMs();
        } else if (int(m_pending.size()) < kPendingMax) {
            m_pending.push_back(PendingEntry{lan::Packet(packet, packet + length), GetTickCountMs(), slot, false});
        }
    }
    connection->Send(packet, length);
    return 1;
}

int CKEMDrive_Lan::SendSettings(int slot, uint16_t sequence, uint8_t code)
{
    const std::string text = g_SystemConfig.BuildCardDevicesXml(slot);
    const lan::Packet packet = lan::BuildSettingsPacket(sequence, code, text);
    if (packet.empty()) {
        char message[200];
        std::snprintf(message, sizeof message,
                      g_SystemConfig.LangID == 4 ? "设备%d的配置信息过长（%zu字节），未发送。"
                                                 : "The settings of device %d are too long (%zu bytes) and were not sent.",
                      slot, text.size());
        ShowUserMessage(message);
        return 0;
    }
    return SendPacket(slot, packet.data(), packet.size());
}

void CKEMDrive_Lan::SendToAllCards(bool start)
{
    for (int slot : CardSlots()) {
        // Each device gets its own sequence number, as answers are matched by it. A start that
        // could not be sent will not be confirmed, so that device's clock starts at once.
        const lan::Packet packet = start ? lan::BuildStartPacket(NextSequence()) : lan::BuildStopPacket(NextSequence());
        if (SendPacket(slot, packet.data(), packet.size()) == 0 && start)
            StartClockOf(slot);
    }
}

void CKEMDrive_Lan::RemovePending(uint16_t sequence)
{
    // The slots are collected under the list lock and their clocks started after it, since
    // StartClockOf takes the card lock. Confirmed starts and those given up after a failure answer
    // both come here, so neither leaves a clock waiting.
    std::vector<int32_t> started;
    {
        std::lock_guard lock(m_pendingLock);
        std::erase_if(m_pending, [&](const PendingEntry& e) {
            if (lan::PacketSequence(e.Packet.data()) != sequence)
                return false;
            if (lan::IsStartPacket(e.Packet))
                started.push_back(e.Slot);
            return true;
        });
    }
    for (const int32_t slot : started)
        StartClockOf(slot);
}

void CKEMDrive_Lan::StartClockOf(int32_t slot)
{
    std::lock_guard lock(CardLock());
    if (CHardWare_Lan* card = LanCard(slot))
        StartCardClock(*card);
}

size_t CKEMDrive_Lan::PendingCount()
{
    std::lock_guard lock(m_pendingLock);
    return m_pending.size();
}

std::vector<uint16_t> CKEMDrive_Lan::PendingSequences()
{
    std::lock_guard lock(m_pendingLock);
    std::vector<uint16_t> sequences;
    for (const PendingEntry& e : m_pending)
        sequences.push_back(lan::PacketSequence(e.Packet.data()));
    return sequences;
}

void CKEMDrive_Lan::OnCommandPacket(const lan::Packet& packet, const std::string& peer)
{
    if (packet.size() < lan::kHeaderSize)
        return;
    int slot = -1;
    {
        std::lock_guard lock(CardLock());
        for (int s = 0; s < kMaxLiveCards && slot < 0; ++s)
            if (CHardWare_Lan* card = LanCard(s); card && card->Address() == peer)
                slot = s;
    }
    if (slot < 0)
        return;
    const uint16_t sequence = lan::PacketSequence(packet.data());
    const uint8_t low = lan::PacketCodeLow(packet.data());
    const uint8_t high = lan::PacketCodeHigh(packet.data());
    // A high code byte of 0 is taken as success. Other answers are failures, and those with a code
    // not handled here leave their entry pending.
    if (high == 0) {
        RemovePending(sequence);
        return;
    }
    const bool startStop = low == lan::kCodeStartStop;
    const bool settings = low == lan::kCodeSettings || low == lan::kCodeSettingsAlt;
    if (!startStop && !settings)
        return;
    // Asked with no lock held: the box is modal and the other threads go on meanwhile.
    const unsigned question = startStop ? kStrStartStopFailed : kStrSettingsFailed;
    if (AskUserQuestion(LoadResString(question), QuestionButtons::RetryCancel) != kAnswerRetry) {
        RemovePending(sequence);
        return;
    }
    if (startStop) {
        // The device's answer, made a command again.
        uint8_t command[lan::kStartStopPacket] = {};
        // A short answer leaves the rest zero. The length field counts the bytes after itself,
        // hence the subtraction below.
        std::memcpy(command, packet.data(), std::min(packet.size(), sizeof command));
        command[7] = 1;
        command[13] = 0;
        lan::Write16(command + 8, uint16_t(lan::kStartStopPacket - lan::kLengthFieldEnd));
        SendPacket(slot, command, sizeof command);
    } else {
        // Built anew from the current configuration but under the old sequence number, so a
        // pending entry is refreshed, not doubled.
        SendSettings(slot, sequence, low);
    }
}

void CKEMDrive_Lan::CheckPendingCommands()
{
    std::vector<std::pair<uint16_t, int32_t>> overdue;
    {
        std::lock_guard lock(m_pendingLock);
        const uint32_t now = GetTickCountMs();
        for (PendingEntry& e : m_pending) {
            if (e.Asking || now - e.Tick <= kOverdueMs)
                continue;
            // Set under the lock, so the next round does not ask again while this question is
            // open; a retry or the loop below clears it.
            e.Asking = true;
            overdue.emplace_back(lan::PacketSequence(e.Packet.data()), e.Slot);
        }
    }
    // Handled after the list lock is released. Without a card in the slot no question is posted,
    // and clearing Asking lets a later round look again.
    for (const auto& [sequence, slot] : overdue) {
        if (CardSlot(slot) == nullptr) {
            std::lock_guard lock(m_pendingLock);
            for (PendingEntry& e : m_pending)
                if (lan::PacketSequence(e.Packet.data()) == sequence && e.Slot == slot)
                    e.Asking = false;
            continue;
        }
        PostToUi([sequence, slot](CKEMDrive_Lan& drive) { drive.AskAboutOverdue(sequence, slot); });
    }
}

void CKEMDrive_Lan::AskAboutOverdue(uint16_t sequence, int32_t slot)
{
    const int answer = AskUserQuestion(LoadResString(kStrSettingsFailed), QuestionButtons::RetryCancel);
    lan::Packet resend;
    bool given = false;
    {
        // No iterator or copy is carried over the question: the list can change while the box is
        // open, so the entry is searched by sequence and slot afterwards.
        std::lock_guard lock(m_pendingLock);
        auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingEntry& e) {
            return lan::PacketSequence(e.Packet.data()) == sequence && e.Slot == slot;
        });
        if (it == m_pending.end())
            return; // answered or emptied meanwhile
        if (answer != kAnswerRetry) {
            given = lan::IsStartPacket(it->Packet);
            m_pending.erase(it);
        } else {
            // Retry gives the command another full kOverdueMs. The packet is copied here and sent
            // once the locks are released.
            it->Asking = false;
            it->Tick = GetTickCountMs();
            resend = it->Packet;
        }
    }
    // Tracked packets hold at least a header, so an empty one means the user gave up. A start
    // given up gets its clock started here, as no confirmation is awaited any more.
    if (resend.empty()) {
        if (given)
            StartClockOf(slot);
        return;
    }
    std::shared_ptr<CLan_CmdSocket> connection;
    {
        std::lock_guard lock(CardLock());
        if (CHardWare_Lan* card = LanCard(slot))
            connection = card->CommandConnection();
    }
    if (connection)
        connection->Send(resend.data(), lan::PacketSize(resend.data()));
}

// Data ------------------------------------------------------------------------------------

bool CKEMDrive_Lan::ParseBlocks(const std::string& address, const uint8_t* data, uint32_t length, bool discard)
{
    std::lock_guard lock(CardLock());
    for (int slot = 0; slot < kMaxLiveCards; ++slot) {
        CHardWare_Lan* card = LanCard(slot);
        if (card && card->Address() == address) {
            // Discarded blocks are not parsed but still show that the device delivers, so a run of
            // failed reads ends either way.
            if (!discard && length != 0)
                card->ParseData(data, length);
            if (card->Failures.Failing())
                card->Failures.Answered(std::to_string(slot));
            return true;
        }
    }
    return false;
}

void CKEMDrive_Lan::DataConnectionLost(const std::string& address)
{
    CKEMDrive::DataConnectionLost([&address](const CKEM_HardWare& card) {
        const auto* device = dynamic_cast<const CHardWare_Lan*>(&card);
        return device != nullptr && device->Address() == address;
    });
}

std::shared_ptr<CKEMDrive_Lan::DataNotice> CKEMDrive_Lan::MakeDataNotice(const std::string& address)
{
    auto notice = std::make_shared<DataNotice>();
    notice->Address = address;
    return notice;
}

void CKEMDrive_Lan::PostDataNotice(const std::shared_ptr<DataNotice>& notice)
{
    // While a posted notice waits, further ones are folded into it, so a fast stream does not
    // flood the UI queue.
    if (notice->Pending.exchange(true))
        return;
    PostUiTask([notice] {
        // Cleared before the event goes out, so data arriving during its handling posts a new
        // notice. The task shares the notice, which keeps Address valid until then.
        notice->Pending = false;
        g_ErrorEvent.MyErrorEvent(kEventDataReceived, notice->Address.c_str(), 0, KEM_SOURCE_FILE, __LINE__);
    });
}

uint16_t CKEMDrive_Lan::DataPort() const
{
    return m_data ? m_data->ListenPort() : 0;
}

int CKEMDrive_Lan::DataConnectionCount() const
{
    return m_data ? m_data->EntryCount() : 0;
}

bool CKEMDrive_Lan::DataDiscardPending() const
{
    return m_data && m_data->DiscardFirst();
}

// Threads ---------------------------------------------------------------------------------

int CKEMDrive_Lan::StartThread(int kind)
{
    const Endpoints endpoints = CurrentEndpoints();
    switch (kind) {
    case kThreadData:
        StopThread(kThreadData);
        m_data = std::make_unique<CLan_DataTcp_Thread>(*this);
        if (!m_data->StartListener(endpoints.Address, endpoints.DataPort)) {
            m_data.reset();
            return 0;
        }
        return 1;
    case kThreadCommand: {
        // The service is created once and kept, because the cards' connections belong to it;
        // stopping this kind closes just the listener.
        if (!m_commands)
            m_commands = std::make_unique<CLan_CommandService>(static_cast<ICommandEvents&>(*this));
        if (m_commands->Listen(endpoints.Address, endpoints.CommandPort))
            return 1;
        char message[80];
        std::snprintf(message, sizeof message, kTextCmdPortInUse, int(endpoints.CommandPort));
        g_ErrorEvent.MyErrorEvent(kEventLinkError, kTextCmdPortInUse, endpoints.CommandPort, KEM_SOURCE_FILE, __LINE__);
        ShowUserMessage(message);
        return 0;
    }
    case kThreadSaveParam:
        return StartSaveThread(m_hitSaver, this);
    case kThreadSaveWave:
        return StartSaveThread(m_waveSaver, this);
    case kThreadMonitor:
        StopThread(kThreadMonitor);
        m_monitor = std::make_unique<CLan_DataMonitor_Thread>(this);
        // Created suspended, so the priority is set before the first round runs.
        if (!m_monitor->CreateThread(true)) {
            m_monitor.reset();
            return 0;
        }
        m_monitor->SetThreadPriority(platform::Thread::PriorityAboveNormal);
        m_monitor->ResumeThread();
        return 1;
    default:
        return 1;
    }
}

int CKEMDrive_Lan::StopThread(int kind)
{
    switch (kind) {
    case kThreadData:
        if (m_data) {
            m_data->ClearDiscardFirst();
            m_data.reset(); // stops the thread, then closes the listener and the connections
        }
        return 1;
    case kThreadCommand:
        if (m_commands)
            m_commands->CloseListener();
        return 1;
    case kThreadSaveParam:
        return StopSaveThread(m_hitSaver);
    case kThreadSaveWave:
        return StopSaveThread(m_waveSaver);
    case kThreadMonitor:
        if (m_monitor) {
            m_monitor->Detach();
            m_monitor.reset();
        }
        return 1;
    default:
        return 1;
    }
}

// Sampling --------------------------------------------------------------------------------

void CKEMDrive_Lan::HandOverFromStart(bool begin)
{
    std::lock_guard lock(CardLock());
    for (int slot = 0; slot < kMaxLiveCards; ++slot) {
        if (CHardWare_Lan* card = LanCard(slot)) {
            // BeginHandOver holds the merge at this card until its first hits are in;
            // AwaitCardClock makes its clock wait for the device to confirm the start.
            if (begin) {
                card->BeginHandOver();
                AwaitCardClock(*card);
            } else {
                card->EndHandOver();
            }
        }
    }
}

int CKEMDrive_Lan::StartSample()
{
    if (State() == 1)
        return 1;
    if (!CreateRecordingFiles())
        return 0;
    Activate(nullptr, 2048, 0);
    // Start time and marks are set before the data thread exists, so the first block is already
    // parsed against them.
    SetStartTimeNow();
    HandOverFromStart(true);
    if (!StartThread(kThreadData) || !StartThread(kThreadSaveParam) || !StartThread(kThreadSaveWave)) {
        StopThread(kThreadData);
        StopThread(kThreadSaveParam);
        StopThread(kThreadSaveWave);
        return 0;
    }
    // Announced only now that the recording exists and every thread runs.
    CKEMDrive::StartSample();
    SetState(1);
    // Sent last: the devices are told to start once the listener and the save threads are ready.
    SendToAllCards(true);
    return 1;
}

void CKEMDrive_Lan::StopSample()
{
    // Also when idle, as the main frame calls it.
    CKEMDrive::StopSample();
    {
        // Commands of the run no longer matter; a question still open about one finds its entry
        // gone. The stop packets below are tracked anew.
        std::lock_guard lock(m_pendingLock);
        m_pending.clear();
    }
    StopThread(kThreadMonitor);
    // Devices are told to stop while the data thread still receives, so that blocks already under
    // way can be parsed.
    SendToAllCards(false);
    StopThread(kThreadData);
    // Nothing more is parsed: no device holds another's hits back, and the save threads
    // take what the devices delivered.
    HandOverFromStart(false);
    WaitForSaveThreads(*this, std::chrono::steady_clock::now() + kDrainLimit, m_hitSaver && m_waveSaver);
    StopThread(kThreadSaveParam);
    StopThread(kThreadSaveWave);
    // What the save threads did not take is counted as lost.
    DiscardCardFifos();
    // Read before the files are switched and closed, as the name is needed for the files created
    // below.
    const std::string name = g_DataFileManager.GetCurrentFileName();
    g_DataFileManager.SwitchToNextFilePair();
    SetState(0);
    g_DataFileManager.CloseAll(1);
    if (!name.empty())
        g_DataFileManager.CreateDataFiles(g_SystemConfig.DataFilePath, name, 1);
    Deactivate();
}

int CKEMDrive_Lan::GetProperty(int id, int subId, DriveProperty* out)
{
    if (out == nullptr)
        return 1;
    // An unknown id also returns 1 and leaves out untouched; 0 is returned for a slot without a
    // card. With 3 cards, id 1 gives 12 channels.
    switch (id) {
    case 0:
        *out = int64_t(CardCount());
        return 1;
    case 1:
        *out = int64_t(CardCount()) * int64_t(CHardWare_Lan::kChannels);
        return 1;
    case 2:
        // These devices report no device word.
        if (subId < 0 || subId >= kMaxLiveCards || CardSlot(subId) == nullptr)
            return 0;
        *out = int64_t(0);
        return 1;
    default:
        return 1;
    }
}

void CKEMDrive_Lan::ShowSetupDialog()
{
    SetupDialog dialog;
    {
        // Copied under the lock and called outside it, so a dialog that stays open does not block
        // SetSetupDialog.
        std::lock_guard lock(g_hookLock);
        dialog = g_setupDialog;
    }
    if (!dialog || !dialog(*this))
        return;
    for (int slot : CardSlots())
        SendSettings(slot, NextSequence(), lan::kCodeSettings);
}

// Registration ----------------------------------------------------------------------------

int RegisterKEMDrive_Lan()
{
    ClassRegistry& registry = GetClassRegistry();
    // A class already registered counts as success, so a second call changes nothing. With &= one
    // failure makes the result 0, and the other class is still tried.
    int ok = 1;
    if (!registry.CanCreate(CKEMDrive_Lan::kClassName))
        ok &= registry.Register<CKEMDrive_Lan, CKEMDrive>(CKEMDrive_Lan::kClassName, driver_class::kBase);
    if (!registry.CanCreate(CKEMDrive_File_Lan::kClassName))
        ok &= registry.Register<CKEMDrive_File_Lan, CKEMDrive>(CKEMDrive_File_Lan::kClassName, driver_class::kBase);
    return ok;
}

void AddKEMDrive_LanGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesSecond, [] { return RegisterKEMDrive_Lan(); }, nullptr);
}
