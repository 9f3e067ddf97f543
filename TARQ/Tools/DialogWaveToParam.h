#pragma once
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/FileGroupManager.h"
#include "KEMCommon/SystemTime.h"
#include "Platform/Event.h"
#include "Tools/DialogWaveToParamRun.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"

class CKEMDrive;
class IAcquisitionSession;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

// The hit recomputation tool: runs the stored waveforms of a recording through Pulsor with
// a threshold and timing the user sets, into a new hit file that can be replayed.
class CDialogWaveToParam : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 629;

    CDialogWaveToParam(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CDialogWaveToParam() override;

    // What the main window reads after the dialog has ended.
    bool ReplayFlag() const { return m_replay; }
    int Result() const { return m_result; }
    QString OutputPath() const { return QString::fromStdString(m_outputPath); }
    // The recording to replay: the file of a run that kept it (a cancelled run keeps what it
    // wrote), never a failed one.
    QString ReplayPath() const;
    bool IsRunning() const { return m_running.load() != 0; }

    void OpenWaveFile();
    bool CreateFileDriver(const std::string& wavePath);
    bool ReadHeader();
    void OnStartConvert();
    void OnTimeRangeCheck();
    void OnFrameRangeCheck();
    void OnReportCheck() { m_reportFlag = !m_reportFlag; }
    void OnReplayCheck() { m_replay = !m_replay; }
    void OnAssociatedFilesCheck() { m_associated = !m_associated; }
    void OnChannelItemChanged(QListWidgetItem* item);
    void UpdateProgress(int percent, uint32_t total, uint32_t done);
    void WriteReport();

    // The message box of the recording tools; always on the UI thread.
    static void ShowMessage(const QString& text, ui::Icon icon);
    // Posts ShowMessage from any thread.
    static void PostShowMessage(const QString& text, ui::Icon icon);

    // How the report file is shown, false when nothing could show it; tests put in their own.
    using ReportOpener = std::function<bool(const QString& path)>;
    static void SetReportOpener(ReportOpener opener);

    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Observer;

    void ConvertTask();
    void OnConvertFinished(const tools::WaveToParamResult& r);
    void EnableRangeEdits();
    void SetIdleControls(bool idle);
    void Empty();

    IAcquisitionSession& m_session;
    QListWidget* m_files = nullptr;
    QPushButton* m_open = nullptr;
    QCheckBox* m_associatedBox = nullptr;
    QLineEdit* m_output = nullptr;
    QLineEdit* m_threshold = nullptr;
    QLineEdit* m_hdt = nullptr;
    QLineEdit* m_hlt = nullptr;
    QLineEdit* m_pdt = nullptr;
    QCheckBox* m_timeBox = nullptr;
    QLineEdit* m_beginTime = nullptr;
    QLineEdit* m_endTime = nullptr;
    QCheckBox* m_frameBox = nullptr;
    QLineEdit* m_beginIndex = nullptr;
    QLineEdit* m_endIndex = nullptr;
    QListWidget* m_channels = nullptr;
    QCheckBox* m_reportBox = nullptr;
    QCheckBox* m_replayBox = nullptr;
    QPushButton* m_start = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;

    std::string m_wavePath;
    std::string m_outputPath;
    std::vector<GroupFilePair> m_group;
    std::string m_headerText;
    std::vector<CChannelConfigGridRow> m_recordedRows;
    std::unique_ptr<CKEMDrive> m_reader;

    std::atomic<int> m_running{0};
    std::atomic<int> m_cancel{0};
    bool m_reportFlag = false;
    bool m_replay = false;
    bool m_timeRange = false;
    bool m_frameRange = false;
    bool m_associated = false;
    bool m_filling = false;
    int m_result = 0;
    tools::WaveToParamValues m_values;
    uint32_t m_totalWaves = 0;
    uint32_t m_indexBase = 0;
    SYSTEMTIME m_begin{};
    SYSTEMTIME m_end{};
    int64_t m_startMs = 0; // when the run started, on the monotonic clock
    tools::WaveToParamSettings m_settings;   // the worker's copy
    tools::WaveToParamResult m_last;
    platform::Event m_workerDone{true, true};
};
