/*
 * Declares three dialogs built alike: the common sheet as base, a driver pointer and a set of page
 * objects held by value. The accessors hand out references to those pages, valid as long as the
 * sheet lives. Opening and Refresh arrive through overridden base methods, while OnBusEvent is the
 * entry for bus events in the two sheets that subscribe to them.
 */
#pragma once
// The replay settings sheets, one per kind of replay driver. They open the driver when first
// shown, fill their grids at once and always carry the replay page, which they show first.
#include <cstdint>
#include <memory>

#include "KEMDialog/HardwarePage.h"
#include "KEMDialog/HitPages.h"
#include "KEMDialog/PropertySheet.h"
#include "KEMDialog/SaveReplayPages.h"
#include "KEMDialog/SystemPages.h"
#include "KEMDialog/WavePages.h"

class CKEMDrive;

class CKEMSystemReplaySetDlg_USB20 : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemReplaySetDlg_USB20(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemReplaySetDlg_USB20() override;
    bool OnInitDialog() override;
    void OnRefresh() override;
    // Has the signature that g_ErrorEvent.Hook is given; code alone decides, the other arguments
    // are ignored.
    void OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line);

    CKEMPropPage_HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_ReplaySet& ReplayPage() { return m_replay; }
    CKEMPropPage_WaveSet& WavePage() { return m_wave; }

private:
    void ReloadGrids();

    // Must be declared before m_drive: the constructor passes its address to CurrentDriver while
    // initialising m_drive, so it has to be constructed by then.
    std::shared_ptr<CKEMDrive> m_keep;
    // May be null; OnInitDialog and OnRefresh test it before they call the driver.
    CKEMDrive* m_drive;
    CKEMPropPage_HitParamSet m_hit;
    CKEMPropPage_WaveSet m_wave;
    CKEMPropPage_SaveSet m_save;
    CKEMPropPage_ReplaySet m_replay;
};

class CKEMSystemReplaySetDlg_USBT5120 : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;
    // The title resource handed to AddPage, where it takes the place of the page's own caption.
    static constexpr unsigned kHardwareTitleId = 462;

    explicit CKEMSystemReplaySetDlg_USBT5120(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemReplaySetDlg_USBT5120() override;
    bool OnInitDialog() override;
    void OnRefresh() override;

    CKEMPropPage_T5120HitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_ReplaySet& ReplayPage() { return m_replay; }
    CKEMPropPage_T5120WaveSet& WavePage() { return m_wave; }

private:
    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    CKEMPropPage_T5120HardwareSet m_hardware;
    CKEMPropPage_T5120HitParamSet m_hit;
    CKEMPropPage_T5120WaveSet m_wave;
    CKEMPropPage_FftParamSet m_fft;
    CKEMPropPage_OutParameterSet m_outParameter;
    CKEMPropPage_OtherSet m_other;
    CKEMPropPage_ReplaySet m_replay;
};

class CKEMSystemReplaySetDlg_WLan : public CKEMPropertySheet {
    Q_OBJECT
public:
    static constexpr unsigned kCaptionId = 101;

    explicit CKEMSystemReplaySetDlg_WLan(CKEMDrive* drive = nullptr, QWidget* parent = nullptr);
    ~CKEMSystemReplaySetDlg_WLan() override;
    bool OnInitDialog() override;
    void OnRefresh() override;
    void OnBusEvent(int code, const char* text, intptr_t value, const char* file, int line);

    CKEMPropPage_WLanHitParamSet& HitPage() { return m_hit; }
    CKEMPropPage_ReplaySet& ReplayPage() { return m_replay; }
    CKEMPropPage_WLanWaveSet& WavePage() { return m_wave; }

private:
    void ReloadGrids();

    // The same order rule as in the USB20 sheet: m_keep is already in use while m_drive is
    // initialised.
    std::shared_ptr<CKEMDrive> m_keep;
    CKEMDrive* m_drive;
    CKEMPropPage_WLanHitParamSet m_hit;
    CKEMPropPage_WLanWaveSet m_wave;
    CKEMPropPage_ReplaySet m_replay;
};
