/*
 * Sends test pulses from one channel after another and shows, for each emitter and receiver, the
 * strongest hit seen. OnStartStop starts a worker thread, which pulses, waits one interval and
 * polls the session for new hits; SensorTestMatrix keeps the maxima and returns the table cells
 * that changed. The worker hands every change of a widget to the UI thread through ui::post. Its
 * stop is asked for with m_running and its waits are cut short with m_stop. The thread must be
 * joined before the next run or before the dialog is destroyed.
 */
#include "KEMDialog/SensorCalibrateDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"

namespace kemdialog {

// In m_rowOf, -1 marks a channel that takes no part in the test.
SensorTestMatrix::SensorTestMatrix()
{
    m_rowOf.fill(-1);
    m_buffer.resize(kReadBlock);
}

// Gives the usable channels consecutive table rows. If ids 0, 3 and 5 qualify, m_testChannels is
// {0, 3, 5} and m_rowOf[3] is 1. The measured values are indexed by channel id, not by row, so a
// reload leaves them in place.
void SensorTestMatrix::LoadChannels(const std::vector<CChannelConfigGridRow>& rows)
{
    std::lock_guard lock(m_lock);
    m_testChannels.clear();
    m_rowOf.fill(-1);
    const size_t n = std::min<size_t>(rows.size(), kChannels);
    for (size_t i = 0; i < n; ++i) {
        const CChannelConfigGridRow& row = rows[i];
        // The channel id comes from a settings file: only ids that index the matrix count.
        if (row.Exsisted == 0 || row.ParamEnable == 0 || row.ChannelId < 0 || row.ChannelId >= kChannels)
            continue;
        m_rowOf[static_cast<size_t>(row.ChannelId)] = static_cast<int>(m_testChannels.size());
        m_testChannels.push_back(row.ChannelId);
    }
}

// Returns a copy made under the lock, so the caller can walk it while another thread reloads the
// channels.
std::vector<int> SensorTestMatrix::TestChannels() const
{
    std::lock_guard lock(m_lock);
    return m_testChannels;
}

int SensorTestMatrix::RowOf(int channel) const
{
    std::lock_guard lock(m_lock);
    return channel >= 0 && channel < kChannels ? m_rowOf[static_cast<size_t>(channel)] : -1;
}

void SensorTestMatrix::Clear()
{
    std::lock_guard lock(m_lock);
    for (auto& row : m_matrix)
        row.fill(0.0f);
}

// A pair outside the matrix reads as 0.0, the same as a pair without a hit.
float SensorTestMatrix::At(int emitter, int receiver) const
{
    std::lock_guard lock(m_lock);
    if (emitter < 0 || emitter >= kChannels || receiver < 0 || receiver >= kChannels)
        return 0.0f;
    return m_matrix[static_cast<size_t>(emitter)][static_cast<size_t>(receiver)];
}

// Fetches the hits from m_last, the next sequence number wanted, up to but not including saved, at
// most kReadBlock of them. m_last advances past what was read, so a longer backlog is worked off
// over several polls.
std::vector<SensorTestMatrix::Cell> SensorTestMatrix::Poll(IAcquisitionSession& session)
{
    const uint32_t saved = session.Driver().SavedHits;
    uint32_t last = m_last.load();
    if (saved == 0 || !SeqBefore(last, saved))
        return {};
    // The buffer is the polling thread's alone: the store is read without the matrix's lock.
    uint32_t n = std::min(saved - last, kReadBlock);
    // The subtraction above is unsigned and stays right when the counter wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32. Capping the result at n keeps the code below inside the part of the buffer
    // that was asked for.
    uint32_t got = std::min(session.ReadHits(last, n, m_buffer.data()), n);
    // The hits after the last one read were cycled away: catch up with the newest pair, whose
    // hits answer the pulses now being sent.
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t newest = 0;
    // The jump is made only if last really lies before the first stored hit and the newest pair
    // begins before saved. Otherwise an empty read just means that nothing can be read yet.
    if (got == 0 && session.StoredHitRange(first, end) && SeqBefore(last, first) && session.NewestPairFirstHit(newest) &&
        SeqBefore(newest, saved)) {
        last = newest;
        m_last.store(last);
        n = std::min(saved - last, kReadBlock);
        got = std::min(session.ReadHits(last, n, m_buffer.data()), n);
    }
    // Nothing readable now: the next poll tries again from the same hit.
    if (got == 0)
        return {};
    uint32_t skip = 0;
    while (skip < got && SeqBefore(m_buffer[skip].sequence, last))
        ++skip;
    // Every hit read was older than wanted. Jumping to saved keeps the next poll from reading the
    // same stale block again.
    if (skip == got) {
        m_last.store(saved);
        return {};
    }
    // A sequence number from the file that would go back or past the saved hits is not
    // trusted; the hits read are counted instead.
    uint32_t next = m_buffer[got - 1].sequence + 1;
    // With last 100, saved 130 and 10 hits read, a final sequence of 109 gives 110. A final
    // sequence of 500 would give 501, past 130, so 100 + 10 is used and the result is again 110.
    if (!SeqBefore(last, next) || SeqBefore(saved, next))
        next = last + got;
    m_last.store(next);
    return Update(m_buffer.data() + skip, static_cast<int>(got - skip));
}

// Credits every hit to the channel now set as emitter and keeps the highest amplitude per pair.
// Only hits that raise a cell are returned. A pair can appear twice in the result, the later value
// being higher, so the cells have to be shown in order.
std::vector<SensorTestMatrix::Cell> SensorTestMatrix::Update(const HitRecord* hits, int count)
{
    std::vector<Cell> cells;
    std::lock_guard lock(m_lock);
    const int emitter = m_emitter.load();
    if (emitter < 0 || emitter >= kChannels)
        return cells;
    const int row = m_rowOf[static_cast<size_t>(emitter)];
    for (int i = 0; i < count; ++i) {
        const HitRecord& hit = hits[i];
        if (hit.channel < 1 || hit.channel > kChannels)
            continue;
        // Hits number channels from 1, the matrix from 0: hit channel 4 is receiver 3.
        const int receiver = hit.channel - 1;
        const int column = m_rowOf[static_cast<size_t>(receiver)];
        if (row < 0 || column < 0)
            continue;
        float& cell = m_matrix[static_cast<size_t>(emitter)][static_cast<size_t>(receiver)];
        // Cells start at 0.0, so a hit of 0 dB or less leaves no mark.
        if (hit.amplitudeDb > cell) {
            cell = static_cast<float>(hit.amplitudeDb);
            cells.push_back(Cell{row, column, cell});
        }
    }
    return cells;
}

} // namespace kemdialog

using kemdialog::SensorTestMatrix;

CKEMSensorCalibrateDlg::CKEMSensorCalibrateDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_session(session)
{
    m_matrix.Clear();
    OnInitDialog();
}

// The subscription goes first so that the dialog no longer asks for notifications while it is
// being taken apart. The join is essential: destroying a std::thread that is still joinable ends
// the program.
CKEMSensorCalibrateDlg::~CKEMSensorCalibrateDlg()
{
    m_subscription.reset();
    EndEmission();
}

void CKEMSensorCalibrateDlg::OnInitDialog()
{
    setWindowTitle(ui::L("脉冲发射设置", "Pulse Emission Setup"));
    auto makeCombo = [this](int id) {
        auto* combo = new QComboBox(this);
        ui::setControlId(combo, id);
        return combo;
    };
    auto makeButton = [this](int id, const QString& text) {
        auto* button = new QPushButton(text, this);
        ui::setControlId(button, id);
        return button;
    };
    m_channel = makeCombo(kIdChannel);
    m_width = makeCombo(kIdWidth);
    m_interval = makeCombo(kIdInterval);
    m_count = makeCombo(kIdCount);
    m_cyclicCheck = new QCheckBox(ui::L("循环发射", "Cyc Emission"), this);
    ui::setControlId(m_cyclicCheck, kIdCyclic);
    m_startStop = makeButton(kIdStartStop, ui::str(kStrStart));
    m_progress = new QProgressBar(this);
    ui::setControlId(m_progress, kIdProgress);
    QPushButton* clear = makeButton(kIdClear, ui::L("清除数据", "Clear Data"));
    QPushButton* reread = makeButton(kIdReread, ui::L("重读通道", "Reread channel"));
    reread->hide();
    m_ok = makeButton(1, ui::L("确定", "OK"));
    m_cancel = makeButton(2, ui::L("取消", "Cancel"));
    m_list = new QTableWidget(this);
    ui::setControlId(m_list, kIdMatrix);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setStyleSheet(QStringLiteral("QTableWidget { color: blue; }"));

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(ui::L("通道选择", "Channel Select"), this), 0, 0);
    settings->addWidget(m_channel, 0, 1);
    settings->addWidget(new QLabel(ui::L("脉冲宽度(us)", "Pulse Width(us)"), this), 0, 2);
    settings->addWidget(m_width, 0, 3);
    settings->addWidget(new QLabel(ui::L("脉冲间隔(ms)", "Pulse Interval(ms)"), this), 1, 0);
    settings->addWidget(m_interval, 1, 1);
    settings->addWidget(new QLabel(ui::L("脉冲个数", "Number of Pulses"), this), 1, 2);
    settings->addWidget(m_count, 1, 3);
    settings->addWidget(m_cyclicCheck, 2, 0);
    settings->addWidget(m_startStop, 2, 1);
    settings->addWidget(clear, 2, 2);
    settings->addWidget(reread, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(640, 480);

    ReloadChannels();
    m_cyclicCheck->setChecked(m_cyclic.load() != 0);
    for (int i = 1; i <= 20; ++i)
        m_width->addItem(QString::number(i));
    // The list shows the result of PulseIntervalMs for each index, and OnStartStop passes the same
    // function's result to the thread, so the wait matches what the user picked.
    for (int i = 0; i < 20; ++i)
        m_interval->addItem(QString::number(kemdialog::PulseIntervalMs(i)));
    for (int i = 1; i <= 32; ++i)
        m_count->addItem(QString::number(i));
    // The stored selections are applied before the signals are connected. Filling an empty combo
    // box selects its first entry, and with the handlers below already connected that would reset
    // these members to 0.
    m_width->setCurrentIndex(m_widthSel);
    m_count->setCurrentIndex(m_countSel);
    m_interval->setCurrentIndex(m_intervalSel);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    UpdateButtons();

    // Qt reports -1 when a combo box has no current entry; max turns that into the first entry.
    connect(m_channel, &QComboBox::currentIndexChanged, this, [this](int i) { m_channelSel = std::max(i, 0); });
    connect(m_width, &QComboBox::currentIndexChanged, this, [this](int i) { m_widthSel = std::max(i, 0); });
    connect(m_count, &QComboBox::currentIndexChanged, this, [this](int i) { m_countSel = std::max(i, 0); });
    connect(m_interval, &QComboBox::currentIndexChanged, this, [this](int i) { m_intervalSel = std::max(i, 0); });
    connect(m_startStop, &QPushButton::clicked, this, &CKEMSensorCalibrateDlg::OnStartStop);
    connect(clear, &QPushButton::clicked, this, &CKEMSensorCalibrateDlg::OnClearData);
    connect(reread, &QPushButton::clicked, this, &CKEMSensorCalibrateDlg::ReloadChannels);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because OnBusEvent may call UpdateButtons, which needs the widgets created above.
    m_subscription = std::make_unique<SessionSubscription>(
        m_session, [this](const SessionNotification& n) { OnBusEvent(n.Code); });
}

// Rebuilds the channel list from the session's settings and keeps the selected position, not the
// channel number. Entry 0 means all channels, so with three channels the positions 0 to 3 are
// valid and a kept 4 falls back to 0.
void CKEMSensorCalibrateDlg::ReloadChannels()
{
    m_matrix.LoadChannels(m_session.Settings().Rows);
    const std::vector<int> channels = m_matrix.TestChannels();
    const int keep = m_channelSel;
    {
        // Without the blocker, clearing the list would send index changes to the connected handler
        // and overwrite m_channelSel.
        const QSignalBlocker block(m_channel);
        m_channel->clear();
        m_channel->addItem(ui::str(kStrAllChannels));
        for (int channel : channels)
            m_channel->addItem(ui::fmt("   CH %d", channel + 1));
        m_channelSel = keep > static_cast<int>(channels.size()) ? 0 : keep;
        m_channel->setCurrentIndex(m_channelSel);
    }
    ShowMatrix();
}

// Rebuilds the whole table from the matrix. Column 0 names the emitter, so receiver c stands in
// column c + 1; ShowCells uses the same offset.
void CKEMSensorCalibrateDlg::ShowMatrix()
{
    const std::vector<int> channels = m_matrix.TestChannels();
    const int n = static_cast<int>(channels.size());
    m_list->clear();
    m_list->setRowCount(n);
    m_list->setColumnCount(n + 1);
    QStringList captions{ui::str(kStrEmitter)};
    for (int channel : channels)
        captions << ui::fmt("CH%d", channel + 1);
    m_list->setHorizontalHeaderLabels(captions);
    m_list->setColumnWidth(0, 90);
    for (int c = 1; c <= n; ++c)
        m_list->setColumnWidth(c, 50);
    for (int r = 0; r < n; ++r) {
        auto* first = new QTableWidgetItem(ui::fmt("CH%d", channels[static_cast<size_t>(r)] + 1));
        first->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(r, 0, first);
        for (int c = 0; c < n; ++c) {
            const QString text =
                r == c ? QStringLiteral("---")
                       : ui::fmt("%.1f", static_cast<double>(m_matrix.At(channels[static_cast<size_t>(r)],
                                                                          channels[static_cast<size_t>(c)])));
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            m_list->setItem(r, c + 1, item);
        }
    }
}

void CKEMSensorCalibrateDlg::ShowCells(const std::vector<SensorTestMatrix::Cell>& cells)
{
    for (const SensorTestMatrix::Cell& cell : cells) {
        // The list may have been rebuilt for other channels since the hits were read.
        if (cell.Row >= m_list->rowCount() || cell.Column + 1 >= m_list->columnCount())
            continue;
        if (QTableWidgetItem* item = m_list->item(cell.Row, cell.Column + 1))
            item->setText(ui::fmt("%.1f", static_cast<double>(cell.Value)));
    }
}

void CKEMSensorCalibrateDlg::UpdateButtons()
{
    const bool running = IsRunning();
    m_startStop->setEnabled(true);
    m_startStop->setText(ui::str(running ? kStrStop : kStrStart));
    m_ok->setEnabled(!running);
    m_cancel->setEnabled(!running);
}

// One button starts and stops. A joinable thread means that a run is still going or has not been
// joined yet, so the click only asks it to end; the button stays disabled until OnEmitEnded.
// m_stop is not set here, so the thread first finishes the wait it is in.
void CKEMSensorCalibrateDlg::OnStartStop()
{
    if (m_thread.joinable()) {
        m_running.store(0);
        m_startStop->setEnabled(false);
        return;
    }
    m_cyclic.store(m_cyclicCheck->isChecked() ? 1 : 0);
    // Set before the thread exists, because the pulse loop tests it before its first pulse.
    m_running.store(1);
    UpdateButtons();
    m_matrix.Clear();
    ShowMatrix();

    std::vector<int> channels = m_matrix.TestChannels();
    if (m_channelSel > 0) {
        // The channel number is the one the selected entry shows.
        const QString text = m_channel->itemText(m_channelSel);
        const int at = text.indexOf(QStringLiteral("CH"));
        // For the entry "CH 4" the number after "CH" is 4, which gives channel 3. Text without
        // "CH" gives -1, for which RowOf returns -1, and the run gets an empty channel list.
        const int channel = at < 0 ? -1 : ui::parseLenientInt(text.mid(at + 2).toStdString()) - 1;
        const int row = m_matrix.RowOf(channel);
        channels = row >= 0 ? std::vector<int>{channel} : std::vector<int>{};
    }
    const int word = kemdialog::PulseWord(m_widthSel, m_countSel, m_intervalSel);
    // EndEmission leaves the event set; without the reset the first wait of a new run would end at
    // once.
    m_stop.Reset();
    // The thread gets its own copies of the channels and timing, so it never reads the widgets,
    // and changes to the boxes count from the next run on.
    m_thread = std::thread(&CKEMSensorCalibrateDlg::EmitThread, this, std::move(channels), word,
                           kemdialog::PulseIntervalMs(m_intervalSel));
}

// Sends one round of pulses, or rounds without end while m_cyclic is set. Stopping through
// m_running is noticed before the next pulse, stopping through m_stop also during a wait.
void CKEMSensorCalibrateDlg::EmitThread(std::vector<int> channels, int word, int intervalMs)
{
    // Reading starts at the current hit count, so hits saved before this run do not enter the
    // matrix.
    m_matrix.SetLastSequence(m_session.Driver().SavedHits);
    const auto interval = std::chrono::milliseconds(intervalMs);
    const int total = static_cast<int>(channels.size());
    bool stopped = false;
    do {
        ui::post(this, [this] { m_progress->setValue(0); });
        for (int i = 0; i < total && m_running.load() != 0; ++i) {
            // The emitter is set before the pulse goes out, and the poll follows the wait, so
            // answers arriving within the interval are credited to this channel.
            m_matrix.SetEmitter(channels[static_cast<size_t>(i)]);
            m_session.TestPulse(channels[static_cast<size_t>(i)], word);
            // With three channels the bar shows 33, 66 and 100; total cannot be 0 inside this
            // loop.
            const int percent = (i + 1) * 100 / total;
            ui::post(this, [this, percent] { m_progress->setValue(percent); });
            if ((stopped = m_stop.Wait(interval)))
                break;
            Poll();
        }
        // A cyclic round without channels would spin; it waits like a pulse instead.
        if (!stopped && total == 0 && m_cyclic.load() != 0)
            stopped = m_stop.Wait(interval);
    } while (!stopped && m_cyclic.load() != 0 && m_running.load() != 0);
    if (!stopped)
        m_stop.Wait(std::chrono::milliseconds(kFinalWaitMs));
    // Must be cleared before the post below, since OnEmitEnded joins only when it finds 0 here.
    m_running.store(0);
    ui::post(this, [this] { OnEmitEnded(); });
}

void CKEMSensorCalibrateDlg::OnEmitEnded()
{
    // If the thread was already joined and a new run has started, m_running is 1 again. The late
    // call then leaves the new thread alone instead of blocking the UI until it ends.
    if (m_thread.joinable() && m_running.load() == 0)
        m_thread.join();
    UpdateButtons();
}

void CKEMSensorCalibrateDlg::Poll()
{
    std::vector<SensorTestMatrix::Cell> cells = m_matrix.Poll(m_session);
    if (!cells.empty())
        ui::post(this, [this, cells = std::move(cells)] { ShowCells(cells); });
}

void CKEMSensorCalibrateDlg::OnClearData()
{
    m_matrix.Clear();
    ShowMatrix();
}

// Asks, wakes and then waits: on return the thread has finished and no longer uses the session. It
// does nothing harmful when no run is active, as the destructor requires.
void CKEMSensorCalibrateDlg::EndEmission()
{
    m_running.store(0);
    m_stop.Set();
    if (m_thread.joinable())
        m_thread.join();
}

// The end of sampling only asks the run to stop, and OnEmitEnded tidies up later. On exit the
// thread is joined at once, so the buttons are updated here.
void CKEMSensorCalibrateDlg::OnBusEvent(int code)
{
    if (code == kEventSampleStop) {
        if (m_thread.joinable())
            m_running.store(0);
    } else if (code == kEventExit) {
        if (m_thread.joinable()) {
            EndEmission();
            UpdateButtons();
        }
    }
}

// Cancel and the Escape key both arrive here. During a run they are ignored; otherwise hiding
// keeps the matrix and the selections for the next showing.
void CKEMSensorCalibrateDlg::reject()
{
    if (!IsRunning())
        hide();
}

void CKEMSensorCalibrateDlg::closeEvent(QCloseEvent* event)
{
    // While pulses go out the window stays; otherwise closing only hides it.
    event->ignore();
    if (!IsRunning())
        hide();
}
