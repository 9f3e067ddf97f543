#pragma once
#include <cstdint>
#include <vector>

#include "KEMView/KEMRelGraphDraw.h"
#include "KEMView/KEMView.h"

// The older correlation graph, kept so that layouts saved with it come back: one histogram
// of a parameter summed over 0.1-wide bins of another, for one channel or all, painted
// with its own axes. Chinese titles only.
class CKEMRelGraphView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMRelGraphView";
    static constexpr int kOptionWords = 6; // x type, y type, line style, channel, statistic, background
    static constexpr uint32_t kMaxHitsPerPoll = 3000;

    explicit CKEMRelGraphView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMRelGraphView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override { StartPolling(); }
    void Poll() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& which) override;

    CKEMRelGraphDraw& Draw() { return m_draw; }
    uint32_t BackColor() const { return m_backColor; }
    // The title under the plot and the Y axis title, as painted.
    QString GraphTitle() const;
    QString YTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString Name(int type, bool caption) const;

    CKEMRelGraphDraw m_draw;
    // The axis names stay as they were given: a layout that names types the view refuses
    // leaves them.
    QString m_xName;
    QString m_yName;
    uint32_t m_backColor = 0xFFFFFF;
    std::vector<HitRecord> m_batch; // polling thread only
};

// Makes the view creatable by its class name; safe to call again.
int RegisterLegacyRelGraphViewClass();
