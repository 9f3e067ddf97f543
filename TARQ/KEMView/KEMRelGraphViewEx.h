#pragma once
#include <QImage>
#include <QPoint>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "KEMView/KEMView.h"
#include "KEMView/RelGraphModel.h"
#include "Platform/CriticalSection.h"

namespace ui {
class RibbonComboBox;
}

// The correlation and distribution graph: up to four series of hit parameters against one
// x parameter, as scatters, histograms or time histories, drawn by the chart. The polling
// thread bins new hits under the view lock; the UI thread repaints at most every 250 ms and
// only after new hits.
class CKEMRelGraphViewEx : public CKEMView {
public:
    static constexpr const char* kClassName = "CKEMRelGraphViewEx";
    static constexpr int kPollIntervalMs = 2000;
    static constexpr size_t kMaxHitsPerCycle = 8000;
    static constexpr int kRedrawTimerMs = 250;
    static constexpr int64_t kKeepAliveAfterMs = 2000;
    static constexpr int kXParameterBoxId = 32857;
    static constexpr int kDisplayModeBoxId = 32859;
    enum MenuId : int {
        kMenuSavePicture = 100,
        kMenuCsv = 101,
        kMenuText = 102,
        kMenuReadout = 103,
        kMenuMarkHistogram = 104,
    };

    CKEMRelGraphViewEx(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMRelGraphViewEx() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetGraphConfig(const GraphConfig* config, int code) override;
    int GetGraphConfig(GraphConfig* config, int& which) override;
    void OnViewCommand(int code, int argument) override;
    void Poll() override;
    // Under the view lock: the polling thread filters with it.
    void EditParamFilter(const std::function<void(HitEventFilter&)>& edit) override
    {
        std::lock_guard lock(m_viewLock);
        edit(m_paramFilter);
    }

    // The x-parameter box of the contextual ribbon changed: the display-mode box is refilled
    // for the chosen x type. Null boxes do nothing.
    static void OnXParameterChanged(ui::RibbonComboBox* xBox, ui::RibbonComboBox* modeBox);

    // The key C: the graph empties and stays empty until the next acquisition start.
    bool IsFrozen() const { return m_frozen.load(std::memory_order_acquire); }
    bool InReadoutMode() const { return m_readout; }
    // Runs fn on the graph's data under the view lock.
    template <typename Fn>
    auto WithModel(Fn fn) const
    {
        std::lock_guard lock(m_viewLock);
        return fn(m_model);
    }
    // Milliseconds of a steady clock; tests replace it.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // The picture of the last paint.
    const QImage& Drawing() const { return m_drawing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowContextMenu(QPoint localPos);
    void ExportChart(int format);
    void SavePicture();
    void KeepAlive();
    // The external inputs' names and scaling as the hit-list columns hold them now, and the
    // frequency factor of the sampling settings; true when a series was renamed.
    bool TakeSettings();
    static float FrequencyFactorOf(const SessionSettings& settings);
    void Repaint();
    int64_t Now() const;

    mutable CMyCriticalSection m_viewLock; // the model and the chart
    CRelGraphModel m_model;

    // Polling thread only, and Reset while it holds the cycle lock.
    std::mutex m_cycleLock;
    std::vector<HitRecord> m_fetched;
    HitEventFilter m_global; // polling thread
    size_t m_fetchedUsed = 0;
    std::vector<HitRecord> m_fresh; // the polling thread's batch being read
    uint64_t m_cycleResets = 0;     // under m_cycleLock
    std::vector<HitRecord> m_buffer;

    std::atomic<bool> m_frozen{false};
    std::atomic<int64_t> m_lastDataTime{0};
    std::atomic<bool> m_redrawPending{false};
    std::function<int64_t()> m_clock;

    // UI thread.
    QTimer m_redrawTimer;
    QImage m_drawing;
    bool m_drawingDirty = true;
    bool m_readout = false;
    bool m_mouseInside = false;
    QPoint m_mouse;
};

// Makes the view creatable by its class name; safe to call again.
int RegisterRelGraphViewClass();
