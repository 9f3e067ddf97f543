#pragma once
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KEMView/KEMView.h"

class ImageEx;

// Counts the alarms of each channel and shows them as a table under a title, with an
// animated warning sign that moves whenever new alarms arrive and stops when clicked. While
// one exists, the bus queues alarms for it instead of posting them to the main window. It
// has no polling thread: one timer drains the queue, another shows what was counted.
class CKEMAlarmView : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMAlarmView";
    static constexpr int kDrainTimer = 22;
    static constexpr int kShowTimer = 23;

    explicit CKEMAlarmView(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMAlarmView() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement*) override { return 1; }
    int SaveSettings(TiXmlElement*) override { return 1; }
    void Poll() override {}

    // The two timers' work, by timer id.
    void OnTimer(int id);

    // The letter-"A" cell the layout is measured in; the view's font unless set.
    void SetCharSize(QSize size) { m_char = size; }
    const std::unordered_map<uint32_t, uint64_t>& Channels() const { return m_channels; }
    bool Dirty() const { return m_dirty; }
    const ImageEx* Image() const { return m_image.get(); }
    QPoint TitlePosition() const { return m_titlePos; }
    QPoint ImagePosition() const { return m_imagePos; }
    QPoint TablePosition() const { return m_tablePos; }
    QRect ImageRect() const { return m_imageRect; }
    // The header and row texts as painted, top to bottom: {channel, count}.
    std::vector<std::pair<QString, QString>> TableTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize CharSize() const;
    void PlaceWithoutImage();
    void ShowWarning();
    bool ImageHasFrames() const;
    void StopTimers();

    std::unordered_map<uint32_t, uint64_t> m_channels;
    bool m_dirty = false;
    std::optional<QFont> m_titleFont;
    std::optional<QFont> m_textFont;
    std::unique_ptr<ImageEx> m_image;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    QSize m_char;
    QPoint m_titlePos;
    QPoint m_imagePos;
    QPoint m_tablePos;
    QRect m_imageRect;
    int m_drainTimerId = 0;
    int m_showTimerId = 0;
};

int RegisterAlarmViewClass();
