#pragma once
// The FFT grid page, the external-parameter table and the other page of the wired-LAN sheet.
#include <QString>

#include <array>
#include <string>

#include "KEMDialog/GridPage.h"
#include "KEMDialog/SystemPage.h"

// Per channel: FFT features on or off, the window function and five partial-power bands.
class CKEMPropPage_T5120FftSet : public CKEMGridPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30728;
    static constexpr int kBands = 5;
    enum Column { kChannel = 0, kWindow = 1, kFirstBand = 2 };
    // The column of band k's lower (upper) edge.
    static constexpr int FromColumn(int band) { return kFirstBand + 2 * band; }
    static constexpr int ToColumn(int band) { return kFirstBand + 2 * band + 1; }

    explicit CKEMPropPage_T5120FftSet(QWidget* parent = nullptr);
    void BuildRowsFromCards(CKEMDrive* drive) override;
    void WriteRows(CKEMDrive* drive) override;

protected:
    void InitGrid() override;

private:
    std::array<std::string, 5> m_windowNames;
};

// Seventeen external-parameter channels that live only while the page does.
class CKEMPropPage_T5120ExParamSet : public CKEMGridPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30727;
    static constexpr int kChannels = 17;
    static constexpr int kMaxTextChars = 259;
    enum Column { kChannel, kName, kUnit, kRatio, kOffset, kInterval, kStatistic, kDisplay, kDisplayInterval };

    struct ExParamChannel {
        uint32_t Enable = 0;
        std::string Name;
        std::string Unit;
        float Ratio = 1.0f;
        float Offset = 0.0f;
    };

    explicit CKEMPropPage_T5120ExParamSet(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // Nothing is kept anywhere: the table goes with the sheet.
    void BuildRowsFromCards(CKEMDrive*) override {}
    void WriteRows(CKEMDrive*) override {}
    void OnGridNotify(GridNotifyInfo& info) override;

    const std::array<ExParamChannel, kChannels>& Channels() const { return m_channels; }

private:
    std::array<ExParamChannel, kChannels> m_channels{};
};

// Three labelled groups and no settings.
class CKEMPropPage_T5120OtherSet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 558;

    explicit CKEMPropPage_T5120OtherSet(QWidget* parent = nullptr);

protected:
    void CreateControls() override;
};
