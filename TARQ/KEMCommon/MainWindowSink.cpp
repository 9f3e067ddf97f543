#include "KEMCommon/MainWindowSink.h"

#include <memory>
#include <mutex>

#include "Platform/CriticalSection.h"

namespace {

CMyCriticalSection g_lock;
// Shared so a call runs outside the lock on the handler it found, even if it is replaced
// meanwhile.
std::shared_ptr<const PostedRecordHandler> g_handler;

} // namespace

void SetPostedRecordHandler(PostedRecordHandler handler)
{
    auto installed = handler ? std::make_shared<const PostedRecordHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(g_lock);
    g_handler = std::move(installed);
}

bool HasPostedRecordHandler()
{
    std::lock_guard lock(g_lock);
    return g_handler != nullptr;
}

bool HandPostedRecord(int code, ErrorEventRecord* record)
{
    std::shared_ptr<const PostedRecordHandler> handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_handler;
    }
    if (!handler)
        return false;
    (*handler)(code, record);
    return true;
}
