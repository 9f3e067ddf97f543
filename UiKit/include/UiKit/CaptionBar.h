#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class QToolButton;

// The caption bar in message-bar mode: an image, a message and one button under the
// ribbon, shown when the program has something to say (alarms) and hidden again by its
// button or its close box.
namespace ui {

class CommandRouter;

class CaptionBar : public QWidget {
    Q_OBJECT
public:
    enum class Align { Left, Center, Right };

    CaptionBar(CommandRouter& router, int id, QWidget* parent = nullptr);

    int id() const { return m_id; }

    // The button runs commandId through the router.
    void setButton(const QString& text, int commandId, Align align = Align::Left, bool dropDownArrow = false);
    void setButtonToolTip(const QString& tip, const QString& description = {});
    QString buttonText() const;
    int buttonCommand() const { return m_buttonCommand; }
    QPushButton* button() const { return m_button; }

    void setText(const QString& text, Align align = Align::Left);
    QString text() const { return m_text; }
    // COLORREF; the message is drawn in it (default: the palette's text colour).
    void setTextColor(uint32_t colorRef);
    uint32_t textColor() const { return m_textColor; }

    // transparent: the colour that becomes see-through (COLORREF), or none when negative.
    void setImage(const QImage& image, int64_t transparent = -1, bool stretch = false, Align align = Align::Left);
    void setImageToolTip(const QString& tip, const QString& description);
    QString imageToolTip() const { return m_imageTip; }
    QString imageDescription() const { return m_imageDescription; }

    // The close box at the right end hides the bar.
    QToolButton* closeBox() const { return m_close; }

signals:
    void visibilityChanged(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    CommandRouter& m_router;
    int m_id;
    QLabel* m_image;
    QLabel* m_message;
    QPushButton* m_button;
    QToolButton* m_close;
    QString m_text;
    Align m_textAlign = Align::Left;
    Align m_buttonAlign = Align::Left;
    Align m_imageAlign = Align::Left;
    int m_buttonCommand = 0;
    uint32_t m_textColor = 0;
    QString m_imageTip;
    QString m_imageDescription;
};

} // namespace ui
