/*
 * Holds one waveform record as raw bytes, lets the user set up a filter for it and shows the
 * record and its filtered form in two embedded views. TakeWave, OpenWaveFile and GoToWave fill
 * m_held; ApplyFilter passes it on to the views, after ReadAndCheck has moved the texts of the
 * edits into the members. DesignFilter passes the same check but only plots the response. A zoom
 * in the session's events comes back through OnBusEvent, which hands the lower view a cut of the
 * held record. TakeWave belongs before DoModal, since it does not refresh the views itself;
 * DoModal builds the panes, runs the window and releases the bus and the buffers.
 */
#include "WaveView/KEMDigitalFilterDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <Vexcalc/Vexcalc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "FilterResponse/DigitalFilterStatic.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"
#include "WaveView/FilteredWave.h"
#include "WaveView/KEMDigitalFilterView.h"

namespace {

constexpr int kWaveChild = 1029;
constexpr int kFilteredChild = 1031;
// Length given to a record that arrives without samples; the slot is zeroed beforehand, so these
// samples read as silence.
constexpr int kEmptyRecordSamples = 2048;

// An id of 0 leaves the label without a control id.
QLabel* Label(QWidget* parent, int id, const QString& text, QRect at)
{
    auto* l = new QLabel(text, parent);
    if (id != 0)
        ui::setControlId(l, id);
    l->setGeometry(at);
    return l;
}

QLineEdit* Edit(QWidget* parent, int id, QRect at)
{
    auto* e = new QLineEdit(parent);
    ui::setControlId(e, id);
    e->setGeometry(at);
    return e;
}

QPushButton* Button(QWidget* parent, int id, const QString& text, QRect at)
{
    auto* b = new QPushButton(text, parent);
    ui::setControlId(b, id);
    b->setGeometry(at);
    // Qt makes push buttons in a QDialog auto-default, which would let Enter press one of them.
    b->setAutoDefault(false);
    return b;
}

// A pane: a child frame over the placeholder that the embedded view fills.
QFrame* Pane(QWidget* parent, int placeholder, QRect at)
{
    auto* frame = new QFrame(parent);
    ui::setControlId(frame, placeholder);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setGeometry(at);
    // OnInitDialog adds the view through this layout, so the frame must have one; the margin of
    // one pixel leaves the frame's line visible.
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    return frame;
}

// Twelve significant digits without trailing zeros: 2400.0 is shown as 2400, 0.5 as 0.5.
QString Number(double v) { return QString::number(v, 'g', 12); }

// The dialog shows no rate or points and keeps its navigation enabled: only the file's.
wave::AnalysisControlIds ControlIds()
{
    wave::AnalysisControlIds ids;
    ids.fileName = CKEMDigitalFilterDlg::kPath;
    ids.range = CKEMDigitalFilterDlg::kWaveRange;
    ids.number = CKEMDigitalFilterDlg::kNumber;
    return ids;
}

} // namespace

// Makes the plain controls only. The embedded views and the bus wait for OnInitDialog, which can
// fail and report it. The size is fixed because the controls are placed at absolute coordinates.
CKEMDigitalFilterDlg::CKEMDigitalFilterDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplate, parent), m_session(session), m_controls(*this, ControlIds())
{
    setWindowTitle(ui::str(281));
    BuildControls();
    setFixedSize(1000, 740);
}

// Covers a dialog that is destroyed without having run. After DoModal or a close, the second
// Release finds an empty bus and empty buffers and changes nothing.
CKEMDigitalFilterDlg::~CKEMDigitalFilterDlg() { Release(); }

void CKEMDigitalFilterDlg::BuildControls()
{
    Label(this, 1253, ui::L("滤波器类型：", "Filter Type:"), QRect(10, 12, 110, 22));
    m_type = new QComboBox(this);
    ui::setControlId(m_type, kType);
    m_type->setGeometry(120, 10, 130, 24);
    Label(this, 1254, ui::L("滤波器阶数：", "Filter Order:"), QRect(10, 44, 110, 22));
    Edit(this, kOrder, QRect(120, 42, 110, 24));
    auto* spin = new QSpinBox(this);
    ui::setControlId(spin, kOrderSpin);
    spin->setGeometry(230, 42, 20, 24);
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // At 20 pixels wide the box serves for its arrows; the order itself lives in the kOrder edit,
    // which ReadAndCheck reads. The range limits the arrows, not what is typed. Range and value
    // are set before the connection, so building the window writes nothing into the edit.
    spin->setRange(100, 1000);
    spin->setValue(100);
    connect(spin, &QSpinBox::valueChanged, this, [this](int v) { setItemInt(kOrder, v); });
    Label(this, 1255, ui::L("通带边界kHz：", "Pass Band(kHz):"), QRect(10, 76, 110, 22));
    Edit(this, kLP, QRect(120, 74, 60, 24));
    Label(this, 1257, ui::L("LP 至", "LP to"), QRect(184, 76, 40, 22));
    Edit(this, kHP, QRect(226, 74, 60, 24));
    Label(this, 1259, QStringLiteral("HP"), QRect(290, 76, 24, 22));
    Label(this, 1256, ui::L("阻带边界kHz：", "Stop Band(kHz):"), QRect(10, 108, 110, 22));
    Edit(this, kLS, QRect(120, 106, 60, 24));
    Label(this, 1258, ui::L("LS 至", "LS to"), QRect(184, 108, 40, 22));
    Edit(this, kHS, QRect(226, 106, 60, 24));
    Label(this, 1260, QStringLiteral("HS"), QRect(290, 108, 24, 22));
    connect(Button(this, kDesign, ui::L("频响特性", "Frequency "), QRect(10, 140, 140, 28)), &QPushButton::clicked,
            this, &CKEMDigitalFilterDlg::DesignFilter);
    connect(Button(this, kApply, ui::L("滤波", "Filter"), QRect(170, 140, 140, 28)), &QPushButton::clicked, this,
            &CKEMDigitalFilterDlg::ApplyFilter);

    Label(this, 1249, ui::L("频响特性：", "Frequency Capability:"), QRect(330, 8, 200, 20));
    m_response = new CDigitalFilterStatic(this);
    ui::setControlId(m_response, kResponse);
    m_response->setGeometry(330, 28, 660, 150);

    Label(this, 1252, ui::L("文件路径：", "File Path"), QRect(10, 186, 80, 22));
    Edit(this, kPath, QRect(90, 184, 560, 24))->setReadOnly(true);
    connect(Button(this, kBrowse, ui::L("浏览", "Browse"), QRect(656, 183, 80, 26)), &QPushButton::clicked, this,
            &CKEMDigitalFilterDlg::OpenWaveFile);
    Label(this, 1250, ui::L("滤波数据范围（ms）：", "Filter Range(ms):"), QRect(10, 216, 150, 22));
    Edit(this, kRangeFrom, QRect(160, 214, 70, 24));
    Label(this, 1251, ui::L("至", "to"), QRect(236, 216, 24, 22));
    Edit(this, kRangeTo, QRect(262, 214, 70, 24));
    // Kept for its place in the window; it never did anything.
    Button(this, kSetMax, ui::L("设为最大", "Set Max"), QRect(340, 213, 80, 26));
    connect(Button(this, kZoomIn, QStringLiteral("+"), QRect(430, 213, 30, 26)), &QPushButton::clicked, this,
            &CKEMDigitalFilterDlg::ZoomBothVertically);
    connect(Button(this, kZoomOut, QStringLiteral("-"), QRect(464, 213, 30, 26)), &QPushButton::clicked, this,
            &CKEMDigitalFilterDlg::ShrinkBothVertically);
    // The modes are the numbers GoToWave takes.
    const struct {
        int id;
        QString text;
        int mode;
    } moves[] = {{kFirst, ui::L("最前", "Begin"), 0},
                 {kPrevious, ui::L("上一条", "Previous"), 1},
                 {kNext, ui::L("下一条", "Next"), 2},
                 {kLast, ui::L("最后", "End"), 3},
                 {kGoTo, ui::L("指定位置", "Specified Location"), 4}};
    // The buttons are laid out from left to right with gaps of 4: four of width 66 bring x from
    // 504 to 784, the one of width 120 to 908, where the number edit and the range label then
    // stand.
    int x = 504;
    for (const auto& m : moves) {
        const int w = m.mode == 4 ? 120 : 66;
        // Copied so that the lambda holds a value: m refers to a table that is gone once this
        // method returns.
        const int mode = m.mode;
        connect(Button(this, m.id, m.text, QRect(x, 213, w, 26)), &QPushButton::clicked, this,
                [this, mode] { GoToWave(mode); });
        x += w + 4;
    }
    Edit(this, kNumber, QRect(x, 214, 60, 24));
    Label(this, kWaveRange, QString(), QRect(x, 240, 110, 20));

    Label(this, 1240, ui::L("原始波形：", "Ori Wave:"), QRect(10, 246, 200, 20));
    Pane(this, kWavePane, QRect(10, 266, 980, 228));
    Label(this, 1241, ui::L("滤波波形：", "Filter Wave:"), QRect(10, 498, 200, 20));
    Pane(this, kFilteredPane, QRect(10, 518, 980, 214));
}

// Views the held bytes as a record, null when there is none. The pointer is good until m_held is
// refilled or released, so fetch it anew after either.
const WaveRecord* CKEMDigitalFilterDlg::Held() const
{
    return m_held.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(m_held.data());
}

// Replaces the held record and leaves the filter edges alone, so the settings survive stepping
// from waveform to waveform. Zeroing the whole slot clears the rest of a longer record held
// before; bytes beyond the slot are dropped.
void CKEMDigitalFilterDlg::SetHeld(const std::vector<unsigned char>& record)
{
    m_held.assign(kWaveSlotBytes, 0);
    std::memcpy(m_held.data(), record.data(), std::min(record.size(), kWaveSlotBytes));
}

// A null record leaves the held waveform and the edges as they are. The views are not touched:
// OnInitDialog or ApplyFilter passes the record on.
void CKEMDigitalFilterDlg::TakeWave(const WaveRecord* w)
{
    if (w == nullptr)
        return;
    // The copy never reads past the caller's record: one without samples becomes silence.
    m_held.assign(kWaveSlotBytes, 0);
    const uint32_t n = std::min(w->sampleCount, kMaxWaveSamples);
    std::memcpy(m_held.data(), w, WaveRecordSize(n));
    auto* r = reinterpret_cast<WaveRecord*>(m_held.data());
    // The stored count must match what was copied, as later readers size their access by it.
    r->sampleCount = n;
    if (n == 0) {
        r->sampleCount = kEmptyRecordSamples;
        r->dataFormat = 0;
    }
    // The edges below and the half rate used by the checks derive from the rate, so 0 is replaced.
    if (r->sampleRate == 0) {
        r->sampleRate = 10000;
        r->dataFormat = 0;
    }
    // Starting edges around a quarter of the rate. A rate of 10000 gives q = 2500, hence lp 2400,
    // ls 2600, hs 2600 and hp 2700. OnFilterTypeChanged puts its own defaults over those the
    // chosen type uses.
    const double q = double(r->sampleRate >> 2);
    m_lp = q - 100;
    m_hp = q + 200;
    m_ls = q + 100;
    m_hs = q + 100;
    m_current = w->index;
}

// The combo index is the filter type, which holds because OnInitDialog puts a blank entry at index
// 0: string 186 becomes type 1 and string 189 type 4.
int CKEMDigitalFilterDlg::Type() const { return m_type->currentIndex(); }

bool CKEMDigitalFilterDlg::OnInitDialog()
{
    m_type->clear();
    m_type->addItem(QString());
    for (unsigned id = 186; id <= 189; ++id)
        m_type->addItem(ui::str(id));
    m_type->setCurrentIndex(1);
    // Connected after the list is first filled, so that filling it does not run the slot; the call
    // below then runs it once. The unique connection keeps a repeated OnInitDialog from hooking it
    // twice.
    connect(m_type, &QComboBox::currentIndexChanged, this, &CKEMDigitalFilterDlg::OnFilterTypeChanged,
            Qt::UniqueConnection);
    OnFilterTypeChanged();
    m_response->Fields.waveform = false;

    RegisterWaveViewClasses();
    auto* wavePane = control<QFrame>(kWavePane);
    m_waveView = static_cast<CKEMWaveView*>(CreateViewByName(CKEMWaveView::kClassName, m_session, wavePane));
    // DoModal answers this false by releasing everything and returning -1, without showing the
    // window.
    if (m_waveView == nullptr)
        return false;
    m_waveView->RequestAutoScale();
    m_waveView->TogglePause();
    ui::setControlId(m_waveView, kWaveChild);
    wavePane->layout()->addWidget(m_waveView);
    m_waveView->OnInitialUpdate();
    m_waveView->EnableContextMenu(false);

    auto* filteredPane = control<QFrame>(kFilteredPane);
    m_filterView = static_cast<CKEMDigitalFilterView*>(
        CreateViewByName(CKEMDigitalFilterView::kClassName, m_session, filteredPane));
    if (m_filterView == nullptr)
        return false;
    m_filterView->RequestAutoGain();
    // Toggled before OnInitialUpdate, because that call starts the view's polling.
    m_filterView->TogglePause();
    ui::setControlId(m_filterView, kFilteredChild);
    filteredPane->layout()->addWidget(m_filterView);
    m_filterView->OnInitialUpdate();

    m_waveView->SetWave(Held());
    // The view works with whole edges, so the casts drop fractions: 2400.7 becomes 2400. With no
    // held waveform the SetWave below returns at once.
    m_filterView->SetFilter(wave::DigitalFilterSettings{Type(), m_order, int32_t(m_lp), int32_t(m_hp), int32_t(m_ls),
                                                        int32_t(m_hs)});
    m_filterView->SetWave(Held());

    // Hooked once the lower view exists, since OnBusEvent feeds that view.
    m_bus = std::make_unique<SessionSubscription>(m_session, [this](const SessionNotification& n) { OnBusEvent(n); });
    if (m_current != -1)
        setItemText(kNumber, wave::ShownNumber(m_current));
    // With the filter on each child, the window's keys are seen before the focused control acts on
    // them, so the arrow keys work from inside an edit too. This must follow the making of the
    // views, or they and their children would be left out.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    installEventFilter(this);
    return true;
}

// Types 1 and 2 use the edges lp and ls, types 3 and 4 all four. Edits the type does not use are
// disabled; the blank type disables them all and changes no value.
void CKEMDigitalFilterDlg::OnFilterTypeChanged()
{
    const int type = Type();
    const wave::FilterEdges edges = wave::DefaultFilterEdges(type, double(wave::HalfRate(Held()) >> 1));
    const bool some = type >= 1 && type <= 4;
    const bool all = type == 3 || type == 4;
    // Low and high pass leave the band's upper edges as they were.
    if (some) {
        m_lp = edges.lp;
        m_ls = edges.ls;
    }
    if (all) {
        m_hp = edges.hp;
        m_hs = edges.hs;
    }
    for (int id : {kOrder, kLP, kLS})
        control(id)->setEnabled(some);
    control(kOrderSpin)->setEnabled(some);
    for (int id : {kHP, kHS})
        control(id)->setEnabled(all);
    ShowValues();
}

// Carries the members to the edits, the opposite way to ReadAndCheck. Text that was typed but not
// yet read is overwritten, as happens on a change of filter type.
void CKEMDigitalFilterDlg::ShowValues()
{
    setItemInt(kOrder, m_order);
    setItemText(kLP, Number(m_lp));
    setItemText(kHP, Number(m_hp));
    setItemText(kLS, Number(m_ls));
    setItemText(kHS, Number(m_hs));
    setItemText(kRangeFrom, Number(m_rangeFrom));
    setItemText(kRangeTo, Number(m_rangeTo));
}

// Reads everything into locals first, so an unreadable text changes no member. The check of the
// values comes after they are taken; callers must therefore use the members for a design or a
// filter only when this returns true.
bool CKEMDigitalFilterDlg::ReadAndCheck()
{
    // The order is an integer and the edges and the range are numbers: the first text that
    // is none is refused, and nothing is taken.
    const std::optional<int> order = readInt(kOrder, INT_MIN, INT_MAX);
    if (!order)
        return false;
    const int ids[6] = {kLP, kHP, kLS, kHS, kRangeFrom, kRangeTo};
    double numbers[6];
    for (int k = 0; k < 6; ++k) {
        const std::optional<double> number = readNumber(ids[k]);
        if (!number)
            return false;
        numbers[k] = *number;
    }
    m_order = *order;
    m_lp = numbers[0];
    m_hp = numbers[1];
    m_ls = numbers[2];
    m_hs = numbers[3];
    // The range goes back and forth with its edits and serves nothing else.
    m_rangeFrom = numbers[4];
    m_rangeTo = numbers[5];
    const int half = wave::HalfRate(Held());
    // The result is 0 for accepted settings, otherwise the id of the string that tells the user
    // why. The text for kStrBelowHalfRate also takes the half rate as a number.
    const int refused = wave::CheckFilterSettings(Type(), m_order, m_lp, m_hp, m_ls, m_hs, half);
    if (refused == 0)
        return true;
    if (refused == wave::kStrBelowHalfRate)
        ui::messageBox(ui::fmtRes(unsigned(refused), half), ui::Buttons::Ok);
    else
        ui::messageBoxRes(unsigned(refused), ui::Buttons::Ok);
    return false;
}

// Designs the filter, pads its coefficients with zeros to the transform size and plots the result.
// The waveform views are left alone; ApplyFilter serves those.
void CKEMDigitalFilterDlg::DesignFilter()
{
    if (!ReadAndCheck())
        return;
    const int type = Type();
    const int half = wave::HalfRate(Held());
    const auto edges = wave::DesignEdges(type, m_lp, m_hp, m_ls, m_hs);
    int taps = 0;
    const double* h = firls_Calculate(m_order, type, (*edges)[0], (*edges)[1], (*edges)[2], (*edges)[3],
                                      2.0 * half, nullptr, &taps);
    // Types 1 and 2 have no upper edges, so the plot gets zeros for them. The edits keep their
    // text, and the next ReadAndCheck takes hp and hs from there again.
    if (type == 1 || type == 2)
        m_hp = m_hs = 0.0;
    filterplot::Settings& f = m_response->Fields;
    f.lowPass = m_lp;
    f.highPass = m_hp;
    f.lowStop = m_ls;
    f.highStop = m_hs;
    f.fullScale = half;
    f.filterType = type;
    // The copy below relies on this size being at least the number of taps. Without coefficients
    // the buffer stays all zeros.
    const int n = wave::ResponseTransformSize(taps);
    std::vector<double> padded(size_t(n), 0.0);
    if (h != nullptr)
        std::copy(h, h + taps, padded.begin());
    std::vector<double> response(size_t(n), 0.0);
    const int count = Ffft(response.data(), padded.data(), n);
    m_response->SetCoefficients(response.data(), count);
    f.axisStart = 0.0;
    f.axisEnd = half;
    m_response->update();
    // Called last, after the coefficients have been copied out of h and transformed.
    firls_Terminated();
}

// The test for a waveform comes first, so without one the user gets no message about the settings.
// Sending the whole held record again also ends a zoom cut that OnBusEvent put into the lower
// view.
void CKEMDigitalFilterDlg::ApplyFilter()
{
    if (Held() == nullptr || !ReadAndCheck())
        return;
    if (m_waveView) {
        m_waveView->SetWave(Held());
        m_waveView->update();
    }
    if (m_filterView) {
        m_filterView->SetFilter(wave::DigitalFilterSettings{Type(), m_order, int32_t(m_lp), int32_t(m_hp),
                                                            int32_t(m_ls), int32_t(m_hs)});
        m_filterView->SetWave(Held());
        m_filterView->update();
    }
}

void CKEMDigitalFilterDlg::OpenWaveFile()
{
    const QString path =
        m_controls.AskWaveFile(QStringLiteral("Open Dialog"), QStringLiteral("AED Files(*.aed);;PRA files(*.pra)"));
    if (path.isEmpty())
        return;
    // Read into a local buffer, so a failed open leaves the held waveform in place.
    std::vector<unsigned char> record;
    const wave::WaveFileStatus status = m_file.Open(path.toStdString(), record);
    if (status != wave::WaveFileStatus::Ok) {
        m_controls.TellFailure(status);
        return;
    }
    SetHeld(record);
    m_current = 0;
    m_controls.ShowOpenedFile(path, m_file);
    // ApplyFilter reads the edits, so they are first brought in line with the members.
    ShowValues();
    ApplyFilter();
}

// Once a file has been opened the steps go through that file, before that through the session's
// recording. A held record without the sync mark allows no step.
void CKEMDigitalFilterDlg::GoToWave(int mode)
{
    const WaveRecord* held = Held();
    if (held == nullptr || held->sync != kWaveSync)
        return;
    const bool fromFile = !m_file.Path().empty();
    std::optional<ui::WaitCursor> wait; // shown while records of the file are walked
    const wave::SteppedWave step = wave::StepToWave(mode, m_current, wave::TypedNumber(itemText(kNumber)),
                                                    fromFile, m_file, m_session, [&wait] { wait.emplace(); });
    m_controls.TellStep(step, m_current);
    // No record was found for the step: the held waveform and its number stay.
    if (step.Slot.empty())
        return;
    SetHeld(step.Slot);
    // In a file the position is the step's target; in the recording it is the index the record
    // itself carries.
    m_current = fromFile ? step.Target : int64_t{reinterpret_cast<const WaveRecord*>(m_held.data())->index};
    setItemText(kNumber, wave::ShownNumber(m_current));
    ApplyFilter();
}

void CKEMDigitalFilterDlg::ZoomBothVertically()
{
    if (!m_waveView || !m_filterView)
        return;
    // This view needs its own update call, whereas ScaleAmplitude repaints by itself.
    m_waveView->ScaleVertical(2.0f);
    m_waveView->update();
    m_filterView->ScaleAmplitude(2.0f);
}

void CKEMDigitalFilterDlg::ShrinkBothVertically()
{
    if (!m_waveView || !m_filterView)
        return;
    m_waveView->ScaleVertical(0.5f);
    m_waveView->update();
    m_filterView->ScaleAmplitude(0.5f);
}

// Shows the zoomed range in the lower view as a record of its own. The held record is not changed,
// so the Filter button brings back the whole waveform.
void CKEMDigitalFilterDlg::OnBusEvent(const SessionNotification& event)
{
    if (event.Code != kEventWaveZoom || !event.HasRange || Held() == nullptr || !m_filterView)
        return;
    const WaveRecord& held = *Held();
    const int64_t first = event.RangeFirst;
    const int64_t last = event.RangeLast;
    // A range that does not lie within the held samples is not taken.
    if (first < 1 || last < first || last > int64_t(std::min(held.sampleCount, kMaxWaveSamples)))
        return;
    // The range counts from 1 and includes both ends: 101 to 300 gives n = 200, copied from sample
    // offset 100, which is 400 bytes at two bytes a sample.
    const auto n = uint32_t(last - first + 1);
    m_zoom.assign(WaveRecordSize(n), 0);
    std::memcpy(m_zoom.data(), &held, sizeof(WaveRecord));
    auto* z = reinterpret_cast<WaveRecord*>(m_zoom.data());
    // The copied header still has the full count; SetWave sizes its copy by this field, so it must
    // be the count of the cut.
    z->sampleCount = n;
    std::memcpy(z->Samples(), held.Samples() + (first - 1), 2 * size_t(n));
    m_filterView->SetWave(z);
    m_filterView->update();
}

// Returning true ends the delivery of a key. Up and Down are therefore caught before the lower
// view's own handling and scale both panes together, while other keys, such as R, go on to the
// focused widget.
bool CKEMDigitalFilterDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return ui::Dialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true; // they never end the window
    case Qt::Key_Up:
        ZoomBothVertically();
        return true;
    case Qt::Key_Down:
        ShrinkBothVertically();
        return true;
    case Qt::Key_Left:
        GoToWave(1);
        return true;
    case Qt::Key_Right:
        GoToWave(2);
        return true;
    default:
        return ui::Dialog::eventFilter(watched, event);
    }
}

// The bus goes first, so that no event reaches OnBusEvent while the buffers are given up.
// Afterwards Held() is null, and filtering and stepping return without effect.
void CKEMDigitalFilterDlg::Release()
{
    m_bus.reset();
    m_held.clear();
    m_held.shrink_to_fit();
    m_zoom.clear();
    m_zoom.shrink_to_fit();
}

void CKEMDigitalFilterDlg::closeEvent(QCloseEvent* event)
{
    Release();
    ui::Dialog::closeEvent(event);
}

// Returns -1 when a pane could not be made, otherwise the result of the modal run. The held
// waveform is gone afterwards, so another run needs a new TakeWave.
int CKEMDigitalFilterDlg::DoModal()
{
    if (!OnInitDialog()) {
        Release();
        return -1;
    }
    const int result = doModal();
    Release();
    return result;
}

void RegisterDigitalFilterDialog(IAcquisitionSession& session)
{
    ClassRegistry& registry = GetClassRegistry();
    // The old entry is removed first, which lets a second call replace the session.
    registry.Unregister(CKEMDigitalFilterDlg::kClassName);
    // The factory keeps a reference to the session, so the session must outlive the registration.
    registry.Register<CKEMWaveView::IAnalysisDialog>(CKEMDigitalFilterDlg::kClassName, "", [&session] {
        return std::make_unique<CKEMDigitalFilterDlg>(session);
    });
}
