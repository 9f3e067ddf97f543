/*
 * Shows and stores the hit settings of each channel, for card families that differ mainly in
 * channels per card and column widths. Loading runs from the configuration into the card records
 * and then into the page rows, so opening a page already changes the records. Saving runs from the
 * rows into records and configuration through WriteHitRows, which takes a small function to find
 * the record of a channel. The wireless variant has its own loading and saving, with one channel
 * per device and a limit on the rows shown.
 */
#include "KEMDialog/HitPages.h"

#include <QLabel>

#include <algorithm>

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Dialog.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

using namespace kemdialog;

namespace {

constexpr int kHitTemplate = 110;
constexpr int kHitGrid = 1002;
// One list drives loading, saving and the set-all command, so a field added here takes part in all
// three. ParamEnable has no text column; it is the check box beside the channel number.
constexpr Field kHitFields[] = {Field::ParamEnable, Field::ParamThreashold, Field::ParamInterval, Field::ParamLockOut,
                                Field::ParamPDT};

// Takes one width per column, in column order. The third column is bound to no field: it shows 0
// and stores nothing.
std::vector<GridColumnSpec> HitColumns(const std::array<int, 6>& w)
{
    return {
        {202, w[0], 0, ColumnKind::Channel, Field::ChannelId, {}, false},
        {217, w[1], 0, ColumnKind::Number, Field::ParamThreashold, {}, true},
        {219, w[2], 0, ColumnKind::Zero, Field::None, {}, false},
        {220, w[3], 0, ColumnKind::Number, Field::ParamInterval, {}, true},
        {221, w[4], 0, ColumnKind::Number, Field::ParamLockOut, {}, true},
        {222, w[5], 0, ColumnKind::Number, Field::ParamPDT, {}, true},
    };
}

// Writes rows into record (i mod N) of card i / N, or record 0 of card i with one channel a card.
void WriteHitRows(CKEMDrive* drive, const std::vector<CChannelConfigGridRow>& rows, int perCard,
                  CardChannelRecord* (*record)(CKEMDrive&, int, int))
{
    if (drive == nullptr)
        return;
    // Clears every row first, so channels whose card is gone do not stay marked from an earlier
    // write.
    for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
        row.Exsisted = 0;
    for (const CChannelConfigGridRow& row : rows) {
        // Page rows count channels from 1, the configuration from 0.
        const int i = row.ChannelId - 1;
        if (i < 0 || static_cast<size_t>(i) >= g_SystemConfig.Rows.size())
            continue;
        // With 2 channels a card, i = 5 resolves to record 1 of card 2. A channel without a record
        // is skipped below, leaving its stored settings as they were and its flag at 0.
        CardChannelRecord* target = record(*drive, i, perCard);
        if (target == nullptr)
            continue;
        CChannelConfigGridRow& config = g_SystemConfig.Rows[static_cast<size_t>(i)];
        for (Field field : kHitFields) {
            CopyFieldToRecord(row, *target, field);
            CopyField(row, config, field);
        }
        config.ChannelId = static_cast<int16_t>(i);
        config.Exsisted = 1;
    }
}

// Turns a missing card, a card without records and an index outside 0 to ChannelCount - 1 into
// null, which WriteHitRows skips.
CardChannelRecord* RecordOf(CKEM_HardWare* card, int r)
{
    if (card == nullptr || card->ChannelRecords() == nullptr || r < 0 || r >= static_cast<int>(card->ChannelCount()))
        return nullptr;
    return &card->ChannelRecords()[r];
}

} // namespace

CKEMPropPage_HitParamSet::CKEMPropPage_HitParamSet(QWidget* parent)
    : CKEMPropPage_HitParamSet(2, {50, 85, 85, 115, 115, 115}, parent)
{
}

CKEMPropPage_HitParamSet::CKEMPropPage_HitParamSet(int channelsPerCard, const std::array<int, 6>& widths,
                                                   QWidget* parent)
    : CKEMGridPage(kHitTemplate, kHitGrid, channelsPerCard, parent)
{
    SetColumns(HitColumns(widths));
    // The first channel and the others use the same field, unlike the base defaults, where the two
    // differ.
    SetCheckFields(Field::ParamEnable, Field::ParamEnable);
    SetSetAllFields({std::begin(kHitFields), std::end(kHitFields)});
    SetMarksModified(false);
}

void CKEMPropPage_HitParamSet::CreateControls()
{
    CKEMGridPage::CreateControls();
    // The page is the label's parent, so Qt deletes it with the page.
    m_countText = new QLabel(this);
    ui::setControlId(m_countText, kCountTextId);
    // As tall as a line of the dialog font, which the template's 13 pixels are not.
    m_countText->setGeometry(21, 392, 322, std::max(13, m_countText->fontMetrics().height()));
}

void CKEMPropPage_HitParamSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // Cleared only after the driver check, so a null driver leaves the old rows in place.
    m_rows.clear();
    for (int k = 0; k < CKEMDrive::kMaxLiveCards; ++k) {
        CKEM_HardWare* card = drive->GetCard(k);
        if (card == nullptr || card->ChannelRecords() == nullptr)
            continue;
        const int count = static_cast<int>(card->ChannelCount());
        for (int j = 0; j < count; ++j) {
            CardChannelRecord& record = card->ChannelRecords()[j];
            // Two numberings meet here. The configuration row follows the driver slot k and the
            // position j, while the channel number below follows the card's CardNo and the
            // record's ChannelIndex. With 2 channels, slot 1 and position 0 use configuration row
            // 2; CardNo 1 and ChannelIndex 0 show channel 3.
            if (CChannelConfigGridRow* config = ConfigRow(count * k + j)) {
                for (Field field : kHitFields)
                    CopyFieldToRecord(*config, record, field);
                config->Exsisted = 1;
            }
            CChannelConfigGridRow row;
            row.ChannelId = static_cast<int16_t>(card->CardNo * count + record.ChannelIndex + 1);
            // Read back from the record, so a channel without a configuration row still shows what
            // its record holds.
            for (Field field : kHitFields)
                CopyFieldFromRecord(record, row, field);
            m_rows.push_back(row);
        }
    }
}

void CKEMPropPage_HitParamSet::WriteRows(CKEMDrive* drive)
{
    // The function captures nothing, which lets it convert to the plain function pointer
    // WriteHitRows takes; perCard is therefore passed as an argument.
    WriteHitRows(drive, m_rows, ChannelsPerCard(), [](CKEMDrive& d, int i, int perCard) {
        return RecordOf(d.GetCard(i / perCard), i % perCard);
    });
}

void CKEMPropPage_HitParamSet::ReloadFromCards()
{
    // Empties the grid before m_rows is rebuilt, so it cannot ask for a row that is gone.
    // ShowRowCount restores the count afterwards, also when no driver is set and the rows stayed.
    if (Grid() != nullptr)
        Grid()->Rows().SetCount(0);
    BuildRowsFromCards(TargetDriver());
    ShowRowCount();
    update();
}

CKEMPropPage_T5120HitParamSet::CKEMPropPage_T5120HitParamSet(QWidget* parent)
    : CKEMPropPage_HitParamSet(4, {50, 85, 85, 115, 115, 115}, parent)
{
}

void CKEMPropPage_T5120HitParamSet::RefreshAndShowCount()
{
    // The label is made along with the page's controls, so there is nothing to write to before
    // Create. The reload must precede the text, which counts the new rows.
    if (!IsCreated())
        return;
    ReloadFromCards();
    CountText()->setText(ui::fmtRes(kStrChannelCount, static_cast<int>(m_rows.size())));
}

CKEMPropPage_T51HitParamSet::CKEMPropPage_T51HitParamSet(QWidget* parent)
    : CKEMPropPage_HitParamSet(2, {50, 80, 80, 110, 110, 110}, parent)
{
}

CKEMPropPage_WLanHitParamSet::CKEMPropPage_WLanHitParamSet(QWidget* parent)
    : CKEMPropPage_HitParamSet(1, {50, 85, 85, 115, 115, 115}, parent)
{
}

bool CKEMPropPage_WLanHitParamSet::OnInitDialog()
{
    // The grid has to exist before ShowRowCount can give it the number of rows just built.
    InitGrid();
    BuildRowsFromCards(TargetDriver());
    ShowRowCount();
    update();
    return true;
}

void CKEMPropPage_WLanHitParamSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    m_rows.clear();
    for (int k = 0; k < CKEMDrive::kMaxLiveCards; ++k) {
        CKEM_HardWare* card = drive->GetCard(k);
        if (card == nullptr || card->ChannelRecords() == nullptr)
            continue;
        const int count = static_cast<int>(card->ChannelCount());
        for (int j = 0; j < count; ++j) {
            CardChannelRecord& record = card->ChannelRecords()[j];
            // Done before the display limit is tested, so devices beyond it still receive their
            // stored settings.
            if (CChannelConfigGridRow* config = ConfigRow(count * k + j)) {
                for (Field field : kHitFields)
                    CopyFieldToRecord(*config, record, field);
                config->Exsisted = 1;
            }
            // The page shows the first 65 channels only; the device still gets its settings.
            const int d = card->CardNo * count + record.ChannelIndex;
            // With one channel a device, CardNo 64 gives d = 64 and is shown as channel 65; CardNo
            // 65 is left out.
            if (d >= 65)
                continue;
            // May be a different row from config above, which is found by driver slot. The values
            // shown come from this row and not from the record, and a channel without such a row
            // is not listed.
            CChannelConfigGridRow* shown = ConfigRow(d);
            if (shown == nullptr)
                continue;
            CChannelConfigGridRow row;
            row.ChannelId = static_cast<int16_t>(d + 1);
            for (Field field : kHitFields)
                CopyField(*shown, row, field);
            shown->Exsisted = 1;
            m_rows.push_back(row);
        }
    }
}

void CKEMPropPage_WLanHitParamSet::WriteRows(CKEMDrive* drive)
{
    // With one channel a device the channel index is the device index: channel 3 goes to record 0
    // of GetCard(2).
    WriteHitRows(drive, m_rows, 1, [](CKEMDrive& d, int i, int) { return RecordOf(d.GetCard(i), 0); });
}
