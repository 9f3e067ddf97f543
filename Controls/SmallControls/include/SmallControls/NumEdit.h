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
};
