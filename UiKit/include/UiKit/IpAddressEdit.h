#pragma once
// The IP address control: four fields of 0 to 255 separated by dots. Typed, pasted, dropped and
// composed text meet the same check, so nothing but an address, or the start of one, gets in.
#include <QLineEdit>
#include <QString>

namespace ui {

class IpAddressEdit : public QLineEdit {
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
    // The address as the control gives it: "" while every field is blank, otherwise the four
    // fields with a blank field read as 0.
    QString address() const;
};

} // namespace ui
