#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// One file mapped whole into memory: a new 1 GiB scratch file mapped for writing
// (`Create`), or an existing file mapped read-only (`OpenForRead`). A scratch file is sized
// sparse; its blocks are allocated by `Reserve` before they are written, so a full disk is
// a refused reservation and never a fault on a store into the map.
class CMemoryMapFile {
public:
    static constexpr uint64_t kCreateSize = 0x40000000; // 1 GiB
    // Reservations grow the allocated part in steps of this many bytes.
    static constexpr uint64_t kReserveStep = 4u << 20;

    CMemoryMapFile() = default;
    virtual ~CMemoryMapFile();
    CMemoryMapFile(const CMemoryMapFile&) = delete;
    CMemoryMapFile& operator=(const CMemoryMapFile&) = delete;

    // Creates a new file (mode 0600; an existing file or link of that name is refused and
    // left as it is), sizes it sparse to 1 GiB and maps it for reading and writing. 1 done;
    // 0 otherwise, and the object is closed.
    int Create(const std::string& path);
    // Makes sure the first bytes of a scratch file have disk blocks behind them. False when
    // the disk cannot give them (or bytes lies beyond the map); nothing may be written there.
    bool Reserve(uint64_t bytes);
    // Maps an existing file whole for reading; it is never changed, not even by Close. 1
    // done; 0 when it is missing, empty, cannot be mapped (nothing is created) or another
    // open of it writes (it is shared for reading only, FileShare.h). A part of the file that
    // is cut off while it is mapped reads as zeros, and cut, when given, becomes 1 then.
    int OpenForRead(const std::string& path, std::atomic<int32_t>* cut = nullptr);
    // Releases view and file; a scratch file whose keep-size flag is 0 is cut to zero
    // length first. Safe to call repeatedly.
    void Close();

    // 1 after construction; 0 makes Close empty the file.
    int m_keepSize = 1;

    bool IsOpen() const { return m_view != nullptr; }
    uint8_t* View() const { return static_cast<uint8_t*>(m_view); }
    uint64_t Size() const { return m_size; }
    bool ReadOnly() const { return m_readOnly; }

private:
    int m_fd = -1;
    void* m_view = nullptr;
    int m_guard = -1; // slot of a read-only view among the guarded ones
    uint64_t m_size = 0;
    uint64_t m_reserved = 0;
    bool m_readOnly = false;
};
