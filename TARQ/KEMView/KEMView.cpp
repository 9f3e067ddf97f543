/*
 * Gives a data view its common behaviour: session events become reset codes or a pause toggle,
 * mouse clicks become selection and maximising, and located points are kept and mirrored to a
 * pane. Notifications and mouse input run on the UI thread, while points may also come from the
 * polling thread, so the point list and its epoch are guarded by m_lock. One static pointer names
 * the view that feeds the pane, and AddPoint and ClearPoints leave the pane alone for any other
 * view.
 */
#include "KEMView/KEMView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <array>

#include "KEMCommon/EventCodes.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewFrame.h"
#include "UiKit/Bmp.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

IViewFrame* g_viewFrame = nullptr;

// Red sits in the low byte: 0x0080FF gives red 255, green 128 and blue 0.
QColor FromColorRef(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

} // namespace

IViewFrame* ViewFrame()
{
    return g_viewFrame;
}

void SetViewFrame(IViewFrame* frame)
{
    g_viewFrame = frame;
}

CKEMView::CKEMView(IAcquisitionSession& session, QWidget* parent)
    : QWidget(parent), m_session(session),
      m_events(session, [this](const SessionNotification& event) { OnBusEvent(event); })
{
    // Qt no longer erases the background first, so a paintEvent must cover the whole rectangle, as
    // the base's fill does; an override that leaves gaps would show old pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMView::~CKEMView()
{
    StopPolling();
    if (m_parentSplitter != nullptr) {
        m_parentSplitter->RemoveChild(this, false);
        m_parentSplitter = nullptr;
    }
    m_events.Reset();
    // A view whose pane was since taken over must leave the new owner's callback in place.
    if (m_hasNodeCallback && s_locationNodeView == this) {
        if (IViewFrame* frame = ViewFrame())
            if (ILocationNodeList* list = frame->LocationNodeList())
                list->SetView(ui::Callback(), QString());
    }
    if (s_locationNodeView == this)
        s_locationNodeView = nullptr;
}

bool CKEMView::CopyGlobalFilter(HitEventFilter& out)
{
    std::lock_guard lock(HitEventFilter::GlobalFilterLock());
    if (s_globalFilter == nullptr)
        return false;
    out = *s_globalFilter;
    return true;
}

void CKEMView::TakeUpChangedSettings()
{
    // Views of every group and tab, shown or not: a hidden one shows the change when shown.
    for (QWidget* widget : QApplication::allWidgets()) {
        // The widget list is a snapshot, so an OnSettingsChanged that deletes widgets would leave
        // dangling pointers for the rest of the loop.
        if (auto* view = qobject_cast<CKEMView*>(widget))
            view->OnSettingsChanged();
    }
}

bool CKEMView::StartPolling()
{
    // Set before the start: a loop that finds no target waits out kPausedSleep, 2 seconds, before
    // it looks again.
    m_thread.SetTarget(this);
    return m_thread.Start();
}

bool CKEMView::PollSleep()
{
    m_polls.fetch_add(1, std::memory_order_acq_rel);
    return m_thread.Sleep(std::chrono::milliseconds(PollInterval()));
}

void CKEMView::OnBusEvent(const SessionNotification& event)
{
    switch (event.Code) {
    case kEventSampleStart:
        // Cleared before Reset(1), so a fetch made from there on starts at the first stored hit,
        // and a batch still being read is dropped.
        ClearFetchState();
        Reset(1);
        break;
    case kEventSampleStop:
        Reset(3);
        break;
    case kEventViewState2:
        Reset(2);
        break;
    case kEventExit:
        Reset(kEventExit);
        break;
    case kEventSampleRunning:
        Reset(kEventSampleRunning);
        break;
    case kEventPause:
        TogglePause();
        break;
    default:
        OnOtherBusEvent(event);
        break;
    }
}

void CKEMView::SetSelected(CKEMView* view, int flag)
{
    if (view == this) {
        if (m_selected != flag) {
            m_selected = flag;
            update();
        }
    } else if (m_selected != 0) {
        m_selected = 0;
        update();
    }
}

void CKEMView::SetMaximised(CKEMView* view, int flag)
{
    m_maximised = view == this ? flag : 0;
}

CKEMView* CKEMView::HitTest(QPoint globalPoint)
{
    if (!isVisible())
        return nullptr;
    return rect().contains(mapFromGlobal(globalPoint)) ? this : nullptr;
}

// In a splitter a second click on the selected view changes nothing and does not reach the frame;
// a view standing alone toggles its selection and reports each click.
void CKEMView::SelectByClick()
{
    if (m_parentSplitter != nullptr) {
        CKEMViewSplitter* top = m_parentSplitter->TopSplitter();
        if (top->GetSelected() == this)
            return;
        top->SetSelected(this, 1);
        top->RepaintFrames();
    } else {
        SetSelected(this, m_selected != 0 ? 0 : 1);
    }
    if (IViewFrame* frame = ViewFrame())
        frame->OnViewSelected(this);
}

void CKEMView::ToggleMaximiseByDoubleClick()
{
    if (m_parentSplitter != nullptr)
        m_parentSplitter->ToggleMaximise(this, m_maximised == 0, true);
}

void CKEMView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FromColorRef(kPlaceholderColor));
}

void CKEMView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        SelectByClick();
    QWidget::mousePressEvent(event);
}

void CKEMView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ToggleMaximiseByDoubleClick();
    // Qt's default handler passes the event to mousePressEvent, so SelectByClick runs again here:
    // it returns early for a view still selected in its splitter, while a view standing alone
    // flips once more.
    QWidget::mouseDoubleClickEvent(event);
}

// Makes this view the pane's source: it sets the callback, drops another view's points and, with
// the driver in state 0, refills the list from m_points. The result is 1 on every path, so it does
// not tell whether a pane opened.
int CKEMView::ShowLocationNodes(const QString& title)
{
    IViewFrame* frame = ViewFrame();
    ILocationNodeList* list = frame != nullptr ? frame->ShowLocationNodePane(title) : nullptr;
    if (list == nullptr)
        return 1;
    list->SetView([this](int64_t code, int64_t handle) { return OnLocationNode(code, handle); }, title);
    m_hasNodeCallback = true;
    if (s_locationNodeView != nullptr && s_locationNodeView != this)
        list->ClearPoints();
    s_locationNodeView = this;
    if (m_session.Driver().State != 0)
        return 1; // new points reach the pane as they are located
    list->ClearPoints();
    std::lock_guard lock(m_lock);
    // The list is filled anew from the point list: points still on their way are in it.
    ++m_pointsEpoch;
    for (const LocatedPoint& p : m_points) {
        if (!list->IsOpen())
            break;
        list->AddPoint(p.Handle, p.X, p.Y, p.Z);
    }
    return 1;
}

int64_t CKEMView::OnLocationNode(int64_t code, int64_t handle)
{
    if (code == 0)
        HighlightPoint(static_cast<uint64_t>(handle));
    return 0;
}

// The pane is called directly, not through a post as in AddPoint, so this belongs on the UI
// thread.
void CKEMView::ClearPoints()
{
    {
        std::lock_guard lock(m_lock);
        m_points.clear();
        ++m_pointsEpoch;
    }
    if (s_locationNodeView == this)
        if (IViewFrame* frame = ViewFrame())
            if (ILocationNodeList* list = frame->LocationNodeList())
                list->ClearPoints();
}

void CKEMView::AddPoint(uint64_t handle, double x, double y, double z)
{
    uint64_t epoch = 0;
    {
        std::lock_guard lock(m_lock);
        // With 1001 points stored, one is popped and the new one brings the count back to 1001; no
        // call here removes the popped point from the pane.
        while (m_points.size() > kMaxPoints)
            m_points.pop_front();
        m_points.push_back({handle, x, y, z});
        epoch = m_pointsEpoch;
    }
    if (s_locationNodeView != this)
        return;
    // The pane is a widget: from the polling thread the point goes to it through the UI
    // thread, bound to this view. A clear of the points, or another view taking the pane,
    // may come first; the point then no longer belongs in the list.
    auto toPane = [this, epoch, handle, x, y, z] {
        if (s_locationNodeView != this)
            return;
        {
            std::lock_guard lock(m_lock);
            if (epoch != m_pointsEpoch)
                return;
        }
        if (IViewFrame* frame = ViewFrame())
            if (ILocationNodeList* list = frame->LocationNodeList(); list != nullptr && list->IsOpen())
                list->AddPoint(handle, x, y, z);
    };
    if (ui::isUiThread())
        toPane();
    else
        ui::post(this, toPane);
}

std::vector<CKEMView::LocatedPoint> CKEMView::Points() const
{
    std::lock_guard lock(m_lock);
    return {m_points.begin(), m_points.end()};
}

uint32_t CKEMView::PointColor() const
{
    return static_cast<uint32_t>(m_pointR & 0xFF) | static_cast<uint32_t>(m_pointG & 0xFF) << 8 |
           static_cast<uint32_t>(m_pointB & 0xFF) << 16;
}

void CKEMView::SetPointColor(uint32_t color)
{
    m_pointR = static_cast<int>(color & 0xFF);
    m_pointG = static_cast<int>((color >> 8) & 0xFF);
    m_pointB = static_cast<int>((color >> 16) & 0xFF);
}

bool CKEMView::PickColor(uint32_t initial, uint32_t& out)
{
    std::array<uint32_t, 16> custom{};
    // Red steps through 63, 127, 191 and 255 every four entries, and the two low bits choose green
    // and blue. Entry 6 gets red 127, green 255 and blue 127, that is 0x7FFF7F.
    for (uint32_t i = 0; i < custom.size(); ++i) {
        const uint32_t red = 63 + 64 * (i / 4);
        const uint32_t green = (i & 2) != 0 ? 255 : 127;
        const uint32_t blue = (i & 1) != 0 ? 255 : 127;
        custom[i] = red | green << 8 | blue << 16;
    }
    const std::optional<uint32_t> chosen = ui::host().pickColor(initial, custom);
    if (!chosen)
        return false;
    out = *chosen;
    return true;
}

bool CKEMView::SaveWindowAsBitmap(QWidget* window)
{
    if (window == nullptr)
        return false;
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("*.bmp");
    dialog.filter = QStringLiteral("bmp file(*.bmp)");
    dialog.confirmOverwrite = true;
    const QString path = ui::host().saveFile(dialog);
    if (path.isEmpty())
        return false;
    // Rendered from the widget itself after the dialog has returned, so neither the dialog nor
    // other windows on top appear in the picture.
    const QImage picture = window->grab().toImage();
    std::string why;
    if (ui::writeBmp(path, picture, ui::screenBitsPerPixel(), &why))
        return true;
    ui::messageBox(ui::str(329) + QStringLiteral("\n") + path +
                   (why.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(why)));
    return false;
}
