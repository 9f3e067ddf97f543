#pragma once
// The small number-entry dialog: a record number under a prompt the caller gives. Any 32-bit
// number is taken: the numbers of a long recording wrap, and the one-based number of the
// last record before the wrap is 0.
#include <QString>

#include <cstdint>

#include "UiKit/Dialog.h"

class CParamViewGoToDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 377;
    static constexpr int kLabelId = 1005;
    static constexpr int kEditId = 1006;
    static constexpr uint32_t kMinValue = 0;
    static constexpr uint32_t kMaxValue = 4294967295u;

    explicit CParamViewGoToDlg(QWidget* parent = nullptr);

    void SetLabel(const QString& label);
    // The prompt for the records held, sequence numbers first up to, not including, end:
    // their numbers from first + 1 to end, across the wrap.
    static QString RangeLabel(uint32_t first, uint32_t end);
    void SetValue(uint32_t value);
    // The number entered; valid after IdOk.
    uint32_t Value() const { return m_value; }

protected:
    bool validate() override;

private:
    uint32_t m_value = 1;
};
