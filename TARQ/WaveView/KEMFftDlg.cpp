/*
 * Runs the FFT analysis window around two byte buffers, each holding one wave record: the full
 * waveform for the upper view and a working copy for the spectrum view. A waveform arrives through
 * TakeWave, from an opened file or by stepping; each route fills both buffers and sets the point
 * range to the whole, and ShowWave hands the buffers to the views. A zoom notification from the
 * session cuts the working copy down to the chosen stretch and leaves the full one alone. DoModal
 * runs OnInitDialog first, because the views, the subscription and the key filter are made there.
 */
#include "WaveView/KEMFftDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"
#include "WaveView/AnalysisDialogKeys.h"
#include "WaveView/KEMWaveFFTView.h"

namespace {

// The ids tie the widgets made in BuildControls to the later lookups through control(), so each
// must stay unique within the dialog.
enum : int {
    IdWavePane = 1029,
    IdSpectrumPane = 1031,
    IdSpectrumLabel = 1050,
    IdNext = 1051,
    IdLast = 1052,
    IdPrevious = 1053,
    IdFirst = 1054,
    IdSpecified = 1055,
    IdNumber = 1056,
    IdWaveCount = 1057,
    IdRange = 1058,
    IdHorizontalZoom = 1102,
    IdResetWave = 1108,
    IdVerticalZoom = 1112,
    IdVerticalShrink = 1115,
    IdStart = 1146,
    IdEnd = 1147,
    IdRate = 1148,
    IdLength = 1151,
    IdOpen = 1156,
    IdFileName = 1157,
};

// Only numbers are handed over, so the shared helper can be built in the constructor's initialiser
// list, before the widgets exist. The number edit is listed with the five buttons as part of the
// navigation.
wave::AnalysisControlIds ControlIds()
{
    wave::AnalysisControlIds ids;
    ids.rate = IdRate;
    ids.length = IdLength;
    ids.start = IdStart;
    ids.end = IdEnd;
    ids.fileName = IdFileName;
    ids.range = IdRange;
    ids.number = IdNumber;
    ids.navigation = {IdNext, IdLast, IdPrevious, IdFirst, IdSpecified, IdNumber};
    return ids;
}

// Gives writable access to the record at the start of a buffer. The caller makes sure that the
// buffer is not empty, since an empty vector has no header to point at.
WaveRecord* Header(std::vector<unsigned char>& record) { return reinterpret_cast<WaveRecord*>(record.data()); }

} // namespace

CKEMFftDlg::CKEMFftDlg(IAcquisitionSession& session, QWidget* parent)
    : CResizableDialog(kTemplate, parent), m_session(session), m_controls(*this, ControlIds())
{
    setWindowTitle(ui::L("FFT分析", "FFT Analyzation Window"));
    BuildControls();
}

// The window may be destroyed without a close event, so the filter and the subscription are
// dropped here too. Doing it twice has no effect: Qt ignores the removal of a filter that is not
// installed, and resetting an empty pointer does nothing.
CKEMFftDlg::~CKEMFftDlg()
{
    qApp->removeEventFilter(this);
    m_events.reset();
}

// Places everything in fixed pixels for a 960 x 700 window. OnInitDialog anchors the controls from
// these positions, so moving a row here can change which controls its anchor rules catch.
void CKEMFftDlg::BuildControls()
{
    auto button = [this](int id, const QString& text, int x, int y, int w) {
        auto* b = new QPushButton(text, this);
        ui::setControlId(b, id);
        // A push button in a Qt dialog is otherwise auto-default, and Enter could then click it.
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, 26);
        return b;
    };
    auto label = [this](const QString& text, int x, int y, int w, int id = 0) {
        auto* l = new QLabel(text, this);
        if (id != 0)
            ui::setControlId(l, id);
        l->setGeometry(x, y, w, 22);
        return l;
    };
    auto edit = [this](int id, int x, int y, int w, bool readOnly) {
        auto* e = new QLineEdit(this);
        ui::setControlId(e, id);
        e->setReadOnly(readOnly);
        e->setGeometry(x, y, w, 24);
        return e;
    };
    resize(960, 700);
    button(IdOpen, ui::L("打开数据文件", "Open Wave File"), 10, 10, 150);
    edit(IdFileName, 170, 11, 400, true);
    const int navX = 580;
    button(IdFirst, ui::L("最前", "Begin"), navX, 10, 60);
    button(IdPrevious, ui::L("上一条", "Previous"), navX + 64, 10, 70);
    button(IdNext, ui::L("下一条", "Next"), navX + 138, 10, 70);
    button(IdLast, ui::L("最后", "End"), navX + 212, 10, 60);
    button(IdSpecified, ui::L("指定位置", "Specified Location"), navX, 40, 140);
    edit(IdNumber, navX + 144, 41, 70, false);
    label(QString(), navX + 218, 40, 150, IdRange);
    label(ui::L("波形数量：", "Wave Count:"), 10, 40, 100);
    label(QString(), 112, 40, 100, IdWaveCount);

    label(ui::L("原始FFT频谱图：", "Time-domain Waveform :"), 10, 70, 300);
    m_waveFrame = new QFrame(this);
    ui::setControlId(m_waveFrame, IdWavePane);
    m_waveFrame->setGeometry(10, 94, 780, 260);
    auto* zoom = button(IdHorizontalZoom, ui::L("波形水平缩放", "Horizontal Zoom"), 800, 94, 150);
    zoom->hide();
    button(IdVerticalZoom, ui::L("垂直放大", "Vertical Zoom"), 800, 124, 150);
    button(IdVerticalShrink, ui::L("垂直缩小", "Vertical Shrink"), 800, 154, 150);
    button(IdResetWave, ui::L("原始波形", "Reset Wave"), 800, 184, 150);

    label(ui::L("频谱图：", "FFT Waveform : "), 10, 364, 300, IdSpectrumLabel);
    m_spectrumFrame = new QFrame(this);
    ui::setControlId(m_spectrumFrame, IdSpectrumPane);
    m_spectrumFrame->setGeometry(10, 388, 940, 262);
    const int infoY = 660;
    label(ui::L("起始点：", "Start Point :"), 10, infoY, 110);
    edit(IdStart, 122, infoY, 90, true);
    label(ui::L("结束点：", "End Point :"), 222, infoY, 110);
    edit(IdEnd, 334, infoY, 90, true);
    label(ui::L("采样率(kHz)：", "Sampling Rate(kHz) :"), 434, infoY, 160);
    edit(IdRate, 596, infoY, 90, true);
    label(ui::L("采样长度(点)：", "Sampling Length :"), 696, infoY, 150);
    edit(IdLength, 848, infoY, 90, true);

    connect(control<QPushButton>(IdOpen), &QPushButton::clicked, this, [this] { OpenWaveFile(); });
    const std::pair<int, int> moves[] = {{IdFirst, 0}, {IdPrevious, 1}, {IdNext, 2}, {IdLast, 3}, {IdSpecified, 4}};
    // Each button is bound to the mode number GoToWave expects. The init capture is needed because
    // C++17 lambdas cannot capture a structured binding by its plain name.
    for (const auto& [id, mode] : moves)
        connect(control<QPushButton>(id), &QPushButton::clicked, this, [this, mode = mode] { GoToWave(mode); });
    connect(control<QPushButton>(IdResetWave), &QPushButton::clicked, this, [this] { ResetSpectrumZoom(); });
    connect(control<QPushButton>(IdVerticalZoom), &QPushButton::clicked, this, [this] { ScaleSpectrum(2.0f); });
    connect(control<QPushButton>(IdVerticalShrink), &QPushButton::clicked, this, [this] { ScaleSpectrum(0.5f); });
}

// The order matters: the views come first because ShowWave does nothing without both, the
// subscription follows once there is a spectrum view to feed, and the resize comes last, after the
// anchors were set at the designed size.
bool CKEMFftDlg::OnInitDialog()
{
    CResizableDialog::OnInitDialog();
    auto embed = [this](QFrame* frame, const char* className) {
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        CKEMView* view = CreateViewByName(className, m_session, frame);
        if (view != nullptr) {
            // Only the dialog feeds the embedded views.
            view->TogglePause();
            layout->addWidget(view);
            view->OnInitialUpdate();
        }
        return view;
    };
    // The cast gives null when the view could not be created or is of another class. The methods
    // that use these two pointers test them, so the dialog still opens without a view.
    m_waveView = dynamic_cast<CKEMWaveView*>(embed(m_waveFrame, CKEMWaveView::kClassName));
    m_spectrumView = dynamic_cast<CKEMWaveFFTView*>(embed(m_spectrumFrame, CKEMWaveFFTView::kClassName));
    if (m_waveView != nullptr) {
        m_waveView->EnableContextMenu(false);
        m_waveView->RequestAutoScale();
    }
    ShowWave();
    ShowWaveInfo();
    m_events = std::make_unique<SessionSubscription>(m_session, [this](const SessionNotification& n) { OnZoom(n); });
    qApp->installEventFilter(this);

    AnchorControl(control(IdFileName), AnchorPoint{0, 0}, AnchorPoint{100, 0});
    // The two panes share the window's height: the upper one ends at the 50 % anchor where the
    // lower one starts, so 100 extra pixels of height give each about 50.
    AnchorControl(m_waveFrame, AnchorPoint{0, 0}, AnchorPoint{100, 50});
    for (int id : {IdVerticalZoom, IdVerticalShrink, IdResetWave, IdHorizontalZoom})
        AnchorControl(control(id), AnchorPoint{100, 50}, NOANCHOR);
    AnchorControl(m_spectrumFrame, AnchorPoint{0, 50}, AnchorPoint{100, 100});
    AnchorControl(control(IdSpectrumLabel), AnchorPoint{0, 50}, NOANCHOR);
    for (int id : {IdFirst, IdPrevious, IdNext, IdLast, IdSpecified, IdNumber, IdRange})
        AnchorControl(control(id), AnchorPoint{100, 0}, NOANCHOR);
    for (QLineEdit* e : {control<QLineEdit>(IdStart), control<QLineEdit>(IdEnd), control<QLineEdit>(IdRate),
                         control<QLineEdit>(IdLength)})
        AnchorControl(e, AnchorPoint{0, 100}, NOANCHOR);
    // The labels of the bottom row have no id to look them up by, so they are found by position:
    // that row lies at y = 660, and the dialog's other labels end well above 650. This works only
    // before the dialog is resized.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->y() >= 650)
            AnchorControl(l, AnchorPoint{0, 100}, NOANCHOR);

    m_initialised = true;
    // An index of -1 means that TakeWave accepted no waveform, so there is nothing to step from
    // yet.
    if (m_current >= 0)
        setItemText(IdNumber, wave::ShownNumber(m_current));
    else
        m_controls.EnableNavigation(false);
    // Grows the window to 85 % of the usable screen but never shrinks it: 1920 x 1040 gives 1632 x
    // 884, while on 1024 x 768 the results 870 and 652 lose against the designed 960 and 700.
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        resize(std::max(width(), available.width() * 85 / 100), std::max(height(), available.height() * 85 / 100));
    }
    return true;
}

int CKEMFftDlg::DoModal()
{
    OnInitDialog();
    return doModal();
}

// Allocates only what is empty, so a buffer already in use keeps its contents and its size.
void CKEMFftDlg::AllocateRecords()
{
    if (m_full.empty())
        m_full.assign(kWaveSlotBytes, 0);
    if (m_working.empty())
        m_working.assign(kWaveSlotBytes, 0);
}

// Leaves two zeroed records that claim one sample, so the views can be given an empty waveform
// instead of a null pointer.
void CKEMFftDlg::ClearRecords()
{
    AllocateRecords();
    std::fill(m_full.begin(), m_full.end(), 0);
    std::fill(m_working.begin(), m_working.end(), 0);
    Header(m_full)->sampleCount = 1;
    Header(m_working)->sampleCount = 1;
}

const WaveRecord* CKEMFftDlg::FullRecord() const
{
    return m_full.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(m_full.data());
}

const WaveRecord* CKEMFftDlg::WorkingRecord() const
{
    return m_working.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(m_working.data());
}

// Usually called before the dialog is shown, so it only fills the buffers; OnInitDialog displays
// them. A null record or one without the sync word leaves the earlier waveform and index as they
// were.
void CKEMFftDlg::TakeWave(const WaveRecord* w)
{
    if (w == nullptr || w->sync != kWaveSync)
        return;
    AllocateRecords();
    // The count is limited before the size is worked out, so a header that claims more than
    // kMaxWaveSamples does not widen the copy.
    const size_t bytes = WaveRecordSize(std::min(w->sampleCount, kMaxWaveSamples));
    std::memcpy(m_full.data(), w, bytes);
    std::memcpy(m_working.data(), w, bytes);
    m_start = 1;
    m_end = int(Header(m_full)->sampleCount);
    m_current = w->index;
}

// Does nothing until both views exist and a record is held. The spectrum gets the working buffer,
// so callers must have filled that one as well as the full one.
void CKEMFftDlg::ShowWave()
{
    if (m_full.empty() || m_waveView == nullptr || m_spectrumView == nullptr)
        return;
    m_waveView->SetWave(FullRecord());
    m_spectrumView->SetWave(WorkingRecord());
    Refresh();
}

void CKEMFftDlg::Refresh()
{
    if (m_waveView != nullptr)
        m_waveView->update();
    if (m_spectrumView != nullptr)
        m_spectrumView->update();
}

void CKEMFftDlg::ShowWaveInfo() { m_controls.ShowWaveInfo(FullRecord(), m_start, m_end); }

void CKEMFftDlg::OpenWaveFile()
{
    const QString path =
        m_controls.AskWaveFile(QStringLiteral("open dialog"), QStringLiteral("AED Files(*.aed);;PRA files(*.pra)"));
    if (path.isEmpty())
        return;
    std::vector<unsigned char> opened;
    const wave::WaveFileStatus status = m_file.Open(path.toStdString(), opened);
    // A file that cannot be opened at all is told and changes nothing: the shown wave stays.
    if (status == wave::WaveFileStatus::CannotOpen) {
        m_controls.TellFailure(status, 0);
        return;
    }
    // Nothing to step or scale once a file was read; a refused file leaves it so.
    m_controls.EnableNavigation(false);
    EnableScaling(false);
    setItemText(IdWaveCount, QString());
    m_controls.ClearFile();
    ClearRecords();
    // The buffers were blanked just before, so this replaces the old waveform on screen with an
    // empty one before the message appears.
    if (status != wave::WaveFileStatus::Ok) {
        ShowWave();
        m_controls.TellFailure(status, 0);
        return;
    }
    // The file's record is moved into the full buffer and then copied from there, since the opened
    // vector no longer holds it after the move.
    m_full = std::move(opened);
    m_working = m_full;
    if (!m_file.IsViz())
        setItemInt(IdWaveCount, m_file.WaveCount());
    m_current = 0;
    m_start = 1;
    m_end = int(Header(m_full)->sampleCount);
    ShowWaveInfo();
    ShowWave();
    m_controls.ShowOpenedFile(path, m_file);
    EnableScaling(true);
}

void CKEMFftDlg::EnableScaling(bool enable)
{
    for (int id : {IdResetWave, IdVerticalZoom, IdVerticalShrink})
        if (QWidget* c = control(id))
            c->setEnabled(enable);
}

// Steps from m_current, within the opened file when the file name field has text and otherwise
// through the session. Nothing happens while no record with the sync word is held.
void CKEMFftDlg::GoToWave(int mode)
{
    if (m_full.empty() || Header(m_full)->sync != kWaveSync)
        return;
    // The callback creates the wait cursor only if the search asks for it, and the optional keeps
    // it until this method returns, so it also covers the redraw below.
    std::optional<ui::WaitCursor> wait; // shown while records of the file are walked
    wave::SteppedWave step = wave::StepToWave(mode, m_current, wave::TypedNumber(itemText(IdNumber)),
                                              !itemText(IdFileName).isEmpty(), m_file, m_session, [&wait] { wait.emplace(); });
    // The outcome is reported before the empty test, so a failed step is told too, and while
    // m_current still names the waveform left behind.
    m_controls.TellStep(step, m_current);
    if (step.Slot.empty())
        return; // a waveform that cannot be read leaves the display as it was
    // The copy has to come before the move; the other way round the full buffer would be filled
    // from an emptied vector.
    m_full = step.Slot;
    m_working = std::move(step.Slot);
    m_current = step.Target;
    setItemText(IdNumber, wave::ShownNumber(step.Target));
    // The whole of the new waveform is transformed: the fields show its rate, length and points.
    m_start = 1;
    m_end = int(Header(m_full)->sampleCount);
    ShowWaveInfo();
    ShowWave();
}

// Receives the session's notifications and reacts only to a zoom that carries a range. Points are
// counted from 1 and both ends belong to the stretch, so points 101 to 300 make 200 samples,
// copied from offset 100 as 400 bytes.
void CKEMFftDlg::OnZoom(const SessionNotification& event)
{
    if (event.Code != kEventWaveZoom || !event.HasRange)
        return;
    m_start = event.RangeFirst;
    m_end = event.RangeLast;
    ShowWaveInfo();
    if (m_full.empty() || m_working.empty() || m_spectrumView == nullptr)
        return;
    const WaveRecord& full = *FullRecord();
    // Only a stretch of the waveform held is transformed.
    if (m_start < 1 || m_end < m_start || uint32_t(m_end) > std::min(full.sampleCount, kMaxWaveSamples))
        return;
    const uint32_t count = uint32_t(m_end - m_start + 1);
    // The header is copied first to carry over the rate and format of the full record. It also
    // brings the full sample count, which is why the count is set afterwards.
    std::memcpy(m_working.data(), &full, sizeof(WaveRecord));
    Header(m_working)->sampleCount = count;
    std::memcpy(Header(m_working)->Samples(), full.Samples() + (m_start - 1), 2 * size_t(count));
    m_spectrumView->SetWave(WorkingRecord());
    m_spectrumView->update();
}

// Resets only how the plots are scaled. The working record is not touched, so a stretch chosen in
// the waveform stays the one transformed.
void CKEMFftDlg::ResetSpectrumZoom()
{
    if (m_spectrumView == nullptr)
        return;
    for (int i = 0; i < CKEMWaveFFTView::kPlots; ++i)
        m_spectrumView->Plot(i).view = spectrum::View{1.0f, 0, 1.0f};
    m_spectrumView->update();
}

// The scale is taken by reference, so the limited result goes straight back into each plot's view.
// From 1.0, a factor of 2 gives 2.0 and a following 0.5 returns to 1.0, as long as the limits are
// not reached.
void CKEMFftDlg::ScaleSpectrum(float factor)
{
    if (m_spectrumView == nullptr)
        return;
    for (int i = 0; i < CKEMWaveFFTView::kPlots; ++i) {
        float& scale = m_spectrumView->Plot(i).view.yScale;
        scale = wave::ScaleWithin(scale, factor, spectrum::kMinScale, spectrum::kMaxScale);
    }
    m_spectrumView->update();
}

// Returning true uses the key up, and false lets it go on to the control that has the focus.
bool CKEMFftDlg::HandleKey(int key, bool ctrl)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true; // never closes the window
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const float factor = key == Qt::Key_Up ? 2.0f : 0.5f;
        ScaleSpectrum(factor);
        // Up and Down scale both panes; with Ctrl held only the spectrum changes.
        if (!ctrl && m_waveView != nullptr) {
            m_waveView->ScaleVertical(factor);
            m_waveView->update();
        }
        return true;
    }
    case Qt::Key_Left:
        GoToWave(1);
        return true;
    case Qt::Key_Right:
        GoToWave(2);
        return true;
    default:
        return false;
    }
}

bool CKEMFftDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog sees its keys before any of its controls does.
    if (wave::TakeDialogKey(*this, watched, event, [this](const QKeyEvent& key) {
            return HandleKey(key.key(), (key.modifiers() & Qt::ControlModifier) != 0);
        }))
        return true;
    return CResizableDialog::eventFilter(watched, event);
}

// The subscription goes first, so that no zoom notification is handled while the buffers are being
// emptied. From then on FullRecord and WorkingRecord return null.
void CKEMFftDlg::closeEvent(QCloseEvent* event)
{
    m_events.reset();
    qApp->removeEventFilter(this);
    m_full.clear();
    m_working.clear();
    CResizableDialog::closeEvent(event);
}

// The factory keeps a reference to the session, which must therefore outlive every later creation
// of the dialog. A second call changes nothing, so the session given first stays in use.
void RegisterFftDialogClass(IAcquisitionSession& session)
{
    ClassRegistry& registry = GetClassRegistry();
    if (registry.IsRegistered(CKEMFftDlg::kClassName))
        return;
    registry.Register<CKEMWaveView::IAnalysisDialog>(CKEMFftDlg::kClassName, std::string(), [&session] {
        return std::unique_ptr<CKEMWaveView::IAnalysisDialog>(std::make_unique<CKEMFftDlg>(session));
    });
}
