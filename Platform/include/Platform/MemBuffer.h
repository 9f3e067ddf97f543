#pragma once
#include <semaphore.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The block through which the main program and the rating program exchange the rating
// settings: 6296 bytes, little-endian, packed. Everything after the status word has the
// layout of the settings file "Gradmoor.data".
#pragma pack(push, 1)
struct GradmoorStrengthLevel {
    uint8_t Bytes[2088];
};
struct GradmoorActivity {
    uint8_t Bytes[20];
};
struct GradmoorSettings {
    static constexpr uint32_t kMaxStrengthLevels = 3;
    uint32_t StrengthLevelCount;
    GradmoorStrengthLevel StrengthLevels[kMaxStrengthLevels];
    GradmoorActivity Activity;
    uint32_t StatisticsTime;
};
struct GradmoorSharedBlock {
    uint32_t Status;
    GradmoorSettings Settings;
};
#pragma pack(pop)
static_assert(sizeof(GradmoorSettings) == 6292);
static_assert(sizeof(GradmoorSharedBlock) == 6296);
static_assert(offsetof(GradmoorSharedBlock, Settings) == 4);
static_assert(offsetof(GradmoorSharedBlock, Settings.StrengthLevels) == 8);
static_assert(offsetof(GradmoorSharedBlock, Settings.Activity) == 6272);
static_assert(offsetof(GradmoorSharedBlock, Settings.StatisticsTime) == 6292);

// The status word's values.
enum GradmoorStatus : uint32_t {
    kGradmoorStatusNone = 0,
    kGradmoorStatusEditing = 1,   // written by the main program before it starts the editor
    kGradmoorStatusAccepted = 2,  // the user accepted the settings
    kGradmoorStatusCancelled = 3, // the user cancelled
};

// The named shared block "Gradmoor": a POSIX shared-memory object of this user only (mode
// 0600) mapped whole for reading and writing, and a named semaphore of the same name as the
// lock of a settings session.
class CMemBuffer {
public:
    static constexpr const char* kName = "Gradmoor";

    // Tests give a name of their own, so that runs side by side do not meet.
    explicit CMemBuffer(std::string name = kName);
    virtual ~CMemBuffer();
    CMemBuffer(const CMemBuffer&) = delete;
    CMemBuffer& operator=(const CMemBuffer&) = delete;

    // Creates the block, or opens it when another process made it. 0 when a block is held
    // already (it stays usable) or when the block cannot be made, opened or mapped; a block
    // that another user owns or others may open is refused.
    int Create();
    // Unmaps and closes; gives the lock back when held. Always 1.
    int Close();
    bool IsOpen() const { return m_view != nullptr; }

    // The status word, read with acquire order (0 without a block).
    uint32_t ReadStatus() const;
    // Stores the status word with release order; everything written before it is seen by a
    // reader that sees the status.
    int WriteStatus(uint32_t status);
    // Copies the settings in, then stores the status last. 0 without a block or with a
    // level count above the fixed array.
    int WriteSettings(const GradmoorSettings& settings, uint32_t status);
    // Copies the settings out after reading the status (returned through status), counts as
    // written, also past the records: readers use no more levels than there are records.
    // 0 without a block.
    int ReadSettings(GradmoorSettings& settings, uint32_t* status = nullptr) const;

    // Takes the lock of a settings session, waiting up to timeoutMs (negative: without
    // limit). A lock left held by a process that died is taken over. 1 when taken.
    int Lock(int timeoutMs);
    void Unlock();
    bool HoldsLock() const { return m_locked; }

    // Removes the named block and semaphore; processes that have them open keep them.
    static void Remove(const std::string& name = kName);

private:
    std::string m_name;
    GradmoorSharedBlock* m_view = nullptr;
    int m_mapping = -1;
    sem_t* m_semaphore = nullptr;
    bool m_locked = false;
};
