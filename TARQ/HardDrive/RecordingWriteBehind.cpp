/*
 * A ring of 64 jobs links the posting threads to one worker, which the first Post starts. Lock
 * guards the ring, Stopping and the start of Worker; the calls that touch the disk run outside it,
 * so a slow disk does not keep it taken. Each queued job owns a duplicated descriptor, closed by
 * whoever takes the job out: Run after its work, the destructor for what is left.
 */
#include "HardDrive/RecordingWriteBehind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "KEMCommon/Log.h"

RecordingWriteBehind::~RecordingWriteBehind()
{
    {
        std::lock_guard lock(Lock);
        Stopping = true;
    }
    // Lock must be free by now: Run takes it to read Stopping, and the join would otherwise not
    // end.
    Wake.Set();
    if (Worker.joinable())
        Worker.join();
    // What was not done yet the kernel does in its own time.
    for (; Count > 0; --Count, Head = (Head + 1) % kQueueLength)
        ::close(Queue[Head].Fd);
}

bool RecordingWriteBehind::Post(int fd, uint64_t sendFrom, uint64_t sendTo, uint64_t giveFrom, uint64_t giveTo)
{
    {
        std::lock_guard lock(Lock);
        if (Stopping || Count == kQueueLength)
            return false;
        if (!Worker.joinable()) {
            try {
                Worker = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        // With a duplicate of its own, the job stays valid when the caller closes fd right after
        // Post.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return false;
        // With Head 62 and Count 3 the job goes to slot 65 % 64 = 1.
        Queue[(Head + Count) % kQueueLength] = Job{own, sendFrom, sendTo, giveFrom, giveTo};
        ++Count;
    }
    Wake.Set();
    return true;
}

void RecordingWriteBehind::Run()
{
    // Limits the log to the first failure in a row; a success arms the message again.
    bool failing = false;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(Lock);
            if (Stopping)
                return;
            if (Count > 0) {
                job = Queue[Head];
                Head = (Head + 1) % kQueueLength;
                --Count;
            }
        }
        // Fd is still the default -1 when the ring was empty, as queued descriptors are 0 or more.
        if (job.Fd < 0) {
            Wake.Wait();
            continue;
        }
        // An empty range counts as sent without a call, since a length of 0 would mean everything
        // up to the end of the file.
        const bool sent = job.SendTo <= job.SendFrom ||
                          ::sync_file_range(job.Fd, static_cast<off_t>(job.SendFrom),
                                            static_cast<off_t>(job.SendTo - job.SendFrom), SYNC_FILE_RANGE_WRITE) == 0;
        if (!sent && !failing)
            KEM_LOG(std::string("Recording store: a recording file cannot be written back: ") + std::strerror(errno));
        failing = !sent;
        // Only clean pages that no view maps leave the page cache: dirty ones, those being
        // written and those a reader has mapped stay where they are.
        if (sent && job.GiveTo > job.GiveFrom)
            ::posix_fadvise(job.Fd, static_cast<off_t>(job.GiveFrom), static_cast<off_t>(job.GiveTo - job.GiveFrom),
                            POSIX_FADV_DONTNEED);
        ::close(job.Fd);
    }
}
