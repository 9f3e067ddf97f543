#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Platform/CriticalSection.h"

// Codes of the program-wide event bus (g_ErrorEvent). Texts must live as long as the
// program: raisers pass these constants or literals.

// Error of a wired-LAN or wireless-LAN device link; text: one of the link error texts.
inline constexpr int kEventLinkError = 1;
// A wireless-LAN device accepted / refused a configuration step; text formatted with the
// device number.
inline constexpr int kEventDeviceConfigOk = 4100;
inline constexpr int kEventDeviceConfigFailed = 4106;
// State of the wireless-LAN data listener.
inline constexpr int kEventListenerState = 4108;
// A block of data arrived from a LAN device; text: the device's address.
inline constexpr int kEventDataReceived = 4109;
inline constexpr int kEventSampleStart = 4200;
inline constexpr int kEventSampleStop = 4201;
// Views to state 2; not raised by the program itself.
inline constexpr int kEventViewState2 = 4202;
inline constexpr int kEventExit = 4203;
// Acquisition or replay running.
inline constexpr int kEventSampleRunning = 4207;
// Recording stopped: posted with line = string id kStrStorageFull or kStrFileLimit.
inline constexpr int kEventStorageStopped = 4208;
// Number of connected networked devices; value = the count.
inline constexpr int kEventDeviceCount = 4210;
inline constexpr int kEventPause = 4300;
// value = pointer to the WaveRecord shown.
inline constexpr int kEventNewWave = 4400;
// value = pointer to the chosen hit-list row.
inline constexpr int kEventParamToWave = 4401;
// value = pointer to {first sample, last sample}.
inline constexpr int kEventWaveletZoom = 4402;
inline constexpr int kEventWaveZoom = 4403;
// value, file and line carry the location view's event data.
inline constexpr int kEventLocationParams = 4410;
// Posted; value = pointer to {hit number, channel} (two 32-bit integers, read only during
// the post), line = the 1-based hit number.
inline constexpr int kEventAlarm = 4420;
inline constexpr int kEventUpdateTag = 4421;
inline constexpr int kEventReserved = 4422;
// Status-bar refresh; the main window treats every code up to kEventStatusLast alike.
inline constexpr int kEventRefreshStatus = 4423;
inline constexpr int kEventStatusLast = 4463;

// String-table ids carried in the line of kEventStorageStopped, and used for the alarm
// caption and the hit-count pane.
inline constexpr int kStrStorageFull = 616; // "存储空间不足,采样已停止."
inline constexpr int kStrFileLimit = 617;   // "达到存储文件个数上限,采集停止."
inline constexpr int kStrAlarmCaption = 361; // "参数%u触发报警！"
inline constexpr int kStrHitCountPane = 521; // "撞击总数"

// Texts of the codes.
inline constexpr const char* kTextSampleStart = "数据采集开始。";
inline constexpr const char* kTextSampleStop = "数据采集结束。";
inline constexpr const char* kTextExit = "退出程序。";
inline constexpr const char* kTextPause = "PAUSE";
inline constexpr const char* kTextUnpause = "UNPAUSE";
inline constexpr const char* kTextNewWave = "更新波形数据。";
inline constexpr const char* kTextParamToWave = "PARAMTOWAVE";
inline constexpr const char* kTextZoom = "ZOOM";
inline constexpr const char* kTextLocationParams = "定位参数";
inline constexpr const char* kTextAlarm = "ALARM";
inline constexpr const char* kTextUpdateTag = "UpdateTag";
inline constexpr const char* kTextRefreshStatus = "更新状态栏";
inline constexpr const char* kTextDeviceCountPane = "TOLM Device";

// Formats of kEventDeviceConfigOk / kEventDeviceConfigFailed, with the device number.
inline constexpr const char* kTextDeviceConnected = "设备%d连接成功。";
inline constexpr const char* kTextDeviceSettingsApplied = "设备%d参数设置成功。";
inline constexpr const char* kTextDeviceSampling = "设备%d启动采样成功。";
inline constexpr const char* kTextDeviceConnectFailed = "设备%d连接失败。";
inline constexpr const char* kTextDeviceSettingsFailed = "设备%d参数设置失败。";
inline constexpr const char* kTextDeviceSamplingFailed = "设备%d启动采样失败。";

// Texts of kEventListenerState.
inline constexpr const char* kTextListening = "启动数据监听成功，正在监听数据。";
inline constexpr const char* kTextListenerStopped = "数据监听服务已停止。";

// Link error texts of kEventLinkError, wired LAN then wireless LAN.
inline constexpr const char* kTextLanCmdBufferFailed = "网口控制包接收缓冲区内存申请失败。";
inline constexpr const char* kTextWLanCmdBufferFailed = "无线网口控制包接收缓冲区内存申请失败。";
inline constexpr const char* kTextLanCmdReceiveError = "网口控制包接收发生错误，错误代码是：%0x";
inline constexpr const char* kTextWLanCmdReceiveError = "无线网口控制包接收发生错误，错误代码是：%0x";
inline constexpr const char* kTextLanCmdSocketFailed = "网口控制包接收创建CLan_CmdSocket对象失败。";
inline constexpr const char* kTextWLanCmdSocketFailed = "无线网口控制包接收创建CWLan_CmdSocket对象失败。";
inline constexpr const char* kTextLanDataBufferFailed = "网口数据包接收缓冲区内存申请失败。";
inline constexpr const char* kTextWLanDataBufferFailed = "无线网口数据包接收缓冲区内存申请失败。";
inline constexpr const char* kTextLanDataBindFailed = "网口数据包接收端口绑定失败。";
inline constexpr const char* kTextWLanDataBindFailed = "无线网口数据包接收端口绑定失败。";
inline constexpr const char* kTextLanListenFailed = "网口启动数据监听端口失败，端口可能被占用。";
inline constexpr const char* kTextWLanListenFailed = "无线网口启动数据监听端口失败，端口可能被占用。";
inline constexpr const char* kTextCmdPortInUse = "命令接收端口:%d被其它程序占用.";
inline constexpr const char* kTextDataPortInUse = "数据接收端口:%d被其它程序占用.";

// One block of the bus's record pool: what a worker posts to the main window.
struct ErrorEventRecord {
    const char* Text;       // a constant text or null: the record outlives the post
    intptr_t Value;         // passed on as given; the posted codes' receivers do not read it
    const char* File;       // the poster's source name
    int64_t Line;           // the line value (kEventStorageStopped: string id; kEventAlarm: hit number)
    int64_t AlarmHitNumber; // kEventAlarm queued for the alarm views: 1-based hit number
    int64_t AlarmChannel;   // ... and the hit's channel
    int64_t Code;           // the posted code, kept with the record while it is in flight
};

// A fixed pool of equal blocks: a stack of free block addresses in front of the blocks,
// one allocation. A block given back is the next one handed out.
class CErrorMemoryPool {
public:
    CErrorMemoryPool() = default;
    virtual ~CErrorMemoryPool();
    CErrorMemoryPool(const CErrorMemoryPool&) = delete;
    CErrorMemoryPool& operator=(const CErrorMemoryPool&) = delete;

    // 1 on success or when already built, 0 when the arena cannot be allocated.
    int Init(int blockSize, int count);
    // A free block, or nullptr when all are in flight.
    void* Take();
    // Ignores null and anything that is not one of the pool's blocks.
    void GiveBack(void* block);
    int FreeCount() const;
    int Count() const { return m_count; }
    CMyCriticalSection& Lock() { return m_lock; }

private:
    mutable CMyCriticalSection m_lock;
    unsigned char* m_arena = nullptr;
    void** m_free = nullptr;
    unsigned char* m_blocks = nullptr;
    int m_blockSize = 0;
    int m_count = 0;
    int m_top = -1;
};

// The program-wide event bus. Raising calls every hooked handler on the raising thread,
// the most recently hooked first. Hooking, unhooking and raising may happen on different
// threads at once: a raise works on the handler list as it was when it began, and a
// handler never runs after its Unhook returned (Unhook waits for a call in progress on
// another thread; a handler may unhook itself).
class CMy_ErrorEvent {
public:
    static constexpr int kBlockSize = 80;
    static constexpr int kBlockCount = 1500;

    CMy_ErrorEvent();
    ~CMy_ErrorEvent();
    CMy_ErrorEvent(const CMy_ErrorEvent&) = delete;
    CMy_ErrorEvent& operator=(const CMy_ErrorEvent&) = delete;

    // Raise.
    void MyErrorEvent(int code, const char* text, intptr_t value, const char* file, int line);

    // Hooks a member handler of receiver at the front of the list; a virtual handler is
    // called through the virtual, so derived classes get the event in their override.
    // Returns 0.
    // The receiver is taken as the handler's class.
    template <class R, class Ret>
    int Hook(std::type_identity_t<R>* receiver, Ret (R::*handler)(int, const char*, intptr_t, const char*, int));
    // Removes the newest handler of receiver (the object as it was hooked); nothing when it
    // has none.
    void Unhook(const void* receiver);

    // From worker threads: takes a record from the pool and posts it to the main window,
    // which raises the event on the UI thread; kEventAlarm goes to the alarm queue instead
    // while an alarm view exists. Never allocates; with the pool empty the event is lost.
    void PostRecord(int code, const char* text, intptr_t value, const char* file, int line);
    // The main window's side of a post: raise with the record's values, then give the
    // record back. record may be null.
    void RaisePosted(int code, ErrorEventRecord* record);
    void FreeRecord(ErrorEventRecord* record);

    // Alarm views count themselves in and out.
    void AddAlarmView() { m_alarmViewCount.fetch_add(1); }
    void RemoveAlarmView() { m_alarmViewCount.fetch_sub(1); }
    int AlarmViewCount() const { return m_alarmViewCount.load(); }
    // Under the alarm-queue lock: hands each queued record to perRecord, gives it back to
    // the pool and empties the queue.
    template <class F>
    void DrainAlarmQueue(F&& perRecord);

    CErrorMemoryPool& Pool() { return m_pool; }

    class HandlerNode;

private:
    using HandlerList = std::vector<std::shared_ptr<HandlerNode>>;
    void Insert(std::shared_ptr<HandlerNode> node);

    CMyCriticalSection m_listLock;
    std::shared_ptr<const HandlerList> m_handlers; // replaced whole on every hook and unhook
    CMyCriticalSection m_alarmLock;
    std::vector<ErrorEventRecord*> m_alarmQueue;
    CErrorMemoryPool m_pool;
    std::atomic<int> m_alarmViewCount{0};
};

// One hooked receiver and handler.
class CMy_ErrorEvent::HandlerNode {
public:
    virtual ~HandlerNode() = default;
    virtual void Invoke(int code, const char* text, intptr_t value, const char* file, int line) = 0;
    virtual bool IsFor(const void* receiver) const = 0;

private:
    friend class CMy_ErrorEvent;
    bool Enter();
    void Leave();
    void Retire();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0;
    bool m_removed = false;
};

template <class R, class Ret>
int CMy_ErrorEvent::Hook(std::type_identity_t<R>* receiver, Ret (R::*handler)(int, const char*, intptr_t, const char*, int))
{
    class Node final : public HandlerNode {
    public:
        Node(R* r, Ret (R::*h)(int, const char*, intptr_t, const char*, int)) : m_receiver(r), m_handler(h) {}
        void Invoke(int code, const char* text, intptr_t value, const char* file, int line) override
        {
            (m_receiver->*m_handler)(code, text, value, file, line);
        }
        bool IsFor(const void* receiver) const override { return receiver == static_cast<const void*>(m_receiver); }

    private:
        R* m_receiver;
        Ret (R::*m_handler)(int, const char*, intptr_t, const char*, int);
    };
    Insert(std::make_shared<Node>(receiver, handler));
    return 0;
}

template <class F>
void CMy_ErrorEvent::DrainAlarmQueue(F&& perRecord)
{
    std::lock_guard lock(m_alarmLock);
    for (ErrorEventRecord* record : m_alarmQueue) {
        perRecord(static_cast<const ErrorEventRecord&>(*record));
        m_pool.GiveBack(record);
    }
    m_alarmQueue.clear();
}

extern CMy_ErrorEvent g_ErrorEvent;
