/*
 * Describes four waveform grids column by column, fills their rows from a driver's cards and hands
 * the edited rows back. Each constructor sets the columns and the fields a set-all covers;
 * BuildRowsFromCards later replaces m_rows, and WriteRows works from those same rows. The
 * reference and USB pages name their fields in one list that serves loading and writing alike, and
 * leave the work to shared helpers. The wireless page writes its rows itself, because a live
 * device sends a few fixed waveform lengths and a typed one must be snapped to them before it is
 * stored.
 */
#include "KEMDialog/WavePages.h"

#include "HardDrive/CardChannelRecord.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEM_HardWare.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/SystemConfig.h"

using namespace kemdialog;

namespace {

constexpr int kWaveTemplate = 108;
constexpr int kWaveGrid = 1000;
constexpr unsigned kStrAnalogFilter = 214;
constexpr unsigned kStrDigitalFilter = 215;

// The reference page uses this list three times: to load its rows, to write them and as its
// set-all fields. A field added here joins all three.
constexpr Field kReferenceFields[] = {Field::WaveEnable, Field::SampleThreshold, Field::SampleFreq,
                                      Field::SampleLength, Field::PreSampleLength, Field::WaveMode,
                                      Field::IsStreaming, Field::WaveTrigMode, Field::SyncMode};

// IsStreaming must stay last: the USB 3.0 page takes its set-all fields from this array without
// the final entry. A field appended behind it would drop out of the set-all and let the streaming
// flag in.
constexpr Field kT51Fields[] = {Field::WaveEnable,    Field::SampleThreshold, Field::IncrementDB,
                                Field::Gain,          Field::FilterHigh,      Field::FilterLow,
                                Field::DigFilterType, Field::DigFilterHigh,   Field::DigFilterLow,
                                Field::SampleFreq,    Field::SampleLength,    Field::PreSampleLength,
                                Field::WaveTrigMode,  Field::IsStreaming};

// Holds WaveMode where the USB 3.0 list holds WaveTrigMode, in step with the columns UsbColumns
// adds for each page. Here the whole list is also the set-all list, streaming flag included.
constexpr Field kUsb20Fields[] = {Field::WaveEnable,    Field::SampleThreshold, Field::IncrementDB,
                                  Field::Gain,          Field::FilterHigh,      Field::FilterLow,
                                  Field::DigFilterType, Field::DigFilterHigh,   Field::DigFilterLow,
                                  Field::SampleFreq,    Field::SampleLength,    Field::PreSampleLength,
                                  Field::WaveMode,      Field::IsStreaming};

// What the wireless page takes from the configuration when it builds its rows.
constexpr Field kWLanRowFields[] = {Field::WaveEnable,    Field::SampleThreshold, Field::IncrementDB,
                                    Field::Gain,          Field::FilterHigh,      Field::FilterLow,
                                    Field::DigFilterType, Field::DigFilterLow,    Field::DigFilterHigh,
                                    Field::SampleFreq,    Field::SampleLength,    Field::PreSampleLength,
                                    Field::WaveTrigMode,  Field::IsStreaming};

// What it writes besides the waveform length.
constexpr Field kWLanWriteFields[] = {Field::WaveEnable,    Field::SampleThreshold, Field::IncrementDB,
                                      Field::BuiltInPreamp, Field::Gain,           Field::FilterHigh,
                                      Field::FilterLow,     Field::DigFilterType,  Field::DigFilterLow,
                                      Field::DigFilterHigh, Field::SampleFreq,     Field::PreSampleLength,
                                      Field::WaveTrigMode,  Field::IsStreaming};

// The closing false makes the column not copyable: a channel number belongs to its own row.
GridColumnSpec Channel(int width = 50)
{
    return {202, width, 0, ColumnKind::Channel, Field::ChannelId, {}, false};
}
GridColumnSpec Number(unsigned caption, int width, Field field)
{
    return {caption, width, 0, ColumnKind::Number, field, {}, true};
}
// The column keeps a span, not a copy of the texts, so the array passed in must outlive the page's
// columns. The global pick lists do; a temporary array would leave the span dangling.
template <size_t N>
GridColumnSpec List(unsigned caption, int width, Field field, const std::array<std::string, N>& list)
{
    return {caption, width, 0, ColumnKind::List, field, std::span<const std::string>(list), true};
}
GridColumnSpec Check(unsigned caption, int width, int alignment, Field field, bool copyable)
{
    return {caption, width, alignment, ColumnKind::CheckOnly, field, {}, copyable};
}

// The USB pages' columns; the USB 2.0 page differs in columns 3, 11, 12 and 13.
std::vector<GridColumnSpec> UsbColumns(bool usb20)
{
    // These eleven entries take positions 0 to 10 on both USB pages. UsbGroups addresses the
    // filter columns by position, so a column inserted before them means changing the groups too.
    std::vector<GridColumnSpec> columns = {
        Channel(),
        Number(203, 85, Field::SampleThreshold),
        Number(204, 85, Field::IncrementDB),
        usb20 ? List(624, 85, Field::Gain, g_GainStepNames) : List(205, 70, Field::Gain, g_GainStepNames),
        List(187, 50, Field::FilterHigh, g_HighPassNames),
        List(186, 50, Field::FilterLow, g_LowPassNames),
        List(207, 40, Field::DigFilterType, g_DigFilterTypeNames),
        Number(208, 66, Field::DigFilterHigh),
        Number(209, 66, Field::DigFilterLow),
        Number(210, 90, Field::SampleFreq),
        Number(211, 85, Field::SampleLength),
    };
    if (usb20) {
        columns.push_back(List(415, 75, Field::WaveMode, g_SampleModeNames));
        columns.push_back(Number(424, 90, Field::PreSampleLength));
        columns.push_back(Check(213, 75, 2, Field::IsStreaming, true));
    } else {
        // The streaming column is not copyable on this page, which matches its set-all list
        // leaving out the same flag.
        columns.push_back(Number(230, 100, Field::PreSampleLength));
        columns.push_back(List(212, 70, Field::WaveTrigMode, g_TriggerModeNames));
        columns.push_back(Check(213, 70, 2, Field::IsStreaming, false));
    }
    return columns;
}

// A group is its first column, its number of columns and its caption: {4, 2} spans the two analog
// filter columns 4 and 5, {6, 3} the digital filter's type, high and low in 6 to 8.
std::vector<GridHeaderGroup> UsbGroups()
{
    return {{4, 2, kStrAnalogFilter}, {6, 3, kStrDigitalFilter}};
}

// The wireless page takes the driver's marker 99 for a replay as well.
bool ReplaysRecording(const CKEMDrive& drive)
{
    // The comparison includes kLastLiveKind itself, so that kind counts as a replay here despite
    // its name.
    return drive.DriveKind() >= CKEMDrive::kLastLiveKind;
}

// USB cards count two channels per card in the configuration, whatever they hold.
int UsbChannelIndex(const CKEM_HardWare& card, int record)
{
    // The step of 2 is fixed, so a card's channels keep their place whatever the other cards hold:
    // ChannelIndex 1 on card 3 gives 1 + 3 * 2 = 7.
    return card.ChannelRecords()[record].ChannelIndex + card.CardNo * 2;
}

} // namespace

// ---- reference page ----

CKEMPropPage_T5120WaveSet::CKEMPropPage_T5120WaveSet(QWidget* parent)
    : CKEMGridPage(kWaveTemplate, kWaveGrid, 4, parent)
{
    SetColumns({
        Channel(),
        List(212, 85, Field::WaveTrigMode, g_TriggerModeNames),
        List(549, 75, Field::SyncMode, g_SyncModeNames),
        Number(203, 85, Field::SampleThreshold),
        Number(210, 90, Field::SampleFreq),
        Number(211, 85, Field::SampleLength),
        List(415, 75, Field::WaveMode, g_SampleModeNames),
        Number(424, 100, Field::PreSampleLength),
        Check(213, 75, 2, Field::IsStreaming, true),
    });
    SetSetAllFields({std::begin(kReferenceFields), std::end(kReferenceFields)});
}

// Splits the numbers in two groups. Sample rate and sample length go to StoreForCard, so the
// card's rows stay equal; any other number takes the base class's way. The limit applies to the
// rate alone: 25000 becomes 10000 and 0 becomes 1, while a length is passed on as typed.
void CKEMPropPage_T5120WaveSet::StoreNumber(int row, int column, int value)
{
    const Field field = Columns()[static_cast<size_t>(column)].field;
    if (field != Field::SampleFreq && field != Field::SampleLength) {
        CKEMGridPage::StoreNumber(row, column, value);
        return;
    }
    if (field == Field::SampleFreq)
        value = value < 1 ? 1 : (value > 10000 ? 10000 : value);
    StoreForCard(row, field, value);
}

// Without a driver the rows already in the grid stay as they are; otherwise they are replaced as a
// whole.
void CKEMPropPage_T5120WaveSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    m_rows = WaveRowsFromCards(
        *drive,
        [](const CKEM_HardWare& card, int record) {
            // Steps by the card's own channel count, unlike the fixed 2 of the USB pages:
            // ChannelIndex 1 on card 2 with 4 channels gives 1 + 2 * 4 = 9.
            return card.ChannelRecords()[record].ChannelIndex + card.CardNo * static_cast<int>(card.ChannelCount());
        },
        kReferenceFields);
}

void CKEMPropPage_T5120WaveSet::WriteRows(CKEMDrive* drive)
{
    WriteWaveRows(drive, m_rows, ChannelsPerCard(), kReferenceFields);
}

// ---- USB 3.0 ----

CKEMPropPage_T51WaveSet::CKEMPropPage_T51WaveSet(QWidget* parent) : CKEMGridPage(kWaveTemplate, kWaveGrid, 2, parent)
{
    // Columns and groups are built as a pair, because the groups point at column positions.
    SetColumns(UsbColumns(false), UsbGroups());
    // Everything but the streaming flag.
    SetSetAllFields({std::begin(kT51Fields), std::end(kT51Fields) - 1});
}

void CKEMPropPage_T51WaveSet::StoreNumber(int row, int column, int value)
{
    StoreNumberCardLength(row, column, value);
}

void CKEMPropPage_T51WaveSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // The channel index comes from UsbChannelIndex, so the rows follow the two-per-card numbering
    // of the configuration rather than the card's reported channel count.
    m_rows = WaveRowsFromCards(*drive, UsbChannelIndex, kT51Fields);
}

void CKEMPropPage_T51WaveSet::WriteRows(CKEMDrive* drive)
{
    WriteWaveRows(drive, m_rows, ChannelsPerCard(), kT51Fields);
}

// ---- USB 2.0 ----

CKEMPropPage_WaveSet::CKEMPropPage_WaveSet(QWidget* parent) : CKEMGridPage(kWaveTemplate, kWaveGrid, 2, parent)
{
    SetColumns(UsbColumns(true), UsbGroups());
    SetSetAllFields({std::begin(kUsb20Fields), std::end(kUsb20Fields)});
}

void CKEMPropPage_WaveSet::StoreNumber(int row, int column, int value)
{
    StoreNumberCardLength(row, column, value);
}

void CKEMPropPage_WaveSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    m_rows = WaveRowsFromCards(*drive, UsbChannelIndex, kUsb20Fields);
}

void CKEMPropPage_WaveSet::WriteRows(CKEMDrive* drive)
{
    WriteWaveRows(drive, m_rows, ChannelsPerCard(), kUsb20Fields);
}

// ---- wireless LAN ----

CKEMPropPage_WLanWaveSet::CKEMPropPage_WLanWaveSet(QWidget* parent)
    : CKEMGridPage(kWaveTemplate, kWaveGrid, 1, parent)
{
    // The preamplifier check in column 2 moves the analog filter columns one place on from the USB
    // pages, so their group starts at 5 instead of 4. There are no digital filter columns here,
    // hence no second group.
    SetColumns(
        {
            Channel(),
            Number(203, 85, Field::SampleThreshold),
            Check(216, 30, 0, Field::BuiltInPreamp, false),
            Number(204, 75, Field::IncrementDB),
            List(624, 75, Field::Gain, g_WLanGainNames),
            List(187, 50, Field::FilterHigh, g_HighPassNames),
            List(186, 50, Field::FilterLow, g_LowPassNames),
            Number(210, 75, Field::SampleFreq),
            Number(211, 75, Field::SampleLength),
        },
        {{5, 2, kStrAnalogFilter}});
    SetCheckFields(Field::WaveEnable, Field::BuiltInPreamp);
    // BuiltInPreamp is left out, as its column is marked not copyable.
    SetSetAllFields({Field::WaveEnable, Field::SampleThreshold, Field::IncrementDB, Field::Gain, Field::FilterHigh,
                     Field::FilterLow, Field::SampleFreq, Field::SampleLength});
}

// The rows are built before ShowRowCount and update, so that the count and the painted grid
// reflect the driver's present devices.
bool CKEMPropPage_WLanWaveSet::OnInitDialog()
{
    InitGrid();
    BuildRowsFromCards(TargetDriver());
    ShowRowCount();
    update();
    return true;
}

// Loads more fields than the grid shows: digital filter, pre-sample length, trigger mode and
// streaming have no column, yet WriteRows writes them. Taking them into the row first lets them
// return with the values they had, not with a row's defaults. A device has one channel, so CardNo
// is added without a factor.
void CKEMPropPage_WLanWaveSet::BuildRowsFromCards(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // The built-in preamplifier switch is not kept in the configuration: rebuilt rows start on.
    m_rows = WaveRowsFromCards(
        *drive,
        [](const CKEM_HardWare& card, int record) { return card.ChannelRecords()[record].ChannelIndex + card.CardNo; },
        kWLanRowFields, 64);
}

// Maps by range: 600 gives 498, 1200 gives 1000 and 5000 gives 2000. The gaps at 750 and 1500 are
// deliberate parts of the ranges, so callers must expect a result that is none of the three
// lengths.
int CKEMPropPage_WLanWaveSet::SnapLiveWaveLength(int samples)
{
    if (samples >= 1 && samples <= 749)
        return 498;
    if (samples >= 751 && samples <= 1499)
        return 1000;
    if (samples > 1500)
        return 2000;
    return samples;
}

// Judges the length that would be stored, not the typed one: on a live device 5000 is tested as
// 2000. For a replay, or with no driver, the typed length goes to the base class's test unchanged.
bool CKEMPropPage_WLanWaveSet::TakesWaveLength(int samples) const
{
    // A live device is asked for the length it sends nearest to what was typed.
    const CKEMDrive* drive = TargetDriver();
    if (drive != nullptr && !ReplaysRecording(*drive))
        return IsUsableWaveLength(static_cast<uint32_t>(SnapLiveWaveLength(samples)));
    return CKEMGridPage::TakesWaveLength(samples);
}

// Writes each row to three places: the card's channel record, the device object and the
// configuration row. Rows are changed on the way, since a snapped length is put back into m_rows
// and the grid then holds what was stored.
void CKEMPropPage_WLanWaveSet::WriteRows(CKEMDrive* drive)
{
    if (drive == nullptr)
        return;
    // All flags are cleared first and set again row by row at the end of the loop. A configuration
    // row that no grid row reaches therefore stays marked as absent.
    ClearExistingFlags();
    const bool replay = ReplaysRecording(*drive);
    for (CChannelConfigGridRow& row : m_rows) {
        // Row channels count from 1, cards and configuration rows from 0: channel 5 belongs to
        // card 4. A row with channel 0 or less is skipped.
        const int i = row.ChannelId - 1;
        if (i < 0)
            continue;
        CKEM_HardWare* card = drive->GetCard(i);
        // Record 0 is the one used, as a wireless device has a single channel.
        CardChannelRecord* record = CardRecord(card, 0);
        CChannelConfigGridRow* target = ConfigRow(i);
        if (record == nullptr || target == nullptr)
            continue;
        // The cast gives null for a card of another class. Its record and configuration row are
        // still written; just the device's own members are passed over.
        auto* device = dynamic_cast<CHardWare_WLan*>(card);
        for (Field field : kWLanWriteFields)
            CopyFieldToRecord(row, *record, field);
        if (device != nullptr)
            device->SampleRate = row.SampleFreq;

        // On a live device a typed 1200 becomes 1000 and replaces the row's value; in a replay
        // 1200 stays, because the recording sets the length.
        const int typed = static_cast<int>(row.SampleLength);
        const int length = replay ? typed : SnapLiveWaveLength(typed);
        const bool snapped = !replay && length != typed;
        if (snapped)
            row.SampleLength = static_cast<uint32_t>(length);
        // Tested after snapping. A length that fails leaves the record and the configuration with
        // their previous one, while the other fields are written all the same; that is why the
        // length is not in kWLanWriteFields.
        const bool usable = IsUsableWaveLength(row.SampleLength);
        if (usable) {
            record->SampleLength = row.SampleLength;
            // The live devices' borders 750 and 1500 are no length they send.
            if (device != nullptr && (replay || snapped))
                device->WaveLength = row.SampleLength;
            card->SetWaveLength(row.SampleLength);
        }

        // Stored counting from 0, in contrast to the row's own ChannelId. It is set by hand, since
        // the field list does not contain it.
        target->ChannelId = static_cast<int16_t>(i);
        for (Field field : kWLanWriteFields)
            CopyField(row, *target, field);
        if (usable)
            target->SampleLength = row.SampleLength;
        target->Exsisted = 1;
    }
}
