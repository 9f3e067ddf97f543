/*
 * Lets the user sort sensors into groups, with a map that shows each sensor as a check box beside
 * a list that has one column per group. Opening the dialog hands the layout to the map; ticked
 * sensors are then copied as cell texts into the current column, and a column can be turned back
 * into ticks. Those texts are the sole record of a group's members, so accepting parses them,
 * looks the channels up in the map's table and passes the resulting groups to the handler. Column
 * markers run parallel to the list's columns, and both must change together.
 */
#include "LocationView/MultiChannelLocationSetDlg.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

constexpr QRgb kMapBackground = qRgb(212, 212, 212);
constexpr QRgb kMapLines = qRgb(205, 170, 125);
constexpr double kPi = 3.14159265358979323846;
// Written before each channel number and stripped again by GetGroupSensors, which skips any
// leading character that occurs in it. It must therefore contain no digit.
constexpr const char* kCellPrefix = "   CH ";

// The header markers: a green-filled box, an empty box, a ticked box.
QIcon MarkerIcon(int marker)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(marker == CKEMMultiChannelLocationSetDlg::kCurrent ? QColor(0, 176, 0) : QColor(Qt::white));
    p.drawRect(2, 2, 11, 11);
    if (marker == CKEMMultiChannelLocationSetDlg::kSelected) {
        p.setPen(QPen(QColor(0, 0, 0), 2));
        p.drawLine(4, 8, 7, 11);
        p.drawLine(7, 11, 12, 4);
    }
    return QIcon(pixmap);
}

// Channel 7 becomes "   CH 7". OnUpdateGroup compares these texts to find duplicate groups, so the
// format has to be the same for every cell.
QString CellTextOf(int channel)
{
    return QString::fromLatin1(kCellPrefix) + QString::number(channel);
}

} // namespace

// The table has its full size from the start because SetSensorsSphere writes into it by index.
CLocationStaticPlane::CLocationStaticPlane(QWidget* parent) : QWidget(parent), m_table(kMaxSensorPlacements)
{
    ui::setControlId(this, CKEMMultiChannelLocationSetDlg::kLayoutMap);
    setAutoFillBackground(false);
}

// Button positions depend on the range, so they are placed anew even when the sensors stay the
// same.
void CLocationStaticPlane::SetRange(int xMin, int xMax, int yMin, int yMax)
{
    m_xMin = xMin;
    m_xMax = xMax;
    m_yMin = yMin;
    m_yMax = yMax;
    PlaceButtons();
    update();
}

// Returns 1 when the table matches the one held, 0 when it was replaced; it must have
// kMaxSensorPlacements entries. Positions up to 0.1 apart count as equal: a sensor going from 100
// to 100.05 leaves the table, the buttons and their ticks as they are.
int CLocationStaticPlane::SetSensors(const SensorPlacement* table)
{
    if (m_count == kMaxSensorPlacements) {
        bool same = true;
        for (int i = 0; i < kMaxSensorPlacements && same; ++i) {
            const SensorPlacement& held = m_table[static_cast<size_t>(i)];
            same = held.id == table[i].id && std::fabs(held.x - table[i].x) <= 0.1f && std::fabs(held.y - table[i].y) <= 0.1f;
        }
        if (same)
            return 1;
    }
    m_table.assign(table, table + kMaxSensorPlacements);
    m_count = kMaxSensorPlacements;
    MakeButtons();
    return 0;
}

// Takes x and y as angles in radians and holds them in degrees, so pi / 2 is stored as 90. Since
// the two tables differ in unit, only the ids are compared; equal ids return 1 and keep the
// positions held.
int CLocationStaticPlane::SetSensorsSphere(const SensorPlacement* table)
{
    if (m_count == kMaxSensorPlacements) {
        bool same = true;
        for (int i = 0; i < kMaxSensorPlacements && same; ++i)
            same = m_table[static_cast<size_t>(i)].id == table[i].id;
        if (same)
            return 1;
    }
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        SensorPlacement& entry = m_table[static_cast<size_t>(i)];
        entry.id = table[i].id;
        entry.x = table[i].x * 180.0 / kPi;
        entry.y = table[i].y * 180.0 / kPi;
    }
    m_count = kMaxSensorPlacements;
    MakeButtons();
    return 0;
}

// Replaces all buttons, which also drops the user's ticks. The button vector keeps one slot per
// table entry, null for an id of 0 or less, so the same index finds a sensor and its button
// throughout the class.
void CLocationStaticPlane::MakeButtons()
{
    for (QCheckBox* button : m_buttons)
        delete button;
    m_buttons.assign(kMaxSensorPlacements, nullptr);
    for (int i = 0; i < m_count; ++i) {
        const SensorPlacement& entry = m_table[static_cast<size_t>(i)];
        if (entry.id <= 0)
            continue;
        auto* button = new QCheckBox(QString::number(entry.id), this);
        // The number runs on across rebuilds, so a new button does not reuse the id of a deleted
        // one.
        ui::setControlId(button, m_nextButtonId++);
        button->resize(40, 20);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        m_buttons[static_cast<size_t>(i)] = button;
    }
    PlaceButtons();
    update();
}

// Scales a position into the area inside the margins, with y turned round because pixel rows grow
// downwards. In a range of 0 to 1000 on an inner area of 300 x 200, the point (250, 250) lands 75
// pixels right of the left margin and 150 below the top one.
QPoint CLocationStaticPlane::SensorPosition(double x, double y, int xMin, int xMax, int yMin, int yMax, QSize client)
{
    const int l = kMargin, t = kMargin;
    const int w = client.width() - 2 * kMargin, h = client.height() - 2 * kMargin;
    // A range of no width has no scale: its sensors sit in the middle.
    const double fx = xMax > xMin ? (x - xMin) / (xMax - xMin) : 0.5;
    const double fy = yMax > yMin ? (y - yMin) / (yMax - yMin) : 0.5;
    return {static_cast<int>(fx * w) + l, static_cast<int>((1.0 - fy) * h) + t};
}

void CLocationStaticPlane::PlaceButtons()
{
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i] == nullptr)
            continue;
        const QPoint c = SensorPosition(m_table[i].x, m_table[i].y, m_xMin, m_xMax, m_yMin, m_yMax, size());
        // Half the 40 x 20 size given in MakeButtons, which centres the button on its sensor.
        m_buttons[i]->move(c.x() - 20, c.y() - 10);
    }
}

void CLocationStaticPlane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceButtons();
}

// Returns the sensor's id when its button is ticked, -1 when it is not ticked or the entry has no
// button, and -2 for an index outside the table. Ids with a button are above 0, so callers can
// test for a positive result.
int CLocationStaticPlane::GetCheckedChannel(int index) const
{
    if (index < 0 || index >= m_count)
        return -2;
    const QCheckBox* button = m_buttons.empty() ? nullptr : m_buttons[static_cast<size_t>(index)];
    if (button == nullptr || !button->isChecked())
        return -1;
    return m_table[static_cast<size_t>(index)].id;
}

// Sets every button, not just the matching ones: ticks of sensors outside the list are removed,
// and an empty list clears the map.
void CLocationStaticPlane::CheckSensors(const std::vector<SensorPlacement>& placements)
{
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i] == nullptr)
            continue;
        bool member = false;
        for (const SensorPlacement& p : placements)
            member = member || p.id == m_table[i].id;
        m_buttons[i]->setChecked(member);
    }
}

void CLocationStaticPlane::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor(kMapBackground));
    const int l = kMargin, t = kMargin, r = width() - kMargin, b = height() - kMargin;
    const int w = r - l, h = b - t;
    dc.setPen(QPen(QColor(kMapLines), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(l, t, w, h);
    for (int k = 1; k <= 4; ++k) {
        // Multiplying before dividing keeps the lines evenly spread: for h = 303 the fourth lies
        // at 242, while 4 * (303 / 5) would give 240.
        dc.drawLine(l, t + k * h / 5, r, t + k * h / 5);
        dc.drawLine(l + k * w / 5, t, l + k * w / 5, b);
    }
    const QFontMetrics metrics = dc.fontMetrics();
    const int a = metrics.averageCharWidth();
    const int textHeight = metrics.height();
    // Takes the top edge of the text; drawText wants the baseline, hence the added ascent.
    const auto text = [&](int x, int top, int value) {
        dc.drawText(QPoint(x, top + metrics.ascent()), QString::number(value));
    };
    // Character count times average width estimates a label's width. For 1000 with an average of 6
    // pixels, the label starts 4 * 6 / 2 = 12 pixels left of the line it belongs to.
    const auto chars = [](int value) { return static_cast<int>(QString::number(value).size()); };
    text(0, t - textHeight, m_yMax);
    text(0, b - textHeight / 2, m_yMin);
    text(l - chars(m_xMin) * a / 2, b, m_xMin);
    text(r - chars(m_xMax) * a / 2, b, m_xMax);
}

CKEMMultiChannelLocationSetDlg::CKEMMultiChannelLocationSetDlg(QWidget* owner) : ui::Dialog(kTemplateId, owner)
{
    setWindowFlag(Qt::Window, true);
    setModal(false);
    setWindowTitle(ui::L("多探头定位设置", "Multi-sensor Location Setup"));
    // The controls must exist before OnInitDialog, which adds the default columns to the list and
    // fills the edits.
    BuildControls();
    OnInitDialog();
}

CKEMMultiChannelLocationSetDlg::~CKEMMultiChannelLocationSetDlg() = default;

void CKEMMultiChannelLocationSetDlg::BuildControls()
{
    auto* grid = new QGridLayout(this);
    auto named = [](QWidget* w, int id) {
        ui::setControlId(w, id);
        return w;
    };
    m_autoBox = new QCheckBox(ui::L("自动分组", "Auto Group"), this);
    named(m_autoBox, kAutoGroup);
    m_minEdit = new QLineEdit(this);
    named(m_minEdit, kMinSensors);
    m_maxEdit = new QLineEdit(this);
    named(m_maxEdit, kMaxSensors);
    m_minEdit->setMaximumWidth(50);
    m_maxEdit->setMaximumWidth(50);
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(m_autoBox);
    autoRow->addWidget(m_minEdit);
    autoRow->addWidget(new QLabel(ui::L("至", "To"), this));
    autoRow->addWidget(m_maxEdit);
    autoRow->addWidget(new QLabel(ui::L("个 / 组", "Sensors/Group"), this));
    autoRow->addStretch();
    grid->addLayout(autoRow, 0, 0, 1, 3);

    m_manualBox = new QCheckBox(ui::L("手动分组", "Manual Group"), this);
    named(m_manualBox, kManualGroup);
    grid->addWidget(m_manualBox, 1, 0);
    grid->addWidget(new QLabel(ui::L("传感器分布图", "Sensors Layout"), this), 2, 0);
    grid->addWidget(new QLabel(ui::L("多探头定位传感器分组", "Group Setup"), this), 2, 2);

    m_map = new CLocationStaticPlane(this);
    m_map->setMinimumSize(360, 300);
    grid->addWidget(m_map, 3, 0);

    auto* update = new QPushButton(ui::L("更新选中传感器至指定组→", "Update Sensor Selection\nTo Specified Group"), this);
    named(update, kUpdateGroup);
    grid->addWidget(update, 3, 1);
    connect(update, &QPushButton::clicked, this, [this] { OnUpdateGroup(); });

    // One row per possible placement, so a group of all the map's sensors still fits.
    m_list = new QTableWidget(kMaxSensorPlacements, 0, this);
    named(m_list, kGroupList);
    m_list->setMinimumSize(360, 300);
    // Cells are parsed back into channels, so the user must not type into them.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { OnColumnClick(c); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        const int column = m_list->columnAt(at.x());
        // columnAt gives -1 to the right of the last column, where there is no group to act on.
        if (column >= 0)
            OnListRightClick(column);
    });
    grid->addWidget(m_list, 3, 2);

    auto* add = new QPushButton(ui::L("添加分组", "Add Group"), this);
    named(add, kAddGroup);
    connect(add, &QPushButton::clicked, this, [this] { OnAddGroup(); });
    m_selectAllBox = new QCheckBox(ui::L("全选 / 全不选 （组）", "Select/Deselect All Groups"), this);
    named(m_selectAllBox, kSelectAll);
    // Uses clicked rather than toggled, so that setting the box in ShowMembers does not change the
    // column markers.
    connect(m_selectAllBox, &QCheckBox::clicked, this, [this] { OnSelectAllGroups(); });
    auto* remove = new QPushButton(ui::L("删除选中组", "Delete Groups Selected"), this);
    named(remove, kDeleteGroups);
    connect(remove, &QPushButton::clicked, this, [this] { OnDeleteGroups(); });
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(add);
    listRow->addWidget(m_selectAllBox);
    listRow->addWidget(remove);
    grid->addLayout(listRow, 4, 2);

    // Kept from the layout of the window, never shown and without an action.
    auto* velocity = new QCheckBox(ui::L("声速标定", "Velocity Calibration"), this);
    named(velocity, kVelocityCalibration);
    for (int id : {1006, 1098})
        named(new QLineEdit(this), id)->hide();
    named(new QLabel(QStringLiteral("X"), this), 1285)->hide();
    named(new QLabel(QStringLiteral("Y"), this), 1286)->hide();
    velocity->hide();

    const ui::OkCancelButtons buttons = ui::makeOkCancelButtons(this);
    buttons.cancel->setText(ui::L("取消", "CANCEL"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(buttons.ok);
    row->addWidget(buttons.cancel);
    grid->addLayout(row, 5, 0, 1, 3);
}

// Creates the default groups numbered from 1 and makes the first one current, so sensors can be
// assigned at once. m_runningGroup ends at the highest number given.
void CKEMMultiChannelLocationSetDlg::OnInitDialog()
{
    m_runningGroup = 0;
    for (int i = 1; i <= m_defaultGroups; ++i) {
        AddColumnAt(ColumnCount(), i);
        ++m_runningGroup;
    }
    for (int c = 0; c < ColumnCount(); ++c)
        SetMarker(c, c == 0 ? kCurrent : kNotSelected);
    m_current = 0;
    m_layoutUnchanged = 1;
    ShowMembers();
}

void CKEMMultiChannelLocationSetDlg::showEvent(QShowEvent* event)
{
    ui::Dialog::showEvent(event);
    // The list has its width only once the window is laid out: the default columns share it.
    if (!m_columnsSized) {
        m_columnsSized = true;
        for (int c = 0; c < std::min(m_defaultGroups, ColumnCount()); ++c)
            m_list->setColumnWidth(c, ColumnWidth());
    }
}

int CKEMMultiChannelLocationSetDlg::ColumnCount() const
{
    return m_list->columnCount();
}

// An equal share of the visible width for each default group, rounded down: 362 pixels for 4
// groups give 90. Further groups get the same width and make the list scroll.
int CKEMMultiChannelLocationSetDlg::ColumnWidth() const
{
    return m_list->viewport()->width() / m_defaultGroups;
}

// Inserts a column with its title and marker. The number lives only in the title, from which
// GetGroupNumber reads it back. Existing columns from index on move right, and m_current is left
// for the caller to set.
void CKEMMultiChannelLocationSetDlg::AddColumnAt(int index, int number)
{
    m_list->insertColumn(index);
    auto* title = new QTableWidgetItem(ui::fmtRes(350, number));
    title->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->setHorizontalHeaderItem(index, title);
    m_list->setColumnWidth(index, ColumnWidth());
    // The slot must be there before SetMarker writes to it, and the header item before it can take
    // an icon.
    m_markers.insert(m_markers.begin() + index, kNotSelected);
    SetMarker(index, kNotSelected);
}

// Keeps the stored marker and the icon in step; a column out of range is ignored. It does not
// touch m_current, so callers that move the current group set both.
void CKEMMultiChannelLocationSetDlg::SetMarker(int column, int marker)
{
    if (column < 0 || column >= ColumnCount())
        return;
    m_markers[static_cast<size_t>(column)] = marker;
    if (QTableWidgetItem* header = m_list->horizontalHeaderItem(column))
        header->setIcon(MarkerIcon(marker));
}

QString CKEMMultiChannelLocationSetDlg::CellText(int row, int column) const
{
    const QTableWidgetItem* item = m_list->item(row, column);
    return item != nullptr ? item->text() : QString();
}

void CKEMMultiChannelLocationSetDlg::EmptyColumn(int column)
{
    // takeItem hands the item over to the caller, so it has to be deleted here. The column, its
    // title and its marker remain.
    for (int r = 0; r < m_list->rowCount(); ++r)
        delete m_list->takeItem(r, column);
}

// Stops at the first empty cell, which relies on groups being filled from row 0 without gaps, as
// OnUpdateGroup does.
QStringList CKEMMultiChannelLocationSetDlg::ColumnTexts(int column) const
{
    QStringList texts;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const QString text = CellText(r, column);
        if (text.isEmpty())
            break;
        texts << text;
    }
    return texts;
}

void CKEMMultiChannelLocationSetDlg::ReadControls()
{
    m_auto = m_autoBox->isChecked();
    m_manual = m_manualBox->isChecked();
    m_selectAll = m_selectAllBox->isChecked();
    // A number that cannot be read is reported and keeps its previous value.
    for (auto [edit, value] : {std::pair{m_maxEdit, &m_max}, std::pair{m_minEdit, &m_min}}) {
        if (const std::optional<int> typed = ui::parseInt(edit->text()))
            *value = *typed;
        else
            ui::messageBox(ui::L("请输入一个整数。", "Please enter an integer."), ui::Buttons::Ok, ui::Icon::Warning);
    }
}

void CKEMMultiChannelLocationSetDlg::ShowMembers()
{
    m_autoBox->setChecked(m_auto);
    m_manualBox->setChecked(m_manual);
    m_selectAllBox->setChecked(m_selectAll);
    m_minEdit->setText(QString::number(m_min));
    m_maxEdit->setText(QString::number(m_max));
}

// Expects kMaxSensorPlacements entries in the table. The range is set before the sensors, so new
// buttons are placed by the right scale.
void CKEMMultiChannelLocationSetDlg::Open(const SensorPlacement* table, int xMin, int xMax, int yMin, int yMax,
                                          bool autoGroup, int minSensors, int maxSensors)
{
    RefreshList();
    m_map->SetRange(xMin, xMax, yMin, yMax);
    m_layoutUnchanged = m_map->SetSensors(table);
    // The groups of a first opening belong to the layout it shows.
    if (!m_opened)
        m_layoutUnchanged = 1;
    m_opened = true;
    m_auto = autoGroup;
    // Without automatic grouping the limits passed in are ignored and the dialog's own stay in the
    // edits.
    if (autoGroup) {
        m_min = minSensors;
        m_max = maxSensors;
    }
    ShowMembers();
    show();
    raise();
}

// Does nothing while the layout counts as unchanged. Otherwise the added groups are removed and
// the default ones emptied, since their cells name sensors of another layout.
void CKEMMultiChannelLocationSetDlg::RefreshList()
{
    m_defaultGroups = 4;
    if (m_layoutUnchanged != 0)
        return;
    // Going from right to left keeps the indices of the columns still to be visited valid.
    for (int c = ColumnCount() - 1; c >= m_defaultGroups; --c) {
        m_list->removeColumn(c);
        m_markers.erase(m_markers.begin() + c);
    }
    for (int c = 0; c < std::min(m_defaultGroups, ColumnCount()); ++c)
        EmptyColumn(c);
}

// A click switches a column between selected and not selected. Clicking the current group selects
// it and leaves no group current, so OnUpdateGroup has no effect until a group is added or
// reassigned.
void CKEMMultiChannelLocationSetDlg::OnColumnClick(int column)
{
    if (column < 0 || column >= ColumnCount())
        return;
    switch (Marker(column)) {
    case kNotSelected: SetMarker(column, kSelected); break;
    case kCurrent:
        SetMarker(column, kSelected);
        m_current = -1;
        break;
    default: SetMarker(column, kNotSelected); break;
    }
}

void CKEMMultiChannelLocationSetDlg::OnSelectAllGroups()
{
    ReadControls();
    // This overwrites the current group's marker too, while m_current keeps its index;
    // OnUpdateGroup checks both for that reason.
    for (int c = 0; c < ColumnCount(); ++c)
        SetMarker(c, m_selectAll ? kSelected : kNotSelected);
}

void CKEMMultiChannelLocationSetDlg::OnAddGroup()
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (Marker(c) == kCurrent)
            SetMarker(c, kNotSelected);
    // The first gap in the numbering gets the new group.
    for (int k = 0; k < ColumnCount(); ++k) {
        // Column k is expected to carry number k + 1. With groups 1, 2, 3, 4 and 6, column 4 is
        // titled 6 instead of 5, so group 5 is inserted there. Its number lies below one already
        // given out, so m_runningGroup stays.
        if (m_list->horizontalHeaderItem(k)->text() != ui::fmtRes(350, k + 1)) {
            AddColumnAt(k, k + 1);
            SetMarker(k, kCurrent);
            m_current = k;
            return;
        }
    }
    // With only the default groups left, numbering starts again right after them, whatever was
    // added and deleted before.
    if (ColumnCount() == m_defaultGroups)
        m_runningGroup = m_defaultGroups;
    AddColumnAt(ColumnCount(), m_runningGroup + 1);
    m_current = ColumnCount() - 1;
    SetMarker(m_current, kCurrent);
    ++m_runningGroup;
}

// Deletes the selected groups beyond the default ones, from right to left so that a removal does
// not shift columns still to be checked. With group columns 4 and 5 removed, a current index of 6
// drops to 4.
void CKEMMultiChannelLocationSetDlg::OnDeleteGroups()
{
    for (int c = ColumnCount() - 1; c >= m_defaultGroups; --c) {
        if (Marker(c) != kSelected)
            continue;
        m_list->removeColumn(c);
        m_markers.erase(m_markers.begin() + c);
        // The current group follows its column; it is gone with it.
        if (m_current == c)
            m_current = -1;
        else if (m_current > c)
            --m_current;
    }
    // Default groups are not removed: a selected one loses its sensors but keeps its column and
    // marker.
    for (int c = 0; c < std::min(m_defaultGroups, ColumnCount()); ++c)
        if (Marker(c) == kSelected)
            EmptyColumn(c);
}

void CKEMMultiChannelLocationSetDlg::OnUpdateGroup()
{
    // The index alone is not enough, because the column it points to may have lost its current
    // marker.
    if (m_current < 0 || m_current >= ColumnCount() || Marker(m_current) != kCurrent)
        return;
    QStringList texts;
    for (int i = 0; i < m_map->EntryCount(); ++i) {
        const int channel = m_map->GetCheckedChannel(i);
        if (channel > 0)
            texts << CellTextOf(channel);
    }
    // A group needs at least three sensors; with fewer the column keeps what it had.
    if (texts.size() < 3) {
        ui::messageBoxRes(352);
        return;
    }
    // Compares the new texts row by row with each other group. The texts follow the order of the
    // map's table, so the same selection in an unchanged layout gives the same sequence.
    for (int c = 0; c < ColumnCount(); ++c) {
        if (c == m_current)
            continue;
        bool duplicate = true;
        for (int r = 0; r < m_list->rowCount(); ++r) {
            const QString cell = CellText(r, c);
            // Rows past the new texts count as empty, so groups of different length differ: three
            // sensors against the same three plus a fourth part at row 3.
            const QString text = r < texts.size() ? texts[r] : QString();
            if (cell != text) {
                duplicate = false;
                break;
            }
            if (cell.isEmpty()) {
                // Both sides ended in the same row, so the groups are equal unless they ended in
                // row 0, where both are empty.
                duplicate = r > 0;
                break;
            }
        }
        if (duplicate) {
            ui::messageBox(ui::fmtRes(351, GetGroupNumber(c)));
            return;
        }
    }
    // Emptied first, since a shorter group would otherwise leave old cells behind: going from five
    // sensors to three would keep rows 3 and 4.
    EmptyColumn(m_current);
    for (int r = 0; r < texts.size(); ++r)
        m_list->setItem(r, m_current, new QTableWidgetItem(texts[r]));
}

void CKEMMultiChannelLocationSetDlg::OnListRightClick(int column)
{
    if (column < 0 || column >= ColumnCount())
        return;
    // OnReassignSensors takes its column from m_current, so it is set before the menu can lead
    // there.
    m_current = column;
    if (ui::host().popupMenu({ui::MenuItem(kReassign, ui::str(349))}, QCursor::pos()) == kReassign)
        OnReassignSensors();
}

// Makes the column at m_current the one green group and shows its sensors as ticks on the map,
// ready to be changed and written back by OnUpdateGroup. For an empty group all ticks are cleared.
void CKEMMultiChannelLocationSetDlg::OnReassignSensors()
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (Marker(c) == kCurrent)
            SetMarker(c, kNotSelected);
    SetMarker(m_current, kCurrent);
    m_map->CheckSensors(GetGroupSensors(m_current));
}

// Turns a column's texts back into placements taken from the map's present table. A channel the
// map no longer holds is left out, so the result can be shorter than the column; a column out of
// range gives an empty result.
std::vector<SensorPlacement> CKEMMultiChannelLocationSetDlg::GetGroupSensors(int column) const
{
    std::vector<SensorPlacement> out;
    if (column < 0 || column >= ColumnCount())
        return out;
    for (const QString& text : ColumnTexts(column)) {
        QByteArray bytes = text.toUtf8();
        size_t skip = 0;
        // For "   CH 12" six characters are skipped and 12 is read. The size check is needed
        // because strchr also finds the terminating zero, so a text of prefix characters alone
        // would otherwise run past its end.
        while (skip < static_cast<size_t>(bytes.size()) && std::strchr(kCellPrefix, bytes[skip]) != nullptr)
            ++skip;
        const int channel = std::atoi(bytes.constData() + skip);
        for (int i = 0; i < m_map->EntryCount(); ++i) {
            if (m_map->Entry(i).id == channel) {
                out.push_back(m_map->Entry(i));
                break;
            }
        }
    }
    return out;
}

int CKEMMultiChannelLocationSetDlg::GetGroupNumber(int column) const
{
    const QTableWidgetItem* header = column >= 0 && column < ColumnCount() ? m_list->horizontalHeaderItem(column) : nullptr;
    if (header == nullptr)
        return 0;
    // The number stands in the title where the format text has its placeholder: with a format such
    // as "G %d" it is read from position 2. A missing header gives 0.
    const qsizetype at = ui::str(350).indexOf(QStringLiteral("%d"));
    return std::atoi(header->text().mid(std::max<qsizetype>(at, 0)).toUtf8().constData());
}

// Builds the result anew from the columns when manual grouping is on; otherwise the handler
// receives an empty list. Default groups left empty are skipped, so the entries need not match the
// columns by index.
void CKEMMultiChannelLocationSetDlg::OnOK()
{
    ReadControls();
    m_groups = SensorGroupList{};
    m_entries.clear();
    m_entryPlacements.clear();
    if (m_manual) {
        for (int c = 0; c < ColumnCount(); ++c) {
            // A column counts by the sensors the map still holds: one whose channels all
            // left the layout makes no group.
            std::vector<SensorPlacement> sensors = GetGroupSensors(c);
            if (sensors.empty())
                continue;
            m_entryPlacements.push_back(std::move(sensors));
            SensorGroupEntry entry;
            entry.label = static_cast<uint32_t>(GetGroupNumber(c));
            entry.value = 1;
            // The vector was moved from above, so the count comes from its new place. It counts
            // sensors found on the map, not cells: four cells with one channel gone give 3.
            entry.sensorCount = static_cast<uint32_t>(m_entryPlacements.back().size());
            m_entries.push_back(entry);
        }
        // The entries point into the placements only once these no longer move.
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].placements = m_entryPlacements[i].data();
        m_groups.count = static_cast<uint32_t>(m_entries.size());
        // The list only points into m_entries, and those into m_entryPlacements; both belong to
        // the dialog and are cleared by the next OnOK, which ends the life of these pointers.
        m_groups.groups = m_entries.empty() ? nullptr : m_entries.data();
    }
    if (m_handler)
        m_handler(*this, m_groups);
    QDialog::accept();
}
