#pragma once
#include <QPointer>

#include <memory>
#include <vector>

#include "ResizableDialog/ResizableDialog.h"
#include "KEMCommon/WaveRecord.h"
#include "Session/AcquisitionSession.h"
#include "WaveView/AnalysisDialogControls.h"
#include "WaveView/AnalysisWaveFile.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/KEMWaveletView.h"

class QComboBox;
class QFrame;

// "Wavelet Analyzation Window": one waveform and its wavelet decomposition in an embedded
// wavelet view. The user chooses the wavelet and the level, the base frequency and divider
// that label the bands, takes waveforms from a file or the recording, and writes the
// decomposition to a wavelet text file or reads one back.
class CKEMWaveletDlg : public CResizableDialog, public CKEMWaveView::IAnalysisDialog {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMWaveletDlg";
    static constexpr int kTemplate = 280;
    // Controls the code and the tests speak of.
    enum : int {
        kBase = 1101,
        kDivider = 1102,
        kTransform = 1110,
        kFamily = 1122,
        kOrder = 1123,
        kLevel = 1124,
        kStart = 1146,
        kEnd = 1147,
        kRate = 1148,
        kPane = 1152,
        kLength = 1153,
        kOpenData = 1156,
        kFileName = 1157,
        kNext = 1059,
        kLast = 1060,
        kSpecified = 1061,
        kFirst = 1062,
        kPrevious = 1063,
        kNumber = 1064,
        kRange = 1065,
        kOpenWavelet = 1298,
        kSaveWavelet = 1299,
    };

    explicit CKEMWaveletDlg(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMWaveletDlg() override;

    // The waveform to analyse first; ignored without the sync word.
    void TakeWave(const WaveRecord* w) override;
    int DoModal() override;
    bool OnInitDialog() override;

    // The view decomposes the held waveform with the chosen wavelet, level and bands.
    void Apply();
    void OnTransform();
    void ShowWaveInfo();
    void OpenDataFile();
    // 0 first, 1 previous, 2 next, 3 last, 4 the number in the number edit.
    void GoToWave(int mode);
    void SaveWaveletFile();
    void OpenWaveletFile();
    // The keys the dialog takes before its controls: true when it took the key.
    bool HandleKey(int key);
    void OnBusEvent(const SessionNotification& event);

    // State for tests.
    CKEMWaveletView* View() const { return m_view; }
    const WaveRecord* Wave() const;
    int64_t CurrentIndex() const { return m_current; }
    int Family() const { return m_family; }
    int Order() const { return m_order; }
    int Level() const { return m_levelChoice; }
    int StartPoint() const { return m_start; }
    int EndPoint() const { return m_end; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void FillOrderList();
    void Release();

    IAcquisitionSession& m_session;
    QFrame* m_frame = nullptr;
    QPointer<CKEMWaveletView> m_view;
    QComboBox* m_familyBox = nullptr;
    QComboBox* m_orderBox = nullptr;
    QComboBox* m_levelBox = nullptr;
    std::vector<unsigned char> m_wave; // empty: no waveform
    bool m_initialised = false;
    int64_t m_current = -1;
    wave::CAnalysisWaveFile m_file;
    wave::AnalysisDialogControls m_controls;
    int m_levelChoice = 1;
    int m_order = 1;
    int m_family = 1;
    int m_start = 0;
    int m_end = 0;
    std::unique_ptr<SessionSubscription> m_bus;
};

// Makes "CKEMWaveletDlg" on session by class name as the waveform view's analysis dialog; a
// later call binds it to another session.
void RegisterWaveletDialog(IAcquisitionSession& session);
