#pragma once
// The acquisition settings sheets, one per kind of live hardware. Each holds its pages as
// members, hands the current driver to its grid pages, opens the driver and turns Help into
// "Refresh", which re-detects the hardware and reloads the grids of the pages shown so far.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KEMDialog/HardwarePage.h"
#include "KEMDialog/HitPages.h"
#include "KEMDialog/LanSystemPages.h"
#include "KEMDialog/PropertySheet.h"
#include "KEMDialog/SaveReplayPages.h"
#include "KEMDialog/SystemPages.h"
#include "KEMDialog/TOLMSetPage.h"
#include "KEMDialog/WavePages.h"

class CKEMDrive;

// Runs fn with the shared progress window up; the one place the sheets reach it.
void WithProgressWindow(const std::function<void()>& fn);

class CKEMSystemSetDlg_Usb30_16Bit : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 463;
    static constexpr unsigned kHardwareTitleId = 462;
    static constexpr uint32_t kRefreshDebounceMs = 1500;

    explicit CKEMSystemSetDlg_Usb30_16Bit(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_Usb30_16Bit() override;
    bool OnInitDialog() override;
    void OnRefresh() override;
    // Asks before the preamplifier supply is applied; No writes nothing and shows the
    // hardware page. With no channel on the hardware page (no card found yet) nothing is
    // powered, so nothing is asked.
    void OnOK() override;

    // "5V", "28V" and "0V" for the choices 0, 1 and 2, joined with ", ".
    static std::string PowerChoiceNames(const std::vector<int>& choices);
    static QString SupplyQuestion(const std::vector<int>& choices);

    CKEMPropPage_T5120HardwareSet& HardwarePage() { return m_hardware; }
    CKEMPropPage_T5120HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_T5120WaveSet& WavePage() { return m_wave; }

private:
    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    uint32_t m_lastRefresh = 0;
    bool m_refreshed = false;
    CKEMPropPage_T5120HardwareSet m_hardware;
    CKEMPropPage_T5120HitParamSet m_hit;
    CKEMPropPage_T5120WaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
    CKEMPropPage_FftParamSet m_fft;
    CKEMPropPage_OutParameterSet m_outParameter;
    CKEMPropPage_OtherSet m_other;
};

class CKEMSystemSetDlg_Lan : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemSetDlg_Lan(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_Lan() override;
    bool OnInitDialog() override;
    void OnRefresh() override;

    CKEMPropPage_T5120HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_T5120WaveSet& WavePage() { return m_wave; }

private:
    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    CKEMPropPage_T5120HitParamSet m_hit;
    CKEMPropPage_T5120WaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
    CKEMPropPage_FftParamSet m_fft;
    // The LAN grid pages below edit no cards: they get no driver.
    CKEMPropPage_T5120ExParamSet m_exParameter;
    CKEMPropPage_T5120FftSet m_lanFft;
    CKEMPropPage_T5120OtherSet m_lanOther;
};

// The 16-bit USB 2.0 and the USB 3.0 sheets share their opening and their Refresh.
class CKEMSystemSetDlg_UsbBase : public CKEMPropertySheet {
    Q_OBJECT
public:
    bool OnInitDialog() override;
    void OnRefresh() override;

protected:
    CKEMSystemSetDlg_UsbBase(CKEMDrive* drive, QWidget* parent);
    void SetGridPages(CKEMGridPage* hit, CKEMGridPage* wave);
    CKEMDrive* Drive() const { return m_drive; }

private:
    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    CKEMGridPage* m_hitPage = nullptr;
    CKEMGridPage* m_wavePage = nullptr;
};

class CKEMSystemSetDlg_Usb16Bit : public CKEMSystemSetDlg_UsbBase {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemSetDlg_Usb16Bit(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_Usb16Bit() override;

    CKEMPropPage_HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_WaveSet& WavePage() { return m_wave; }

private:
    CKEMPropPage_HitParamSet m_hit;
    CKEMPropPage_WaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
    CKEMPropPage_FftParamSet m_fft;
    CKEMPropPage_OutParameterSet m_outParameter;
    CKEMPropPage_OtherSet m_other;
};

class CKEMSystemSetDlg_USB30 : public CKEMSystemSetDlg_UsbBase {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemSetDlg_USB30(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_USB30() override;

    CKEMPropPage_T51HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_T51WaveSet& WavePage() { return m_wave; }

private:
    CKEMPropPage_T51HitParamSet m_hit;
    CKEMPropPage_T51WaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
};

class CKEMSystemSetDlg_WLan : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemSetDlg_WLan(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_WLan() override;
    bool OnInitDialog() override;
    void OnRefresh() override;
    // Codes 4100 and 4106 of the wireless devices' configuration reload the grids shown.
    void OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line);

    CKEMPropPage_WLanHitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_WLanWaveSet& WavePage() { return m_wave; }

private:
    void HookBusEvents();
    void ReloadGrids();

    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    CKEMPropPage_WLanHitParamSet m_hit;
    CKEMPropPage_WLanWaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
};

class CKEMSystemSetDlg_TOLM : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 463;

    explicit CKEMSystemSetDlg_TOLM(QWidget* parent = nullptr);
    ~CKEMSystemSetDlg_TOLM() override;
    bool OnInitDialog() override;
    // The networked-device page checks its input first; on an error the sheet stays open.
    void OnOK() override;

    CKEMPropPage_TOLMSet& DevicePage() { return m_device; }

protected:
    bool IsBusy() const override { return m_device.IsRefreshing(); }

private:
    CKEMPropPage_TOLMSet m_device;
    CKEMPropPage_SaveSet m_save;
};
