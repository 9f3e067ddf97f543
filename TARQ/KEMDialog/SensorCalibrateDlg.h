#pragma once
// The automatic sensor test: each test channel's sensor emits pulses in turn while the largest
// amplitude every other channel receives is kept in an emitter-by-receiver matrix.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/HitRecord.h"
#include "KEMView/KEMViewDataThread.h"
#include "Platform/CriticalSection.h"
#include "Platform/Event.h"
#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kemdialog {

constexpr int PulseIntervalMs(int intervalIndex)
{
    return 400 + 50 * intervalIndex;
}
// The driver's pulse word: interval / 50 ms in bits 16 and up, the width in µs in bits 8
// to 15, the number of pulses in bits 0 to 7.
constexpr int PulseWord(int widthIndex, int countIndex, int intervalIndex)
{
    return (PulseIntervalMs(intervalIndex) / 50) << 16 | (widthIndex + 1) << 8 | (countIndex + 1);
}

// The matrix and the reading of hits, apart from the window. Any thread may call it.
class SensorTestMatrix {
public:
    static constexpr int kChannels = 128;
    static constexpr uint32_t kReadBlock = 1000;

    struct Cell {
        int Row = 0;    // the emitter's position among the test channels
        int Column = 0; // the receiver's position
        float Value = 0.0f;
    };

    SensorTestMatrix();

    // Test channels: the existing rows among the first 128 that extract hits, in row order.
    void LoadChannels(const std::vector<CChannelConfigGridRow>& rows);
    std::vector<int> TestChannels() const;
    // Position of a channel among the test channels, -1 when it takes no part.
    int RowOf(int channel) const;

    void Clear();
    float At(int emitter, int receiver) const;

    void SetEmitter(int channel) { m_emitter.store(channel); }
    int Emitter() const { return m_emitter.load(); }
    void SetLastSequence(uint32_t sequence) { m_last.store(sequence); }
    uint32_t LastSequence() const { return m_last.load(); }

    // Reads up to 1000 hits past the last sequence number from what the session has saved
    // and keeps the maxima; the cells raised, for the list.
    std::vector<Cell> Poll(IAcquisitionSession& session);
    std::vector<Cell> Update(const HitRecord* hits, int count);

private:
    mutable CMyCriticalSection m_lock;
    std::array<std::array<float, kChannels>, kChannels> m_matrix{};
    std::vector<int> m_testChannels;
    std::array<int, kChannels> m_rowOf{};
    std::atomic<int> m_emitter{-1};
    std::atomic<uint32_t> m_last{0};
    std::vector<HitRecord> m_buffer;
};

} // namespace kemdialog

// Modeless: OK and Cancel hide it. Made once with the main window as its parent and
// destroyed with it.
class CKEMSensorCalibrateDlg : public ui::Dialog, public IPoll {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 255;
    static constexpr int kIdChannel = 1120;
    static constexpr int kIdWidth = 1126;
    static constexpr int kIdInterval = 1134;
    static constexpr int kIdCount = 1127;
    static constexpr int kIdCyclic = 1137;
    static constexpr int kIdStartStop = 1101;
    static constexpr int kIdProgress = 1128;
    static constexpr int kIdClear = 1129;
    static constexpr int kIdReread = 1197;
    static constexpr int kIdMatrix = 1125;
    static constexpr unsigned kStrAllChannels = 163;
    static constexpr unsigned kStrEmitter = 309;
    static constexpr unsigned kStrStart = 310;
    static constexpr unsigned kStrStop = 311;
    static constexpr int kFinalWaitMs = 500;

    explicit CKEMSensorCalibrateDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    // Ends a running emission and waits for its thread.
    ~CKEMSensorCalibrateDlg() override;

    void ReloadChannels();
    void ShowMatrix();
    void UpdateButtons();
    void OnStartStop();
    void OnClearData();
    void OnBusEvent(int code);
    // Called by the emission thread after each pulse.
    void Poll() override;

    bool IsRunning() const { return m_running.load() != 0; }
    bool HasEmissionThread() const { return m_thread.joinable(); }
    const kemdialog::SensorTestMatrix& Matrix() const { return m_matrix; }
    QTableWidget* MatrixList() const { return m_list; }
    QProgressBar* Progress() const { return m_progress; }

    void accept() override { hide(); }
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void EmitThread(std::vector<int> channels, int word, int intervalMs);
    void OnEmitEnded();
    void ShowCells(const std::vector<kemdialog::SensorTestMatrix::Cell>& cells);
    void EndEmission();

    IAcquisitionSession& m_session;
    std::unique_ptr<SessionSubscription> m_subscription;
    kemdialog::SensorTestMatrix m_matrix;
    std::atomic<int> m_running{0};
    std::atomic<int> m_cyclic{0};
    platform::Event m_stop{true};
    std::thread m_thread;
    int m_channelSel = 0;
    int m_widthSel = 5;
    int m_countSel = 4;
    int m_intervalSel = 1;

    QComboBox* m_channel = nullptr;
    QComboBox* m_width = nullptr;
    QComboBox* m_interval = nullptr;
    QComboBox* m_count = nullptr;
    QCheckBox* m_cyclicCheck = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QTableWidget* m_list = nullptr;
};
