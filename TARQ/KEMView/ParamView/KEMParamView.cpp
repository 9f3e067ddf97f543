/*
 * Shows stored hits in a table, either appended live by a polling thread or loaded a page at a
 * time by a scan thread, and also sorts and exports them. The rows are shared between those
 * threads and the UI, so they are read and changed under m_rowsLock, and m_dataReady blanks the
 * cells during a live append. The polling and scan code leaves widgets alone and posts closures
 * that refresh the list on the UI thread. The model stores only a row count and asks the view for
 * each cell's text when it is needed. Asking for a page turns live fetching off, and Reset with
 * code 1 turns it on again.
 */
#include "KEMView/ParamView/KEMParamView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Log.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "KEMView/ViewClasses.h"
#include "Platform/FileReplacement.h"
#include "UiKit/CommonInput.h"
#include "UiKit/Dialog.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255. The top byte is
// ignored.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

} // namespace

// ---- model ----

int CParamViewModel::columnCount(const QModelIndex& parent) const
{
    // The count comes straight from the view's formats, so a change to those must be followed by
    // Refresh with columnsChanged set, or the table keeps its old sections.
    return parent.isValid() ? 0 : static_cast<int>(m_view.Formats().size());
}

QVariant CParamViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return m_view.CellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

QVariant CParamViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return m_view.ColumnHeader(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void CParamViewModel::Refresh(int rows, bool columnsChanged)
{
    // A reset makes the table drop its selection, so it is kept for a changed row count or changed
    // columns. Once the list is full, new hits leave the count the same and take the path below,
    // where the selected row numbers stay although other hits may now be in them.
    if (columnsChanged || rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // With no rows or no columns there is no valid last index to report.
    if (m_rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1), {Qt::DisplayRole});
}

// ---- view ----

CKEMParamView::CKEMParamView(IAcquisitionSession& session, QWidget* parent)
    : CKEMView(session, parent),
      m_capacity(param_view::CapacityFromSetting(session.ProgramSetting(param_view::kCapacityKey))),
      m_rows(m_capacity)
{
    // A failed allocation is only logged and the view is still built. The loops that add hits one
    // by one stop when PushBack or PushFront refuses one.
    if (!m_rows.PoolAllocated())
        KEM_LOG_AS("KEMView/KEMParamView", std::string("波形内存分配异常:") + std::make_error_code(std::errc::not_enough_memory).message());
    SetPollInterval(1000);
    m_list = new QTableView(this);
    ui::setControlId(m_list, kListId);
    m_model = new CParamViewModel(*this);
    m_model->setParent(this);
    m_list->setModel(m_model);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // All rows share this fixed height, and HandleKey divides by it to find how many rows fit on a
    // page.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setHighlightSections(false);
    // Qt sends key presses to the table itself but mouse and paint events to its viewport, so the
    // filter is needed on both.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        SortByColumn(column);
    });
    connect(m_list, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(m_list->viewport()->mapToGlobal(at)); });
    // The polling thread filters with this copy. No lock is needed yet because polling starts only
    // in OnInitialUpdate.
    m_liveOwnFilter = m_paramFilter;
    ApplyBackground();
    BuildColumns(nullptr);
    // A pick of located events reads no more hits than the lists show.
    session.SetLocatedHitsShown(this, static_cast<size_t>(m_rows.Capacity()));
}

CKEMParamView::~CKEMParamView()
{
    Session().SetLocatedHitsShown(this, 0);
    // Both background activities use the rows and post to this view, so they are stopped before
    // the table and model are deleted.
    StopPolling();
    StopScan();
    // The list asks the model, and the model asks this view: both go while the rows exist.
    // The list's parts are torn down after the list itself: they must not reach this filter.
    m_list->viewport()->removeEventFilter(this);
    m_list->removeEventFilter(this);
    delete m_list;
    m_list = nullptr;
    delete m_model;
    m_model = nullptr;
}

void CKEMParamView::OnInitialUpdate() { StartPolling(); }

bool CKEMParamView::DriverIdle() const
{
    // Idle means no driver is present or its state is anything but 1. Keys, the context menu and
    // view commands are refused otherwise.
    const SessionDriverStatus driver = Session().Driver();
    return !driver.Present || driver.State != 1;
}

param_view::PageFilters CKEMParamView::CurrentFilters() const
{
    param_view::PageFilters filters;
    // Reads the UI thread's own filter without a lock, so it is for UI code; ApplyLiveBatch takes
    // m_liveOwnFilter instead.
    filters.Own = m_paramFilter;
    filters.HasGlobal = CopyGlobalFilter(filters.Global);
    return filters;
}

param_view::FormatContext CKEMParamView::CurrentContext() const
{
    param_view::FormatContext context;
    context.Columns = Session().ColumnConfig();
    const SessionSettings settings = Session().Settings();
    context.FftOn = settings.FftOn;
    // The step is worked out from the first settings row only. Without rows the flag stays false
    // and no step is set.
    context.HasFrequencyStep = !settings.Rows.empty();
    if (context.HasFrequencyStep)
        context.FrequencyStep = param_view::FrequencyStep(settings.Rows[0].SampleFreq, settings.FftDecimateRate);
    return context;
}

void CKEMParamView::BuildColumns(const ParamViewConfig* columns)
{
    // Null means rebuild from the columns the session already holds. The context, formats and
    // titles are all renewed before the model is refreshed, because the reset makes the table ask
    // for the new headers at once.
    if (columns != nullptr)
        Session().SetColumnConfig(*columns);
    m_paintContext = CurrentContext();
    m_formats = param_view::ShownFormats(m_paintContext.Columns);
    m_titles.clear();
    for (int f : m_formats)
        m_titles.push_back(param_view::ColumnTitle(f, m_paintContext.Columns));
    // The rows held stay shown under the new columns: they are what the export writes.
    m_model->Refresh(static_cast<int>(RowCount()), true);
    // A title wider than its column's width widens the column, so every title shows whole.
    const QHeaderView* header = m_list->horizontalHeader();
    // Has to follow the reset above, since the header can give size hints only for sections it
    // already has.
    for (size_t i = 0; i < m_formats.size(); ++i) {
        const int column = static_cast<int>(i);
        m_list->setColumnWidth(column, std::max(param_view::ColumnWidth(m_formats[i]), header->sectionSizeHint(column)));
    }
    ApplyBackground();
}

void CKEMParamView::ApplyBackground()
{
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, FromColorRef(m_background));
    palette.setColor(QPalette::Text, Qt::black);
    m_list->setPalette(palette);
    m_list->viewport()->update();
}

QString CKEMParamView::ColumnHeader(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_titles.size()))
        return {};
    return QString::fromStdString(m_titles[static_cast<size_t>(column)]);
}

QString CKEMParamView::CellText(int row, int column) const
{
    // The flag is tested before the lock is taken, so a paint during a live append gets an empty
    // cell instead of waiting. The acquire pairs with the release stores made when the rows are
    // ready.
    if (!m_dataReady.load(std::memory_order_acquire) || column < 0 || column >= static_cast<int>(m_formats.size()))
        return {};
    std::lock_guard lock(m_rowsLock);
    // The row is checked again under the lock because the rows may have shrunk since the model was
    // given its count.
    if (row < 0 || static_cast<size_t>(row) >= m_rows.Size())
        return {};
    return QString::fromStdString(
        param_view::FormatCell(m_formats[static_cast<size_t>(column)], m_rows.At(static_cast<size_t>(row)), m_paintContext));
}

std::vector<HitRecord> CKEMParamView::RowsSnapshot() const
{
    // The rows are copied so that the caller can work on them without holding the lock.
    std::lock_guard lock(m_rowsLock);
    std::vector<HitRecord> rows;
    rows.reserve(m_rows.Size());
    for (size_t i = 0; i < m_rows.Size(); ++i)
        rows.push_back(m_rows.At(i));
    return rows;
}

QString CKEMParamView::ShownRecords() const
{
    std::lock_guard lock(m_rowsLock);
    if (m_rows.Empty())
        return {};
    return QStringLiteral("hits %1-%2").arg(m_rows.Front().sequence).arg(m_rows.Back().sequence);
}

size_t CKEMParamView::RowCount() const
{
    std::lock_guard lock(m_rowsLock);
    return m_rows.Size();
}

// ---- live ----

void CKEMParamView::Poll()
{
    if (!PollSleep())
        return;
    // The fetch goes on after a stop or the end of a replay (fetch stays enabled from the
    // start), so the hits stored after the last cycle of the run still come.
    bool any = false;
    // Catch up in one cycle: only the newest capacity rows are copied, whatever arrived. The
    // bound keeps a cycle finite however fast the recording grows; the rest comes next cycle.
    for (int batches = 0; batches < kMaxBatchesPerCycle && !PollingThread().IsStopping() && FetchNewHits(m_batch);
         ++batches) {
        any = true;
        ApplyLiveBatch(m_batch);
    }
    // One refresh is posted for the whole cycle, however many batches it took, so the UI thread is
    // not flooded.
    if (any)
        ui::post(this, [this] { RefreshList(true); });
}

void CKEMParamView::ApplyLiveBatch(const std::vector<HitRecord>& batch)
{
    // The global filter as the sheet left it by now, after the view's own.
    param_view::PageFilters filters;
    {
        // The filter is copied under the lock, because EditParamFilter may replace it on the UI
        // thread at the same time.
        std::lock_guard lock(m_rowsLock);
        filters.Own = m_liveOwnFilter;
    }
    filters.HasGlobal = CopyGlobalFilter(filters.Global);
    const size_t capacity = static_cast<size_t>(m_rows.Capacity());
    // Walks from the newest hit back until the list's capacity is reached, then reverses. With a
    // capacity of 1000 and 5000 hits that all pass, items 4999 down to 4000 are taken and put back
    // in rising order. m_kept holds pointers into the batch, so they are valid only until the
    // batch is refilled.
    m_kept.clear();
    for (size_t i = batch.size(); i-- > 0 && m_kept.size() < capacity;)
        if (filters.Pass(batch[i]))
            m_kept.push_back(&batch[i]);
    // When no hit passes, the rows and the ready flag stay untouched and the cells do not blink.
    if (m_kept.empty())
        return;
    std::reverse(m_kept.begin(), m_kept.end());
    // Cells read as empty from here until the flag is set again, which keeps painting from waiting
    // on the append.
    m_dataReady.store(false, std::memory_order_release);
    {
        std::lock_guard lock(m_rowsLock);
        m_rows.AppendNewest(m_kept);
    }
    m_dataReady.store(true, std::memory_order_release);
}

void CKEMParamView::RefreshList(bool scrollToEnd)
{
    size_t rows = 0;
    {
        std::lock_guard lock(m_rowsLock);
        rows = m_rows.Size();
        // A live refresh moves the paging marks to the rows now held. A scanned page sets its own
        // marks before calling with false, so they must not be overwritten here.
        if (scrollToEnd && rows > 0) {
            m_firstShown = m_rows.Front().sequence;
            m_lastShown = m_rows.Back().sequence;
        }
    }
    // A page can be the first thing the list ever shows, so the flag is set here as well as after
    // a live append.
    m_dataReady.store(true, std::memory_order_release);
    m_model->Refresh(static_cast<int>(rows), false);
    if (scrollToEnd)
        m_list->scrollToBottom();
    m_list->viewport()->update();
}

void CKEMParamView::ResumeIfPaused()
{
    if (IsPaused())
        TogglePause();
}

void CKEMParamView::PauseIfRunning()
{
    if (!IsPaused())
        TogglePause();
}

void CKEMParamView::Reset(int code)
{
    // Code 1 starts the list afresh. The scan is stopped before the rows are cleared, and
    // fetching, which a page request turned off, is enabled again. A driver kind of 100 polls at
    // 200 and one of 99 at 1000. Code 4207 only ends a pause.
    if (code == 1) {
        ResumeIfPaused();
        StopScan();
        ClearRows();
        m_locatedRows = 0;
        {
            std::lock_guard lock(m_rowsLock);
            m_liveOwnFilter = m_paramFilter;
        }
        EnableFetch(true);
        SetPollInterval(Session().Driver().Kind > 99 ? 200 : 1000);
    } else if (code == 4207) {
        ResumeIfPaused();
    }
}

void CKEMParamView::ClearRows()
{
    {
        // The lock is let go before the model is refreshed, since a refresh can call back into
        // CellText, which takes the same lock.
        std::lock_guard lock(m_rowsLock);
        m_rows.Clear();
    }
    m_model->Refresh(0, false);
}

// ---- paging ----

void CKEMParamView::StopScan()
{
    // The flag is lowered only after the join, otherwise a running scan could miss it. The join is
    // also needed for a scan that has already finished, because assigning to a thread that is
    // still joinable ends the program. The caller waits until the scan has stopped.
    m_scanCancel.store(true);
    if (m_scan.joinable())
        m_scan.join();
    m_scanCancel.store(false);
}

void CKEMParamView::StartScan(bool forward, uint32_t from)
{
    StopScan();
    // A page the user asked for is not appended to by the run that ended.
    EnableFetch(false);
    // Guards against a page that was posted but not yet shown when a newer one is asked for: its
    // closure carries 3, say, finds the counter at 4 and returns without touching the list.
    const int generation = ++m_scanGeneration;
    // Filters and capacity are handed to the thread as copies, so later edits on the UI thread do
    // not affect a scan under way.
    const param_view::PageFilters filters = CurrentFilters();
    const size_t capacity = static_cast<size_t>(m_rows.Capacity());
    m_scanRunning.store(true);
    m_scan = std::thread([this, forward, from, filters, capacity, generation] {
        param_view::PageScan scan = forward
                                        ? param_view::ScanForward(Session(), from, capacity, filters, &m_scanCancel)
                                        : param_view::ScanBackward(Session(), from, capacity, filters, &m_scanCancel);
        // A scan that finds nothing or is cancelled posts nothing, so the present page and its
        // marks stay.
        if (scan.Found && !scan.Cancelled) {
            ui::post(this, [this, forward, generation, scan = std::move(scan)] {
                if (generation != m_scanGeneration)
                    return;
                {
                    std::lock_guard lock(m_rowsLock);
                    m_rows.Clear();
                    for (const HitRecord& hit : scan.Rows)
                        if (!m_rows.PushBack(hit))
                            break;
                }
                // These marks decide where paging goes on. After a forward page whose last row is
                // hit 199, ShowNextPage scans from 200. A mark for which the scan gives no value
                // keeps its old one.
                if (forward) {
                    if (scan.FirstSequence)
                        m_firstShown = scan.FirstSequence;
                    if (!scan.Rows.empty())
                        m_lastShown = scan.Rows.back().sequence;
                } else {
                    if (!scan.Rows.empty())
                        m_firstShown = scan.Rows.front().sequence;
                    if (scan.LastSequence)
                        m_lastShown = scan.LastSequence;
                }
                ++m_pagesShown;
                RefreshList(false);
                // A forward page opens at its first row and a backward page at its last, so
                // reading continues from the edge just left.
                if (forward)
                    m_list->scrollToTop();
                else
                    m_list->scrollToBottom();
            });
        }
        // The page has only been posted by now, so a false flag does not mean that it is already
        // shown.
        m_scanRunning.store(false);
    });
}

void CKEMParamView::ShowFrom(int64_t sequence)
{
    // Sequence numbers are 32 bits wide, and anything else is ignored. GoTo casts to uint32_t
    // before calling, so an entry of 0 arrives as 4294967295 rather than -1 and is accepted.
    if (sequence < 0 || sequence > 0xFFFFFFFFLL)
        return;
    StartScan(true, static_cast<uint32_t>(sequence));
}

void CKEMParamView::ShowPreviousPage()
{
    // Nothing comes before the first hit held, which is 0 only until the numbers wrap.
    uint32_t first = 0;
    uint32_t end = 0;
    if (!Session().StoredHitRange(first, end))
        first = 0;
    // Without a first mark, or with the oldest held hit already at the top, there is no earlier
    // page. Otherwise a page starting at hit 500 scans back from 499, and one starting at 0 after
    // a wrap goes on from 4294967295.
    if (!m_firstShown || *m_firstShown == first)
        return;
    StartScan(false, *m_firstShown - 1);
}

// Before any page the list starts from 0.
void CKEMParamView::ShowNextPage() { StartScan(true, m_lastShown ? *m_lastShown + 1 : 0); }

bool CKEMParamView::GoTo()
{
    CParamViewGoToDlg dialog(this);
    // The prompt gives the hits held, across the wrap.
    uint32_t first = 0;
    uint32_t end = 0;
    // When no stored range is available, the prompt runs from 0 to the driver's count of saved
    // hits.
    if (!Session().StoredHitRange(first, end)) {
        first = 0;
        end = Session().Driver().SavedHits;
    }
    dialog.SetLabel(CParamViewGoToDlg::RangeLabel(first, end));
    dialog.SetValue(1);
    if (dialog.doModal() != ui::IdOk)
        return false;
    // Record n is hit n - 1, and 0 the last before the wrap.
    ShowFrom(uint32_t(dialog.Value() - 1));
    return true;
}

// ---- sorting ----

void CKEMParamView::SortByFormat(int format)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool fftOn = Session().Settings().FftOn;
    {
        // The rows are reordered in place, so a live append waits until the sort is done.
        std::lock_guard lock(m_rowsLock);
        m_rows.SortByFormat(format, m_sortDescending, fftOn);
    }
    QApplication::restoreOverrideCursor();
    m_model->Refresh(static_cast<int>(RowCount()), false);
}

void CKEMParamView::SortByColumn(int column)
{
    if (column < 0 || column >= static_cast<int>(m_formats.size()))
        return;
    SortByFormat(m_formats[static_cast<size_t>(column)]);
    // The direction flips after each sort and is shared by all columns, so clicking a second
    // column sorts it the opposite way from the first.
    m_sortDescending = !m_sortDescending;
    update();
}

// ---- located clusters ----

void CKEMParamView::ShowLocatedCluster(int64_t runningNumber, const std::vector<std::vector<HitRecord>>& events)
{
    // Pausing keeps live hits from mixing with the located ones.
    PauseIfRunning();
    // Running number 0 empties the list first; later numbers add their hits to what is there.
    if (runningNumber == 0) {
        m_locatedRows = 0;
        std::lock_guard lock(m_rowsLock);
        m_rows.Clear();
    }
    size_t rows = 0;
    {
        std::lock_guard lock(m_rowsLock);
        for (const auto& event : events)
            for (const HitRecord& hit : event) {
                // Each hit goes in at the front, so A, B, C are listed as C, B, A. The break
                // leaves only the inner loop, but once the list is full the remaining events stop
                // at their first hit.
                if (m_rows.Full() || !m_rows.PushFront(hit))
                    break;
            }
        rows = m_rows.Size();
    }
    // Counts all the rows now held, not just this cluster's; the Page Down handling compares
    // against it.
    m_locatedRows = static_cast<int>(rows);
    m_dataReady.store(true, std::memory_order_release);
    // A pick raises its clusters one after the other: the list takes its new count once, after them.
    if (!m_locatedRefreshPosted) {
        m_locatedRefreshPosted = true;
        ui::post(this, [this] {
            m_locatedRefreshPosted = false;
            m_model->Refresh(static_cast<int>(RowCount()), false);
        });
    }
}

void CKEMParamView::OnOtherBusEvent(const SessionNotification& event)
{
    if (event.Code == kEventLocationParams)
        ShowLocatedCluster(event.Line, event.LocatedEvents);
}

// ---- hit to wave, keys, menu ----

bool CKEMParamView::SendSelectedToWave()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    // Exactly one row must be selected, so an empty or multiple selection sends nothing.
    if (selected.size() != 1)
        return false;
    HitRecord hit{};
    {
        std::lock_guard lock(m_rowsLock);
        const size_t row = static_cast<size_t>(selected.front().row());
        if (row >= m_rows.Size())
            return false;
        // The hit is copied so that the event is raised without the lock held, and handlers may
        // read this list. The event gets the address of a local, which is valid only during the
        // call.
        hit = m_rows.At(row);
    }
    Session().RaiseEvent(kEventParamToWave, kTextParamToWave, &hit);
    return true;
}

bool CKEMParamView::HandleKey(int key, Qt::KeyboardModifiers)
{
    // A true result swallows the key. The paging keys return false even after asking for a page,
    // so the table still moves its own current row.
    if (!DriverIdle())
        return false;
    switch (key) {
    case Qt::Key_G: GoTo(); return true;
    case Qt::Key_W: SendSelectedToWave(); return true;
    case Qt::Key_R: ResumeIfPaused(); return true;
    case Qt::Key_PageUp:
    case Qt::Key_Up:
        // Loads the previous page only when the list is already at its top. An empty list counts
        // too, as rowAt then gives -1.
        if (m_list->rowAt(0) < 1 && m_list->verticalScrollBar()->value() < 1)
            ShowPreviousPage();
        return false;
    case Qt::Key_PageDown:
    case Qt::Key_Down: {
        const int top = std::max(0, m_list->rowAt(0));
        // A viewport 400 pixels high with 20-pixel rows shows 20 rows. With 50 located rows, a top
        // row of 10 gives 30 and the table merely scrolls, while a top row of 30 reaches 50 and
        // the next page is loaded. Without located rows the limit is 0 and the key loads a page
        // straight away.
        const int perPage = m_list->viewport()->height() / std::max(1, m_list->verticalHeader()->defaultSectionSize());
        if (top + perPage >= m_locatedRows)
            ShowNextPage();
        return false;
    }
    default: return false;
    }
}

bool CKEMParamView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(key->key(), key->modifiers()))
            return true;
    } else if (watched == m_list->viewport() && event->type() == QEvent::Paint) {
        // The spectrum switch, the rates and the input factors may have changed since the
        // columns were built: every paint formats with them as they stand.
        m_paintContext = CurrentContext();
    } else if (watched == m_list->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                                 event->type() == QEvent::MouseButtonDblClick)) {
        // A double click maximises wherever it lands, below the last row too.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The press is not swallowed here, so it still goes on to the base class's filter.
            if (event->type() == QEvent::MouseButtonPress)
                SelectByClick();
            else
                ToggleMaximiseByDoubleClick();
        }
    }
    return CKEMView::eventFilter(watched, event);
}

void CKEMParamView::keyPressEvent(QKeyEvent* event)
{
    // Reached when the key press comes to the view itself instead of its table; of the list's
    // letter keys only G is handled here.
    if (event->key() == Qt::Key_G && DriverIdle()) {
        GoTo();
        return;
    }
    CKEMView::keyPressEvent(event);
}

void CKEMParamView::resizeEvent(QResizeEvent* event)
{
    m_list->setGeometry(rect());
    CKEMView::resizeEvent(event);
}

void CKEMParamView::ShowContextMenu(QPoint globalPos)
{
    // Taken once, before the menu opens: it greys the items, and a choice is dropped if the driver
    // was not idle at that moment.
    const bool idle = DriverIdle();
    const std::vector<ui::MenuItem> items{
        {kMenuPrior, ui::str(330), false, idle},
        {kMenuNext, ui::str(331), false, idle},
        {kMenuGoTo, ui::str(333), false, idle},
        ui::MenuItem::separator(),
        {kMenuHitToWave, ui::str(325), false, idle},
        {kMenuExport, ui::str(326), false, idle},
        ui::MenuItem::separator(),
        {kMenuCapacity, ui::L("列表记录数量", "Number of list records"), false, idle},
    };
    const int chosen = ui::host().popupMenu(items, globalPos);
    if (!idle)
        return;
    switch (chosen) {
    case kMenuPrior: ShowPreviousPage(); break;
    case kMenuNext: ShowNextPage(); break;
    case kMenuGoTo: GoTo(); break;
    case kMenuHitToWave: SendSelectedToWave(); break;
    case kMenuExport: ExportCsv(); break;
    case kMenuCapacity: {
        CDialogCommonInput dialog(this);
        dialog.SetPrompt(ui::L("请输入显示记录最大数量：", "Please enter the maximum number of records to display:"));
        dialog.SetInitialText(QString::number(m_capacity));
        if (dialog.DoModal() != ui::IdOk)
            break;
        // The entered text is stored as it stands and goes through CapacityFromSetting when a view
        // is next constructed. The present list keeps its size, hence the message about
        // restarting.
        Session().SetProgramSetting(param_view::kCapacityKey, dialog.EnteredText().toStdString());
        ui::messageBox(ui::L("设置更改，需要重新启动。", "Settings changed, reboot required."), ui::Buttons::Ok,
                       ui::Icon::Information);
        break;
    }
    default: break;
    }
}

// ---- export ----

bool CKEMParamView::ExportCsv()
{
    ui::FileDialog request;
    request.fileName = QStringLiteral("*.csv");
    request.filter = QStringLiteral("excel file(*.csv)");
    request.confirmOverwrite = true;
    QString chosen = ui::host().saveFile(request);
    if (chosen.isEmpty())
        return false;
    if (!chosen.contains(QStringLiteral(".csv")))
        chosen += QStringLiteral(".csv");
    const std::filesystem::path path = chosen.toStdString();
    // An old file of that name stays whole until the new one is: a failed export keeps it.
    platform::FileReplacement file(path);
    // Returns false itself, so each failing step can show the reason and leave in one statement.
    auto failed = [&] {
        ui::messageBox(ui::str(329) + QStringLiteral("\n") + QString::fromStdString(path.string() + ": " + file.Why()));
        return false;
    };
    if (!file.Open())
        return failed();
    bool ok = true;
    // After the first failure later writes do nothing, so the result needs checking only once,
    // before the commit.
    auto write = [&](const std::string& text) {
        if (ok && !file.Write(text))
            ok = false;
    };
    std::vector<std::string> titles;
    for (int i = 0; i < m_model->columnCount(); ++i)
        titles.push_back(m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    write(param_view::CsvHeader(titles));
    const param_view::FormatContext context = CurrentContext();
    {
        // Held for the whole loop so that a live append cannot shift rows halfway through the
        // file. The append waits meanwhile.
        std::lock_guard lock(m_rowsLock);
        std::string line;
        for (size_t r = 0; r < m_rows.Size() && ok; ++r) {
            line.clear();
            for (size_t c = 0; c < m_formats.size(); ++c) {
                if (c > 0)
                    line += ',';
                line += param_view::CsvCell(m_formats[c], param_view::FormatCell(m_formats[c], m_rows.At(r), context));
            }
            line += "\r\n";
            write(line);
        }
    }
    // Commit is not reached when a write failed, which is what leaves an existing file of that
    // name in place.
    if (!ok || !file.Commit())
        return failed();
    ui::messageBoxRes(328, ui::Buttons::Ok, ui::Icon::Information);
    return true;
}

bool CKEMParamView::SaveAsBitmap() { return SaveWindowAsBitmap(m_list); }

// ---- settings and options ----

int CKEMParamView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    if (param == nullptr)
        return 0;
    int color = 0;
    param->QueryIntAttribute("BGColor", &color);
    m_background = static_cast<uint32_t>(color);
    m_paramFilter.ReadXml(param, "ParamFilter");
    {
        // The polling thread gets its copy of the loaded filter here; without it live hits would
        // still pass through the old one.
        std::lock_guard lock(m_rowsLock);
        m_liveOwnFilter = m_paramFilter;
    }
    // Also brings in the background colour just read, because BuildColumns ends with
    // ApplyBackground.
    BuildColumns(nullptr);
    return 1;
}

int CKEMParamView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    auto* param = new TiXmlElement("Param");
    // LinkEndChild hands the new node to the element, which deletes it later, so it must not be
    // freed here.
    element->LinkEndChild(param);
    param->SetAttribute("BGColor", static_cast<int>(m_background));
    m_paramFilter.WriteXml(param, "ParamFilter");
    return 1;
}

void CKEMParamView::EditParamFilter(const std::function<void(HitEventFilter&)>& edit)
{
    // The edit works on the UI thread's filter without the lock, and the finished result is then
    // copied under it, so the polling thread does not see a half-made change. Rows already listed
    // are not filtered again.
    edit(m_paramFilter);
    std::lock_guard lock(m_rowsLock);
    m_liveOwnFilter = m_paramFilter;
}

int CKEMParamView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 1;
    if (code == 1) {
        m_background = static_cast<uint32_t>(options[0]);
        ApplyBackground();
    } else if (code == 15 && DriverIdle()) {
        const ParamViewConfig* columns = nullptr;
        // For code 15 the option array carries the bytes of a pointer, which fill two of its
        // 32-bit elements in a 64-bit program. Copying them avoids reading the array through a
        // pointer of another type. A null pointer changes nothing, and the result is 1 in every
        // case.
        std::memcpy(&columns, options, sizeof columns);
        if (columns != nullptr)
            BuildColumns(columns);
    }
    return 1;
}

int CKEMParamView::GetOptions(int32_t* options, int& which)
{
    if (options == nullptr)
        return 0;
    if (which == 1) {
        // The program's columns as they stand now: another list, or the ribbon while this one
        // was running, may have changed them since this list built its own.
        m_askedColumns = Session().ColumnConfig();
        // The caller receives a pointer to this member, so it outlives the call but its contents
        // change at the next request. The array must have room for a whole pointer.
        const ParamViewConfig* columns = &m_askedColumns;
        std::memcpy(options, &columns, sizeof columns);
        return 1;
    }
    // For other requests the value has to be at least 12, since elements 0 to 11 are written. If
    // formats 0 and 3 are shown, elements 0 and 3 become 1 and the others up to 10 become 0;
    // element 11 holds the background colour.
    if (which < 12)
        return 0;
    for (int p = 0; p <= 10; ++p)
        options[p] = std::find(m_formats.begin(), m_formats.end(), p) != m_formats.end() ? 1 : 0;
    options[11] = static_cast<int32_t>(m_background);
    return 1;
}

void CKEMParamView::OnSettingsChanged()
{
    // A repaint is enough, because the event filter renews the format context before each paint of
    // the viewport.
    m_list->viewport()->update();
}

void CKEMParamView::OnViewCommand(int code, int)
{
    // While the driver runs, commands are dropped rather than kept for later. Code 2 goes through
    // ShowFrom and so also turns live fetching off.
    if (!DriverIdle())
        return;
    if (code == 0)
        m_list->viewport()->update();
    else if (code == 2)
        ShowFrom(1);
}

void RegisterParamViewClasses()
{
    RegisterViewClass<CKEMParamView>(CKEMParamView::kClassName, CKEMView::kClassName);
}
