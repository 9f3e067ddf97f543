/*
 * Declares a dialog that gathers input files, columns, a time range, filter values and a size
 * limit in its widgets, and keeps a conversion's state beside them. That state is a
 * ConvertSettings, a std::thread and two atomics, the running flag and the progress count, which
 * threads may read and write without a lock. The paths, the settings and the window count are
 * plain members, so sharing them between threads needs an order of calls that keeps accesses
 * apart.
 */
#pragma once
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KEMCommon/ParamViewConfig.h"
#include "Tools/ConvertEngine.h"
#include "UiKit/Dialog.h"

class IAcquisitionSession;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

// The text/CSV conversion tool: recordings become hit tables and per-channel waveform
// files in text or CSV form.
class CKEMFileConvertDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 291;

    CKEMFileConvertDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMFileConvertDlg() override;

    // A thread whose function has returned stays joinable until it is joined, so this still
    // answers true after the flag drops to 0 and turns false only once the join is done as well.
    bool IsRunning() const { return m_running.load() != 0 || m_worker.joinable(); }
    // The output size limit in MiB, kept between dialogs.
    static int SizeLimit();

    void OpenDataFiles();
    void OnSelectOutputFolder();
    void OnConvert();
    void StartConvert();
    void OnSelectAll();
    void OnTimeRange();
    void OnSetupFileCheck();
    void OnBrowseSetupFile();
    void OnAssignChannel();
    void OnFilterEnable();
    void OnFilterTypeChanged();
    void OnTimer();
    void EnableControls(bool enable);
    void DeleteSelectedFiles();

    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CollectSelectedFiles(const QStringList& chosen, std::vector<std::string>& paths);
    void ShowSpan(const std::string& path);
    uint32_t CountInWindow(const std::string& path);
    void ConvertThreadProc();
    void OnConvertFinished();
    // Button 378, no bar, the running flag cleared.
    void SetIdle();
    QString Elapsed() const;

    // Held by reference and not owned: the session must outlive the dialog.
    IAcquisitionSession& m_session;
    int m_filterOrder = 100;
    double m_filterLow = 0;
    double m_filterHigh = 0;
    int m_sizeLimitTyped = 100;
    QPushButton* m_open = nullptr;
    QCheckBox* m_associated = nullptr;
    QListWidget* m_inputs = nullptr;
    QPushButton* m_folderButton = nullptr;
    QLineEdit* m_folder = nullptr;
    QListWidget* m_outputs = nullptr;
    QCheckBox* m_txt = nullptr;
    QCheckBox* m_csv = nullptr;
    QCheckBox* m_timeRange = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    QLabel* m_span = nullptr;
    QListWidget* m_columns = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QCheckBox* m_setupCheck = nullptr;
    QLineEdit* m_setupPath = nullptr;
    QPushButton* m_setupBrowse = nullptr;
    QCheckBox* m_assignChannel = nullptr;
    QComboBox* m_channel = nullptr;
    QCheckBox* m_filterEnable = nullptr;
    QComboBox* m_filterType = nullptr;
    QLineEdit* m_order = nullptr;
    QLineEdit* m_low = nullptr;
    QLineEdit* m_high = nullptr;
    QLineEdit* m_sizeLimit = nullptr;
    QLabel* m_elapsed = nullptr;
    QCheckBox* m_relative = nullptr;
    QPushButton* m_convert = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_timer = nullptr;

    std::vector<std::string> m_inputPaths;
    std::unique_ptr<ParamViewConfig> m_columnTable;
    std::atomic<int> m_running{0};
    std::atomic<uint32_t> m_progressCount{0};
    int64_t m_startMs = 0; // when the run started, on the monotonic clock
    uint32_t m_windowCount = 0;
    tools::ConvertSettings m_settings;
    // Must be joined before it is destroyed or assigned over, since a joinable std::thread then
    // ends the process through std::terminate. As the last member it is destroyed first, ahead of
    // the settings and atomics above.
    std::thread m_worker;
};
