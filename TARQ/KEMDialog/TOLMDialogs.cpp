/*
 * Two small dialogs for networked devices, one picking a local IPv4 address and one taking a
 * device number and a channel number. For the address dialog, QueryAdapterAddresses reads the
 * system's interfaces, ListedAddresses filters them, and the chosen text goes out through a
 * callback. The channel dialog copies its members into the fields on opening and back again once
 * validate accepts them. Both must be started through DoModal, which fills the controls before the
 * modal loop runs.
 */
#include "KEMDialog/TOLMDialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>

#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// The control id is what itemText and setItemText later use to find the field, so no pointer is
// kept.
QLineEdit* Edit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    ui::setControlId(edit, id);
    return edit;
}

// The row is created without a parent; the layout it is added to takes ownership.
QHBoxLayout* OkCancelRow(QDialog* dialog)
{
    const auto [ok, cancel] = ui::makeOkCancelButtons(dialog);
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

// Returns an empty list if the system query fails, so callers cannot tell that from having no IPv4
// interface.
std::vector<AdapterAddress> QueryAdapterAddresses()
{
    std::vector<AdapterAddress> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    // The first IPv4 address of each interface, in the system's order.
    std::set<std::string> seen;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs may report an interface without an address, so the pointer is tested before
        // its family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || a->ifa_name == nullptr)
            continue;
        // Comes after the family test on purpose: an interface's non-IPv4 entry must not mark the
        // name as seen and hide its IPv4 entry.
        if (!seen.insert(a->ifa_name).second)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
            continue;
        const bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        const bool pointToPoint = (a->ifa_flags & IFF_POINTOPOINT) != 0;
        // Loopback takes precedence over point-to-point, and everything else counts as 6. All
        // three values are in kListedTypes, so ListedAddresses drops none of these by type.
        adapters.push_back(AdapterAddress{loopback ? 24 : pointToPoint ? 23 : 6, text});
    }
    ::freeifaddrs(list);
    return adapters;
}

// Keeps the input order and does not remove duplicates. With usable addresses of types 24, 71 and
// 6, the first and third are returned.
std::vector<std::string> ListedAddresses(const std::vector<AdapterAddress>& adapters)
{
    static constexpr int kListedTypes[] = {1, 6, 9, 15, 23, 24, 28};
    std::vector<std::string> addresses;
    for (const AdapterAddress& adapter : adapters) {
        if (std::find(std::begin(kListedTypes), std::end(kListedTypes), adapter.Type) == std::end(kListedTypes))
            continue;
        if (adapter.Address.empty() || adapter.Address == "0.0.0.0")
            continue;
        addresses.push_back(adapter.Address);
    }
    return addresses;
}

CDialogTOLMAddress::CDialogTOLMAddress(QWidget* parent) : ui::Dialog(kTemplate, parent)
{
    setWindowTitle(ui::L("IP地址选择", "IP Address Select"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    ui::setControlId(m_list, kList);
    layout->addWidget(m_list);
    layout->addLayout(OkCancelRow(this));
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CDialogTOLMAddress::OnSelChange);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CDialogTOLMAddress::OnDblClk);
}

int CDialogTOLMAddress::DoModal()
{
    OnInitDialog();
    return doModal();
}

void CDialogTOLMAddress::OnInitDialog()
{
    // A list already marked by m_haveAdapters is used as it stands; otherwise the system is
    // queried anew at each opening.
    if (!m_haveAdapters)
        m_adapters = QueryAdapterAddresses();
    m_list->clear();
    for (const std::string& address : ListedAddresses(m_adapters))
        m_list->addItem(QString::fromStdString(address));
    // Places the dialog directly below the anchor: top 100 and height 20 give y = 120.
    if (!m_anchor.isNull())
        move(m_anchor.left(), m_anchor.top() + m_anchor.height());
}

// Reports each selection at once, not only on OK, and Cancel does not call back with the earlier
// address. The signal also fires when a selection is cleared, hence the isSelected test.
void CDialogTOLMAddress::OnSelChange()
{
    QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr || !item->isSelected() || !m_callback)
        return;
    m_callback(item->text());
}

// The first click has usually reported the address already, so the callback must tolerate
// receiving the same one twice.
void CDialogTOLMAddress::OnDblClk()
{
    if (m_list->currentItem() == nullptr)
        return;
    OnSelChange();
    done(ui::IdOk);
}

CDialogTOLMChannel::CDialogTOLMChannel(QWidget* parent) : ui::Dialog(kTemplate, parent)
{
    setWindowTitle(ui::L("设备编号与通道号设置", "Device number and channel number settings"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(ui::L("TOLM 设备编号：", "Device number:"), this), 0, 0);
    layout->addWidget(Edit(this, kEditDevice), 0, 1);
    layout->addWidget(new QLabel(ui::L("通道号：", "Channel number:"), this), 1, 0);
    layout->addWidget(Edit(this, kEditChannel), 1, 1);
    layout->addLayout(OkCancelRow(this), 2, 0, 1, 2);
}

int CDialogTOLMChannel::DoModal()
{
    OnInitDialog();
    return doModal();
}

void CDialogTOLMChannel::OnInitDialog()
{
    setItemText(kEditDevice, m_deviceNo);
    setItemInt(kEditChannel, m_channelNo);
}

// Both members are written only after the channel passes, so a rejected entry leaves the previous
// pair intact. The largest accepted value, 999999999, is below the int limit of 2147483647, and
// "007" is stored as 7. Comparing with '0' to '9' keeps out digits of other scripts, which
// QChar::isDigit would accept.
bool CDialogTOLMChannel::validate()
{
    const QString text = itemText(kEditChannel);
    // One to nine digits: always a channel that fits the signed 32-bit field.
    const bool digits = !text.isEmpty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digits) {
        ui::messageBox(ui::LZ("通道号错误了。", "The Channel ID is error."));
        return false;
    }
    m_deviceNo = itemText(kEditDevice);
    m_channelNo = text.toInt();
    return true;
}
