#pragma once
#include <memory>
#include <vector>

#include "ResizableDialog/ResizableDialog.h"
#include "KEMCommon/WaveRecord.h"
#include "Session/AcquisitionSession.h"
#include "WaveView/AnalysisDialogControls.h"
#include "WaveView/AnalysisWaveFile.h"
#include "WaveView/KEMWaveView.h"

class CKEMWaveFFTView;
class QFrame;

// "FFT Analyzation Window": one waveform above, its spectrum below. The user opens a
// waveform file or steps through the recording's waveforms; a stretch chosen by dragging in
// the waveform is transformed on its own.
class CKEMFftDlg : public CResizableDialog, public CKEMWaveView::IAnalysisDialog {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMFftDlg";
    static constexpr int kTemplate = 277;

    explicit CKEMFftDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMFftDlg() override;

    // The waveform to analyse first; ignored without the sync word.
    void TakeWave(const WaveRecord* w) override;
    int DoModal() override;
    bool OnInitDialog() override;

    void OpenWaveFile();
    // 0 first, 1 previous, 2 next, 3 last, 4 the number in the number edit.
    void GoToWave(int mode);
    void ShowWave();
    void ShowWaveInfo();
    // The keys the dialog takes before its controls: true when it took the key.
    bool HandleKey(int key, bool ctrl);
    void ResetSpectrumZoom();
    void ScaleSpectrum(float factor);

    CKEMWaveView* WaveView() const { return m_waveView; }
    CKEMWaveFFTView* SpectrumView() const { return m_spectrumView; }
    const WaveRecord* FullRecord() const;
    const WaveRecord* WorkingRecord() const;
    int64_t CurrentIndex() const { return m_current; }
    int StartPoint() const { return m_start; }
    int EndPoint() const { return m_end; }
    const wave::CAnalysisWaveFile& File() const { return m_file; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // Reset Wave, Vertical Zoom and Vertical Shrink.
    void EnableScaling(bool enable);
    void OnZoom(const SessionNotification& event);
    void AllocateRecords();
    void ClearRecords();
    void Refresh();

    IAcquisitionSession& m_session;
    QFrame* m_waveFrame = nullptr;
    QFrame* m_spectrumFrame = nullptr;
    CKEMWaveView* m_waveView = nullptr;
    CKEMWaveFFTView* m_spectrumView = nullptr;
    std::vector<unsigned char> m_full;     // the waveform shown above
    std::vector<unsigned char> m_working;  // what the spectrum transforms
    int m_start = 0;
    int m_end = 0;
    bool m_initialised = false;
    int64_t m_current = -1;
    wave::CAnalysisWaveFile m_file;
    wave::AnalysisDialogControls m_controls;
    std::unique_ptr<SessionSubscription> m_events;
};

// The analysis dialogs by class name ("CKEMFftDlg"), made for this session.
void RegisterFftDialogClass(IAcquisitionSession& session);
