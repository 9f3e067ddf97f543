#pragma once
#include <cstdint>
#include <thread>

#include "Platform/CriticalSection.h"
#include "Platform/Event.h"

// Sends written ranges of recording files to the disk and gives their clean pages back to
// the kernel, on a thread of its own: a writer doing it itself would stop whenever the file
// system does (a journal commit, a busy disk) while its records keep arriving.
class RecordingWriteBehind {
public:
    RecordingWriteBehind() = default;
    ~RecordingWriteBehind();
    RecordingWriteBehind(const RecordingWriteBehind&) = delete;
    RecordingWriteBehind& operator=(const RecordingWriteBehind&) = delete;

    // Queues the write-back of [sendFrom, sendTo) of the file fd, then the giving back of
    // the clean pages of [giveFrom, giveTo) (none when empty); the queue keeps a descriptor
    // of its own. False, with nothing queued, when the queue is full: the file system is
    // behind, and the kernel writes and frees those pages in its own time.
    bool Post(int fd, uint64_t sendFrom, uint64_t sendTo, uint64_t giveFrom, uint64_t giveTo);

private:
    struct Job {
        int Fd = -1;
        uint64_t SendFrom = 0;
        uint64_t SendTo = 0;
        uint64_t GiveFrom = 0;
        uint64_t GiveTo = 0;
    };
    static constexpr int kQueueLength = 64;

    void Run();

    CMyCriticalSection Lock;
    platform::Event Wake{false};
    Job Queue[kQueueLength];
    int Head = 0;
    int Count = 0;
    bool Stopping = false;
    std::thread Worker;
};
