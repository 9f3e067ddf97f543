#pragma once
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QHBoxLayout;

// The status bar at the foot of the main window: a row of text panes, each known by the
// id of its label string.
namespace ui {

class StatusBarPane : public QWidget {
    Q_OBJECT
public:
    // Fixed spacing around the text; the text starts at half of it.
    static constexpr int kSpacing = 9;
    static constexpr int kTextOffset = kSpacing / 2;
    // Pane text is drawn dark grey whatever the style (COLORREF 0x323232).
    static constexpr uint32_t kTextColor = 0x323232;

    StatusBarPane(int id, const QString& text, QWidget* parent = nullptr);

    int id() const { return m_id; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QString toolTipText() const { return toolTip(); }
    void setToolTipText(const QString& tip) { setToolTip(tip); }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }

    QSize sizeHint() const override;
    // A text wider than kShortChars characters may be shortened when the bar has not the room,
    // so that a long path makes no window wider than the screen.
    QSize minimumSizeHint() const override;
    static constexpr int kShortChars = 32;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
    QString m_text;
    QString m_description;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // Appends a visible pane; the tool tip and the description start empty.
    StatusBarPane* addPane(int id, const QString& text);
    StatusBarPane* findPane(int id) const;
    int paneCount() const { return static_cast<int>(m_panes.size()); }
    StatusBarPane* pane(int index) const;
    // Writes a pane's text, tool tip and description in one go; false without the pane.
    bool setPane(int id, const QString& text, const QString& toolTip, const QString& description);
    // Lays the panes out again after their texts changed, and repaints.
    void recalcLayout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_layout;
    std::vector<StatusBarPane*> m_panes;
};

} // namespace ui
