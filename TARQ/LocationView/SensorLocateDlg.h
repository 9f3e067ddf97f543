#pragma once
// The sensor-position dialog: one grid row per sensor, the channel and up to three
// coordinates whose meaning the layout mode sets; rows are added and deleted from the grid's
// context menu. The dialog edits only its own rows.
#include <string>
#include <vector>

#include "LocationView/SensorTable.h"
#include "UiKit/Dialog.h"
#include "VirtualGrid/GridTypes.h"

class CVirtualGridWidget;

class CKEMSensorLocateDlg : public ui::Dialog, public IGridOwner {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 403;
    static constexpr int kGridId = 1024;
    enum MenuCommand { kAdd = 100, kDelete = 101 };

    explicit CKEMSensorLocateDlg(QWidget* parent = nullptr);
    ~CKEMSensorLocateDlg() override;

    // Set by the opener before the dialog runs.
    std::vector<CSenesorLocData> m_rows;
    int m_mode = kSensorModeCube;

    void OnInitDialog();
    CVirtualGridWidget* Grid() const { return m_grid; }
    // The texts of the columns 1 to 3 in a mode.
    static QString ColumnCaption(int mode, int column);
    static bool ColumnShown(int mode, int column);

    void OnGridNotify(GridNotifyInfo& info) override;

protected:
    void showEvent(QShowEvent* event) override;
    // What the editor still holds counts at OK, as on the settings sheets' grid pages.
    bool validate() override;

private:
    void InitGrid();
    void OnGridGetCellText(GridNotifyInfo& info);
    void OnGridCellEdited(GridNotifyInfo& info);
    void OnGridRightClick();
    // The text a cell of a row shows.
    static std::string CellText(const CSenesorLocData& row, int column);
    void ShowRowCount();

    CVirtualGridWidget* m_grid = nullptr;
    bool m_initialised = false;
};
