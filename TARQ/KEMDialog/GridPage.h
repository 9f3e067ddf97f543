#pragma once
// The channel grid pages: one grid row per channel, one column per setting. A page keeps its
// own copy of the channel rows, answers its grid through the notification protocol and on OK
// writes the rows into the cards' channel records and the channel rows of the configuration.
#include <QWidget>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "VirtualGrid/GridTypes.h"

class CKEMDrive;
class CKEM_HardWare;
class CVirtualGridWidget;
class QLabel;
struct CardChannelRecord;

namespace kemdialog {

// The index of the entry equal to text (exact, case-sensitive), 0 when none is.
int MatchListIndex(std::span<const std::string> list, const std::string& text);
// The entry at index, "" outside the list: stored indexes come from settings files.
const std::string& ListText(std::span<const std::string> list, long long index);

// Thrown from a committed cell text the page refuses; the grid keeps its editor open.
struct RefusedCellText {};

// Waveform lengths a card and its parser can hold.
constexpr int kMinWaveLength = 1;
constexpr int kMaxWaveLength = 131056;
constexpr bool IsUsableWaveLength(uint32_t samples)
{
    return samples >= static_cast<uint32_t>(kMinWaveLength) && samples <= static_cast<uint32_t>(kMaxWaveLength);
}

// The settings a grid column shows, by their settings attribute names.
enum class Field {
    None,
    ChannelId,
    IsStreaming,
    WaveTrigMode,
    SyncMode,
    WaveEnable,
    ParamEnable,
    IncrementDB,
    Gain,
    BuiltInPreamp,
    SampleThreshold,
    ParamThreashold,
    FilterHigh,
    FilterLow,
    DigFilterType,
    DigFilterLow,
    DigFilterHigh,
    WaveMode,
    PreSampleLength,
    ParamInterval,
    ParamLockOut,
    ParamPDT,
    SampleFreq,
    SampleLength,
    FrontPower,
    // The spectrum block: FFT switch, window function and the edges of five bands.
    FftEnable,
    WinType,
    BandFrom1,
    BandFrom2,
    BandFrom3,
    BandFrom4,
    BandFrom5,
    BandTo1,
    BandTo2,
    BandTo3,
    BandTo4,
    BandTo5,
};

// Read and write one field of a settings row or a card channel record as the grid sees it
// (a signed int; unsigned fields keep the bit pattern of what was typed).
int GetField(const CChannelConfigGridRow& row, Field field);
void SetField(CChannelConfigGridRow& row, Field field, int value);
void CopyFieldToRecord(const CChannelConfigGridRow& row, CardChannelRecord& record, Field field);
void CopyFieldFromRecord(const CardChannelRecord& record, CChannelConfigGridRow& row, Field field);
void CopyField(const CChannelConfigGridRow& from, CChannelConfigGridRow& to, Field field);

enum class ColumnKind {
    Number,    // "%d" of the field, edits read leniently
    List,      // the list's entry at the field, edits pick the matching entry
    Channel,   // check box (the page's first check field) and the channel number, no edits
    CheckOnly, // check box, no text, no edits
    Zero,      // always shows 0, edits are ignored
};

struct GridColumnSpec {
    unsigned captionId = 0;
    int width = 0;
    int alignment = 0; // 0 left, 2 centred
    ColumnKind kind = ColumnKind::Number;
    Field field = Field::None;
    std::span<const std::string> list{};
    // "Set Current Column" copies the first row's field of this column.
    bool copyable = true;
};

// A caption over several neighbouring columns in a two-level header.
struct GridHeaderGroup {
    int firstColumn = 0;
    int columnCount = 0;
    unsigned captionId = 0;
};

} // namespace kemdialog

class CKEMGridPage : public QWidget, public IGridOwner {
    Q_OBJECT
public:
    static constexpr int kCmdSetAllColumns = 100;
    static constexpr int kCmdSetCurrentColumn = 101;
    static constexpr int kSheetHelpButtonId = 9;
    static constexpr int kStringSetAllColumns = 319;
    static constexpr int kStringSetCurrentColumn = 317;

    ~CKEMGridPage() override;

    // The driver whose cards the page reads and writes; not owned.
    void SetTargetDriver(CKEMDrive* drive) { m_drive = drive; }
    CKEMDrive* TargetDriver() const { return m_drive; }

    // First activation: builds the page window and its grid, then OnInitDialog.
    void Create();
    bool IsCreated() const { return m_grid != nullptr; }
    // The sheet's calls.
    virtual bool OnInitDialog();
    virtual bool OnSetActive();
    // What is still in the editor is committed first; a refused text keeps the user on the
    // page, with the editor open on the refused cell.
    virtual bool OnKillActive();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void BuildRowsFromCards(CKEMDrive* drive) = 0;
    virtual void WriteRows(CKEMDrive* drive) = 0;
    // Rows from the cards of the target driver, shown at once.
    virtual void ReloadFromCards();

    void OnGridNotify(GridNotifyInfo& info) override;

    int TemplateId() const { return m_templateId; }
    int GridControlId() const { return m_gridId; }
    int ChannelsPerCard() const { return m_perCard; }
    bool IsModified() const { return m_modified; }
    CVirtualGridWidget* Grid() const { return m_grid; }
    std::vector<CChannelConfigGridRow>& Rows() { return m_rows; }
    const std::vector<CChannelConfigGridRow>& Rows() const { return m_rows; }

protected:
    CKEMGridPage(int templateId, int gridId, int channelsPerCard, QWidget* parent);

    // Page shape, set by the page classes in their constructors.
    void SetColumns(std::vector<kemdialog::GridColumnSpec> columns, std::vector<kemdialog::GridHeaderGroup> groups = {});
    void SetCheckFields(kemdialog::Field first, kemdialog::Field others)
    {
        m_checkFirst = first;
        m_checkOthers = others;
    }
    void SetSetAllFields(std::vector<kemdialog::Field> fields) { m_setAllFields = std::move(fields); }
    void SetMarksModified(bool marks) { m_marksModified = marks; }
    const std::vector<kemdialog::GridColumnSpec>& Columns() const { return m_columns; }

    // Size of the page and place of the grid in pixels; hit pages add their count text.
    virtual void CreateControls();
    virtual void InitGrid();
    // Stores an edited number; the reference page limits and spreads some of them.
    virtual void StoreNumber(int row, int column, int value);
    // Stores a value in the field of a row and of every other row of that row's card: a
    // setting the card takes once for all its channels.
    void StoreForCard(int row, kemdialog::Field field, int value);
    // Stores an edited number, a waveform length for the edited row's whole card: the cards
    // that record all their channels at one length.
    void StoreNumberCardLength(int row, int column, int value);
    // Whether a typed waveform length is one the page keeps; others are refused as typed.
    virtual bool TakesWaveLength(int samples) const
    {
        return samples >= kemdialog::kMinWaveLength && samples <= kemdialog::kMaxWaveLength;
    }
    // Widens the columns whose header caption (or group caption) or list entries would be cut.
    void FitColumnsToTexts();
    // Copies the existing configuration rows (ChannelId 1-based) into the page.
    void RowsFromConfiguration();
    // The grid shows the page's rows.
    void ShowRowCount();

    // Configuration row i, or null when there is none (values come from files and cards).
    static CChannelConfigGridRow* ConfigRow(int index);
    // Record r of a card, or null when the card has no such record.
    static CardChannelRecord* CardRecord(CKEM_HardWare* card, int record);
    static void ClearExistingFlags();

    std::vector<CChannelConfigGridRow> m_rows;

private:
    void GetText(GridNotifyInfo& info);
    void SetText(GridNotifyInfo& info);
    void GetCheck(GridNotifyInfo& info);
    void CheckClick(GridNotifyInfo& info);
    void HeaderClick(GridNotifyInfo& info);
    kemdialog::Field CheckField(int column) const;
    void RepaintCell(int column, int row);

    int m_templateId;
    int m_gridId;
    int m_perCard;
    CKEMDrive* m_drive = nullptr;
    CVirtualGridWidget* m_grid = nullptr;
    bool m_modified = false;
    bool m_marksModified = true;
    std::vector<kemdialog::GridColumnSpec> m_columns;
    std::vector<kemdialog::GridHeaderGroup> m_groups;
    std::vector<kemdialog::Field> m_setAllFields;
    kemdialog::Field m_checkFirst = kemdialog::Field::WaveEnable;
    kemdialog::Field m_checkOthers = kemdialog::Field::IsStreaming;
};

// Writes the rows of a waveform page (channels per card N): record and configuration row of
// every row whose card exists take the fields; the card's waveform length follows the row.
// A length outside 1..131056 is kept out of the card and the configuration.
void WriteWaveRows(CKEMDrive* drive, const std::vector<CChannelConfigGridRow>& rows, int channelsPerCard,
                   std::span<const kemdialog::Field> fields);
// Rows for the records of cards 0 to 63: channel index from channelIndex(card, record), the
// fields from that configuration row. Records without a configuration row add no row.
std::vector<CChannelConfigGridRow> WaveRowsFromCards(CKEMDrive& drive,
                                                     int (*channelIndex)(const CKEM_HardWare& card, int record),
                                                     std::span<const kemdialog::Field> fields, int maxIndex = -1);
