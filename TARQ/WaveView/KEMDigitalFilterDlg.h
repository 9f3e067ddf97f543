#pragma once
#include <QPointer>

#include <memory>
#include <vector>

#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"
#include "WaveView/AnalysisDialogControls.h"
#include "WaveView/AnalysisWaveFile.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveView.h"

class CDigitalFilterStatic;
class QComboBox;

// The digital filter window: the user designs a least-squares FIR filter, looks at its
// amplitude response and applies it to one waveform, shown as it is in the upper pane and
// filtered in the lower one. The waveform comes from the caller, from the recording or from
// a waveform file.
class CKEMDigitalFilterDlg : public ui::Dialog, public CKEMWaveView::IAnalysisDialog {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMDigitalFilterDlg";
    static constexpr int kTemplate = 300;
    // Controls the code and the tests speak of.
    enum : int {
        kResponse = 1237,
        kType = 1275,
        kOrderSpin = 1232,
        kOrder = 1235,
        kLP = 1236,
        kHP = 1273,
        kLS = 1272,
        kHS = 1274,
        kDesign = 1233,
        kApply = 1234,
        kWavePane = 1238,
        kFilteredPane = 1239,
        kPath = 1243,
        kBrowse = 1242,
        kRangeTo = 1244,
        kRangeFrom = 1245,
        kSetMax = 1246,
        kZoomIn = 1247,
        kZoomOut = 1248,
        kFirst = 1068,
        kPrevious = 1069,
        kNext = 1066,
        kLast = 1067,
        kGoTo = 1061,
        kNumber = 1070,
        kWaveRange = 1071,
    };

    explicit CKEMDigitalFilterDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMDigitalFilterDlg() override;

    // A copy of w becomes the held waveform; the edges follow its rate.
    void TakeWave(const WaveRecord* w) override;
    int DoModal() override;

    // The panes are made and the bus hooked; false when a pane cannot be made.
    bool OnInitDialog();
    void OnFilterTypeChanged();
    void DesignFilter();
    void ApplyFilter();
    void OpenWaveFile();
    // 0 first, 1 previous, 2 next, 3 last, 4 the number in the number edit.
    void GoToWave(int mode);
    void ZoomBothVertically();
    void ShrinkBothVertically();
    void OnBusEvent(const SessionNotification& event);

    // State for tests.
    double LP() const { return m_lp; }
    double HP() const { return m_hp; }
    double LS() const { return m_ls; }
    double HS() const { return m_hs; }
    int Order() const { return m_order; }
    int64_t CurrentIndex() const { return m_current; }
    const WaveRecord* Held() const;
    CKEMWaveView* WaveView() const { return m_waveView; }
    CKEMDigitalFilterView* FilterView() const { return m_filterView; }
    CDigitalFilterStatic* Response() const { return m_response; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // Values from the edits (false when the check refused them, after its message).
    bool ReadAndCheck();
    void ShowValues();
    int Type() const;
    void SetHeld(const std::vector<unsigned char>& record);
    void Release();

    IAcquisitionSession& m_session;
    CDigitalFilterStatic* m_response = nullptr;
    QComboBox* m_type = nullptr;
    QPointer<CKEMWaveView> m_waveView;
    QPointer<CKEMDigitalFilterView> m_filterView;
    std::vector<unsigned char> m_held; // empty: no waveform
    std::vector<unsigned char> m_zoom;
    int m_order = 100;
    double m_hp = 0.0;
    double m_hs = 0.0;
    double m_rangeFrom = 0.0; // ms
    double m_rangeTo = 0.0;
    double m_lp = 0.0;
    double m_ls = 0.0;
    int64_t m_current = -1;
    // A header without a wave count is logged under the dialog's own name.
    wave::CAnalysisWaveFile m_file{"KEMDialog/KEMDigitalFilterDlg"};
    wave::AnalysisDialogControls m_controls;
    std::unique_ptr<SessionSubscription> m_bus;
};

// Makes "CKEMDigitalFilterDlg" on session by class name as the waveform view's analysis
// dialog; a later call binds it to another session.
void RegisterDigitalFilterDialog(IAcquisitionSession& session);
