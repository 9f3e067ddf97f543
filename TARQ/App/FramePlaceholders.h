/*
 * Declares a status bar whose panes are addressed by id, and a caption bar with one message and
 * one button. Labels, buttons, layouts and panes are Qt children of the widget that creates them,
 * so the raw pointers held here must not be deleted through these members. Ids are fixed at
 * construction, where they are also set as the widget's control id.
 */
#pragma once
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

// Stand-ins for the kit's status bar and caption bar with the calls the frame makes, until
// the kit's own land.
namespace frame_placeholder {

class StatusBarPane : public QWidget {
public:
    StatusBarPane(int id, const QString& text, QWidget* parent = nullptr);
    int id() const { return m_id; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QString toolTipText() const { return toolTip(); }
    void setToolTipText(const QString& tip) { setToolTip(tip); }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }

private:
    int m_id;
    QString m_text;
    // Only stored and handed back; it is not put on screen here.
    QString m_description;
    QLabel* m_label;
};

class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget* parent = nullptr);
    StatusBarPane* addPane(int id, const QString& text);
    // Gives nullptr for an unknown id, in which case setPane returns false and changes nothing.
    StatusBarPane* findPane(int id) const;
    int paneCount() const { return static_cast<int>(m_panes.size()); }
    bool setPane(int id, const QString& text, const QString& toolTip, const QString& description);
    void recalcLayout();

private:
    QHBoxLayout* m_layout;
    // In the order added, which is also the layout order; the bar owns the panes as their Qt
    // parent.
    std::vector<StatusBarPane*> m_panes;
};

class CaptionBar : public QWidget {
public:
    enum class Align { Left, Center, Right };
    CaptionBar(int id, QWidget* parent = nullptr);
    int id() const { return m_id; }
    // clicked runs when the button is pressed.
    void setButton(const QString& text, int commandId, Align align = Align::Left, bool dropDownArrow = false);
    QPushButton* button() const { return m_button; }
    void setText(const QString& text, Align align = Align::Left);
    QString text() const { return m_text; }
    void setTextColor(uint32_t colorRef);
    void setImageToolTip(const QString& tip, const QString& description);

private:
    int m_id;
    QLabel* m_message;
    QPushButton* m_button;
    // Copy of the message text, returned by text(); change it only through setText, or it no
    // longer matches the label.
    QString m_text;
};

} // namespace frame_placeholder
