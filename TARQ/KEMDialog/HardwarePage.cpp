/*
 * Serves a grid of filter, gain and supply settings, one row per channel, and guards the supply
 * column with two separate confirmations. BuildRowsFromCards fills m_rows, cell edits and header
 * commands change only those rows, and WriteRows carries them into the card records and the
 * configuration. Two flags steer the supply: m_powerUnlocked opens its column for editing after a
 * warning, and m_powerChanged makes WriteRows ask before storing. All other notifications, except
 * check box and header clicks, go on to the base page.
 */
#include "KEMDialog/HardwarePage.h"

#include <QCursor>

#include <algorithm>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

using namespace kemdialog;

namespace {

// Maps a channel to its card: the zero-based channel 6 is record 2 of card 1 (6 / 4 and 6 % 4).
constexpr int kPerCard = 4;
constexpr unsigned kStrAnalogFilter = 214;
constexpr unsigned kStrDigitalFilter = 215;
constexpr unsigned kStrPower = 592;

// What the page writes besides the power, and what it takes from the configuration.
constexpr Field kWrittenFields[] = {Field::IncrementDB,   Field::Gain,         Field::FilterHigh, Field::FilterLow,
                                    Field::DigFilterType, Field::DigFilterLow, Field::DigFilterHigh};
// FrontPower is loaded here but absent from kWrittenFields, because WriteRows stores it under its
// own condition. DigFilterType has no column; it is carried through the row so that writing
// returns the loaded value.
constexpr Field kRowFields[] = {Field::IncrementDB,  Field::Gain,          Field::FilterHigh, Field::FilterLow,
                                Field::DigFilterType, Field::DigFilterLow, Field::DigFilterHigh, Field::FrontPower};

// The spec holds a span and not a copy, so the list must outlive the page.
template <size_t N>
GridColumnSpec List(unsigned caption, int width, int alignment, Field field, const std::array<std::string, N>& list)
{
    return {caption, width, alignment, ColumnKind::List, field, std::span<const std::string>(list), true};
}
GridColumnSpec Number(unsigned caption, int width, Field field)
{
    return {caption, width, 0, ColumnKind::Number, field, {}, true};
}

QString AllowPowerText()
{
    return ui::L("允许修改前放电源", "Allow to modify Preamplifier power");
}

} // namespace

CKEMPropPage_T5120HardwareSet::CKEMPropPage_T5120HardwareSet(QWidget* parent) : CKEMGridPage(108, 1000, kPerCard, parent)
{
    // The order must match the Column enum, since InitGrid, StoreNumber and the click handlers
    // address columns by it. The groups span columns 3 and 4 (analog) and 5 and 6 (digital).
    SetColumns(
        {
            {202, 50, 2, ColumnKind::Channel, Field::ChannelId, {}, false},
            Number(204, 85, Field::IncrementDB),
            List(205, 85, 0, Field::Gain, g_InputRangeNames),
            List(187, 70, 0, Field::FilterHigh, g_HighPassNames),
            List(186, 70, 0, Field::FilterLow, g_LowPassNames),
            Number(208, 70, Field::DigFilterHigh),
            Number(209, 70, Field::DigFilterLow),
            List(kStrPower, 90, 2, Field::FrontPower, g_PowerNames),
        },
        {{kHighPass, 2, kStrAnalogFilter}, {kDigHighPass, 2, kStrDigitalFilter}});
}

void CKEMPropPage_T5120HardwareSet::InitGrid()
{
    // Must run first, because the lines below index the grid's columns.
    CKEMGridPage::InitGrid();
    CGridColumn& channel = Grid()->Columns()[kChannel];
    channel.CheckKind = 0;
    channel.AllowClick = 0;
    channel.Changed(0);
    channel.SetReadOnly(1);
    // Follows the flag instead of a fixed value, so initialising the grid again keeps a column the
    // user has unlocked.
    Grid()->Columns()[kPower].SetReadOnly(m_powerUnlocked ? 0 : 1);
}

void CKEMPropPage_T5120HardwareSet::StoreNumber(int row, int column, int value)
{
    if (column != kDigHighPass && column != kDigLowPass) {
        CKEMGridPage::StoreNumber(row, column, value);
        return;
    }
    // Taken as unsigned, as the card takes it: a negative entry is a large edge.
    const uint32_t limit = column == kDigHighPass ? 2000u : 2500u;
    uint32_t edge = static_cast<uint32_t>(value);
    // Zero becomes 1 and anything above the limit becomes the limit. Typing 2600 stores 2000 for
    // the high pass and 2500 for the low pass; -1 turns into 4294967295 and ends at the limit too.
    if (edge == 0)
        edge = 1;
    else if (edge > limit)
        edge = limit;
    // The row is not checked here, so the caller must pass a valid index into m_rows.
    CChannelConfigGridRow& target = m_rows[static_cast<size_t>(row)];
    if (column == kDigHighPass)
        target.DigFilterHigh = edge;
    else
        target.DigFilterLow = edge;
}

void CKEMPropPage_T5120HardwareSet::OnGridNotify(GridNotifyInfo& info)
{
    switch (info.hdr.code) {
    // Check notifications stop here: the page sets no check fields, and the base defaults are
    // fields it neither loads nor writes.
    case VGN_GETCHECKSTATE:
    case VGN_CHECKCLICK: break;
    case VGN_HEADERCLICK: HeaderClick(info); break;
    case VGN_SETEDITTEXT:
        // The base stores the text first; if it throws, the flag below stays unset. The flag
        // records that a supply cell was committed, even if the same entry was picked again.
        CKEMGridPage::OnGridNotify(info);
        if (info.Col == kPower && info.Row >= 0 && static_cast<size_t>(info.Row) < m_rows.size())
            m_powerChanged = true;
        break;
    default: CKEMGridPage::OnGridNotify(info); break;
    }
}

void CKEMPropPage_T5120HardwareSet::HeaderClick(GridNotifyInfo& info)
{
    if (info.Section == nullptr)
        return;
    const int column = info.Section->GetColumnIndex();
    // While the column is locked, its header offers only the unlock command and every path
    // returns. Copying the first row's supply downwards therefore takes another click after
    // unlocking.
    if (!m_powerUnlocked && column == kPower) {
        if (ui::host().popupMenu({ui::MenuItem(kCmdAllowPower, AllowPowerText())}, QCursor::pos()) != kCmdAllowPower)
            return;
        const int answer = ui::messageBox(ui::L("修改电源，可能会损坏传感器。确认允许修改吗？",
                                                "Modifying the power supply may damage the sensor. Confirm to allow "
                                                "modification?"),
                                          ui::Buttons::YesNo, ui::Icon::Warning, 1);
        if (answer == ui::IdYes) {
            m_powerUnlocked = true;
            Grid()->Columns()[kPower].SetReadOnly(0);
        }
        return;
    }
    // Column 0 is the channel number, which must stay different in each row.
    if (column < 1 || column >= static_cast<int>(Columns().size()))
        return;
    const int command =
        ui::host().popupMenu({ui::MenuItem(kCmdSetCurrentColumn, ui::str(kStringSetCurrentColumn))}, QCursor::pos());
    if (command != kCmdSetCurrentColumn)
        return;
    if (!m_rows.empty()) {
        const CChannelConfigGridRow first = m_rows.front();
        for (size_t r = 1; r < m_rows.size(); ++r)
            CopyField(first, m_rows[r], Columns()[static_cast<size_t>(column)].field);
    }
    // The copy writes the rows directly and raises no edit notification, so the change has to be
    // recorded here or WriteRows would not ask.
    if (column == kPower)
        m_powerChanged = true;
    Grid()->InvalidateGrid();
}

std::vector<int> CKEMPropPage_T5120HardwareSet::GetPowerChoices()
{
    if (Grid() != nullptr)
        Grid()->CommitEditText();
    std::vector<int> choices;
    // Rows holding 2, 0, 2, 1 give 2, 0, 1.
    for (const CChannelConfigGridRow& row : m_rows) {
        if (std::find(choices.begin(), choices.end(), row.FrontPower) == choices.end())
            choices.push_back(row.FrontPower);
    }
    return choices;
}

void CKEMPropPage_T5120HardwareSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // The configuration index comes from the card's own number: card 2 with 4 channels and
    // ChannelIndex 3 reads row 11.
    m_rows = WaveRowsFromCards(
        *drive,
        [](const CKEM_HardWare& card, int record) {
            return card.ChannelRecords()[record].ChannelIndex + card.CardNo * static_cast<int>(card.ChannelCount());
        },
        kRowFields);
}

void CKEMPropPage_T5120HardwareSet::WriteRows(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // Stays false when the supply was not touched, so the loop then uses the stored choice without
    // a question. The user is asked once for the whole page, before anything is written.
    bool confirmed = false;
    if (m_powerChanged) {
        confirmed = ui::messageBox(ui::L("前放电源已经被修改，确认要保存？点“否”将不会保存。",
                                         "The power supply has been modified. Are you sure you want to save it? "
                                         "Click \"NO\" will not save."),
                                   ui::Buttons::YesNo, ui::Icon::Warning, 1) == ui::IdYes;
    }
    // Must come before the loop, which sets the flag again just for channels that have both a card
    // record and a configuration row.
    ClearExistingFlags();
    for (const CChannelConfigGridRow& row : m_rows) {
        const int i = row.ChannelId - 1;
        // A ChannelId of 0 would give -1, and -1 / 4 is 0 in C++, which would pick card 0 with a
        // negative record.
        if (i < 0)
            continue;
        CKEM_HardWare* card = drive->GetCard(i / kPerCard);
        CardChannelRecord* record = CardRecord(card, i % kPerCard);
        CChannelConfigGridRow* target = ConfigRow(i);
        // Both targets are needed, so that card and configuration do not drift apart.
        if (record == nullptr || target == nullptr)
            continue;
        for (Field field : kWrittenFields)
            CopyFieldToRecord(row, *record, field);
        // Unconfirmed, the card keeps the stored choice.
        record->FrontPower = confirmed ? row.FrontPower : target->FrontPower;
        // Called after the record has its FrontPower, and once per row, so several times for a
        // card with several channels.
        card->ApplyFrontPower();
        // The configuration keeps the zero-based number, while page rows count from 1.
        target->ChannelId = static_cast<int16_t>(i);
        for (Field field : kWrittenFields)
            CopyField(row, *target, field);
        if (confirmed)
            target->FrontPower = row.FrontPower;
        target->Exsisted = 1;
    }
}
