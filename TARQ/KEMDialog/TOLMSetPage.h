#pragma once
// The networked-device page: listen address and port of the data server, the table that maps
// device names to channels, sample rate and length, and the discovery of devices on the
// network. Everything it edits lives in "Config.Ini".
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HardDrive/TOLM/TOLMChannel.h"
#include "KEMDialog/TOLMDiscovery.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
namespace ui {
class IpAddressEdit;
}

class CKEMPropPage_TOLMSet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 652;
    static constexpr int kAddressId = 1087;
    static constexpr int kChooseAddressId = 1092;
    static constexpr int kPortId = 1088;
    static constexpr int kSetupPathId = 1093;
    static constexpr int kSampleSetupId = 1094;
    static constexpr int kListId = 1095;
    static constexpr int kAddId = 1096;
    static constexpr int kModifyId = 1097;
    static constexpr int kDeleteId = 1074;
    static constexpr int kRateId = 1143;
    static constexpr int kLengthId = 1144;
    static constexpr int kRefreshId = 1195;

    static constexpr int kDefaultRate = 10000;
    static constexpr int kMaxRate = 10000000;
    static constexpr int kShownDefaultLength = 10000;
    static constexpr int kSavedDefaultLength = 6000;
    static constexpr int kMaxLength = 131056;
    static constexpr int kRefreshTimeLimitMs = 20000;
    // Where devices set to "auto" send, unless "Config.Ini" names another address.
    static constexpr const char* kAutoTargetKey = "TOLMAutoTargetIP";
    static constexpr const char* kDefaultAutoTarget = "192.168.1.100";

    explicit CKEMPropPage_TOLMSet(QWidget* parent = nullptr);
    ~CKEMPropPage_TOLMSet() override;

    // First activation: builds the controls, then OnInitDialog.
    void Create();
    bool IsCreated() const { return m_list != nullptr; }
    virtual bool OnInitDialog();
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }
    virtual void OnOK();
    // 1 after showing one error message, 0 when the input is valid; writes nothing.
    int ValidateInput();

    // Commands.
    void OnChooseAddress();
    void OnAdd();
    void OnModify();
    void OnDelete();
    // Discovers devices; returns once the result has been applied.
    void OnRefresh();
    bool IsRefreshing() const { return m_refreshing; }

    // Rows of the device table: name and channel text.
    struct Row {
        std::string name;
        std::string channel;
    };
    std::vector<Row> TableRows() const;
    void AppendRow(const std::string& name, const std::string& channel);

    const std::vector<TOLMDeviceInfo>& DeviceRecords() const { return m_devices; }
    const std::vector<std::array<uint32_t, 4>>& PcAddresses() const { return m_pcAddresses; }

    // Tests listen and query on other ports and for a shorter time.
    void SetDiscoveryPorts(uint16_t announcePort, uint16_t queryPort)
    {
        m_announcePort = announcePort;
        m_queryPort = queryPort;
    }
    void SetRefreshTimeLimit(int ms) { m_refreshLimitMs = ms; }

    // What a refresh worker found, handed to the page on the UI thread.
    struct RefreshResult {
        std::vector<std::string> identities;
        std::vector<TOLMDeviceInfo> records;
        std::string message;
    };
    void ApplyRefreshResult(RefreshResult result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    int SelectedRow() const;
    void Renumber();
    void CheckDeviceSettings();
    void RunRefreshProgress();

    ui::IpAddressEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_setupPath = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_length = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_refresh = nullptr;

    CTOLMChannel m_channels;
    std::vector<TOLMDeviceInfo> m_devices;
    std::vector<std::array<uint32_t, 4>> m_pcAddresses;
    std::atomic<int> m_refreshDone{1};
    bool m_refreshing = false;
    uint16_t m_announcePort = tolm_discovery::kAnnouncePort;
    uint16_t m_queryPort = tolm_discovery::kQueryPort;
    int m_refreshLimitMs = kRefreshTimeLimitMs;
    // Shared with a refresh worker that may outlive the page.
    std::shared_ptr<std::atomic<bool>> m_cancel;
};
