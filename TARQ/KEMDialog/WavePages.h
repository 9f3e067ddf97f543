#pragma once
// The waveform grid pages: the reference page of the 16-bit USB 3.0 and wired-LAN kinds, and
// the pages of the USB 3.0, 16-bit USB 2.0 and wireless-LAN kinds.
#include "KEMDialog/GridPage.h"

class CKEMPropPage_T5120WaveSet : public CKEMGridPage {
    Q_OBJECT
public:
    explicit CKEMPropPage_T5120WaveSet(QWidget* parent = nullptr);
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;

protected:
    // Sample rate (limited to 1..10000) and sample length apply to every row of the card.
    void StoreNumber(int row, int column, int value) override;
};

// The USB 3.0 (2 channels a card) page.
class CKEMPropPage_T51WaveSet : public CKEMGridPage {
    Q_OBJECT
public:
    explicit CKEMPropPage_T51WaveSet(QWidget* parent = nullptr);
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;

protected:
    // The sample length applies to every row of the card.
    void StoreNumber(int row, int column, int value) override;
};

// The 16-bit USB 2.0 page; also the replay page of USB recordings.
class CKEMPropPage_WaveSet : public CKEMGridPage {
    Q_OBJECT
public:
    explicit CKEMPropPage_WaveSet(QWidget* parent = nullptr);
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;

protected:
    // The sample length applies to every row of the card.
    void StoreNumber(int row, int column, int value) override;
};

// The wireless-LAN page: one row per device the driver holds.
class CKEMPropPage_WLanWaveSet : public CKEMGridPage {
    Q_OBJECT
public:
    explicit CKEMPropPage_WLanWaveSet(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;

    // What the live devices send for a requested length: 498, 1000 or 2000 samples; the
    // borders 750 and 1500 and values below 1 come back unchanged.
    static int SnapLiveWaveLength(int samples);

protected:
    bool TakesWaveLength(int samples) const override;
};
