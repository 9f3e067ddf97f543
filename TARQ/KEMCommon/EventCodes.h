#pragma once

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
// Recording stopped: posted with line = string id kStrStorageFull, kStrFileLimit or
// kStrHitFileLimit; value = the errno value when the next pair of the recording could not be
// created, else 0.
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
// value = pointer to the located cluster's events (LocatedClusterEvents, read only during the
// raise), line = its running number within the selection, from 0.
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
inline constexpr int kStrHitFileLimit = 753; // a recomputed hit file at 4 GiB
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
