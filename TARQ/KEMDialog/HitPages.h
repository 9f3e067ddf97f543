#pragma once
// The hit feature grid pages: per channel, hit extraction on or off and the hit threshold,
// HDT, HLT and PDT.
#include <array>

#include "KEMDialog/GridPage.h"

class CKEMPropPage_HitParamSet : public CKEMGridPage {
    Q_OBJECT
public:
    static constexpr int kCountTextId = -1;

    explicit CKEMPropPage_HitParamSet(QWidget* parent = nullptr);
    // Also pushes the stored hit settings into the cards and marks their channels existing.
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;
    // Without a driver the rows the page had stay.
    void ReloadFromCards() override;

    QLabel* CountText() const { return m_countText; }

protected:
    CKEMPropPage_HitParamSet(int channelsPerCard, const std::array<int, 6>& widths, QWidget* parent);
    void CreateControls() override;

private:
    QLabel* m_countText = nullptr;
};

// The 16-bit USB 3.0 and wired-LAN page (4 channels a card).
class CKEMPropPage_T5120HitParamSet : public CKEMPropPage_HitParamSet {
    Q_OBJECT
public:
    static constexpr unsigned kStrChannelCount = 621;

    explicit CKEMPropPage_T5120HitParamSet(QWidget* parent = nullptr);
    // Reloads from the cards and shows the channel count below the grid.
    void RefreshAndShowCount();
};

// The USB 3.0 page.
class CKEMPropPage_T51HitParamSet : public CKEMPropPage_HitParamSet {
    Q_OBJECT
public:
    explicit CKEMPropPage_T51HitParamSet(QWidget* parent = nullptr);
};

// The wireless-LAN page: one row per device the driver holds.
class CKEMPropPage_WLanHitParamSet : public CKEMPropPage_HitParamSet {
    Q_OBJECT
public:
    explicit CKEMPropPage_WLanHitParamSet(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;
};
