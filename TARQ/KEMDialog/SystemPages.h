#pragma once
// The program-wide FFT and partial-power settings, the external-parameter settings and the
// other settings (maximum parameter time, trigger level, alarm switch).
#include <array>
#include <cstdint>

#include "KEMDialog/SystemPage.h"

class CKEMPropPage_FftParamSet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 287;
    static constexpr int kBands = 5;
    enum Control {
        kWindowList = 1121,
        kRamEdit = 1162,
        kFftLengthEdit = 1181,
        kDecimationEdit = 1182,
        kEnableCheck = 1183,
        kTotalStartEdit = 1179,
        kTotalEndEdit = 1104,
        kAutoSpacingButton = 1180,
    };
    static constexpr int kBandChecks[kBands] = {1164, 1166, 1167, 1168, 1169};
    static constexpr int kBandFromEdits[kBands] = {1165, 1171, 1173, 1175, 1177};
    static constexpr int kBandToEdits[kBands] = {1170, 1172, 1174, 1176, 1178};
    // Edge kinds of ValidateBand.
    enum Edge { kFrom = 0, kTo = 1, kTotalStart = 2, kTotalEnd = 3 };

    explicit CKEMPropPage_FftParamSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

    void OnWindowChange();
    void OnRamKillFocus();
    void OnFftLengthKillFocus();
    void OnDecimationKillFocus();
    // Keeps a typed edge inside the total range and the band's other edge.
    void ValidateBand(int band, int kind);
    // Spreads the enabled bands evenly over the total range.
    void OnAutoSpacing();

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    void ShowEdge(int id, float value);
    void ShowBand(int band);

    uint32_t m_window = 0;
    uint32_t m_ramSize = 0;
    uint32_t m_fftLength = 0;
    uint32_t m_decimation = 2;
    bool m_enable = false;
    std::array<bool, kBands> m_bandEnable{};
    std::array<float, kBands> m_from{};
    std::array<float, kBands> m_to{};
    float m_totalStart = 0;
    float m_totalEnd = 0;
};

class CKEMPropPage_OutParameterSet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30731;
    enum Control { kEnableCheck = 1032, kIntervalEdit = 1034, kTriggerCheck = 1037, kThresholdEdit = 1040 };

    explicit CKEMPropPage_OutParameterSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    bool m_enable = false;
    bool m_trigger = false;
    int m_threshold = 50;
};

class CKEMPropPage_OtherSet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30733;
    enum Control { kMaxTimeEdit = 1044, kLowLevelRadio = 1049, kHighLevelRadio = 1051, kAlertCheck = 1083 };

    explicit CKEMPropPage_OtherSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;
    // The alarm switch acts at once, also when the sheet is cancelled later.
    void OnEnableAlert();

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    bool m_alert = false;
    int m_maxTime = 30000;
    int m_highTrigger = 1;
};
