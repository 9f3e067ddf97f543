#pragma once
// The two small dialogs of the networked-device settings: choosing one of the PC's addresses
// and editing one device-number and channel pair.
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "UiKit/Dialog.h"

class QListWidget;

// One network adapter as the address picker sees it: its interface type number (1 other,
// 6 Ethernet, 24 loopback, ...) and its first IPv4 address.
struct AdapterAddress {
    int Type = 0;
    std::string Address;
};
// The PC's adapters with an IPv4 address, in the system's order.
std::vector<AdapterAddress> QueryAdapterAddresses();
// The addresses the picker lists: adapters of the listed types, without "0.0.0.0".
std::vector<std::string> ListedAddresses(const std::vector<AdapterAddress>& adapters);

// Picks one of the PC's IP addresses for the networked-device settings; opens under the
// anchor rectangle and hands every selected address to the owner.
class CDialogTOLMAddress : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 653;
    static constexpr int kList = 1300;

    explicit CDialogTOLMAddress(QWidget* parent = nullptr);

    void SetAnchor(const QRect& screenRect) { m_anchor = screenRect; }
    void SetCallback(std::function<void(const QString&)> callback) { m_callback = std::move(callback); }
    // The adapters to list; the PC's own unless a caller set others.
    void SetAdapters(std::vector<AdapterAddress> adapters)
    {
        m_adapters = std::move(adapters);
        m_haveAdapters = true;
    }
    QListWidget* List() const { return m_list; }

    int DoModal();
    void OnInitDialog();
    void OnSelChange();
    void OnDblClk();

private:
    QRect m_anchor;
    std::function<void(const QString&)> m_callback;
    std::vector<AdapterAddress> m_adapters;
    bool m_haveAdapters = false;
    QListWidget* m_list = nullptr;
};

// One device-number and channel pair of the networked-device settings; the channel is at most
// nine digits.
class CDialogTOLMChannel : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 654;
    static constexpr int kEditDevice = 1099;
    static constexpr int kEditChannel = 1100;

    explicit CDialogTOLMChannel(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();

    QString m_deviceNo;
    int m_channelNo = 1;

protected:
    bool validate() override;
};
