#pragma once
// The small number-entry dialog: a record number from 1 to 2,000,000,000 under a prompt the
// caller gives.
#include <QString>

#include <cstdint>

#include "UiKit/Dialog.h"

class CParamViewGoToDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 377;
    static constexpr int kLabelId = 1005;
    static constexpr int kEditId = 1006;
    static constexpr int kMinValue = 1;
    static constexpr int kMaxValue = 2000000000;

    explicit CParamViewGoToDlg(QWidget* parent = nullptr);

    void SetLabel(const QString& label);
    void SetValue(uint32_t value);
    // The number entered; valid after IdOk.
    uint32_t Value() const { return m_value; }

protected:
    bool validate() override;

private:
    uint32_t m_value = 1;
};
