#pragma once
#include <QLabel>
#include <QString>

#include <functional>

#include "SmallControls/ControlRules.h"

// A link: blue, purple once visited, teal while focused, red on hover when asked; opened
// through the desktop's URL handler.
class CHyperLink : public QLabel {
public:
    explicit CHyperLink(QWidget* parent = nullptr);

    void SetLinkUrl(const QString& link);
    QString GetLinkUrl() const { return m_link; }
    void SetStyle(int style) { m_style = style; }
    int Style() const { return m_style; }
    bool Visited() const { return m_visited; }
    bool Hovering() const { return m_hovering; }
    bool Focused() const { return m_focused; }
    unsigned CurrentColour() const;

    // Above 32 when the link was opened.
    int GotoURL(const QString& link);
    void FollowLink();
    static void ReportError(int code);
    // How links are opened: the desktop's URL handler unless a test sets its own.
    using Opener = std::function<bool(const QString& link)>;
    static void SetOpener(Opener opener);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void AutoSize();
    void ApplyFont();

    int m_style = hyperlink::kDefaultStyle;
    bool m_focused = false;
    bool m_hovering = false;
    bool m_visited = false;
    QString m_link;
};
