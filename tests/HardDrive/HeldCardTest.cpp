// Live drivers whose data thread serves several cards: while the thread is held up with one
// card's transfer still unparsed, another card's later hit must not be recorded before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "HardDrive/ReplayFixture.h"
#include "HitFixtures.h"
#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "HardDrive/USB20_16Bit/UsbZ4Rio_USB20.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/SystemTime.h"
#include "Platform/CriticalSection.h"
#include "Platform/TickCount.h"
#include "Thread/ThreadManager.h"
#include "USB16Bit/RecordingProgram.h"
#include "USB16Bit/UsbSimFixture.h"
#include "landevice/LanDevice.h"
#include "support/FakeUiDispatcher.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"
#include "usbsim/SimUsb20Card.h"
#include "usbsim/SimUsb30Card.h"
#include "usbsim/SimUsb30Unit.h"
#include "usbsim/SimUsbBackend.h"
#include "wlandevice/WLanDevice.h"

namespace {

using namespace std::chrono_literals;

class TaskQueues : public testing::Environment {
public:
    void SetUp() override { CThreadManager::Instance().Start(); }
    void TearDown() override { CThreadManager::Instance().Stop(); }
};
[[maybe_unused]] testing::Environment* const g_TaskQueues = testing::AddGlobalTestEnvironment(new TaskQueues);

template <class Pred>
bool Eventually(Pred pred)
{
    return usb30_test::WaitFor(pred, 20s);
}

constexpr int kSendingCards = 4;

// Cards that keep sending while the driver's data thread is held up: what they send
// meanwhile waits in their devices, as on a bus, and reaches the program only once the
// thread is back, in reads the devices fill one after another.
class SendingRig {
public:
    virtual ~SendingRig() = default;
    virtual CKEMDrive& Drive() = 0;
    virtual bool Start() = 0;
    // Every card sends hits at its rate from now on.
    virtual void StartSending() = 0;
    // Hits the cards sent so far.
    virtual uint64_t HitsSent() = 0;
    // The cards send nothing more.
    virtual void StopSending() = 0;
    // How many cards send.
    virtual int Cards() const { return kSendingCards; }
};

// A rig whose devices the test can break: reads of card n's device fail, or can no longer
// be submitted, as when it is unplugged or in error; None mends it.
class BreakableRig : public SendingRig {
public:
    virtual void Break(int card, usbsim::SimDevice::Breakdown breakdown) = 0;
};

// Two networked devices that take the start command when the program sends it but answer
// it only when the test lets them: their clocks count from the answer on.
class HeldStartRig {
public:
    virtual ~HeldStartRig() = default;
    virtual CKEMDrive& Drive() = 0;
    // Opened and recording, the start sent and not answered.
    virtual bool StartUnanswered() = 0;
    // Both devices answer the start now.
    virtual bool AnswerStart() = 0;
    // Device d sends a hit of time ns on its clock.
    virtual bool SendHit(uint32_t device, uint64_t ns) = 0;
};

// Four cards of 20,000 hits and 100 waveforms a second each.
constexpr double kSendingHitsPerSecond = 20000;
constexpr double kSendingWavesPerSecond = 100;
// How late a simulated device sends a hit at most.
constexpr std::chrono::duration<double> kSendingSlack{0.05};

// What the devices of a rig produce, handed to them every 5 ms by a thread of its own: a
// device sends on whatever the program does.
class Feeder {
public:
    explicit Feeder(std::function<void()> tick) : m_tick(std::move(tick)) {}
    ~Feeder() { Stop(); }
    void Start()
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_lock);
            while (!m_changed.wait_for(lock, 5ms, [this] { return m_stop; }))
                m_tick();
        });
    }
    void Stop()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::function<void()> m_tick;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::thread m_thread;
};

// Hits due from a card's clock origin at a rate, numbered from 0: hit k arrives at (k + 1)
// periods.
class HitSchedule {
public:
    // The card's clock counts from origin.
    void Begin(std::chrono::steady_clock::time_point origin) { m_origin = origin; }
    // The arrival times in ns of the hits due by now behind lag, not yet taken. A device
    // sends its hits as they happen: a sender kept off the processor made none meanwhile,
    // rather than sending them late with times a quiet read has already passed.
    std::vector<uint64_t> Take(std::chrono::milliseconds lag = {})
    {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_origin - lag).count();
        const double missedUpTo = seconds - kSendingSlack.count();
        if (missedUpTo > 0 && double(m_made + 1) / kSendingHitsPerSecond < missedUpTo)
            m_made = uint64_t(missedUpTo * kSendingHitsPerSecond);
        std::vector<uint64_t> times;
        for (; double(m_made + 1) / kSendingHitsPerSecond <= seconds; ++m_made)
            times.push_back(uint64_t(double(m_made + 1) * 1e9 / kSendingHitsPerSecond));
        return times;
    }

private:
    std::chrono::steady_clock::time_point m_origin;
    uint64_t m_made = 0;
};

// Two networked devices sending their hits on threads of their own, the second's 20 ms
// behind the first's.
class TwoDeviceSending {
public:
    // send hands a device the arrival times of its hits due; true when it took them.
    using Send = std::function<bool(uint32_t device, const std::vector<uint64_t>& times)>;
    explicit TwoDeviceSending(Send send) : m_send(std::move(send)) {}
    // The devices' clocks count from elapsedMs before now.
    void Start(int64_t elapsedMs)
    {
        const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(elapsedMs);
        for (uint32_t d : {0u, 1u}) {
            m_schedules[d].Begin(start);
            m_feeders[d].Start();
        }
    }
    uint64_t Sent() const { return m_sent.load(); }
    void Stop()
    {
        for (Feeder& feeder : m_feeders)
            feeder.Stop();
    }

private:
    void Tick(uint32_t device)
    {
        const std::vector<uint64_t> times = m_schedules[device].Take(std::chrono::milliseconds(20 * device));
        if (!times.empty() && m_send(device, times))
            m_sent += times.size();
    }

    Send m_send;
    HitSchedule m_schedules[2];
    std::atomic<uint64_t> m_sent{0};
    Feeder m_feeders[2] = {Feeder{[this] { Tick(0); }}, Feeder{[this] { Tick(1); }}};
};

// Hits the second card sends behind its first: its transfer is long, so parsing it takes a
// while after the thread comes back.
constexpr uint64_t kBacklog = 480;
constexpr uint64_t kBacklogStepNs = 20000;

// Two cards of one driver sampling into a recording under home/Data.
class Rig {
public:
    virtual ~Rig() = default;
    virtual CKEMDrive& Drive() = 0;
    virtual bool Start() = 0;
    // The first card hands over a hit at firstNs; the second sends kBacklog hits from
    // secondNs on, all earlier, while the data thread is held up before taking them.
    virtual bool SendWithSecondHeld(uint64_t firstNs, uint64_t secondNs) = 0;
    // The data thread goes on.
    virtual void Release() = 0;
};

// The unit's thread held up before the read of card 1: a driver that makes the thread wait
// when it asks for that card.
class HeldUnitDrive : public CKEMDrive_USB30 {
public:
    CKEM_HardWare* GetCard(int cardNo) override
    {
        if (cardNo == 1) {
            std::unique_lock lock(m_lock);
            if (m_closed) {
                ++m_waiting;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_closed; });
            }
        }
        return CKEMDrive_USB30::GetCard(cardNo);
    }
    void CloseGate()
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    void OpenGate()
    {
        std::lock_guard lock(m_lock);
        m_closed = false;
        m_changed.notify_all();
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 20s, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_waiting = 0;
};

// The backend of the simulated unit with cards in the slots given, installed.
std::shared_ptr<usbsim::SimUsb30Unit> InstallUnit(const std::shared_ptr<usbsim::SimBackend>& backend, uint32_t slots)
{
    platform::usb::InstallBackend(backend);
    usbsim::Usb30UnitOptions options;
    options.slots = slots;
    auto unit = std::make_shared<usbsim::SimUsb30Unit>(options, std::make_shared<usbsim::RegisterTrace>());
    backend->AddDevice(unit);
    return unit;
}

class UnitRig : public Rig {
public:
    explicit UnitRig(const std::filesystem::path& home) : m_home(home), m_unit(InstallUnit(m_backend, (1u << 1) | (1u << 2))) {}
    ~UnitRig() override
    {
        m_drive.OpenGate();
        usb30_test::CloseRecordingProgram(m_drive);
        platform::usb::InstallBackend(nullptr);
    }
    CKEMDrive& Drive() override { return m_drive; }
    bool Start() override
    {
        usb30_test::OpenRecordingProgram(m_home, "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30\"></TARQ>\n",
                                         "HeldRun", m_layout, m_state);
        if (m_drive.Open(0) != 2)
            return false;
        for (int n : {0, 1}) {
            CardChannelRecord* records = m_drive.CardSlot(n)->ChannelRecords();
            records[0].SampleFreq = records[1].SampleFreq = 10000;
        }
        if (m_drive.StartSample() != 1)
            return false;
        m_backend->Wake();
        return true;
    }
    bool SendWithSecondHeld(uint64_t firstNs, uint64_t secondNs) override
    {
        m_drive.CloseGate();
        m_unit->QueueRead(usbsim::Usb30UnitHitPacket(0, 0, firstNs / 100, firstNs / 100 + 30, 0x1234, 5, 25));
        std::vector<uint8_t> read;
        for (uint64_t k = 0; k < kBacklog; ++k) {
            const uint64_t ticks = (secondNs + k * kBacklogStepNs) / 100;
            const auto hit = usbsim::Usb30UnitHitPacket(1, 0, ticks, ticks + 30, 0x1234, 5, 25);
            read.insert(read.end(), hit.begin(), hit.end());
        }
        m_unit->QueueRead(read);
        m_backend->Wake();
        return m_drive.WaitUntilHeld();
    }
    void Release() override { m_drive.OpenGate(); }

private:
    std::filesystem::path m_home;
    std::shared_ptr<usbsim::SimBackend> m_backend = std::make_shared<usbsim::SimBackend>();
    std::shared_ptr<usbsim::SimUsb30Unit> m_unit;
    tarq_test::EmptyViewLayout m_layout;
    HeldUnitDrive m_drive;
    tarq_test::DriveState m_state{m_drive};
};

// The networked drivers parse under the card lock: holding it holds their data thread up
// with both devices' bytes waiting, the way a thread kept off the processor does.
class NetworkedRig : public Rig {
public:
    explicit NetworkedRig(const std::filesystem::path& home, const char* name)
    {
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&m_layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = name;
        g_SystemConfig.SaveFileMaxSize = 10;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
    }
    ~NetworkedRig() override
    {
        m_held.reset();
        g_DataFileManager.SetDriverState(nullptr);
        g_DataFileManager.CloseAll(1);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        IniCache::Load("");
    }
    void Release() override { m_held.reset(); }

protected:
    void Follow(CKEMDrive& drive)
    {
        m_state.emplace(drive);
        g_DataFileManager.SetDriverState(&*m_state);
    }
    void Hold(CKEMDrive& drive) { m_held.emplace(drive.CardLock()); }

    tarq_test::FakeUiDispatcher m_ui;

private:
    tarq_test::EmptyViewLayout m_layout;
    std::optional<tarq_test::DriveState> m_state;
    std::optional<std::unique_lock<CMyCriticalSection>> m_held;
};

// Two devices, the second one's blocks 20 ms behind the first's.
class LanRig : public NetworkedRig, public BreakableRig, public HeldStartRig {
public:
    explicit LanRig(const std::filesystem::path& home) : NetworkedRig(home, "LanHeld")
    {
        CKEMDrive_Lan::SetTestEndpoints(CKEMDrive_Lan::Endpoints{"127.0.0.1", 0, 0});
        m_drive = std::make_unique<CKEMDrive_Lan>();
        Follow(*m_drive);
    }
    ~LanRig() override
    {
        StopSending();
        Release();
        if (m_drive->State() == 1)
            m_drive->StopSample();
        m_ui.Sync();
        m_drive.reset();
        CKEMDrive_Lan::SetTestEndpoints(std::nullopt);
    }
    CKEMDrive& Drive() override { return *m_drive; }
    bool Start() override
    {
        return Connect() && g_SystemConfig.BuildXml() == 1 && m_drive->StartSample() == 1 &&
               Eventually([&] { return m_drive->PendingCount() == 0; }) && ConnectData();
    }
    bool StartUnanswered() override
    {
        if (!Connect())
            return false;
        for (auto& device : m_devices)
            device.Mute(true);
        if (g_SystemConfig.BuildXml() != 1 || m_drive->StartSample() != 1)
            return false;
        for (auto& device : m_devices) {
            if (!Eventually([&] { return !StartCommands(device).empty(); }))
                return false;
        }
        return ConnectData();
    }
    bool AnswerStart() override
    {
        for (auto& device : m_devices) {
            for (landevice::Bytes answer : StartCommands(device)) {
                answer[13] = 0;
                if (!device.SendCommandBytes(answer))
                    return false;
            }
        }
        return true;
    }
    bool SendHit(uint32_t device, uint64_t ns) override { return SendHits(device, {ns}); }
    void StartSending() override { m_sending.Start(m_drive->ElapsedMs()); }
    uint64_t HitsSent() override { return m_sending.Sent(); }
    void StopSending() override { m_sending.Stop(); }
    int Cards() const override { return 2; }
    // Its data connection is cut (reset), or made again.
    void Break(int device, usbsim::SimDevice::Breakdown breakdown) override
    {
        if (breakdown != usbsim::SimDevice::Breakdown::None)
            m_devices[device].CloseData(true);
        else
            m_devices[device].ConnectData("127.0.0.1", m_drive->DataPort(), device == 0 ? "127.0.0.1" : "127.0.0.2");
    }
    bool SendWithSecondHeld(uint64_t firstNs, uint64_t secondNs) override
    {
        Hold(*m_drive);
        if (!m_devices[0].SendData(landevice::HitBlock({Hit(0, firstNs)})))
            return false;
        std::this_thread::sleep_for(50ms);
        landevice::Bytes backlog;
        for (uint64_t k = 0; k < kBacklog; k += 8) {
            std::vector<landevice::HitEntry> entries;
            for (uint64_t j = k; j < k + 8; ++j)
                entries.push_back(Hit(1, secondNs + j * kBacklogStepNs));
            const landevice::Bytes block = landevice::HitBlock(entries);
            backlog.insert(backlog.end(), block.begin(), block.end());
        }
        return m_devices[1].SendData(backlog);
    }

private:
    // Opened, both devices' command connections taken.
    bool Connect()
    {
        m_drive->Open(0);
        return m_devices[0].ConnectCommand("127.0.0.1", m_drive->CommandPort(), "127.0.0.1") &&
               Eventually([&] { return m_drive->CardCount() == 1; }) &&
               m_devices[1].ConnectCommand("127.0.0.1", m_drive->CommandPort(), "127.0.0.2") &&
               Eventually([&] { return m_drive->CardCount() == 2; });
    }
    // Both devices' data connections taken, once sampling.
    bool ConnectData()
    {
        for (int d : {0, 1}) {
            if (!m_devices[d].ConnectData("127.0.0.1", m_drive->DataPort(), d == 0 ? "127.0.0.1" : "127.0.0.2") ||
                !Eventually([&] { return m_drive->DataConnectionCount() == d + 1; }))
                return false;
        }
        // The first block after the listener starts is dropped.
        return m_devices[0].SendData(landevice::HitBlock({Hit(0, 0)})) &&
               Eventually([&] { return !m_drive->DataDiscardPending(); });
    }
    // The start commands the device took.
    static std::vector<landevice::Bytes> StartCommands(landevice::LanDevice& device)
    {
        std::vector<landevice::Bytes> starts;
        for (const landevice::Bytes& command : device.Commands()) {
            if (landevice::CodeLow(command) == 0 && command.size() > 15 && command[15] != 0)
                starts.push_back(command);
        }
        return starts;
    }

    static landevice::HitEntry Hit(uint32_t device, uint64_t ns)
    {
        landevice::HitEntry e;
        e.code = landevice::EntryCode(landevice::kHitKind, device, 0);
        e.arrival = ns / 100;
        e.end = e.arrival + 300;
        e.peak = e.arrival + 4;
        e.amplitude = 2000;
        e.counts = 5;
        return e;
    }

    bool SendHits(uint32_t device, const std::vector<uint64_t>& times)
    {
        landevice::Bytes blocks;
        for (size_t k = 0; k < times.size(); k += 8) {
            std::vector<landevice::HitEntry> entries;
            for (size_t j = k; j < std::min(times.size(), k + 8); ++j)
                entries.push_back(Hit(device, times[j]));
            const landevice::Bytes block = landevice::HitBlock(entries);
            blocks.insert(blocks.end(), block.begin(), block.end());
        }
        return m_devices[device].SendData(blocks);
    }

    landevice::LanDevice m_devices[2];
    std::unique_ptr<CKEMDrive_Lan> m_drive;
    TwoDeviceSending m_sending{[this](uint32_t device, const std::vector<uint64_t>& times) {
        return SendHits(device, times);
    }};
};

// The tick count while a wireless rig lives: it stands, and moves only when the test moves it.
std::atomic<int64_t> g_HeldTicks{5000000};

int64_t HeldTicks()
{
    return g_HeldTicks.load();
}

// Two devices, the second one's frames 20 ms behind the first's.
class WLanRig : public NetworkedRig, public BreakableRig, public HeldStartRig {
public:
    explicit WLanRig(const std::filesystem::path& home) : NetworkedRig(home, "WLanHeld")
    {
        // The configuration scripts send again only when the clock moves on.
        platform::SetTickCounterSource(&HeldTicks, 1000);
        m_ready = m_devices[0].Start("127.0.0.51", 0) && m_devices[1].Start("127.0.0.52", m_devices[0].CommandPort());
        m_endpoints.bindAddress = "127.0.0.1";
        m_endpoints.commandPort = 0;
        m_endpoints.dataPort = 0;
        m_endpoints.deviceCommandPort = m_devices[0].CommandPort();
        CKEMDrive_WLan::SetTestEndpoints(&m_endpoints);
        m_drive = std::make_unique<CKEMDrive_WLan>();
        Follow(*m_drive);
    }
    ~WLanRig() override
    {
        StopSending();
        Release();
        if (m_drive->State() == 1)
            m_drive->StopSample();
        m_drive.reset();
        for (auto& device : m_devices)
            device.Stop();
        CKEMDrive_WLan::SetTestEndpoints(nullptr);
        platform::SetTickCounterSource(nullptr, 0);
    }
    CKEMDrive& Drive() override { return *m_drive; }
    bool Start() override
    {
        return Configure() && m_drive->StartSample() == 1 &&
               Eventually([&] { return m_devices[0].Register(1024) == 7u && m_devices[1].Register(1024) == 7u; });
    }
    bool StartUnanswered() override
    {
        if (!Configure())
            return false;
        for (auto& device : m_devices)
            device.SetReplyFault(wlandevice::ReplyFault::Silent);
        return m_drive->StartSample() == 1;
    }
    // The devices answer again and the start scripts send their step once more: each
    // device takes the start from now on.
    bool AnswerStart() override
    {
        for (auto& device : m_devices)
            device.SetReplyFault(wlandevice::ReplyFault::None);
        g_HeldTicks += 1000;
        return Eventually([&] { return m_devices[0].Register(1024) == 7u && m_devices[1].Register(1024) == 7u; });
    }
    bool SendHit(uint32_t device, uint64_t ns) override { return SendHits(device, {ns}); }
    void StartSending() override { m_sending.Start(m_drive->ElapsedMs()); }
    uint64_t HitsSent() override { return m_sending.Sent(); }
    void StopSending() override { m_sending.Stop(); }
    int Cards() const override { return 2; }
    // Its data connection is closed, or made again.
    void Break(int device, usbsim::SimDevice::Breakdown breakdown) override
    {
        if (breakdown != usbsim::SimDevice::Breakdown::None)
            m_devices[device].CloseData();
        else
            m_devices[device].ConnectData("127.0.0.1", m_drive->DataPort());
    }
    bool SendWithSecondHeld(uint64_t firstNs, uint64_t secondNs) override
    {
        Hold(*m_drive);
        if (!m_devices[0].SendData(wlandevice::MakeFrame(1, {wlandevice::HitSection({Hit(firstNs)}), {}, {}, {}})))
            return false;
        std::this_thread::sleep_for(50ms);
        wlandevice::Bytes backlog;
        for (uint64_t k = 0; k < kBacklog; k += 48) {
            std::array<wlandevice::Section, 4> sections;
            for (uint64_t s = 0; s < 4; ++s) {
                std::vector<wlandevice::HitEntry> entries;
                for (uint64_t j = k + 12 * s; j < k + 12 * (s + 1); ++j)
                    entries.push_back(Hit(secondNs + j * kBacklogStepNs));
                sections[s] = wlandevice::HitSection(entries);
            }
            const wlandevice::Bytes frame = wlandevice::MakeFrame(2, sections);
            backlog.insert(backlog.end(), frame.begin(), frame.end());
        }
        return m_devices[1].SendData(backlog);
    }

private:
    // Opened, both devices identified and configured, the recording's settings built.
    bool Configure()
    {
        if (!m_ready || m_drive->Open(0) != 0)
            return false;
        for (uint32_t d : {1u, 2u}) {
            if (!m_devices[d - 1].ConnectData("127.0.0.1", m_drive->DataPort()) ||
                !m_devices[d - 1].SendData(wlandevice::MakeFrame(d, {})))
                return false;
        }
        auto allIn = [&](int32_t state) {
            for (int slot : {0, 1}) {
                CKEM_HardWare* card = m_drive->GetCard(slot);
                if (card == nullptr || card->CardState.load() != state)
                    return false;
            }
            return true;
        };
        if (!Eventually([&] { return allIn(CHardWare_WLan::kStateIdentified); }))
            return false;
        m_drive->Activate(nullptr, 0, 1);
        return Eventually([&] { return allIn(CHardWare_WLan::kStateReady); }) && g_SystemConfig.BuildXml() == 1;
    }

    static wlandevice::HitEntry Hit(uint64_t ns)
    {
        wlandevice::HitEntry e;
        e.arrival = ns / 10;
        e.duration = 2000;
        e.riseBase = 10;
        e.counts = 5;
        e.energySum = 1000;
        e.peak = 2000;
        return e;
    }

    bool SendHits(uint32_t device, const std::vector<uint64_t>& times)
    {
        wlandevice::Bytes frames;
        for (size_t k = 0; k < times.size(); k += 48) {
            std::array<wlandevice::Section, 4> sections;
            for (size_t q = 0; q < 4; ++q) {
                std::vector<wlandevice::HitEntry> entries;
                for (size_t j = k + 12 * q; j < std::min(times.size(), k + 12 * (q + 1)); ++j)
                    entries.push_back(Hit(times[j]));
                if (!entries.empty())
                    sections[q] = wlandevice::HitSection(entries);
            }
            const wlandevice::Bytes frame = wlandevice::MakeFrame(device + 1, sections);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        return m_devices[device].SendData(frames);
    }

    wlandevice::SimWLanDevice m_devices[2];
    CKEMDrive_WLan::Endpoints m_endpoints;
    std::unique_ptr<CKEMDrive_WLan> m_drive;
    bool m_ready = false;
    TwoDeviceSending m_sending{[this](uint32_t device, const std::vector<uint64_t>& times) {
        return SendHits(device, times);
    }};
};

// A card kind of a test: its name and how its rig is made in a program folder.
template <class RigBase>
struct Kind {
    const char* name;
    std::unique_ptr<RigBase> (*make)(const std::filesystem::path&);
};

template <class RigBase>
void PrintTo(const Kind<RigBase>& kind, std::ostream* out)
{
    *out << kind.name;
}

template <class RigBase>
std::string KindName(const testing::TestParamInfo<Kind<RigBase>>& info)
{
    return info.param.name;
}

template <class R, class RigBase>
std::unique_ptr<RigBase> MakeRig(const std::filesystem::path& home)
{
    return std::make_unique<R>(home);
}

using CardKind = Kind<Rig>;

// The hits of the recording in the folder, in the order they were stored.
std::vector<HitRecord> RecordedHits(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".pra")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<HitRecord> hits;
    for (const auto& path : files) {
        const std::string bytes = tarq_test::ReadFile(path);
        for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
            HitRecord h;
            std::memcpy(&h, bytes.data() + at, sizeof h);
            if (h.channel != 0)
                hits.push_back(h);
        }
    }
    return hits;
}

std::vector<uint64_t> RecordedTimes(const std::filesystem::path& folder)
{
    std::vector<uint64_t> times;
    for (const HitRecord& h : RecordedHits(folder))
        times.push_back(h.arrivalNs);
    return times;
}

// A driver's run clock that the test can stop and set going again: while it stands, the
// devices' quiet marks stay where they were, however long the test takes to send.
class StoppableClock {
public:
    CKEMDrive::RunClock Clock()
    {
        return [this] {
            std::lock_guard lock(m_lock);
            return NowLocked();
        };
    }
    void Stop()
    {
        std::lock_guard lock(m_lock);
        m_stoppedAt = NowLocked();
        m_stoppedSince = std::chrono::steady_clock::now();
    }
    void Go()
    {
        std::lock_guard lock(m_lock);
        if (!m_stoppedAt)
            return;
        m_stood += std::chrono::steady_clock::now() - m_stoppedSince;
        m_stoppedAt.reset();
    }

private:
    int64_t NowLocked() const
    {
        if (m_stoppedAt)
            return *m_stoppedAt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch() -
                                                                     m_stood)
            .count();
    }

    std::mutex m_lock;
    std::optional<int64_t> m_stoppedAt;
    std::chrono::steady_clock::time_point m_stoppedSince;
    std::chrono::steady_clock::duration m_stood{};
};

class HeldCard : public testing::TestWithParam<CardKind> {};

// Both cards send their hits as they happen; the second's transfer waits in the program
// until long after the first's later hit is past the hold-back and the margin. The
// recording still has the second card's hits first.
TEST_P(HeldCard, AnotherCardsLaterHitWaitsForTheHeldCardsEarlierOnes)
{
    tarq_test::ProgramFolder program(std::string("tarq_held_") + GetParam().name);
    StoppableClock clock;
    std::unique_ptr<Rig> rig = GetParam().make(program.Path());
    CKEMDrive& drive = rig->Drive();
    drive.SetRunClock(clock.Clock());
    ASSERT_TRUE(rig->Start());
    ASSERT_TRUE(Eventually([&] { return drive.ElapsedMs() > 300; }));
    // The devices' clocks stand while the hits go out: a quiet read of a thread that ran
    // meanwhile would truly mark the cards past hits the test then sends with older times.
    clock.Stop();
    const uint64_t firstNs = uint64_t(drive.ElapsedMs()) * 1000000;
    const uint64_t secondNs = firstNs - 50000000;
    const bool held = rig->SendWithSecondHeld(firstNs, secondNs);
    clock.Go();
    ASSERT_TRUE(held);
    // A merge that waited for no card would take the first card's hit by now.
    const int64_t heldUntil = int64_t(firstNs / 1000000) + 700;
    while (drive.ElapsedMs() < heldUntil)
        std::this_thread::sleep_for(10ms);
    rig->Release();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() == kBacklog + 1; })) << drive.SavedHitCount();
    drive.StopSample();

    std::vector<uint64_t> expected;
    for (uint64_t k = 0; k < kBacklog; ++k)
        expected.push_back(secondNs + k * kBacklogStepNs);
    expected.push_back(firstNs);
    EXPECT_EQ(RecordedTimes(program.Path() / "Data"), expected);
}

INSTANTIATE_TEST_SUITE_P(CardKinds, HeldCard,
                         testing::Values(CardKind{"Usb30Unit", &MakeRig<UnitRig, Rig>},
                                         CardKind{"WiredLan", &MakeRig<LanRig, Rig>},
                                         CardKind{"WirelessLan", &MakeRig<WLanRig, Rig>}),
                         KindName<Rig>);

using HeldStartKind = Kind<HeldStartRig>;

class HeldStart : public testing::TestWithParam<HeldStartKind> {};

// The devices answer the start long after the program sent it, as when it reaches them
// late, and count their hits' times from then. The second device sends its hits as they
// happen; every 50 ms the first sends one it made 100 ms before, and is quiet in between.
// Each of the first device's hits that reached the program within the hold-back of its
// time is stored before every later hit of the second; hits the test could not send in
// time, on a busy machine, are not judged.
TEST_P(HeldStart, ADeviceIsQuietOnlyOnItsOwnClock)
{
    constexpr auto kHoldBack = std::chrono::milliseconds(int64_t(CKEMDrive::kHoldBackMs));
    tarq_test::ProgramFolder program(std::string("tarq_heldstart_") + GetParam().name);
    std::unique_ptr<HeldStartRig> rig = GetParam().make(program.Path());
    CKEMDrive& drive = rig->Drive();
    ASSERT_TRUE(rig->StartUnanswered());
    const int64_t sentAt = drive.ElapsedMs();
    ASSERT_TRUE(Eventually([&] { return drive.ElapsedMs() > sentAt + 3 * kHoldBack.count(); }));
    // The devices' clocks start no earlier than this.
    const auto origin = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig->AnswerStart());
    auto deviceTime = [&] { return std::chrono::steady_clock::now() - origin; };

    // The first device's hits fall on whole milliseconds, the second's half-way between.
    auto wholeMs = [](std::chrono::steady_clock::duration t) {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(t).count()) * 1000000;
    };
    std::vector<uint64_t> judged;
    uint64_t sent = 0;
    uint64_t lastSecond = 0;
    auto nextFirst = std::chrono::steady_clock::duration(150ms);
    while (deviceTime() < 1200ms) {
        const auto now = deviceTime();
        const uint64_t second = wholeMs(now - 500us) + 500000;
        if (second > lastSecond) {
            ASSERT_TRUE(rig->SendHit(1, second));
            lastSecond = second;
            ++sent;
        }
        if (now >= nextFirst) {
            const uint64_t first = wholeMs(now - 100ms);
            ASSERT_TRUE(rig->SendHit(0, first));
            ++sent;
            // Its bytes wait in the connection by now; the program's clock reads whole
            // milliseconds, a millisecond's leeway.
            if (deviceTime() + 1ms < std::chrono::nanoseconds(first) + kHoldBack)
                judged.push_back(first);
            nextFirst = now + 50ms;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() == sent; })) << drive.SavedHitCount() << " of " << sent;
    drive.StopSample();
    ASSERT_FALSE(judged.empty());

    uint64_t behindLater = 0;
    uint64_t latestSecond = 0;
    const std::vector<HitRecord> hits = RecordedHits(program.Path() / "Data");
    EXPECT_EQ(hits.size(), sent);
    for (const HitRecord& hit : hits) {
        if (hit.arrivalNs % 1000000 != 0)
            latestSecond = std::max(latestSecond, hit.arrivalNs);
        else if (std::count(judged.begin(), judged.end(), hit.arrivalNs) != 0 && latestSecond > hit.arrivalNs)
            ++behindLater;
    }
    EXPECT_EQ(behindLater, 0u) << "of " << judged.size() << " hits of the quiet device sent in time";
}

INSTANTIATE_TEST_SUITE_P(CardKinds, HeldStart,
                         testing::Values(HeldStartKind{"WiredLan", &MakeRig<LanRig, HeldStartRig>},
                                         HeldStartKind{"WirelessLan", &MakeRig<WLanRig, HeldStartRig>}),
                         KindName<HeldStartRig>);

// The recording program of a USB card kind over its simulated cards.
template <class UsbDrive, class SimCard, class Generator>
class UsbCardsRig : public BreakableRig {
public:
    explicit UsbCardsRig(const std::filesystem::path& home) : m_home(home) { platform::usb::InstallBackend(m_backend); }
    ~UsbCardsRig() override
    {
        usb30_test::CloseRecordingProgram(m_drive);
        Usb30Io::ResetTables();
        platform::usb::InstallBackend(nullptr);
    }
    CKEMDrive& Drive() override { return m_drive; }
    uint64_t HitsSent() override
    {
        uint64_t sent = 0;
        for (const auto& card : m_cards)
            sent += card->HitsSent();
        return sent;
    }
    void StartSending() override { SetRates(kSendingHitsPerSecond, kSendingWavesPerSecond); }
    void StopSending() override { SetRates(0, 0); }
    void Break(int card, usbsim::SimDevice::Breakdown breakdown) override
    {
        m_cards[static_cast<size_t>(card)]->SetBreakdown(breakdown);
    }

protected:
    // Opens the cards the backend holds and starts recording with the settings given.
    bool Record(const char* settings, void (*copyRows)(CKEM_HardWare&, const std::vector<CChannelConfigGridRow>&))
    {
        usb30_test::OpenRecordingProgram(m_home, settings, "HeldThread", m_layout, m_state);
        if (m_drive.Open(0) != kSendingCards)
            return false;
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            if (CKEM_HardWare* card = m_drive.GetCard(n))
                copyRows(*card, g_SystemConfig.Rows);
        }
        return m_drive.StartSample() == 1;
    }

    std::filesystem::path m_home;
    std::shared_ptr<usbsim::SimBackend> m_backend = std::make_shared<usbsim::SimBackend>();
    std::shared_ptr<usbsim::RegisterTrace> m_trace = std::make_shared<usbsim::RegisterTrace>();
    tarq_test::EmptyViewLayout m_layout;
    UsbDrive m_drive;
    tarq_test::DriveState m_state{m_drive};
    std::vector<std::shared_ptr<SimCard>> m_cards;

private:
    void SetRates(double hits, double waves)
    {
        Generator generator;
        generator.hitsPerSecond = hits;
        generator.wavesPerSecond = waves;
        for (const auto& card : m_cards)
            card->SetGenerator(generator);
    }
};

class Usb30CardsRig : public UsbCardsRig<CKEMDrive_USB30_16Bit, usbsim::SimUsb30Card, usbsim::Usb30Generator> {
public:
    explicit Usb30CardsRig(const std::filesystem::path& home) : UsbCardsRig(home)
    {
        Usb30Io::ResetTables();
        Usb30Io::SetSettings(Usb30Io::Settings{});
        UsbMemPool::Init();
        for (int n = 0; n < kSendingCards; ++n) {
            usbsim::Usb30CardOptions options;
            options.cardNo = n;
            m_cards.push_back(std::make_shared<usbsim::SimUsb30Card>(options, m_trace));
            m_backend->AddDevice(m_cards.back());
        }
    }
    bool Start() override
    {
        return Record("<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30_16Bit\"></TARQ>\n",
                      [](CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows) {
                          CopyChannelRowsToCard(card, rows);
                      });
    }
};

class Usb20CardsRig : public UsbCardsRig<CKEMDrive_USB16Bit, usbsim::SimUsb20Card, usbsim::Usb20Generator> {
public:
    explicit Usb20CardsRig(const std::filesystem::path& home) : UsbCardsRig(home)
    {
        Usb30Io::ResetTables();
        UsbZ4Rio_USB20::SetSettings(UsbZ4Rio_USB20::Settings{});
        for (int n = 0; n < kSendingCards; ++n) {
            usbsim::Usb20CardOptions options;
            options.baseNumber = static_cast<uint8_t>(n);
            options.startsOnArm = n != 0;
            m_cards.push_back(std::make_shared<usbsim::SimUsb20Card>(options, m_trace));
            m_backend->AddDevice(m_cards.back());
        }
    }
    bool Start() override
    {
        return Record("<?xml version=\"1.0\" ?>\n<TARQ></TARQ>\n", &CopyChannelRowsToCard_USB16Bit);
    }
};

// The unit's four cards, each one's records behind the one before by 20 ms in the unit's
// stream. The hits' times count from the run, as the unit's cards count them.
class UnitCardsRig : public BreakableRig {
public:
    explicit UnitCardsRig(const std::filesystem::path& home) : m_home(home), m_unit(InstallUnit(m_backend, 0x1Eu)) {}
    ~UnitCardsRig() override
    {
        m_feeder.Stop();
        usb30_test::CloseRecordingProgram(m_drive);
        platform::usb::InstallBackend(nullptr);
    }
    CKEMDrive& Drive() override { return m_drive; }
    bool Start() override
    {
        usb30_test::OpenRecordingProgram(m_home, "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30\"></TARQ>\n",
                                         "HeldThread", m_layout, m_state);
        if (m_drive.Open(0) != kSendingCards || m_drive.StartSample() != 1 || !m_unit->Running())
            return false;
        m_run = std::chrono::steady_clock::now();
        return true;
    }
    void StartSending() override
    {
        for (HitSchedule& schedule : m_schedules)
            schedule.Begin(m_run);
        m_feeder.Start();
    }
    uint64_t HitsSent() override { return m_sent.load(); }
    void StopSending() override { m_feeder.Stop(); }
    // The unit is the one device of its cards.
    void Break(int, usbsim::SimDevice::Breakdown breakdown) override { m_unit->SetBreakdown(breakdown); }
    // The unit has handed out everything queued into it.
    bool Drained() const { return m_unit->ReadsDrained(); }

private:
    void Send()
    {
        for (uint32_t card = 0; card < kSendingCards; ++card) {
            std::vector<uint8_t> read;
            for (uint64_t ns : m_schedules[card].Take(std::chrono::milliseconds(20 * card))) {
                const auto hit = usbsim::Usb30UnitHitPacket(card, m_sent % 2, ns / 100, ns / 100 + 30, 0x1234, 5, 25);
                read.insert(read.end(), hit.begin(), hit.end());
                ++m_sent;
            }
            if (!read.empty())
                m_unit->QueueRead(std::move(read));
        }
        m_backend->Wake();
    }

    std::filesystem::path m_home;
    std::shared_ptr<usbsim::SimBackend> m_backend = std::make_shared<usbsim::SimBackend>();
    std::shared_ptr<usbsim::SimUsb30Unit> m_unit;
    tarq_test::EmptyViewLayout m_layout;
    CKEMDrive_USB30 m_drive;
    tarq_test::DriveState m_state{m_drive};
    std::chrono::steady_clock::time_point m_run;
    HitSchedule m_schedules[kSendingCards];
    std::atomic<uint64_t> m_sent{0};
    Feeder m_feeder{[this] { Send(); }};
};

using SendingKind = Kind<SendingRig>;

class HeldThread : public testing::TestWithParam<SendingKind> {};

// The data thread is held up for 700 ms while every card goes on sending; afterwards the
// cards' backlogs come in read by read. The recording holds every hit sent, each stored
// after all earlier ones of every card.
TEST_P(HeldThread, NoHitIsStoredBehindALaterOneWhileTheCardsKeepSending)
{
    tarq_test::ProgramFolder program(std::string("tarq_heldthread_") + GetParam().name);
    std::unique_ptr<SendingRig> rig = GetParam().make(program.Path());
    // The cards start counting half a second after the start time, as when arming them
    // takes that long on a busy machine: the run clock reads half a second later from the
    // start on, once the start has taken its reading.
    CKEMDrive& drive = rig->Drive();
    const SYSTEMTIME notStarted{2000, 1, 6, 1, 0, 0, 0, 0};
    drive.SetStartTime(notStarted);
    drive.SetRunClock([&drive, notStarted] {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        return CompareSystemTime(drive.GetStartTime(), notStarted) == 0 ? now : now + 500;
    });
    ASSERT_TRUE(rig->Start());
    rig->StartSending();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() > 0; }));
    {
        // Parsers hand their hits over under the recording filter's lock: holding it holds
        // the data thread in the middle of a card's transfer.
        std::lock_guard held(g_SystemConfig.ParamFilterLock);
        const int64_t until = drive.ElapsedMs() + 700;
        while (drive.ElapsedMs() < until)
            std::this_thread::sleep_for(10ms);
    }
    const uint64_t sentWhenReleased = rig->HitsSent();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() >= sentWhenReleased; }));
    rig->StopSending();
    const uint64_t sent = rig->HitsSent();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() == sent; })) << drive.SavedHitCount() << " of " << sent;
    drive.StopSample();

    const std::vector<HitRecord> hits = RecordedHits(program.Path() / "Data");
    EXPECT_EQ(hits.size(), sent);
    EXPECT_EQ(tarq_test::HitsBehindALaterOne(hits), 0u) << "hits stored behind a later one";
}

// Hits the cards' FIFOs hold.
uint64_t HitsWaiting(CKEMDrive& drive)
{
    uint64_t waiting = 0;
    std::lock_guard lock(drive.CardLock());
    for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
        if (const CKEM_HardWare* card = drive.CardSlot(n))
            for (const KEMParamFIFO& fifo : card->ParamFIFO)
                waiting += fifo.Count();
    }
    return waiting;
}

// A stop that finds hits its save threads cannot take (they are gone) counts them as lost:
// the recording and the run's lost hits make up what the cards sent.
TEST_P(HeldThread, AStopCountsWhatItCouldNotSaveAsLost)
{
    tarq_test::ProgramFolder program(std::string("tarq_stoplost_") + GetParam().name);
    std::unique_ptr<SendingRig> rig = GetParam().make(program.Path());
    CKEMDrive& drive = rig->Drive();
    ASSERT_TRUE(rig->Start());
    rig->StartSending();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() > 0; }));
    drive.StopThread(CKEMDrive::kThreadSaveParam);
    drive.StopThread(CKEMDrive::kThreadSaveWave);
    rig->StopSending();
    const uint64_t sent = rig->HitsSent();
    // Everything sent is parsed into the FIFOs before the stop.
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() + HitsWaiting(drive) + drive.DroppedHitCount() == sent; }));
    drive.StopSample();
    EXPECT_EQ(RecordedHits(program.Path() / "Data").size() + drive.DroppedHitCount(), sent);
    EXPECT_GT(drive.DroppedHitCount(), 0u);
    EXPECT_EQ(HitsWaiting(drive), 0u);
}

// Every card kind: those on a bus and the networked devices.
auto EverySendingKind()
{
    return testing::Values(SendingKind{"Usb30_16Bit", &MakeRig<Usb30CardsRig, SendingRig>},
                           SendingKind{"Usb20_16Bit", &MakeRig<Usb20CardsRig, SendingRig>},
                           SendingKind{"Usb30Unit", &MakeRig<UnitCardsRig, SendingRig>},
                           SendingKind{"WiredLan", &MakeRig<LanRig, SendingRig>},
                           SendingKind{"WirelessLan", &MakeRig<WLanRig, SendingRig>});
}

INSTANTIATE_TEST_SUITE_P(CardKinds, HeldThread,
                         EverySendingKind(),
                         KindName<SendingRig>);

using Breakdown = usbsim::SimDevice::Breakdown;

struct FailingKind {
    const char* name;
    std::unique_ptr<BreakableRig> (*make)(const std::filesystem::path&);
    Breakdown breakdown;
};

void PrintTo(const FailingKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class FailingCard : public testing::TestWithParam<FailingKind> {};

// Card 1's reads start failing, or can no longer be submitted (a networked device's data
// connection ends), while every card sends. The others go on into the recording as they
// send, the user is told that card 1 stopped delivering, and once its device works again
// its reads are taken up again: every hit sent is saved or counted as lost.
TEST_P(FailingCard, HoldsNoOtherCardBackIsToldAndIsReadAgainOnceMended)
{
    tarq_test::ProgramFolder program(std::string("tarq_failing_") + GetParam().name);
    replay_test::ShownMessages told;
    std::unique_ptr<BreakableRig> rig = GetParam().make(program.Path());
    CKEMDrive& drive = rig->Drive();
    ASSERT_TRUE(rig->Start());
    rig->StartSending();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() > 0; }));
    rig->Break(1, GetParam().breakdown);
    const uint64_t sentAtBreak = rig->HitsSent();
    // A second's hits of the others beyond what all had sent by then.
    const uint64_t beyond = sentAtBreak + uint64_t((rig->Cards() - 1) * kSendingHitsPerSecond);
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() >= beyond; }))
        << drive.SavedHitCount() << " saved of " << rig->HitsSent() << " sent; " << sentAtBreak << " at the break";
    EXPECT_EQ(told.Texts(), std::vector<std::string>{"采集卡 1 读取数据失败，已不再传送数据；其余采集卡照常记录。"});

    rig->Break(1, Breakdown::None);
    rig->StopSending();
    const uint64_t sent = rig->HitsSent();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() + drive.DroppedHitCount() == sent; }))
        << drive.SavedHitCount() << " saved and " << drive.DroppedHitCount() << " lost of " << sent;
    drive.StopSample();
    EXPECT_EQ(RecordedHits(program.Path() / "Data").size() + drive.DroppedHitCount(), sent);
}

INSTANTIATE_TEST_SUITE_P(
    CardKinds, FailingCard,
    testing::Values(FailingKind{"Usb30_16Bit_ReadsFail", &MakeRig<Usb30CardsRig, BreakableRig>, Breakdown::ReadsFail},
                    FailingKind{"Usb30_16Bit_SubmitsRefused", &MakeRig<Usb30CardsRig, BreakableRig>, Breakdown::SubmitsRefused},
                    FailingKind{"Usb20_16Bit_ReadsFail", &MakeRig<Usb20CardsRig, BreakableRig>, Breakdown::ReadsFail},
                    FailingKind{"Usb20_16Bit_SubmitsRefused", &MakeRig<Usb20CardsRig, BreakableRig>, Breakdown::SubmitsRefused},
                    FailingKind{"WiredLan", &MakeRig<LanRig, BreakableRig>, Breakdown::ReadsFail},
                    FailingKind{"WirelessLan", &MakeRig<WLanRig, BreakableRig>, Breakdown::ReadsFail}),
    [](const testing::TestParamInfo<FailingKind>& info) { return std::string(info.param.name); });

// The unit's reads start failing, or can no longer be queued, just after it handed out the
// last of what its cards sent: the hits it handed out go into the recording without
// waiting for the stop, and the user is told that its cards stopped delivering.
TEST(FailingUnit, WhatItHandedOutIsSavedAndTheUserIsTold)
{
    for (const Breakdown breakdown : {Breakdown::ReadsFail, Breakdown::SubmitsRefused}) {
        SCOPED_TRACE(breakdown == Breakdown::ReadsFail ? "reads fail" : "reads refused");
        tarq_test::ProgramFolder program("tarq_failing_unit");
        replay_test::ShownMessages told;
        UnitCardsRig rig(program.Path());
        CKEMDrive& drive = rig.Drive();
        ASSERT_TRUE(rig.Start());
        rig.StartSending();
        ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() > 0; }));
        rig.StopSending();
        ASSERT_TRUE(Eventually([&] { return rig.Drained(); }));
        rig.Break(0, breakdown);
        const uint64_t sent = rig.HitsSent();
        ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() == sent; })) << drive.SavedHitCount() << " of " << sent;
        ASSERT_TRUE(Eventually([&] { return !told.Texts().empty(); }));
        EXPECT_EQ(told.Texts(), std::vector<std::string>{"采集卡 0, 1, 2, 3 读取数据失败，已不再传送数据；其余采集卡照常记录。"});
        rig.Break(0, Breakdown::None);
        drive.StopSample();
    }
}

// The PC's clock as the program reads it, set ahead of the true time or behind it by the
// test. While the test waits for what it asserts, the clock stands at its reading: whatever
// waited on it would wait for as long as the test does.
class SteppedWallClock {
public:
    SteppedWallClock() { system_time::SetWallClockSource(&Now); }
    ~SteppedWallClock()
    {
        system_time::SetWallClockSource(nullptr);
        s_aheadNs = 0;
        s_stoodAtNs = kRunning;
    }
    void SetAhead(std::chrono::seconds ahead) { s_aheadNs = std::chrono::nanoseconds(ahead).count(); }
    void Stand() { s_stoodAtNs = Now().time_since_epoch().count(); }
    void Go() { s_stoodAtNs = kRunning; }

private:
    static constexpr int64_t kRunning = std::numeric_limits<int64_t>::min();
    static std::chrono::system_clock::time_point Now()
    {
        const int64_t stoodAt = s_stoodAtNs.load();
        if (stoodAt != kRunning)
            return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(stoodAt));
        return std::chrono::system_clock::now() + std::chrono::nanoseconds(s_aheadNs.load());
    }

    static inline std::atomic<int64_t> s_aheadNs{0};
    static inline std::atomic<int64_t> s_stoodAtNs{kRunning};
};

class SteppedClock : public testing::TestWithParam<SendingKind> {};

// The PC's clock is set back and forward during a recording, by an hour and by seconds,
// as by hand, a time service or daylight saving. What the cards sent by then is stored while
// the clock stands, and the recording holds every hit sent, each after all earlier ones.
TEST_P(SteppedClock, NoHitWaitsForAStepOfTheWallClockOrIsStoredBehindALaterOne)
{
    tarq_test::ProgramFolder program(std::string("tarq_steppedclock_") + GetParam().name);
    SteppedWallClock wallClock;
    std::unique_ptr<SendingRig> rig = GetParam().make(program.Path());
    ASSERT_TRUE(rig->Start());
    rig->StartSending();
    CKEMDrive& drive = rig->Drive();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() > 0; }));
    struct Step {
        const char* name;
        std::chrono::seconds ahead;
        // The data thread is held up 700 ms while every card goes on sending: ahead of the
        // true time, a clock the cards' marks counted on would hand over what a held card
        // has not yet sent.
        bool held;
    };
    const Step steps[] = {{"set an hour ahead", 1h, true}, {"set right again", 0s, false},
                          {"set back an hour", -1h, false}, {"set back seconds", -5s, false},
                          {"set seconds ahead", 5s, false}};
    for (const Step& step : steps) {
        wallClock.SetAhead(step.ahead);
        if (step.held) {
            std::lock_guard held(g_SystemConfig.ParamFilterLock);
            std::this_thread::sleep_for(700ms);
        }
        const uint64_t sentBefore = rig->HitsSent();
        wallClock.Stand();
        EXPECT_TRUE(Eventually([&] { return drive.SavedHitCount() >= sentBefore; }))
            << step.name << ": " << drive.SavedHitCount() << " of " << sentBefore << " stored";
        wallClock.Go();
    }
    rig->StopSending();
    const uint64_t sent = rig->HitsSent();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() + drive.DroppedHitCount() >= sent; }))
        << drive.SavedHitCount() << " stored, " << drive.DroppedHitCount() << " dropped of " << sent;
    drive.StopSample();

    const std::vector<HitRecord> hits = RecordedHits(program.Path() / "Data");
    EXPECT_EQ(hits.size() + drive.DroppedHitCount(), sent);
    EXPECT_EQ(tarq_test::HitsBehindALaterOne(hits), 0u);
}

// The cards on a bus. The networked devices' marks count on the same clock, but on a
// heavily loaded machine their simulated devices now and then look quiet while hits they
// sent are not yet readable, whatever the clock does: a run this long meets that.
INSTANTIATE_TEST_SUITE_P(CardKinds, SteppedClock,
                         testing::Values(SendingKind{"Usb30_16Bit", &MakeRig<Usb30CardsRig, SendingRig>},
                                         SendingKind{"Usb20_16Bit", &MakeRig<Usb20CardsRig, SendingRig>},
                                         SendingKind{"Usb30Unit", &MakeRig<UnitCardsRig, SendingRig>}),
                         KindName<SendingRig>);

// The local time zone for a test's while.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone()
    {
        if (m_before)
            setenv("TZ", m_before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_before;
};

class ClockChange : public testing::TestWithParam<SendingKind> {};

// A recording started in Berlin two seconds before summer time ends (03:00 CEST, 01:00 UTC,
// on 25 October 2026 the clocks go back to 02:00 CET): the start reads 02:59:58 and the hits
// after the change are dated 02:00 and on, not an hour late.
TEST_P(ClockChange, HitsAreDatedRightAcrossTheEndOfSummerTime)
{
    LocalZone berlin("Europe/Berlin");
    std::tm change{};
    change.tm_year = 2026 - 1900;
    change.tm_mon = 9;
    change.tm_mday = 25;
    change.tm_hour = 1;
    const auto changeAt = std::chrono::system_clock::from_time_t(timegm(&change));
    SteppedWallClock wallClock;
    const auto ahead = changeAt - 2s - std::chrono::system_clock::now();
    wallClock.SetAhead(std::chrono::duration_cast<std::chrono::seconds>(ahead));
    tarq_test::ProgramFolder program(std::string("tarq_clockchange_") + GetParam().name);
    std::unique_ptr<SendingRig> rig = GetParam().make(program.Path());
    ASSERT_TRUE(rig->Start());
    CKEMDrive& drive = rig->Drive();
    const SYSTEMTIME start = drive.GetStartTime();
    ASSERT_EQ(start.wDay, 25);
    ASSERT_EQ(start.wHour, 2);
    // Milliseconds of the day in UTC: CEST is UTC+2 before 01:00 UTC, CET UTC+1 from then on.
    // A start slower than two seconds reads 02:00 CET.
    const int64_t startUtcMs = ((start.wMinute >= 30 ? 0 : 3600) + start.wMinute * 60 + start.wSecond) * 1000LL +
                               start.wMilliseconds;
    // The cards' clocks start at the latest when they start sending: they are past the change
    // once the run has gone on that long since.
    const int64_t sendingFrom = drive.ElapsedMs();
    rig->StartSending();
    ASSERT_TRUE(Eventually([&] { return drive.ElapsedMs() - sendingFrom > 3600000 - startUtcMs + 500; }));
    rig->StopSending();
    const uint64_t sent = rig->HitsSent();
    ASSERT_TRUE(Eventually([&] { return drive.SavedHitCount() + drive.DroppedHitCount() >= sent; }));
    drive.StopSample();

    size_t afterChange = 0;
    size_t misdated = 0;
    for (const HitRecord& hit : RecordedHits(program.Path() / "Data")) {
        const int64_t utcMs = startUtcMs + static_cast<int64_t>(hit.arrivalNs / 1000000);
        const bool winter = utcMs >= 3600000;
        afterChange += winter ? 1 : 0;
        const int64_t localMs = utcMs + (winter ? 3600000 : 7200000);
        const SYSTEMTIME& d = hit.wallClock;
        const int64_t datedMs = ((d.wHour * 60 + d.wMinute) * 60 + d.wSecond) * 1000LL + d.wMilliseconds;
        if (d.wDay != 25 || datedMs != localMs) {
            if (misdated++ == 0)
                ADD_FAILURE() << "a hit " << hit.arrivalNs << " ns in is dated " << d.wHour << ":" << d.wMinute << ":"
                              << d.wSecond << "." << d.wMilliseconds << ", " << localMs << " ms of the day by hand";
        }
    }
    EXPECT_GT(afterChange, 0u);
    EXPECT_EQ(misdated, 0u);
}

INSTANTIATE_TEST_SUITE_P(CardKinds, ClockChange,
                         EverySendingKind(),
                         KindName<SendingRig>);

} // namespace
