/*
 * Shows and edits the settings of the networked devices: address, port, sampling values and a
 * table pairing device numbers with channels. Create builds the controls and fills them from the
 * stored settings; ValidateInput checks the entries and OnOK writes them back. A refresh runs
 * discovery on a worker queue while the UI thread keeps a progress window going in a nested event
 * loop. The worker posts its result back as a UI task, which adds new devices to the table, ends
 * the wait and then checks the devices' transfer settings. The page touches its widgets only on
 * the UI thread.
 */
#include "KEMDialog/TOLMSetPage.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <set>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/TOLMDialogs.h"
#include "ProgressWnd/XProgressWnd.h"
#include "Thread/FunctionTask.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/IpAddressEdit.h"
#include "UiKit/LongRun.h"
#include "UiKit/Res.h"

namespace {

// Language 4 selects the Chinese text; every other value gets the English one.
QString ByLangId(const char* zh, const char* en)
{
    return QString::fromUtf8(g_SystemConfig.LangID == 4 ? zh : en);
}

// Both ends are included.
bool InRange(long long value, long long lo, long long hi)
{
    return value >= lo && value <= hi;
}

// The network settings of the desktop stand in for the connections panel.
void OpenNetworkPanel()
{
    if (!QProcess::startDetached(QStringLiteral("nm-connection-editor"), {}))
        KEM_LOG("无法打开网络配置界面");
}

} // namespace

CKEMPropPage_TOLMSet::CKEMPropPage_TOLMSet(QWidget* parent) : QWidget(parent)
{
    setObjectName(ui::dialogName(kTemplateId));
    setWindowTitle(ui::L("TOLM/DRAL1设置", "TOLM/DRAL1 Settings"));
}

// The worker may outlive the page. It holds its own share of the flag, so setting it here stops
// the listening without the worker touching the page. The pointer is null until the first refresh.
CKEMPropPage_TOLMSet::~CKEMPropPage_TOLMSet()
{
    if (m_cancel)
        m_cancel->store(true);
}

// Safe to call repeatedly: only the first call builds anything. The controls must exist before
// OnInitDialog fills them.
void CKEMPropPage_TOLMSet::Create()
{
    if (IsCreated())
        return;
    CreateControls();
    OnInitDialog();
}

// Gives the controls their ids as it creates them; other methods later look some of them up by id
// through ui::findControl instead of keeping a member for each.
void CKEMPropPage_TOLMSet::CreateControls()
{
    auto* layout = new QGridLayout(this);
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        ui::setControlId(e, id);
        return e;
    };
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        ui::setControlId(b, id);
        return b;
    };
    m_address = new ui::IpAddressEdit(this);
    ui::setControlId(m_address, kAddressId);
    m_port = edit(kPortId);
    m_setupPath = edit(kSetupPathId);
    m_rate = edit(kRateId);
    m_length = edit(kLengthId);

    layout->addWidget(new QLabel(ui::L("IP地址：", "IP Address:"), this), 0, 0);
    layout->addWidget(m_address, 0, 1);
    QPushButton* choose = button(kChooseAddressId, QStringLiteral("..."));
    layout->addWidget(choose, 0, 2);
    layout->addWidget(new QLabel(ui::L("端口号：", "Port:"), this), 1, 0);
    layout->addWidget(m_port, 1, 1);
    layout->addWidget(m_setupPath, 2, 0, 1, 2);
    QPushButton* setup = button(kSampleSetupId, ui::L("采集配置", "Sample setup"));
    layout->addWidget(setup, 2, 2);

    layout->addWidget(new QLabel(ui::L("设备编号与通道号对照表：", "Comparison of device number and channel number:"), this), 3, 0, 1, 3);
    m_list = new QTreeWidget(this);
    ui::setControlId(m_list, kListId);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({ui::L("序号", "Index"), ui::L("设备编号", "Device Name"), ui::L("通道号", "Channel ID")});
    // Column widths follow the font: with an 'A' 9 pixels wide, the first column gets 72 pixels.
    const int character = QFontMetrics(font()).horizontalAdvance(QLatin1Char('A'));
    m_list->setColumnWidth(0, 8 * character);
    m_list->setColumnWidth(1, 16 * character);
    m_list->setColumnWidth(2, 18 * character);
    // Lets eventFilter see the list's keys before the list does.
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 4, 0, 1, 3);
    auto* rowButtons = new QHBoxLayout;
    QPushButton* add = button(kAddId, ui::L("添加", "Add"));
    QPushButton* modify = button(kModifyId, ui::L("修改", "Modify"));
    QPushButton* remove = button(kDeleteId, ui::L("删除", "Delete"));
    m_refresh = button(kRefreshId, ui::L("刷新", "Refresh"));
    for (QPushButton* b : {add, modify, remove, m_refresh})
        rowButtons->addWidget(b);
    layout->addLayout(rowButtons, 5, 0, 1, 3);

    layout->addWidget(new QLabel(ui::L("采样速度：", "Sample speed:"), this), 6, 0);
    layout->addWidget(m_rate, 6, 1);
    layout->addWidget(new QLabel(ui::L("（K/s）", "(K/s)"), this), 6, 2);
    layout->addWidget(new QLabel(ui::L("采样长度：", "Sample length:"), this), 7, 0);
    layout->addWidget(m_length, 7, 1);
    layout->addWidget(new QLabel(ui::L("（点数，最大十万）", "(Point, Maximum 100000)"), this), 7, 2);

    connect(choose, &QPushButton::clicked, this, &CKEMPropPage_TOLMSet::OnChooseAddress);
    connect(add, &QPushButton::clicked, this, &CKEMPropPage_TOLMSet::OnAdd);
    connect(modify, &QPushButton::clicked, this, &CKEMPropPage_TOLMSet::OnModify);
    connect(remove, &QPushButton::clicked, this, &CKEMPropPage_TOLMSet::OnDelete);
    connect(m_refresh, &QPushButton::clicked, this, &CKEMPropPage_TOLMSet::OnRefresh);
    // OnModify works on the selected row, so the double-clicked one is made current first.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->setCurrentItem(item);
        OnModify();
    });
}

// Loads the stored values into the controls. A rate or length outside its range, including one
// stored as zero, is shown as the default instead. The channel table gets one row per stored pair,
// in the order in which m_channels lists them.
bool CKEMPropPage_TOLMSet::OnInitDialog()
{
    m_address->setText(QString::fromStdString(IniCache::GetString("TOLMAddress")));
    m_port->setText(QString::fromStdString(IniCache::GetString("TOLMPort")));
    m_setupPath->setText(QString::fromStdString(IniCache::GetString("TOLMSetup")));
    const int rate = IniCache::GetInt("TOLMSSampleFreq");
    const int length = IniCache::GetInt("TOLMSSampleLength");
    m_rate->setText(QString::number(InRange(rate, 1, kMaxRate) ? rate : kDefaultRate));
    m_length->setText(QString::number(InRange(length, 1, kMaxLength) ? length : kShownDefaultLength));
    m_channels.Load();
    for (const CTOLMChannel::Entry& entry : m_channels.Entries())
        AppendRow(entry.name, std::to_string(entry.channel));
    ui::findControl(this, kSampleSetupId)->setEnabled(false);
    return true;
}

// Copies the name and channel columns as text. The index column is left out, as it only mirrors
// the position. Without a list the result is empty.
std::vector<CKEMPropPage_TOLMSet::Row> CKEMPropPage_TOLMSet::TableRows() const
{
    std::vector<Row> rows;
    if (m_list == nullptr)
        return rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        rows.push_back({item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return rows;
}

// Adds the row at the end, with the next index in its first column.
void CKEMPropPage_TOLMSet::AppendRow(const std::string& name, const std::string& channel)
{
    auto* item = new QTreeWidgetItem(m_list);
    // The constructor has already put the item into the list, so the count includes it and the
    // first row is numbered 1.
    item->setText(0, QString::number(m_list->topLevelItemCount()));
    item->setText(1, QString::fromStdString(name));
    item->setText(2, QString::fromStdString(channel));
}

int CKEMPropPage_TOLMSet::SelectedRow() const
{
    // The row the user highlighted, not the one the keyboard focus happens to sit on.
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Returns -1 with nothing selected; OnModify and OnDelete then do nothing.
    return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

// Keeps the index column gapless after a deletion: removing the second of rows 1, 2, 3 leaves 1
// and 3, which become 1 and 2.
void CKEMPropPage_TOLMSet::Renumber()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setText(0, QString::number(i + 1));
}

void CKEMPropPage_TOLMSet::OnChooseAddress()
{
    CDialogTOLMAddress dialog(this);
    const QWidget* button = ui::findControl(this, kChooseAddressId);
    // The picker opens relative to the screen, so the button's corner is converted to global
    // coordinates.
    dialog.SetAnchor(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    // Each address selected in the picker goes straight into the address field. The callback may
    // hold the page because the dialog lives only inside this method.
    dialog.SetCallback([this](const QString& address) { m_address->setText(address); });
    dialog.DoModal();
}

void CKEMPropPage_TOLMSet::OnAdd()
{
    CDialogTOLMChannel dialog(this);
    if (dialog.DoModal() == ui::IdOk)
        AppendRow(dialog.m_deviceNo.toStdString(), std::to_string(dialog.m_channelNo));
}

// Hands the row's values to the dialog and writes them back only on OK; any other way out leaves
// the row as it was. The index column stays untouched, since the row keeps its place.
void CKEMPropPage_TOLMSet::OnModify()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    CDialogTOLMChannel dialog(this);
    dialog.m_deviceNo = item->text(1);
    dialog.m_channelNo = ui::parseLenientInt(item->text(2).toStdString());
    if (dialog.DoModal() != ui::IdOk)
        return;
    item->setText(1, dialog.m_deviceNo);
    item->setText(2, QString::number(dialog.m_channelNo));
}

void CKEMPropPage_TOLMSet::OnDelete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Taking the item out passes its ownership to the caller, so it has to be deleted here.
    delete m_list->takeTopLevelItem(row);
    // The list highlights a neighbour in the deleted row's place; the mark went with its row,
    // so a second Delete must find none.
    m_list->clearSelection();
    Renumber();
}

// Handles Delete when the key reaches the page itself; eventFilter covers the case where the list
// has the focus.
void CKEMPropPage_TOLMSet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        OnDelete();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CKEMPropPage_TOLMSet::eventFilter(QObject* watched, QEvent* event)
{
    // The list would take the key for itself.
    if (watched == m_list && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnDelete();
        // Reports the key as handled, so the list does not act on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Writes the page to the stored settings. It repeats the range checks of OnInitDialog and stores
// defaults for values outside them, so it does not depend on what ValidateInput accepted. A page
// that was never created leaves the stored settings alone.
void CKEMPropPage_TOLMSet::OnOK()
{
    if (!IsCreated())
        return;
    IniCache::SetString("TOLMAddress", m_address->address().toStdString());
    IniCache::SetString("TOLMPort", m_port->text().toStdString());
    IniCache::SetString("TOLMSetup", m_setupPath->text().toStdString());
    const int rate = ui::parseLenientInt(m_rate->text().toStdString());
    const int length = ui::parseLenientInt(m_length->text().toStdString());
    IniCache::SetInt("TOLMSSampleFreq", InRange(rate, 1, kMaxRate) ? rate : kDefaultRate);
    IniCache::SetInt("TOLMSSampleLength", InRange(length, 1, kMaxLength) ? length : kSavedDefaultLength);
    // The table is the whole truth: without emptying first, pairs whose rows were deleted would be
    // saved again.
    m_channels.Clear();
    for (const Row& row : TableRows())
        m_channels.Set(row.name, ui::parseLenientInt(row.channel));
    m_channels.Save();
}

// Returns 0 when the entries can be used and 1 after showing the first problem found; later
// problems appear only once that one is corrected. A page that was never created has nothing to
// check and passes.
int CKEMPropPage_TOLMSet::ValidateInput()
{
    if (!IsCreated())
        return 0;
    const auto refuse = [](const QString& text) {
        ui::messageBox(text, ui::Buttons::Ok, ui::Icon::Warning);
        return 1;
    };
    if (m_address->address().trimmed().isEmpty())
        return refuse(ByLangId("没有设置IP地址", "No IP address is set"));
    if (m_port->text().trimmed().isEmpty())
        return refuse(ByLangId("没有设置端口号", "Port number is not set"));
    // insert reports false for a value already present, so one pass finds duplicates in either
    // column.
    std::set<std::string> names;
    std::set<std::string> channels;
    for (const Row& row : TableRows()) {
        if (!names.insert(row.name).second)
            return refuse(ByLangId("设备编号重复了。", "The device number is repeated."));
        if (!channels.insert(row.channel).second)
            return refuse(ByLangId("通道号重复了。", "The Channel ID is repeated."));
    }
    // In double: in whole numbers every rate below 1000 K/s came out as zero.
    const auto rate = static_cast<uint32_t>(ui::parseLenientInt(m_rate->text().toStdString()));
    const int length = ui::parseLenientInt(m_length->text().toStdString());
    // The rate is in K/s, so the formula comes to length times rate over 1000. A length of 100 at
    // 5 K/s gives 0.5, which truncates to zero and is refused; 1000 at 10 K/s gives 10 and passes.
    const double points = static_cast<double>(length) * (static_cast<double>(rate) * 1000.0 / 1000.0 / 1000.0);
    if (std::trunc(points) < 1.0 || length >= kMaxLength)
        return refuse(QStringLiteral("采样率或者采样长度错误。"));
    return 0;
}

// Starts one discovery run and returns when its wait is over. The steps are listening, querying,
// handing the result to the UI queue and, meanwhile, showing progress.
void CKEMPropPage_TOLMSet::OnRefresh()
{
    // The wait below keeps handling events, so another click can arrive in the middle of a run.
    if (m_refreshing || !IsCreated())
        return;
    m_refreshing = true;
    m_refreshDone = 0;
    // A new flag for each run, so a cancel meant for an earlier worker cannot stop this one, nor
    // can this run revive the earlier worker.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // These values are copied before the task is posted, so the worker reads no member of the
    // page.
    const uint16_t announcePort = m_announcePort;
    const uint16_t queryPort = m_queryPort;
    const int limit = m_refreshLimitMs;
    QPointer<CKEMPropPage_TOLMSet> page(this);
    // The worker fills a result of its own; only the UI thread touches the page.
    g_ThreadManager.PostTask(1, new FunctionTask([page, cancel, announcePort, queryPort, limit] {
        KEM_LOG("刷新设备...");
        // Cancel shortens only this step; the senders heard so far are still queried.
        const std::set<std::string> addresses = tolm_discovery::CollectAnnouncements(announcePort, limit, cancel.get());
        for (const std::string& address : addresses)
            KEM_LOG(address);
        KEM_LOG("--------------------------------");
        KEM_LOG("查询设备ID...");
        tolm_discovery::QueryResult found = tolm_discovery::QueryDevices(addresses, queryPort);
        for (const std::string& id : found.identities)
            KEM_LOG(id);
        KEM_LOG("--------------------------------");
        auto result = std::make_shared<RefreshResult>();
        result->identities = std::move(found.identities);
        result->records = std::move(found.records);
        // Sizes differ when a sender gave no acceptable identity, for example three senders and
        // two identities. With no senders at all, zero equals zero and no message is set.
        if (result->identities.size() != addresses.size()) {
            result->message = ByLanguageIndex<std::string>(
                "电脑和设备的IP可能不在同一个网段，请检查设置确保两者一致， 以便软件可以正常使用。要现在打开网络配置界面吗？要的话点击是，否则点击否",
                "The IP addresses of the computer and the device may not be on the same network segment. Please check the settings to ensure "
                "that they are consistent so that the software can be used normally. Do you want to open the network configuration "
                "interface now? Click Yes if you want, or click No");
        }
        g_ThreadManager.PostTask(0, new FunctionTask([page, result] {
            // The page can be destroyed before this task runs. The pointer is tested here, on the
            // UI thread, because the worker cannot test it reliably while the page is being
            // deleted.
            if (page)
                page->ApplyRefreshResult(std::move(*result));
        }));
    }));
    RunRefreshProgress();
    m_refreshing = false;
}

// Keeps the window alive until ApplyRefreshResult sets m_refreshDone or the program asks to end.
// The percentage follows time, not the work done: 100 steps of 200 ms take about 20 seconds, and
// an earlier result ends the wait at whatever figure is shown.
void CKEMPropPage_TOLMSet::RunRefreshProgress()
{
    // Not modal: Escape hides the window until its next step, and the sheet refuses OK, Cancel
    // and closing, and the page a second refresh, while this runs.
    CXProgressWnd progress(this);
    progress.SetRange(0, 100, 1);
    const QString text = ui::L("正在刷新", "Refreshing");
    progress.SetMessageText(text + QStringLiteral(" 0% "));
    progress.UpdateDisplay();
    int step = 0;
    // A close of the program ends the wait: the worker stops listening, and its result finds
    // the page gone.
    const ui::LongRun run([cancel = m_cancel] {
        if (cancel)
            *cancel = true;
    });
    // The result arrives as a task of queue 0, so the events keep flowing while we wait.
    while (m_refreshDone.load() == 0 && !run.EndAsked()) {
        QEventLoop wait;
        // After 100 steps there is nothing left to draw, so the loop only looks for the result,
        // every 20 ms.
        QTimer::singleShot(step < 100 ? 200 : 20, &wait, &QEventLoop::quit);
        wait.exec();
        // The result may have come in during the wait; the display then no longer advances.
        if (step < 100 && m_refreshDone.load() == 0) {
            ++step;
            progress.SetMessageText(text + QString::asprintf(" %d%% ", step));
            progress.SetPosition(progress.Position() + progress.Step());
        }
    }
    progress.DestroyWindow();
}

// Runs on the UI thread, inside the event loop of RunRefreshProgress. It merges the identities
// into the table without changing existing rows, keeps the records, and then shows either the
// worker's message or the outcome of the settings check.
void CKEMPropPage_TOLMSet::ApplyRefreshResult(RefreshResult result)
{
    if (!IsCreated()) {
        // Every path has to set this, or the progress loop would go on until the program closes.
        m_refreshDone = 1;
        return;
    }
    std::vector<std::string>& ids = result.identities;
    // Drops the identities the table already has, so a repeated refresh keeps the channels the
    // user assigned.
    for (const Row& row : TableRows()) {
        const auto found = std::find(ids.begin(), ids.end(), row.name);
        if (found != ids.end())
            ids.erase(found);
    }
    for (const std::string& id : ids) {
        // A new device gets its row number as channel: with three rows present, two new ones get 4
        // and 5. If another row already uses that number, ValidateInput refuses the table until
        // one is changed.
        const int rowNumber = m_list->topLevelItemCount() + 1;
        AppendRow(id, std::to_string(rowNumber));
    }
    for (TOLMDeviceInfo& record : result.records)
        m_devices.push_back(std::move(record));
    m_refreshDone = 1;
    if (!result.message.empty()) {
        if (ui::messageBox(QString::fromStdString(result.message), ui::Buttons::YesNo) == ui::IdYes)
            OpenNetworkPanel();
        // Some devices did not answer and the user has already been asked about the network, so
        // the checks below, which could ask again, are skipped.
        return;
    }
    for (const auto& address : tolm_discovery::LocalIPv4Addresses())
        m_pcAddresses.push_back(address);
    CheckDeviceSettings();
}

// Warns about devices whose transfer settings differ from the first one's, then checks whether a
// device sends to this PC. With no device records there is nothing to judge, and it ends without a
// question.
void CKEMPropPage_TOLMSet::CheckDeviceSettings()
{
    const size_t differing = tolm_discovery::InconsistentRecords(m_devices).size();
    for (size_t i = 0; i < differing; ++i) {
        ui::messageBox(ui::L("设备数据传输配置不一致，可能影响采集。请先检查配置。",
                             "Device data transmission configuration is inconsistent, which may affect the collection. Please check the "
                             "configuration first."));
    }
    if (m_devices.empty())
        return;
    // The address that a target of "auto" stands for; the built-in one applies when the setting is
    // empty.
    std::string autoTarget = IniCache::GetString(kAutoTargetKey);
    if (autoTarget.empty())
        autoTarget = kDefaultAutoTarget;
    for (const TOLMDeviceInfo& record : m_devices) {
        // One device that sends here is enough to show that the PC's address fits, so the question
        // is left out.
        if (tolm_discovery::SendsToThisPc(record, m_pcAddresses, autoTarget))
            return;
    }
    const QString text = ui::L("电脑和设备IP不在同一个网段，请检查系统IP设置，确保软件正常使用。现在打开网络配置界面吗？要的话点击是，否则点击否",
                               "The IP addresses of the computer and the device are not in the same network segment. Please check the "
                               "system IP settings to ensure that the software works properly. Do you want to open the network "
                               "configuration interface now? Click \"Yes\" if you want, or click \"No\"");
    // Goes to the host directly because the box needs noCaption set, unlike the ui::messageBox
    // calls above.
    ui::Message question;
    question.text = text;
    question.buttons = ui::Buttons::YesNo;
    question.noCaption = true;
    if (ui::host().message(question) == ui::IdYes)
        OpenNetworkPanel();
}
