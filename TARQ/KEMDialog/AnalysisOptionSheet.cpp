/*
 * Builds a sheet of option pages, with a navigation list beside a page stack, and moves values
 * between the page controls and a hit filter. A page fills its controls in OnInitDialog, parses
 * them into members in TakeValues and copies those members into the filter in OnOK. The sheet asks
 * the active page to let go before it switches or accepts, so the pages left earlier have already
 * agreed when validate tells the created ones to write. Guard sensors travel as one
 * comma-separated text, split into list rows on the way in and joined again on the way out.
 */
#include "KEMDialog/AnalysisOptionSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "KEMCommon/HitEventFilter.h"
#include "KEMDialog/PropertySheet.h"
#include "UiKit/Res.h"

namespace kemdialog {

std::vector<std::string> GuardSensorEntries(const std::string& text)
{
    std::vector<std::string> entries;
    if (text == "-1")
        return entries;
    size_t from = 0;
    // The bound includes size() so that text after the last comma is handled too. "01,,07," gives
    // "01" and "07"; then from equals the size, the empty piece is dropped and from moves past the
    // end.
    while (from <= text.size()) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos)
            comma = text.size();
        std::string piece = text.substr(from, comma - from);
        if (!piece.empty())
            entries.push_back(std::move(piece));
        from = comma + 1;
    }
    return entries;
}

std::string JoinGuardSensors(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& e : entries)
        text += e + ",";
    // Each entry brought a trailing comma, so "01" and "07" stand here as "01,07," and the trim
    // leaves "01,07". Commas at the outer edges of the first and last entry go as well.
    const size_t first = text.find_first_not_of(',');
    // Without a character other than a comma there is no start position, and substr would throw on
    // npos.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(',');
    return text.substr(first, last - first + 1);
}

bool AddGuardSensorEntry(std::vector<std::string>& entries, int id)
{
    if (id < 1 || id > 99)
        return false;
    // The leading zero keeps the prefix test from mixing up ids: 1 is compared as "01" and does
    // not match "10". An entry that continues after the two digits still counts as a duplicate.
    const std::string text = ui::fmt("%02d", id).toStdString();
    for (const std::string& e : entries)
        if (e.compare(0, text.size(), text) == 0)
            return false;
    entries.push_back(text);
    return true;
}

} // namespace kemdialog

using namespace kemdialog;

namespace {

QLineEdit* NewEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    ui::setControlId(edit, id);
    return edit;
}

// A plain 32 x 32 picture for each page of the navigation bar.
QIcon PageIcon(unsigned strip, int index)
{
    static const QColor kColours[] = {QColor(0x2E, 0x75, 0xB6), QColor(0x38, 0x8E, 0x3C), QColor(0xC0, 0x6C, 0x00),
                                      QColor(0x8E, 0x24, 0xAA)};
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The strip number shifts the palette, so sheets with different strips can start on different
    // colours. Strip 124 with index 1 gives 125 % 4 = 1, the second colour. The sum must not be
    // negative, because % keeps the sign.
    p.setBrush(kColours[(static_cast<int>(strip) + index) % 4]);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
    p.setPen(Qt::white);
    p.drawEllipse(QPointF(16, 16), 7, 7);
    return QIcon(pixmap);
}

} // namespace

CKEMPropPage_EventSet::CKEMPropPage_EventSet(QWidget* parent)
    : CKEMOptionPage(kTemplateId, ui::L("事件设置", "Event Setting"), parent)
{
}

void CKEMPropPage_EventSet::CreateControls()
{
    auto* form = new QFormLayout;
    form->addRow(ui::L("幅度偏差(dB)", "Amplitude deviation(dB)"), NewEdit(this, kIdAmp));
    form->addRow(ui::L("事件定义时间(us)", "Event definition time(us)"), NewEdit(this, kIdEdt));
    form->addRow(ui::L("事件闭锁时间(us)", "Event locked time(us)"), NewEdit(this, kIdElt));
    form->addRow(ui::L("撞击间隔(us)", "Hit Interval(us)"), NewEdit(this, kIdNht));
    form->addRow(ui::L("最少传感器数", "Min Sensor Count"), NewEdit(this, kIdMinSensors));
    form->addRow(ui::L("最多传感器数", "Max Sensor Count"), NewEdit(this, kIdMaxSensors));
    auto* multi = new QCheckBox(ui::L("单通道多撞击", "One channel Multi-hit"), this);
    ui::setControlId(multi, kIdMultiHit);
    form->addRow(multi);

    m_guards = new QListWidget(this);
    ui::setControlId(m_guards, kIdGuardList);
    auto* add = new QPushButton(ui::L("添加", "Add"), this);
    ui::setControlId(add, kIdGuardAdd);
    auto* remove = new QPushButton(ui::L("删除", "Delete"), this);
    ui::setControlId(remove, kIdGuardDelete);
    connect(add, &QPushButton::clicked, this, &CKEMPropPage_EventSet::OnAddGuardSensor);
    connect(remove, &QPushButton::clicked, this, &CKEMPropPage_EventSet::OnDeleteGuardSensor);
    auto* guardRow = new QHBoxLayout;
    guardRow->addWidget(new QLabel(ui::L("保护传感器号", "Guard Sensor Id"), this));
    guardRow->addWidget(NewEdit(this, kIdGuardId));
    guardRow->addWidget(add);
    guardRow->addWidget(remove);

    auto* layout = new QVBoxLayout(this);
    // Both sub-layouts were made without a parent; addLayout hands them to the page's own layout,
    // which then owns them.
    layout->addLayout(form);
    layout->addLayout(guardRow);
    layout->addWidget(m_guards);
}

bool CKEMPropPage_EventSet::OnInitDialog()
{
    const HitEventFilter& t = ViewOrHardwareFilter();
    setItemText(kIdAmp, ui::fmt("%g", static_cast<double>(t.AmpAllowance)));
    setItemInt(kIdEdt, t.EDT);
    setItemInt(kIdElt, t.ELT);
    setItemInt(kIdNht, t.NHT);
    setItemInt(kIdMinSensors, t.MinSensorCount);
    setItemInt(kIdMaxSensors, t.MaxSensorCount);
    control<QCheckBox>(kIdMultiHit)->setChecked(t.MultiHit != 0);
    // This box shows the page's member, not a filter value: it only supplies the id for the Add
    // button.
    setItemInt(kIdGuardId, m_guardId);
    m_guards->clear();
    for (const std::string& e : GuardSensorEntries(t.GuardSensorId))
        m_guards->addItem(QString::fromStdString(e));
    return true;
}

// Parses every box before it assigns a member, so one refused value leaves the results of the last
// good pass whole.
bool CKEMPropPage_EventSet::TakeValues()
{
    const std::optional<double> amp = ui::readNumber(control(kIdAmp), 0.0, 100.0);
    if (!amp)
        return false;
    const std::optional<int> edt = readInt(kIdEdt, 0, 1000000);
    if (!edt)
        return false;
    const std::optional<int> elt = readInt(kIdElt, 0, 100000000);
    if (!elt)
        return false;
    const std::optional<int> nht = readInt(kIdNht, 0, 1000000);
    if (!nht)
        return false;
    const std::optional<int> minSensors = readInt(kIdMinSensors, 2, 16);
    if (!minSensors)
        return false;
    const std::optional<int> maxSensors = readInt(kIdMaxSensors, 2, 16);
    if (!maxSensors)
        return false;
    // Any int is accepted here because AddGuardSensorEntry applies the 1..99 range. An id outside
    // it is simply not added and does not hold the user on the page.
    const std::optional<int> guardId = readInt(kIdGuardId, INT_MIN, INT_MAX);
    if (!guardId)
        return false;
    m_amp = static_cast<float>(*amp);
    m_edt = *edt;
    m_elt = *elt;
    m_nht = *nht;
    m_minSensors = *minSensors;
    m_maxSensors = *maxSensors;
    m_guardId = *guardId;
    return true;
}

std::vector<std::string> CKEMPropPage_EventSet::GuardEntries() const
{
    std::vector<std::string> entries;
    for (int i = 0; i < m_guards->count(); ++i)
        entries.push_back(m_guards->item(i)->text().toStdString());
    return entries;
}

void CKEMPropPage_EventSet::OnAddGuardSensor()
{
    // Refreshes m_guardId from its box. The whole page has to parse, so a bad value in another box
    // also stops the add.
    if (!TakeValues())
        return;
    // The list widget holds the entries until OnOK, so the check runs on a copy of its rows;
    // back() is then the two-digit text just appended.
    std::vector<std::string> entries = GuardEntries();
    if (AddGuardSensorEntry(entries, m_guardId))
        m_guards->addItem(QString::fromStdString(entries.back()));
}

void CKEMPropPage_EventSet::OnDeleteGuardSensor()
{
    const int row = m_guards->currentRow();
    // Qt can keep a current row that is not selected, so a row is deleted only when it is both.
    if (row < 0 || m_guards->item(row) == nullptr || !m_guards->item(row)->isSelected())
        return;
    // takeItem gives up ownership, so the item has to be deleted here.
    delete m_guards->takeItem(row);
}

void CKEMPropPage_EventSet::OnOK()
{
    // A page without controls has nothing to read, and its initial member values would overwrite
    // the filter.
    if (!IsCreated())
        return;
    const std::string guards = JoinGuardSensors(GuardEntries());
    const int multiHit = control<QCheckBox>(kIdMultiHit)->isChecked() ? 1 : 0;
    // The numbers come from the last good TakeValues, while the guard rows and the check box were
    // read just above. GuardSensorId is replaced before ParseGuardSensors so that the call finds
    // the new text.
    EditViewOrHardwareFilter([&](HitEventFilter& t) {
        t.GuardSensorId = guards;
        t.ParseGuardSensors();
        t.AmpAllowance = m_amp;
        t.EDT = m_edt;
        t.MaxSensorCount = m_maxSensors;
        t.MinSensorCount = m_minSensors;
        t.NHT = m_nht;
        t.ELT = m_elt;
        t.MultiHit = multiHit;
    });
}

CKEMPropPage_LocateSet::CKEMPropPage_LocateSet(QWidget* parent)
    : CKEMOptionPage(kTemplateId, ui::L("定位设置", "Location Setting"), parent)
{
}

void CKEMPropPage_LocateSet::CreateControls()
{
    m_arrival = new QComboBox(this);
    ui::setControlId(m_arrival, kIdArrival);
    auto* form = new QFormLayout(this);
    form->addRow(ui::L("声速(Km/s)", "Sound velocity (Km/s)"), NewEdit(this, kIdVelocity));
    form->addRow(ui::L("到达时间选择", "Arrival time select"), m_arrival);
}

bool CKEMPropPage_LocateSet::OnInitDialog()
{
    m_arrival->clear();
    m_arrival->addItem(ui::str(kStrThreshold));
    m_arrival->addItem(ui::str(kStrPeak));
    // ArriveTimeType doubles as the combo index, so a stored value outside 0..1 is set to 0 first;
    // a 3 becomes 0 and selects the first entry. The filter is fetched again afterwards to read
    // the corrected value.
    EditViewOrHardwareFilter([](HitEventFilter& t) {
        if (t.ArriveTimeType < 0 || t.ArriveTimeType > 1)
            t.ArriveTimeType = 0;
    });
    const HitEventFilter& t = ViewOrHardwareFilter();
    m_arrival->setCurrentIndex(t.ArriveTimeType);
    setItemText(kIdVelocity, ui::fmt("%.1f", static_cast<double>(t.SoundVelocity)));
    return true;
}

bool CKEMPropPage_LocateSet::TakeValues()
{
    const std::optional<double> velocity = ui::readNumber(control(kIdVelocity), 0.0, 1000.0);
    if (!velocity)
        return false;
    m_velocity = *velocity;
    return true;
}

void CKEMPropPage_LocateSet::OnOK()
{
    if (!IsCreated())
        return;
    // currentIndex is -1 when nothing is chosen; the clamp turns that into 0, the first entry.
    const int arrival = std::clamp(m_arrival->currentIndex(), 0, 1);
    EditViewOrHardwareFilter([&](HitEventFilter& t) {
        t.SoundVelocity = static_cast<float>(m_velocity);
        t.ArriveTimeType = arrival;
    });
}

CKEMPropPage_ClusterSet::CKEMPropPage_ClusterSet(QWidget* parent)
    : CKEMOptionPage(kTemplateId, ui::L("聚类分析", "Cluster Analysis"), parent)
{
}

void CKEMPropPage_ClusterSet::CreateControls()
{
    auto* form = new QFormLayout(this);
    form->addRow(ui::L("聚类半径(mm)", "Cluster radius(mm)"), NewEdit(this, kIdRadius));
}

bool CKEMPropPage_ClusterSet::OnInitDialog()
{
    setItemInt(kIdRadius, ViewOrHardwareFilter().LocationRadius);
    return true;
}

bool CKEMPropPage_ClusterSet::TakeValues()
{
    const std::optional<int> radius = readInt(kIdRadius, 0, 100000000);
    if (!radius)
        return false;
    m_radius = *radius;
    return true;
}

void CKEMPropPage_ClusterSet::OnOK()
{
    if (IsCreated())
        EditViewOrHardwareFilter([this](HitEventFilter& t) { t.LocationRadius = m_radius; });
}

CKEMSystemOptionSetDlg::CKEMSystemOptionSetDlg(int mode, unsigned iconListId, QWidget* parent)
    : ui::Dialog(0, parent), m_icons(iconListId)
{
    setObjectName(QStringLiteral("CKEMSystemOptionSetDlg"));
    setWindowTitle(ui::str(kStrCaption));

    m_navigation = new QListWidget(this);
    ui::setControlId(m_navigation, kIdNavigation);
    m_navigation->setFixedWidth(100);
    m_navigation->setIconSize(QSize(32, 32));
    m_navigation->setViewMode(QListView::IconMode);
    m_navigation->setFlow(QListView::TopToBottom);
    m_navigation->setMovement(QListView::Static);
    m_navigation->setWrapping(false);
    m_navigation->setWordWrap(true);
    m_navigation->setGridSize(QSize(94, 72));
    m_navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_header = new QLabel(this);
    m_header->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    m_stack = new QStackedWidget(this);

    const auto [ok, cancel] = ui::makeOkCancelButtons(this);
    ok->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(m_header);
    right->addWidget(m_stack, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_navigation);
    body->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // The second argument is the picture's place in the sheet's own strip, so the location page
    // takes 1 behind the event page but 0 when it stands alone.
    switch (mode) {
    case 0:
        AddPage(m_filter, 0);
        break;
    case 1:
        AddPage(m_event, 0);
        AddPage(m_locate, 1);
        break;
    case 2:
        AddPage(m_locate, 0);
        break;
    case 3:
        AddPage(m_cluster, 0);
        break;
    default:
        break;
    }
    // The pages not added still belong to the sheet but never show.
    for (CKEMOptionPage* page : {static_cast<CKEMOptionPage*>(&m_filter), static_cast<CKEMOptionPage*>(&m_event),
                                 static_cast<CKEMOptionPage*>(&m_locate), static_cast<CKEMOptionPage*>(&m_cluster)})
        if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end()) {
            page->setParent(this);
            page->hide();
        }

    connect(m_navigation, &QListWidget::currentRowChanged, this, [this](int row) {
        // SetActivePage moves m_active only on success. After a refusal m_active still names the
        // old page, so the highlight is put back there, with signals blocked to keep this handler
        // from running again.
        if (row != m_active && !SetActivePage(row)) {
            const QSignalBlocker block(m_navigation);
            m_navigation->setCurrentRow(m_active);
        }
    });
    OpenPagesOnClick(m_navigation, [this](int row) {
        // A click may arrive after the row change has already opened the page; the comparison
        // keeps it from being opened twice.
        if (row != m_active)
            SetActivePage(row);
    });
    if (!m_pages.empty())
        SetActivePage(0);
    ok->setFocus();
}

void CKEMSystemOptionSetDlg::AddPage(CKEMOptionPage& page, int icon)
{
    // The same index must address m_pages, the stack and the navigation list, so all three grow
    // together. The stack becomes the page's parent, but the page stays a member of the sheet:
    // members are destroyed before the QWidget base deletes its children, and a destroyed page
    // detaches itself, so it is not deleted twice.
    m_pages.push_back(&page);
    m_stack->addWidget(&page);
    m_navigation->addItem(new QListWidgetItem(PageIcon(m_icons, icon), page.Title()));
}

void CKEMSystemOptionSetDlg::EnablePageHeader(bool on)
{
    m_header->setVisible(on);
}

CKEMOptionPage* CKEMSystemOptionSetDlg::GetPage(int index) const
{
    // The range check also covers m_active's starting value of -1, for which callers get nullptr
    // and skip the leave step.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

bool CKEMSystemOptionSetDlg::SetActivePage(int index)
{
    CKEMOptionPage* next = GetPage(index);
    // Tested before the current page is asked to leave, so a bad index disturbs nothing.
    if (next == nullptr)
        return false;
    if (CKEMOptionPage* current = GetPage(m_active); current != nullptr && index != m_active)
        if (!current->OnKillActive())
            return false;
    // From here on the switch cannot fail. Choosing the page that is already active skips
    // OnKillActive but still runs OnSetActive.
    m_active = index;
    next->OnSetActive();
    m_stack->setCurrentWidget(next);
    m_header->setText(next->Title());
    // Without the blocker, setting the row would emit currentRowChanged and enter the navigation
    // handler in the middle of the switch.
    const QSignalBlocker block(m_navigation);
    m_navigation->setCurrentRow(index);
    return true;
}

bool CKEMSystemOptionSetDlg::validate()
{
    // Only the active page needs asking, because SetActivePage had the others agree when they were
    // left. A refusal returns before a single page has written.
    if (CKEMOptionPage* current = GetPage(m_active); current != nullptr && !current->OnKillActive())
        return false;
    for (CKEMOptionPage* page : m_pages)
        if (page->IsCreated())
            page->OnOK();
    return true;
}

void CKEMSystemOptionSetDlg::reject()
{
    // Pages that were never created have nothing to undo. The created ones are told before the
    // base class ends the dialog.
    for (CKEMOptionPage* page : m_pages)
        if (page->IsCreated())
            page->OnCancel();
    ui::Dialog::reject();
}
