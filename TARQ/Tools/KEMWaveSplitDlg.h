/*
 * Declares a dialog that holds its widgets, the chosen ranges and a worker thread in one object,
 * and gives its outcome to the caller through const getters. The running state is atomic and can
 * be read from any thread. The other fields are plain and the class declares no mutex, so a write
 * on one thread must be ordered before a use on another, for example by starting or joining the
 * thread.
 */
#pragma once
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/FileGroupManager.h"
#include "KEMCommon/SystemTime.h"
#include "Tools/ExtractEngine.h"
#include "UiKit/Dialog.h"

class IAcquisitionSession;
class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// The range extraction tool: cuts the records of a time window, a frame range and a set of
// channels out of a recording group into one new file.
class CKEMWaveSplitDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30735;

    CKEMWaveSplitDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMWaveSplitDlg() override;

    // What the main window reads after the dialog has ended.
    bool ReplayFlag() const { return m_replay; }
    bool Completed() const { return m_completed; }
    QString OutputPath() const { return m_outputPath; }
    bool IsWaveKind() const { return m_waves; }
    bool IsRunning() const { return m_running.load() != 0; }

    void OpenDataFiles();
    void OnSelectOutputFolder();
    void OnExtract();
    void OnStartStop();
    void OnSelectAll();
    void OnTimeRange();
    void OnFrameRange();
    void OnReplayCheck();
    void EnableControls(bool enable);

    // Overridden along with closeEvent(), so accepting, rejecting and closing the window all pass
    // through this class.
    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Qt calls this just for objects it was installed on; returning true stops the event from
    // reaching them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ExtractThreadProc();
    void OnExtractionDone();
    void AddOutputName(const QString& path);
    void SetIdle();
    void Join();

    QPushButton* m_open = nullptr;
    QListWidget* m_sources = nullptr;
    QPushButton* m_folderButton = nullptr;
    QLineEdit* m_folder = nullptr;
    QListWidget* m_outputs = nullptr;
    QCheckBox* m_timeRange = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLabel* m_span = nullptr;
    QListWidget* m_channels = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QCheckBox* m_frameRange = nullptr;
    QLineEdit* m_firstFrame = nullptr;
    QLineEdit* m_lastFrame = nullptr;
    QCheckBox* m_replayBox = nullptr;
    QPushButton* m_extract = nullptr;
    QProgressBar* m_progress = nullptr;

    std::vector<std::string> m_sourcePaths;
    std::vector<GroupFilePair> m_entries;
    bool m_waves = false;
    // One byte per channel, zeroed at construction; valid indexes are 0 to 127.
    std::array<uint8_t, 128> m_channelFlags{};
    std::atomic<int> m_running{0};
    bool m_completed = false;
    bool m_replay = false;
    QString m_outputPath;
    uint32_t m_sampleLength = 2048;
    uint32_t m_frameCount = 100;
    // Unsigned, so a reversed range wraps when subtracted: 3 - 5 gives 4294967294.
    uint32_t m_first = 0;
    uint32_t m_last = 0;
    uint32_t m_frameBase = 0;
    // Zeroed, so month and day are 0 and this is no calendar date until set.
    SYSTEMTIME m_start{};
    SYSTEMTIME m_end{};
    bool m_useTime = false;
    bool m_useFrames = false;
    tools::ExtractSettings m_settings;
    // Must be joined before it is reassigned or destroyed: a std::thread still joinable then ends
    // the program through std::terminate.
    std::thread m_worker;
};
