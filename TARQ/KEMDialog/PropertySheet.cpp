/*
 * Runs a settings dialog with a list of page icons on the left, the pages in a stack and OK,
 * Cancel and an optional help button below. Page i has the same index in m_pages, the stack and
 * the list, and m_active holds the one shown, or -1 before the first. Clicks, arrow keys and
 * program calls all end in Activate, which asks the old page before leaving it and creates the new
 * one. OK asks the shown page, lets the created pages write, closes, then calls s_settingsWritten.
 * While IsBusy() holds, OK, Cancel and closing are refused.
 */
#include "KEMDialog/PropertySheet.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/EventCodes.h"
#include "KEMDialog/GridPage.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// The navigation icons: nine 32 x 32 pictures side by side, page i showing picture i.
QIcon NavigationIcon(int index)
{
    static const QColor colours[CKEMPropertySheet::kIconCount] = {
        QColor(0x2E, 0x6D, 0xB4), QColor(0x3C, 0x9D, 0x5D), QColor(0xC8, 0x7A, 0x1E),
        QColor(0x8E, 0x44, 0xAD), QColor(0xC0, 0x39, 0x2B), QColor(0x16, 0xA0, 0x85),
        QColor(0x7F, 0x8C, 0x8D), QColor(0xD4, 0xAC, 0x0D), QColor(0x34, 0x49, 0x5E),
    };
    const int size = CKEMPropertySheet::kIconSize;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Colours repeat after nine pages and bar counts after four, so the pair tells pages apart:
    // page 4 is back to one bar like page 0 but has the fifth colour, and page 9 shares the colour
    // of page 0 but has two bars.
    const QColor colour = colours[index % CKEMPropertySheet::kIconCount];
    painter.setBrush(colour);
    painter.setPen(colour.darker(140));
    painter.drawRoundedRect(QRectF(2.5, 2.5, size - 5, size - 5), 6, 6);
    painter.setPen(QPen(Qt::white, 2));
    // A few bars, one more for each page, so neighbouring icons differ at a glance.
    const int bars = index % 4 + 1;
    for (int b = 0; b < bars; ++b) {
        // Bars stand at x = 8, 13, 18 and 23, and their tops at y = 9, 12, 15 and 18, so each is
        // shorter than the one before it.
        const int x = 8 + b * 5;
        painter.drawLine(x, size - 9, x, 9 + (b * 3) % 10);
    }
    return QIcon(picture);
}

// Takes the presses of the tab list: the list's own handling would mark the page clicked after
// the page shown had refused to be left.
class PageClicks final : public QObject {
public:
    // The list is the parent and so deletes this object; the filter sits on the viewport because
    // that is where mouse presses on the items arrive.
    PageClicks(QListWidget* list, std::function<void(int)> open) : QObject(list), m_list(list), m_open(std::move(open))
    {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (const QListWidgetItem* item = m_list->itemAt(mouse->position().toPoint()))
                m_open(m_list->row(item));
        }
        // Presses of every button are swallowed, also beside an item, so the list cannot move its
        // mark by itself. The mark is moved by Activate once the change of page is settled.
        return true;
    }

private:
    QListWidget* m_list;
    std::function<void(int)> m_open;
};

} // namespace

void OpenPagesOnClick(QListWidget* list, std::function<void(int)> open)
{
    // Not a leak: the object hands itself to the list as a child.
    new PageClicks(list, std::move(open));
}

// Takes the page's own window title first, then a caption by template number for grid pages, and
// the object name last, which may be empty.
QString SheetPageCaption(QWidget* page)
{
    if (page == nullptr)
        return {};
    if (!page->windowTitle().isEmpty())
        return page->windowTitle();
    if (const auto* grid = dynamic_cast<const CKEMGridPage*>(page)) {
        switch (grid->TemplateId()) {
        case 108:
            return ui::L("波形采样", "Waveform");
        case 110:
            return ui::L("撞击参数", "Hit Feature");
        case 30727:
            return ui::L("外参设置", "Out Parameter");
        case 30728:
            return ui::L("频域参数", "FFT Setup");
        default:
            break;
        }
    }
    return page->objectName();
}

CKEMPropertySheet::CKEMPropertySheet(unsigned captionId, bool helpButton, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::str(captionId));
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    m_navigation = new QListWidget(this);
    ui::setControlId(m_navigation, kNavigationId);
    m_navigation->setViewMode(QListView::IconMode);
    m_navigation->setFlow(QListView::TopToBottom);
    m_navigation->setMovement(QListView::Static);
    m_navigation->setWrapping(false);
    m_navigation->setIconSize(QSize(kIconSize, kIconSize));
    m_navigation->setSpacing(4);
    m_navigation->setFixedWidth(kNavigationWidth);
    m_navigation->setWordWrap(true);
    m_navigation->setUniformItemSizes(true);
    m_navigation->setGridSize(QSize(kNavigationWidth - 8, kIconSize + 40));
    // Serves moves by keyboard; mouse presses never reach the list and come through
    // OpenPagesOnClick instead.
    connect(m_navigation, &QListWidget::currentRowChanged, this, &CKEMPropertySheet::OnNavigation);
    OpenPagesOnClick(m_navigation, [this](int row) { SetActivePage(row); });
    m_stack = new QStackedWidget(this);
    body->addWidget(m_navigation);
    body->addWidget(m_stack, 1);
    outer->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto addButton = [this, buttons](int id, const QString& text) {
        auto* button = new QPushButton(text, this);
        ui::setControlId(button, id);
        // A focused auto-default button would take Enter for itself; without that, OK stays the
        // default button.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* ok = addButton(kOkId, ui::L("确定", "OK"));
    ok->setDefault(true);
    QPushButton* cancel = addButton(kCancelId, ui::L("取消", "Cancel"));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &CKEMPropertySheet::reject);
    if (helpButton) {
        QPushButton* help = addButton(kHelpId, ui::L("帮助", "Help"));
        connect(help, &QPushButton::clicked, this, [this] { OnRefresh(); });
    }
    outer->addLayout(buttons);
}

CKEMPropertySheet::~CKEMPropertySheet()
{
    // The pages are members of the sheet classes, gone before this runs; the stack must not
    // delete them a second time.
    m_pages.clear();
}

void CKEMPropertySheet::AddPageEntry(Page page)
{
    // Pages built as dialogs live inside the sheet; their own Escape and Enter would close
    // only the page, so the sheet takes those keys.
    page.widget->setWindowFlags(Qt::Widget);
    page.widget->installEventFilter(this);
    m_stack->addWidget(page.widget);
    // GetPageCount() is still the index of the new page here, since m_pages grows a few lines
    // below: the first page gets icon 0.
    auto* item = new QListWidgetItem(NavigationIcon(GetPageCount()), page.title, m_navigation);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setSizeHint(QSize(kNavigationWidth - 12, kIconSize + 36));
    m_pages.push_back(std::move(page));
    // Every page's icon in view, without scrolling.
    m_navigation->setMinimumHeight(GetPageCount() * m_navigation->gridSize().height() + 2 * m_navigation->frameWidth() +
                                   2 * m_navigation->spacing());
}

QWidget* CKEMPropertySheet::GetActivePage() const
{
    return PageWidget(m_active);
}

QWidget* CKEMPropertySheet::PageWidget(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].widget : nullptr;
}

QString CKEMPropertySheet::PageTitle(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].title : QString();
}

bool CKEMPropertySheet::IsPageCreated(int index) const
{
    return index >= 0 && index < GetPageCount() && m_pages[static_cast<size_t>(index)].created();
}

bool CKEMPropertySheet::SetActivePage(int index)
{
    return Activate(index, true);
}

// Skips the question to the page being left, as the sheet is only being opened. A widget that is
// no page of this sheet changes nothing.
void CKEMPropertySheet::ActivateOnOpening(const QWidget* page)
{
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_pages[static_cast<size_t>(i)].widget == page)
            Activate(i, false);
    }
}

// Returns false for an index out of range or when the shown page refuses to be left, and true
// otherwise, also when the page is already shown. Example: page 0 is shown and the down key marks
// row 1; if killActive of page 0 answers false, the mark returns to row 0 and page 0 stays.
bool CKEMPropertySheet::Activate(int index, bool checkLeaving)
{
    if (index < 0 || index >= GetPageCount())
        return false;
    if (index != m_active) {
        if (checkLeaving && m_active >= 0 && IsPageCreated(m_active) && !m_pages[static_cast<size_t>(m_active)].killActive()) {
            // Signals are blocked so that putting the mark back does not come round again through
            // OnNavigation.
            const QSignalBlocker block(m_navigation);
            m_navigation->setCurrentRow(m_active);
            return false;
        }
        Page& page = m_pages[static_cast<size_t>(index)];
        // Runs at each switch to the page, not just the first, so a page's create must bear
        // repeated calls, as CKEMOptionPage::Create does.
        page.create();
        // Pages laid out by hand have no size hint for the stack to go by; the sheet grows to
        // show every control of each page it opens.
        m_stack->setMinimumSize(m_stack->minimumSize().expandedTo(ui::contentsExtent(*page.widget)));
        m_stack->setCurrentWidget(page.widget);
        // Updated before setActive, so a page that asks for the active page during its activation
        // finds itself.
        m_active = index;
        page.setActive();
    }
    const QSignalBlocker block(m_navigation);
    m_navigation->setCurrentRow(index);
    return true;
}

bool CKEMPropertySheet::SetActivePage(const QWidget* page)
{
    for (int i = 0; i < GetPageCount(); ++i) {
        if (m_pages[static_cast<size_t>(i)].widget == page)
            return SetActivePage(i);
    }
    return false;
}

bool CKEMPropertySheet::eventFilter(QObject* watched, QEvent* event)
{
    // Child controls pass on keys they do not use, so these arrive at the page widget and are
    // caught before the page can act on them.
    if (event->type() == QEvent::KeyPress && watched != this) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
        // Only pages that are dialogs have an Enter handling of their own to forestall; from other
        // pages the key travels up to the sheet.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QDialog*>(watched) != nullptr) {
            OnOK();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CKEMPropertySheet::OnNavigation(int row)
{
    SetActivePage(row);
}

QPushButton* CKEMPropertySheet::Button(int id) const
{
    // Direct children only: the pages sit deeper, inside the stack, so a page button with the same
    // id is not found by mistake.
    return findChild<QPushButton*>(ui::controlName(id), Qt::FindDirectChildrenOnly);
}

// Answers true on the first call and false on later ones.
bool CKEMPropertySheet::OnInitDialog()
{
    if (m_initialised)
        return false;
    m_initialised = true;
    return true;
}

int CKEMPropertySheet::DoModal()
{
    if (!m_initialised)
        OnInitDialog();
    // A page already chosen through ActivateOnOpening is kept; otherwise the first page opens. A
    // sheet without pages runs with m_active at -1.
    if (m_active < 0 && GetPageCount() > 0)
        Activate(0, false);
    const int result = ui::host().runModal(*this);
    return result == QDialog::Accepted || result == ui::IdOk ? ui::IdOk : ui::IdCancel;
}

void CKEMPropertySheet::OnOK()
{
    StandardOK();
}

// Asks only the shown page, because SetActivePage has already asked each page it left. On false
// nothing has been written and the sheet stays open.
bool CKEMPropertySheet::StandardOK()
{
    if (IsBusy() || !CheckActivePage())
        return false;
    WriteCreatedPagesAndClose();
    return true;
}

bool CKEMPropertySheet::CheckActivePage()
{
    return m_active < 0 || !IsPageCreated(m_active) || m_pages[static_cast<size_t>(m_active)].killActive();
}

// Does no checking itself, so a caller that bypasses StandardOK has to run CheckActivePage first.
// Pages write in index order, and a page that was never created is skipped, which leaves its
// settings as they were.
void CKEMPropertySheet::WriteCreatedPagesAndClose()
{
    for (int i = 0; i < GetPageCount(); ++i) {
        if (IsPageCreated(i))
            m_pages[static_cast<size_t>(i)].ok();
    }
    // While this is set, a call of accept() made during closing or from the handler below does not
    // start a second OnOK.
    m_closingWithOk = true;
    QDialog::accept();
    // The handler is copied before the call, so it may replace s_settingsWritten while it runs.
    if (const std::function<void()> written = s_settingsWritten)
        written();
    m_closingWithOk = false;
}

void CKEMPropertySheet::accept()
{
    // Enter and the modal host's OK come here: the sheet's own OK decides.
    if (!m_closingWithOk)
        OnOK();
}

void CKEMPropertySheet::reject()
{
    if (IsBusy())
        return;
    QDialog::reject();
}

void CKEMPropertySheet::closeEvent(QCloseEvent* event)
{
    if (IsBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// With a null given, keep must point to a shared pointer: it takes the ownership, and the raw
// pointer returned is good for as long as keep holds it. With a given drive, keep is not touched.
// The result is null when there is no current driver.
CKEMDrive* CKEMPropertySheet::CurrentDriver(CKEMDrive* given, std::shared_ptr<CKEMDrive>* keep)
{
    if (given != nullptr)
        return given;
    *keep = GetDriveManager().GetCurrentDriver();
    return keep->get();
}

// Does nothing for a sheet built without the help button; EnableRefresh treats that case the same
// way.
void RelabelHelp(CKEMPropertySheet& sheet)
{
    if (QPushButton* help = sheet.Button(CKEMPropertySheet::kHelpId))
        help->setText(ui::str(CKEMPropertySheet::kStrRefresh));
}

void FocusOk(CKEMPropertySheet& sheet)
{
    if (QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId))
        ok->setFocus();
}

void EnableRefresh(CKEMPropertySheet& sheet, bool enable)
{
    if (QPushButton* help = sheet.Button(CKEMPropertySheet::kHelpId))
        help->setEnabled(enable);
}

// A page that was not yet created has nothing on show to bring up to date, so it is left alone.
void ReloadIfShown(CKEMGridPage& page)
{
    if (page.IsCreated())
        page.ReloadFromCards();
}

// True for both outcomes of a device configuration, so the caller still has to tell success from
// failure.
bool IsDeviceConfigCode(int code)
{
    return code == kEventDeviceConfigOk || code == kEventDeviceConfigFailed;
}
