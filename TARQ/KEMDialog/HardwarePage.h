#pragma once
// The hardware page of the 16-bit USB 3.0 cards: per channel the preamplifier gain, input
// range, analog and digital filters and the sensor's preamplifier supply. A wrong supply can
// damage a sensor, so the power column opens only after a warning, and OK asks again before
// a changed power is stored.
#include <vector>

#include "KEMDialog/GridPage.h"

class CKEMPropPage_T5120HardwareSet : public CKEMGridPage {
    Q_OBJECT
public:
    enum Column { kChannel, kPreamp, kInputRange, kHighPass, kLowPass, kDigHighPass, kDigLowPass, kPower };
    static constexpr int kCmdAllowPower = 100;

    explicit CKEMPropPage_T5120HardwareSet(QWidget* parent = nullptr);

    // The distinct preamplifier power choices of the rows, in the order the rows first use
    // them; an open cell edit is committed first.
    std::vector<int> GetPowerChoices();
    void BuildRowsFromCards(CKEMDrive* drive) override;
    // A changed power reaches the configuration and the cards only when the user confirms
    // it; every other column is written either way.
    void WriteRows(CKEMDrive* drive) override;
    void OnGridNotify(GridNotifyInfo& info) override;

    bool IsPowerUnlocked() const { return m_powerUnlocked; }
    bool IsPowerChanged() const { return m_powerChanged; }

protected:
    void InitGrid() override;
    // Digital filter edges are held to 1..2000 (high pass) and 1..2500 kHz (low pass).
    void StoreNumber(int row, int column, int value) override;

private:
    void HeaderClick(GridNotifyInfo& info);

    bool m_powerUnlocked = false;
    bool m_powerChanged = false;
};
