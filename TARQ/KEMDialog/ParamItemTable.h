#pragma once
// The parameter item table: which hit parameters the hit list shows, and the display name,
// ratio, offset and unit of the twelve external inputs. Edits its own copy of the columns.
#include "KEMCommon/ParamViewConfig.h"
#include "UiKit/Dialog.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

class CKEMParamItemSet : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 183;
    static constexpr int kIdList = 1027;
    static constexpr int kIdInPlaceEdit = 100;
    static constexpr int kIdShowAll = 1130;
    static constexpr int kIdRowsPerPage = 1131;
    static constexpr int kItemCount = 32;
    static constexpr int kFirstExItem = 11;
    static constexpr int kLastExItem = 22;
    // Hit rate and hit count: never columns chosen here.
    static constexpr int kFixedItems[2] = {23, 24};
    static constexpr size_t kMaxEditText = 63;

    // An empty record.
    CKEMParamItemSet();
    // A copy of config, or the default record when it is null.
    explicit CKEMParamItemSet(const ParamViewConfig* config, QWidget* parent = nullptr);

    // The default record: items 0 to 8 shown, the external inputs under their own names
    // with ratio 1, offset 0 and unit "V", 50 rows a page.
    static ParamViewConfig DefaultRecord();

    const ParamViewConfig& Config() const { return m_config; }
    QTableWidget* List() const { return m_list; }
    QLineEdit* InPlaceEdit() const { return m_edit; }
    int EditRow() const { return m_editRow; }
    int EditColumn() const { return m_editColumn; }

    void OnListKillFocus();
    void OnListDblClk(int row, int column);
    void OnEditKillFocus();
    void OnRowsPerPageKillFocus();
    void OnShowAll();
    void HideFixedItemChecks();

protected:
    bool validate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    static bool IsFixedItem(int row) { return row == kFixedItems[0] || row == kFixedItems[1]; }

    ParamViewConfig m_config;
    QTableWidget* m_list = nullptr;
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_showAll = nullptr;
    QLineEdit* m_rowsPerPage = nullptr;
    int m_editRow = -1;
    int m_editColumn = -1;
};
