#include "KEMDialog/TOLMDialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/TOLMDiscovery.h"
#include "Platform/Callback.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

void AddOkCancel(QDialog* dialog, QLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), ui::IdOk);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), ui::IdCancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

namespace tolm_page {

CDialogTOLMAddress::CDialogTOLMAddress(ICallback* callback, const std::vector<std::string>& addresses, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_callback(callback)
{
    setWindowTitle(ui::L("IP地址选择", "IP Address Select"));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    ui::setControlId(m_list, kListId);
    for (const std::string& address : addresses)
        m_list->addItem(QString::fromStdString(address));
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(m_list);
    AddOkCancel(this, layout);
}

std::vector<std::string> CDialogTOLMAddress::PcAddresses()
{
    std::vector<std::string> texts;
    for (const auto& a : tolm_discovery::LocalIPv4Addresses()) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        texts.emplace_back(text);
    }
    return texts;
}

bool CDialogTOLMAddress::validate()
{
    QListWidgetItem* item = m_list->currentItem();
    if (item != nullptr && m_callback != nullptr) {
        const std::string text = item->text().toStdString();
        m_callback->Invoke(0, reinterpret_cast<int64_t>(&text));
    }
    return true;
}

CDialogTOLMChannel::CDialogTOLMChannel(const std::string& name, int channel, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_name(name), m_channel(channel)
{
    setWindowTitle(ui::L("设备编号与通道号设置", "Device number and channel number settings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* nameEdit = new QLineEdit(QString::fromStdString(name), this);
    ui::setControlId(nameEdit, kNameId);
    auto* channelEdit = new QLineEdit(QString::number(channel), this);
    ui::setControlId(channelEdit, kChannelId);
    grid->addWidget(new QLabel(ui::L("TOLM 设备编号：", "Device number:"), this), 0, 0);
    grid->addWidget(nameEdit, 0, 1);
    grid->addWidget(new QLabel(ui::L("通道号：", "Channel number:"), this), 1, 0);
    grid->addWidget(channelEdit, 1, 1);
    layout->addLayout(grid);
    AddOkCancel(this, layout);
}

bool CDialogTOLMChannel::validate()
{
    const std::string channel = itemText(kChannelId).toStdString();
    bool digits = !channel.empty() && channel.size() <= 9;
    for (const char c : channel)
        digits = digits && c >= '0' && c <= '9';
    if (!digits) {
        ui::messageBox(g_SystemConfig.LangID == 4 ? QStringLiteral("通道号错误了。") : QStringLiteral("The Channel ID is error."));
        return false;
    }
    m_name = itemText(kNameId).toStdString();
    m_channel = std::stoi(channel);
    return true;
}

} // namespace tolm_page
