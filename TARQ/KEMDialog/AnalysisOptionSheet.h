#pragma once
// The analysis-option sheet: the filter page, or the event, location and cluster pages, by
// mode. The event, location and cluster pages edit the selected view's filter, or the
// hardware filter when no view is selected, and write it only on OK.
#include <string>
#include <vector>

#include "KEMDialog/ConditionEditors.h"
#include "KEMDialog/OptionPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace kemdialog {

// Guard-sensor entries of a GuardSensorId text in order: "-1" is no entry, empty pieces
// are skipped, and so is a piece that is not a channel id 1..99 (the text comes from files).
std::vector<std::string> GuardSensorEntries(const std::string& text);
// The entries joined by commas, without a comma at either end.
std::string JoinGuardSensors(const std::vector<std::string>& entries);
// Adds id as "%02d" unless it lies outside 1..99 or an entry begins with that text.
bool AddGuardSensorEntry(std::vector<std::string>& entries, int id);

} // namespace kemdialog

class CKEMPropPage_EventSet : public CKEMOptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30730;
    static constexpr int kIdAmp = 1133;
    static constexpr int kIdEdt = 1135;
    static constexpr int kIdElt = 1132;
    static constexpr int kIdNht = 1138;
    static constexpr int kIdMinSensors = 1136;
    static constexpr int kIdMaxSensors = 1140;
    static constexpr int kIdMultiHit = 1036;
    static constexpr int kIdGuardList = 1041;
    static constexpr int kIdGuardId = 1142;
    static constexpr int kIdGuardAdd = 1045;
    static constexpr int kIdGuardDelete = 1048;

    explicit CKEMPropPage_EventSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnAddGuardSensor();
    void OnDeleteGuardSensor();

    QListWidget* GuardList() const { return m_guards; }

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    std::vector<std::string> GuardEntries() const;

    QListWidget* m_guards = nullptr;
    float m_amp = 0.0f;
    int m_edt = 0;
    int m_elt = 0;
    int m_nht = 0;
    int m_minSensors = 0;
    int m_maxSensors = 0;
    int m_guardId = 1;
};

class CKEMPropPage_LocateSet : public CKEMOptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 114;
    static constexpr int kIdVelocity = 1076;
    static constexpr int kIdArrival = 1083;
    static constexpr unsigned kStrThreshold = 261;
    static constexpr unsigned kStrPeak = 264;

    explicit CKEMPropPage_LocateSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    QComboBox* m_arrival = nullptr;
    double m_velocity = 0.0;
};

class CKEMPropPage_ClusterSet : public CKEMOptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 30729;
    static constexpr int kIdRadius = 1086;

    explicit CKEMPropPage_ClusterSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    int m_radius = 0;
};

class CKEMSystemOptionSetDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr unsigned kStrCaption = 101;
    static constexpr int kIdNavigation = 1000;
    static constexpr unsigned kIconsDefault = 124;
    static constexpr unsigned kIconsLocate = 380;

    // Mode 0 the filter page, 1 the event and location pages, 2 the location page, 3 the
    // cluster page; any other mode shows no page.
    CKEMSystemOptionSetDlg(int mode, unsigned iconListId, QWidget* parent = nullptr);

    void EnablePageHeader(bool on);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CKEMOptionPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    // False when the page being left keeps the focus (a value out of range).
    bool SetActivePage(int index);

    CKEMParamFilterSetDlg& FilterPage() { return m_filter; }
    CKEMPropPage_EventSet& EventPage() { return m_event; }
    CKEMPropPage_LocateSet& LocatePage() { return m_locate; }
    CKEMPropPage_ClusterSet& ClusterPage() { return m_cluster; }

    void reject() override;

protected:
    // The active page takes its values; then every page that was shown writes its target.
    bool validate() override;

private:
    void AddPage(CKEMOptionPage& page, int icon);

    CKEMParamFilterSetDlg m_filter;
    CKEMPropPage_EventSet m_event;
    CKEMPropPage_LocateSet m_locate;
    CKEMPropPage_ClusterSet m_cluster;
    std::vector<CKEMOptionPage*> m_pages;
    QListWidget* m_navigation = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_header = nullptr;
    unsigned m_icons;
    int m_active = -1;
};
