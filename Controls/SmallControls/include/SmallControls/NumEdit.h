#pragma once
#include <QLineEdit>

// An edit that takes only the characters of a decimal floating-point number.
class CNumEdit : public QLineEdit {
public:
    explicit CNumEdit(QWidget* parent = nullptr);
    void SetValue(double value);
    double GetValue() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A middle-click paste and an input method's text come in character by character under
    // the rule of typed ones.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void TypeText(const QString& text);
};
