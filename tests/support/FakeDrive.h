/*
 * Lets tests run the program's driver handling without hardware. ScopedFakeDrivers puts factories
 * into the program's class registry, and a driver made through one is a FakeDrive with the name
 * and kind of the class it replaces. Open fills its card slots with FakeCards, and its data thread
 * then pushes hits into card 0 until StopThread. The counts of live and destroyed drivers are
 * shared by the whole program, so a test should compare them with earlier values.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ClassRegistry.h"
#include "Thread/My_WorkThread.h"

namespace tarq_test {

// A card with the base behaviour and a test-chosen channel count.
class FakeCard : public CKEM_HardWare {
public:
    explicit FakeCard(uint32_t channels = 4) : CKEM_HardWare(channels) {}
};

// A driver that stands in for a real driver class under its real name. Its data thread
// (StartThread kind 0) keeps pushing hits into card 0 while it runs, so tests can see a
// driver's threads end before it goes away.
class FakeDrive : public CKEMDrive {
public:
    FakeDrive(std::string className, int32_t kind) : m_className(std::move(className))
    {
        SetDriveKind(kind);
        ++LiveObjects();
    }

    ~FakeDrive() override
    {
        // Has to come first: the thread holds a plain pointer to this drive and reads its card
        // slots.
        StopThread(kThreadData);
        ++Destroyed();
        --LiveObjects();
    }

    const char* GetRuntimeClassName() const override { return m_className.c_str(); }

    int Open(int) override
    {
        // Fills empty slots and leaves cards from an earlier Open in place. With a count of 0 the
        // drive stays closed and 0 is returned.
        for (int c = 0; c < m_cardsToOpen; ++c) {
            if (CardSlot(c) == nullptr)
                SetCardSlot(c, std::make_unique<FakeCard>(4));
        }
        SetOpened(m_cardsToOpen > 0 ? 1 : 0);
        return m_cardsToOpen;
    }

    int StartSample() override
    {
        CKEMDrive::StartSample();
        SetState(1);
        return 1;
    }

    void StopSample() override
    {
        // Undoes StartSample in reverse order: the state drops before the base class stops.
        SetState(0);
        CKEMDrive::StopSample();
    }

    int StartThread(int kind) override
    {
        // Asking for a data thread that already runs counts as success; another kind of thread
        // gives 0.
        if (kind != kThreadData || m_thread)
            return kind == kThreadData ? 1 : 0;
        m_thread = std::make_unique<DataThread>(this);
        m_thread->CreateThread(true);
        m_thread->ResumeThread();
        return 1;
    }

    int StopThread(int kind) override
    {
        if (kind != kThreadData || !m_thread)
            return 0;
        m_thread->Stop(false);
        m_thread.reset();
        return 1;
    }

    bool DataThreadRunning() const { return m_thread != nullptr; }

    using CKEMDrive::SetCardSlot;
    using CKEMDrive::SetDriveKind;

    // Takes effect at the next Open; cards already in their slots are not removed.
    void SetCardsToOpen(int count) { m_cardsToOpen = count; }

    // Objects of this class alive, and destroyed so far, program-wide.
    static std::atomic<int>& LiveObjects()
    {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& Destroyed()
    {
        static std::atomic<int> count{0};
        return count;
    }

private:
    class DataThread : public CMy_WorkThread {
    public:
        explicit DataThread(FakeDrive* drive) : m_drive(drive) {}
        void DoWork() override
        {
            // Without a card in slot 0 the thread just waits and tries again.
            if (CKEM_HardWare* card = m_drive->CardSlot(0)) {
                HitRecord hit{};
                hit.channel = 1;
                hit.counts = 1;
                // Arrival times rise by 1000 ns per hit: 1000, 2000, 3000.
                hit.arrivalNs = ++m_time * 1000;
                card->ParamFIFO[0].Push(hit, 1);
            }
            // Paces the hits at about one per millisecond; waiting on the stop event instead of
            // sleeping lets a stop cut the pause short.
            m_StopEvent.Wait(std::chrono::milliseconds(1));
        }

    private:
        FakeDrive* m_drive;
        uint64_t m_time = 0;
    };

    std::string m_className;
    int m_cardsToOpen = 1;
    std::unique_ptr<DataThread> m_thread;
};

// The drive kind a real class of that name has.
inline int32_t RealDriveKind(const std::string& name)
{
    // Exact names must be tested before the search for "_File" below. CKEMDrive_File_Mobrix
    // contains that text too and would otherwise come out as raw replay.
    if (name == "CKEMDrive_File_USB30_16Bit" || name == "CKEMDrive_File_WLan")
        return CKEMDrive::kKindReplay;
    if (name == "CKEMDrive_File_Mobrix")
        return CKEMDrive::kKindMobrixReplay;
    if (name.find("_File") != std::string::npos)
        return CKEMDrive::kKindRawReplay;
    if (name == "CKEMDrive_WLan")
        return CKEMDrive::kKindWLan;
    if (name == "CKEMDrive_USB30")
        return CKEMDrive::kKindUsb30;
    return CKEMDrive::kKindCard;
}

// Registers fake drivers under real class names in the program's registry while it lives.
class ScopedFakeDrivers {
public:
    explicit ScopedFakeDrivers(std::vector<std::string> names) : m_names(std::move(names))
    {
        ClassRegistry& registry = GetClassRegistry();
        // The base is added only if absent, and m_ownsBase remembers that, so the destructor
        // leaves a base registered by others alone.
        if (!registry.IsRegistered("CKEMDrive")) {
            registry.RegisterAbstract("CKEMDrive", "");
            m_ownsBase = true;
        }
        for (const std::string& name : m_names) {
            // The factory keeps its own copy of the name. The result is converted to a CKEMDrive
            // pointer explicitly, as the lambda would otherwise return one to FakeDrive.
            registry.Register<CKEMDrive>(name, "CKEMDrive", [name] {
                return std::unique_ptr<CKEMDrive>(std::make_unique<FakeDrive>(name, RealDriveKind(name)));
            });
        }
    }

    ~ScopedFakeDrivers()
    {
        ClassRegistry& registry = GetClassRegistry();
        for (const std::string& name : m_names)
            registry.Unregister(name);
        if (m_ownsBase)
            registry.Unregister("CKEMDrive");
    }

    // A copy would unregister the same names a second time.
    ScopedFakeDrivers(const ScopedFakeDrivers&) = delete;
    ScopedFakeDrivers& operator=(const ScopedFakeDrivers&) = delete;

private:
    std::vector<std::string> m_names;
    bool m_ownsBase = false;
};

} // namespace tarq_test
