/*
 * Provides three settings pages: a spectrum grid, a table of external parameters and a page of
 * titled boxes. The spectrum page follows the usual grid path, loading rows from the configuration
 * and writing them to card records and configuration together. The external-parameter page
 * bypasses the base page's rows and answers each grid notification from its own m_channels array.
 * The last page only lays out its group boxes.
 */
#include "KEMDialog/LanSystemPages.h"

#include <QGroupBox>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

using namespace kemdialog;

namespace {

constexpr int kGridId = 1000;
constexpr int kPerCard = 4;
constexpr unsigned kStrPartialPower = 554;
// The position in this table is the index of the name in the WinType list, so reordering it would
// change what stored values mean. It needs an entry for each element of m_windowNames.
constexpr unsigned kWindowNameIds[] = {386, 388, 390, 392, 394};

// Shared by loading, saving and the set-all command, so the three cannot cover different fields.
constexpr Field kFftFields[] = {Field::FftEnable, Field::WinType,  Field::BandFrom1, Field::BandTo1,
                                Field::BandFrom2, Field::BandTo2,  Field::BandFrom3, Field::BandTo3,
                                Field::BandFrom4, Field::BandTo4,  Field::BandFrom5, Field::BandTo5};

// Relies on the five edges of a kind being consecutive in the Field enum: BandFrom1 plus 2 is
// BandFrom3. An enumerator inserted between them would shift the result, and band 5 from BandFrom1
// would already be BandTo1.
Field BandField(Field first, int band)
{
    return static_cast<Field>(static_cast<int>(first) + band);
}

// Cuts the text as a QString and not as UTF-8 bytes, so a multi-byte sequence is not split. The
// returned string can hold more bytes than kMaxTextChars, since a Chinese character usually takes
// three.
std::string Limited(const std::string& text)
{
    // Whole characters only.
    return QString::fromStdString(text).left(CKEMPropPage_T5120ExParamSet::kMaxTextChars).toStdString();
}

} // namespace

// ---- FFT grid ----

CKEMPropPage_T5120FftSet::CKEMPropPage_T5120FftSet(QWidget* parent) : CKEMGridPage(kTemplateId, kGridId, kPerCard, parent)
{
    // The list column keeps a view of m_windowNames, whose texts are filled in later by InitGrid.
    // The array must stay where it is for as long as the page uses its columns.
    std::vector<GridColumnSpec> columns = {
        {202, 50, 0, ColumnKind::Channel, Field::ChannelId, {}, false},
        {553, 70, 0, ColumnKind::List, Field::WinType, std::span<const std::string>(m_windowNames), true},
    };
    std::vector<GridHeaderGroup> groups;
    // Band k lands in columns 2 + 2k and 3 + 2k, so k = 2 takes columns 6 and 7. FromColumn(k) has
    // to agree with this, or the group caption would sit over the wrong pair.
    for (int k = 0; k < kBands; ++k) {
        columns.push_back({209, 70, 0, ColumnKind::Number, BandField(Field::BandFrom1, k), {}, true});
        columns.push_back({208, 70, 0, ColumnKind::Number, BandField(Field::BandTo1, k), {}, true});
        groups.push_back({FromColumn(k), 2, kStrPartialPower});
    }
    SetColumns(std::move(columns), std::move(groups));
    // Every channel's check box switches the spectrum calculation of that channel.
    SetCheckFields(Field::FftEnable, Field::FftEnable);
    SetSetAllFields({std::begin(kFftFields), std::end(kFftFields)});
}

void CKEMPropPage_T5120FftSet::InitGrid()
{
    // Filled before the base sets up the grid, so the list entries already have their text when
    // the columns are prepared.
    for (size_t i = 0; i < m_windowNames.size(); ++i)
        m_windowNames[i] = ui::str(kWindowNameIds[i]).toStdString();
    CKEMGridPage::InitGrid();
    // Band sections carry their number: "Partial Power1" and so on.
    CGridHeaderSections& top = Grid()->Header().GetSections();
    // The bands share one caption text, so the number is added here to tell them apart. The count
    // test keeps the index inside the header if it has fewer sections than expected.
    for (int k = 0; k < kBands && kFirstBand + k < top.GetCount(); ++k)
        top[kFirstBand + k].Caption = (ui::str(kStrPartialPower) + QString::number(k + 1)).toStdString();
    // Needed again because the captions changed after the base had built the header.
    Grid()->Header().SyncSectionsToColumns();
}

void CKEMPropPage_T5120FftSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // Card 1 with 4 channels and ChannelIndex 2 reads configuration row 6.
    m_rows = WaveRowsFromCards(
        *drive,
        [](const CKEM_HardWare& card, int record) {
            return card.ChannelRecords()[record].ChannelIndex + card.CardNo * static_cast<int>(card.ChannelCount());
        },
        kFftFields);
}

void CKEMPropPage_T5120FftSet::WriteRows(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // Clears the marks of all channels before the loop sets them for those that are written, so a
    // removed card does not remain marked.
    ClearExistingFlags();
    for (const CChannelConfigGridRow& row : m_rows) {
        const int i = row.ChannelId - 1;
        if (i < 0)
            continue;
        // Row numbers start at 1, so ChannelId 6 gives i = 5, which is record 1 of card 1.
        CardChannelRecord* record = CardRecord(drive->GetCard(i / kPerCard), i % kPerCard);
        CChannelConfigGridRow* target = ConfigRow(i);
        // Skips the channel entirely unless both sides exist, so the record and the configuration
        // receive the same values or neither changes.
        if (record == nullptr || target == nullptr)
            continue;
        for (Field field : kFftFields) {
            CopyFieldToRecord(row, *record, field);
            CopyField(row, *target, field);
        }
        // Stored zero-based, one less than the number in the page row.
        target->ChannelId = static_cast<int16_t>(i);
        target->Exsisted = 1;
    }
}

// ---- external-parameter table ----

CKEMPropPage_T5120ExParamSet::CKEMPropPage_T5120ExParamSet(QWidget* parent)
    : CKEMGridPage(kTemplateId, kGridId, 0, parent)
{
    // No column is bound to a field and the base gets 0 channels per card, because the cells are
    // served by OnGridNotify below. The specs supply just captions, widths and column kinds.
    SetColumns({
        {557, 50, 0, ColumnKind::Channel, Field::None, {}, false},
        {559, 70, 0, ColumnKind::Number, Field::None, {}, false},
        {121, 70, 0, ColumnKind::Number, Field::None, {}, false},
        {411, 85, 0, ColumnKind::Number, Field::None, {}, false},
        {412, 85, 0, ColumnKind::Number, Field::None, {}, false},
        {286, 85, 0, ColumnKind::Number, Field::None, {}, false},
        {560, 60, 0, ColumnKind::List, Field::None, std::span<const std::string>(g_StatModeNames), false},
        {561, 60, 0, ColumnKind::List, Field::None, std::span<const std::string>(g_DisplayModeNames), false},
        {562, 40, 0, ColumnKind::Number, Field::None, {}, false},
    });
}

bool CKEMPropPage_T5120ExParamSet::OnInitDialog()
{
    InitGrid();
    // The base rows stay empty and the grid gets a fixed number of rows, one for each entry of
    // m_channels.
    m_rows.clear();
    Grid()->Rows().SetCount(kChannels);
    return true;
}

void CKEMPropPage_T5120ExParamSet::OnGridNotify(GridNotifyInfo& info)
{
    // Drops a notification with a row outside the table, whatever its code, before the row is used
    // as an index. Nothing is passed on to the base, which has no rows to answer from.
    if (info.Row < 0 || info.Row >= kChannels)
        return;
    ExParamChannel& channel = m_channels[static_cast<size_t>(info.Row)];
    switch (info.hdr.code) {
    case VGN_GETCELLINFO:
        if ((info.Mask & VGIF_TEXT) == 0)
            break;
        switch (info.Col) {
        case kChannel: info.Text = std::to_string(info.Row); break;
        case kName: info.Text = channel.Name; break;
        case kUnit: info.Text = channel.Unit; break;
        // Three decimals are always shown, so 1 appears as 1.000 and 0.12345 as 0.123, while the
        // stored float keeps its precision.
        case kRatio: info.Text = ui::fmt("%3.3f", static_cast<double>(channel.Ratio)).toStdString(); break;
        case kOffset: info.Text = ui::fmt("%3.3f", static_cast<double>(channel.Offset)).toStdString(); break;
        // Columns without a case leave info.Text as the grid passed it, and edits to them are
        // likewise ignored below.
        default: break;
        }
        break;
    case VGN_SETEDITTEXT:
        switch (info.Col) {
        case kName: channel.Name = Limited(info.Text); break;
        case kUnit: channel.Unit = Limited(info.Text); break;
        // Parsed as a double and then narrowed to float, so digits beyond float precision are
        // lost.
        case kRatio: channel.Ratio = static_cast<float>(ParseLenientDouble(info.Text)); break;
        case kOffset: channel.Offset = static_cast<float>(ParseLenientDouble(info.Text)); break;
        default: break;
        }
        break;
    case VGN_GETCHECKSTATE:
        if (info.Col == kChannel)
            info.CheckState = channel.Enable != 0 ? 1 : 0;
        break;
    case VGN_CHECKCLICK:
        if (info.Col == kChannel) {
            // Any nonzero value counts as on and turns to 0; zero turns to 1. Only the clicked
            // cell is repainted, since no other cell depends on the flag.
            channel.Enable = channel.Enable == 0 ? 1 : 0;
            const GridCell cell{info.Col, info.Row};
            Grid()->viewport()->update(ToQRect(Grid()->GetCellRect(cell)));
        }
        break;
    default: break;
    }
}

// ---- others ----

CKEMPropPage_T5120OtherSet::CKEMPropPage_T5120OtherSet(QWidget* parent)
    : CKEMSystemPage(kTemplateId, ui::L("其它", "Others"), parent)
{
}

void CKEMPropPage_T5120OtherSet::CreateControls()
{
    // Dialog units of the template at the dialog font's base units (x 1.5, y 1.625).
    resize(339, 332);
    // Positions are pixels, already converted from dialog units. The boxes stack without overlap:
    // the first ends at 26 + 83 = 109, the second runs from 120 to 211, and the third from 219 to
    // 310, inside the page height of 332.
    const struct {
        const char* zh;
        const char* en;
        QRect rect;
    } groups[] = {
        {"时间触发", "Time trigger", QRect(26, 26, 230, 83)},
        {"外部控制采集设置", "External trigger settings", QRect(26, 120, 228, 91)},
        {"数字滤波器设置", "Digital filter setting", QRect(26, 219, 225, 91)},
    };
    // No pointer is kept, because each box has the page as its parent and Qt deletes it with the
    // page.
    for (const auto& g : groups)
        (new QGroupBox(ui::L(g.zh, g.en), this))->setGeometry(g.rect);
}
