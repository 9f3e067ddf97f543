#pragma once
// The multi-sensor location set-up of a planar layout: automatic grouping with a minimum and
// a maximum number of sensors per group, or groups the user assembles by ticking sensors on
// a drawn map of the layout and storing them into numbered group columns.
#include <QWidget>

#include <functional>
#include <vector>

#include "Location/LocationGeometry.h"
#include "UiKit/Dialog.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

// The layout map: the frame and grid of the layout's range and one tick box per sensor.
class CLocationStaticPlane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 20;
    static constexpr int kFirstButtonId = 1707;

    explicit CLocationStaticPlane(QWidget* parent = nullptr);

    void SetRange(int xMin, int xMax, int yMin, int yMax);
    // 1 when the table is the one held (channels equal, positions within 0.1 mm), else the
    // table is taken, its tick boxes made anew (ticks are lost) and 0 returned.
    int SetSensors(const SensorPlacement* table);
    // The sphere's table (longitude, colatitude in radians), shown in degrees; 1 when the
    // channels are the ones held.
    int SetSensorsSphere(const SensorPlacement* table);
    // -2 past the table, -1 when the entry has no tick box or it is not ticked, else its channel.
    int GetCheckedChannel(int index) const;
    // Ticks exactly the tick boxes whose channel one of the placements carries.
    void CheckSensors(const std::vector<SensorPlacement>& placements);
    int EntryCount() const { return m_count; }
    const SensorPlacement& Entry(int index) const { return m_table[static_cast<size_t>(index)]; }
    QCheckBox* Button(int index) const { return m_buttons[static_cast<size_t>(index)]; }

    // Where the tick box of a sensor at (x, y) is centred in a client area of that size; y
    // grows upwards. A range of no width puts the sensors in the middle of that axis.
    static QPoint SensorPosition(double x, double y, int xMin, int xMax, int yMin, int yMax, QSize client);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakeButtons();
    void PlaceButtons();

    std::vector<SensorPlacement> m_table;
    int m_count = 0;
    int m_xMin = 0, m_xMax = 1000, m_yMin = 0, m_yMax = 1000;
    std::vector<QCheckBox*> m_buttons;
    int m_nextButtonId = kFirstButtonId;
};

class CKEMMultiChannelLocationSetDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 312;
    enum Marker { kCurrent = 0, kNotSelected = 1, kSelected = 2 };
    enum Control {
        kAutoGroup = 1276, kManualGroup = 1277, kGroupList = 1278, kSelectAll = 1279, kAddGroup = 1280,
        kLayoutMap = 1281, kMinSensors = 1282, kMaxSensors = 1283, kVelocityCalibration = 1284,
        kDeleteGroups = 1106, kUpdateGroup = 1111, kReassign = 10087,
    };
    // What OK hands the owner: the dialog (its grouping choice and limits) and the groups.
    using GroupsHandler = std::function<void(CKEMMultiChannelLocationSetDlg&, const SensorGroupList&)>;

    explicit CKEMMultiChannelLocationSetDlg(QWidget* owner = nullptr);
    ~CKEMMultiChannelLocationSetDlg() override;

    void SetGroupsHandler(GroupsHandler handler) { m_handler = std::move(handler); }
    // The opening from the owner: list refresh, map range and sensors, grouping options, shown.
    void Open(const SensorPlacement* table, int xMin, int xMax, int yMin, int yMax, bool autoGroup, int minSensors,
              int maxSensors);

    void RefreshList();
    void OnColumnClick(int column);
    void OnSelectAllGroups();
    void OnAddGroup();
    void OnDeleteGroups();
    void OnUpdateGroup();
    void OnListRightClick(int column);
    void OnReassignSensors();
    void OnOK();

    // The group's sensors, from the top down to the first empty cell, as the map holds them;
    // channels the map does not hold are skipped.
    std::vector<SensorPlacement> GetGroupSensors(int column) const;
    int GetGroupNumber(int column) const;

    int ColumnCount() const;
    int Marker(int column) const { return m_markers[static_cast<size_t>(column)]; }
    int CurrentGroup() const { return m_current; }
    QString CellText(int row, int column) const;
    CLocationStaticPlane* Map() const { return m_map; }
    QTableWidget* List() const { return m_list; }
    bool AutoGroup() const { return m_auto; }
    bool ManualGroup() const { return m_manual; }
    int MinSensors() const { return m_min; }
    int MaxSensors() const { return m_max; }
    const SensorGroupList& Groups() const { return m_groups; }

protected:
    void accept() override { OnOK(); }
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void ReadControls();
    void ShowMembers();
    void AddColumnAt(int index, int number);
    void SetMarker(int column, int marker);
    void EmptyColumn(int column);
    // The group's texts from the top, up to the first empty cell.
    QStringList ColumnTexts(int column) const;
    int ColumnWidth() const;

    QCheckBox* m_autoBox = nullptr;
    QCheckBox* m_manualBox = nullptr;
    QCheckBox* m_selectAllBox = nullptr;
    QLineEdit* m_minEdit = nullptr;
    QLineEdit* m_maxEdit = nullptr;
    CLocationStaticPlane* m_map = nullptr;
    QTableWidget* m_list = nullptr;
    bool m_columnsSized = false;

    int m_runningGroup = 0;
    int m_current = -1;
    int m_defaultGroups = 4;
    int m_layoutUnchanged = 0;
    std::vector<int> m_markers;
    bool m_opened = false;
    bool m_selectAll = false;
    bool m_auto = false;
    bool m_manual = false;
    int m_max = 0;
    int m_min = 0;

    // The list of the last OK and the placements its entries point to.
    SensorGroupList m_groups;
    std::vector<SensorGroupEntry> m_entries;
    std::vector<std::vector<SensorPlacement>> m_entryPlacements;
    GroupsHandler m_handler;
};
