/*
 * Checks the TOLM server's state before and after a stop, and the record pool behind it. The
 * device-count notice is the main thread: Stop posts it to queue 0, and it reaches the callback
 * only when that queue is run. The tests therefore run the queue by hand, with the server still
 * alive or already destroyed, and look at what the callback noted. The pool test uses pools of its
 * own, so it leaves the shared one alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "DriverFixture.h"
#include "HardDrive/TOLM/TOLMDataServer.h"
#include "HardDrive/TOLM/TOLMRecordPool.h"
#include "Thread/ThreadManager.h"

namespace {

using TOLM_SERVER::CTOLMDataServer;

// Lives in a shared pointer because the server owns the Recorder and destroys it with itself,
// while the test still wants to read the calls.
struct Calls {
    std::mutex lock;
    std::vector<std::pair<int64_t, int64_t>> seen;
};

class Recorder : public ICallback {
public:
    explicit Recorder(std::shared_ptr<Calls> calls) : m_Calls(std::move(calls)) {}
    int64_t Invoke(int64_t code, int64_t parameter) override
    {
        std::lock_guard lock(m_Calls->lock);
        m_Calls->seen.emplace_back(code, parameter);
        return 0;
    }

private:
    std::shared_ptr<Calls> m_Calls;
};

class TOLMServerTest : public dral1_test::ProgramFolderTest {};

TEST_F(TOLMServerTest, ConstructedStoppedWithDefaultsAndAFullPool)
{
    CTOLMDataServer server;
    EXPECT_EQ(server.Address(), "127.0.0.1");
    EXPECT_EQ(server.Port(), 29006);
    EXPECT_EQ(server.StopFlag(), 1);
    EXPECT_FALSE(server.HasPort());
    EXPECT_EQ(CMemoryPool::Records().Count(), kTOLMRecordCount);

    // A second server must not list the pool's records a second time.
    const size_t listed = CMemoryPool::Records().ListedCount();
    CTOLMDataServer another;
    EXPECT_EQ(CMemoryPool::Records().ListedCount(), listed);
}

// Runs the tasks waiting on queue 0 on the test's own thread, so the test chooses the moment of
// delivery.
void RunUiQueue()
{
    CThreadManager::Instance().RunQueue(0);
}

TEST_F(TOLMServerTest, StopWithoutPortSendsNothing)
{
    auto calls = std::make_shared<Calls>();
    {
        CTOLMDataServer server;
        server.SetCallback(std::make_unique<Recorder>(calls));
        server.Stop();
        // Stopping again has to be harmless too.
        server.Stop();
        // Runs while the server still exists. After its destruction an empty list would prove
        // nothing, because a late notice is dropped then anyway.
        RunUiQueue();
    }
    EXPECT_TRUE(calls->seen.empty());
    EXPECT_EQ(LogText().find("通知线程退出"), std::string::npos);
}

TEST_F(TOLMServerTest, StopWithPortReportsDeviceCountOnQueueZero)
{
    auto calls = std::make_shared<Calls>();
    CTOLMDataServer server;
    server.SetCallback(std::make_unique<Recorder>(calls));
    server.OpenPort();
    server.Stop();
    EXPECT_FALSE(server.HasPort());
    EXPECT_EQ(server.StopFlag(), 1);
    EXPECT_TRUE(calls->seen.empty()); // delivered on queue 0, not by Stop itself
    RunUiQueue();
    EXPECT_EQ(calls->seen, (std::vector<std::pair<int64_t, int64_t>>{{TOLM_SERVER::kInvokeDeviceCount, 0}}));
    const std::string log = LogText();
    EXPECT_NE(log.find("通知线程退出。"), std::string::npos);
    EXPECT_NE(log.find("文件服务器关闭。"), std::string::npos);
}

TEST_F(TOLMServerTest, DeviceCountTaskOutlivingTheServerCallsNobody)
{
    auto calls = std::make_shared<Calls>();
    {
        CTOLMDataServer server;
        server.SetCallback(std::make_unique<Recorder>(calls));
        server.OpenPort();
        server.Stop();
    }
    // The posted task is still waiting here, but the server and its callback are gone, so running
    // it has to reach nobody.
    RunUiQueue();
    EXPECT_TRUE(calls->seen.empty());
}

TEST(TOLMRecordPool, RecordsAreHandedOutOnceAndForeignPointersRefused)
{
    CMemoryPool pool;
    ASSERT_TRUE(pool.Create(3, sizeof(TOLMRecord)));
    void* a = pool.Take();
    void* b = pool.Take();
    void* c = pool.Take();
    // The pool was created with three records, and an empty pool answers with null instead of
    // growing.
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);

    TOLMRecord outside{};
    EXPECT_FALSE(pool.GiveBack(&outside));
    // An address inside the block is refused as well unless it is the start of a record.
    EXPECT_FALSE(pool.GiveBack(static_cast<uint8_t*>(a) + 1));
    EXPECT_TRUE(pool.GiveBack(a));
    EXPECT_FALSE(pool.GiveBack(a)); // twice would hand it out twice
    EXPECT_EQ(pool.ListedCount(), 1u);
    // It is the only record listed, so it has to be the one handed out.
    EXPECT_EQ(pool.Take(), a);

    CMemoryPool kept;
    // Keep lists a pointer the pool did not allocate, which GiveBack refuses; no block is needed
    // for it.
    kept.Keep(&outside);
    EXPECT_FALSE(kept.HasBlock());
    EXPECT_EQ(kept.ListedCount(), 1u);
}

} // namespace
