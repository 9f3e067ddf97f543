// Device discovery end to end: simulated devices on 127.0.0.2 and 127.0.0.3 announce
// themselves (between short and bad-checksum datagrams) and serve their identity over HTTP;
// the page's Refresh collects, queries, fills the table and checks the devices' settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "KEMDialog/TOLMDiscovery.h"
#include "KEMDialog/TOLMSetPage.h"
#include "Thread/ThreadManager.h"
#include "UiKit/Dialog.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/LongRun.h"
#include "support/TempFolder.h"
#include "tolmdevice/TOLMDevice.h"

namespace {

// Holds what the discovery tests need for the whole run: one Qt application, the dispatcher for
// the interface thread and the running thread manager. They are brought up in that order before
// the first test and taken down in reverse after the last, so worker threads have stopped before
// the dispatcher and the application go away.
class QtQueues : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "KEMDialog_sim";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_dispatcher = std::make_unique<ui::ScopedUiDispatcher>();
        g_ThreadManager.Start();
    }
    void TearDown() override
    {
        g_ThreadManager.Stop();
        m_dispatcher.reset();
        m_app.reset();
    }

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<ui::ScopedUiDispatcher> m_dispatcher;
};
// Registered during static initialisation, ahead of the tests. The framework takes ownership of
// the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtQueues);

// A UDP port free on this machine a moment ago.
uint16_t FreeUdpPort()
{
    // The port field stays zero, which makes bind choose a free port; getsockname then reads back
    // which one. A result of 0 means failure, and SetUp stops on it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return 0;
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    // The port is stored in network byte order. Without the conversion, 9000 (hex 2328) would read
    // as 10275 (hex 2823) on a little-endian machine.
    return ntohs(local.sin_port);
}

// Ties simulated devices and the page to the same two ports. A test starts devices, calls Prepare
// on a page and runs OnRefresh, which returns when the refresh is over; questions raised on the
// way are recorded by the scripted host.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IniCache::Load("");
        g_LanguageIndex = 1;
        announcePort = FreeUdpPort();
        // One port that serves both addresses, because the page is given a single HTTP port for
        // whatever devices it finds.
        httpPort = tolmdevice::FindSharedPort({"127.0.0.2", "127.0.0.3"});
        ASSERT_NE(announcePort, 0);
        ASSERT_NE(httpPort, 0);
    }
    void TearDown() override
    {
        devices.clear();
        IniCache::Load("");
        g_LanguageIndex = 0;
    }

    // Every device also sends the faulty datagrams, so each test that uses one checks that they
    // are skipped. The device is stored before it starts, and devices keeps the order of the
    // calls, so devices[1] is the second one started.
    void StartDevice(const std::string& address, const std::string& reply)
    {
        tolmdevice::DeviceOptions options;
        options.address = address;
        options.announcePort = announcePort;
        options.httpPort = httpPort;
        options.reply = reply;
        options.sendFaults = true;
        devices.push_back(std::make_unique<tolmdevice::SimDevice>(options));
        ASSERT_TRUE(devices.back()->Start()) << address;
    }

    // Ports and time limit are set before the window is created. A test may still change the limit
    // afterwards, as long as it does so before OnRefresh.
    void Prepare(CKEMPropPage_TOLMSet& page)
    {
        page.SetDiscoveryPorts(announcePort, httpPort);
        page.SetRefreshTimeLimit(1500);
        page.Create();
    }

    // Joins each row as name:channel, so that a device D0001 on channel 5 compares as "D0001:5".
    static std::vector<std::string> Rows(const CKEMPropPage_TOLMSet& page)
    {
        std::vector<std::string> rows;
        for (const auto& row : page.TableRows())
            rows.push_back(row.name + ":" + row.channel);
        return rows;
    }

    uint16_t announcePort = 0;
    uint16_t httpPort = 0;
    std::vector<std::unique_ptr<tolmdevice::SimDevice>> devices;
    ui::ScriptedHost host;
    // Declared after host and therefore destroyed before it, so the installed host is never a dead
    // object.
    ui::ScopedHost scoped{host};
};

// D0001 is already stored with channel 5 and must keep it, while D0002 is new and gets channel 2.
// The devices name target ports 9000 and 9001, and that difference leads to exactly one question.
TEST_F(DiscoveryTest, RefreshAddsNewDevicesWarnsOnceAboutTheOddPortAndOkSavesTheMap)
{
    StartDevice("127.0.0.2", "device_id=D0001#k9t_target_ip=127.0.0.1#k9t_target_port=9000#k9t_slow_enable=0");
    StartDevice("127.0.0.3", "device_id=D0002#k9t_target_ip=127.0.0.1#k9t_target_port=9001#k9t_slow_enable=0");
    IniCache::SetString("TOLMCount", "1");
    IniCache::SetString("TOLM0", "D0001");
    IniCache::SetString("Channel0", "5");

    CKEMSystemSetDlg_TOLM sheet;
    CKEMPropPage_TOLMSet& page = sheet.DevicePage();
    Prepare(page);
    // Called directly because the sheet is shown without its modal loop here.
    sheet.OnInitDialog();
    sheet.show();
    // The sheet stays open under a running refresh.
    bool closedWhileRefreshing = true;
    // The timer fires only when OnRefresh processes events, which puts the reject in the middle of
    // the refresh. The flag starts as true, so the test also fails if the timer never runs.
    QTimer::singleShot(0, &sheet, [&] {
        sheet.reject();
        closedWhileRefreshing = !sheet.isVisible();
    });
    page.OnRefresh();
    EXPECT_FALSE(closedWhileRefreshing);
    EXPECT_FALSE(page.IsRefreshing());

    EXPECT_EQ(Rows(page), (std::vector<std::string>{"D0001:5", "D0002:2"}));
    ASSERT_EQ(page.DeviceRecords().size(), 2u);
    EXPECT_EQ(page.DeviceRecords()[1].Get("k9t_target_port"), "9001");
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text.left(46), "Device data transmission configuration is inco");

    tarq_test::TempFolder folder("tolmini");
    const std::string ini = (folder.Path() / "Config.Ini").string();
    // Save writes to the path loaded here, so the file read back below holds what OnOK stored.
    IniCache::Load(ini);
    static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kAddressId))->setText("127.0.0.1");
    static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kPortId))->setText("6000");
    sheet.OnOK();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(IniCache::Save(), 1);
    std::ifstream file(ini);
    std::stringstream text;
    text << file.rdbuf();
    for (const char* line : {"TOLMCount=2", "TOLM0=D0001", "Channel0=5", "TOLM1=D0002", "Channel1=2", "TOLMPort=6000"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

// While it refreshes the page shows its progress window, captioned with the percent, which
// Escape hides until the next step; the sheet refuses OK, Cancel and a second refresh.
TEST_F(DiscoveryTest, TheRefreshShowsItsProgressAndKeepsTheSheetOpen)
{
    // No device is started, so the refresh listens for its whole time and leaves room to watch the
    // window.
    CKEMSystemSetDlg_TOLM sheet;
    CKEMPropPage_TOLMSet& page = sheet.DevicePage();
    Prepare(page);
    page.SetRefreshTimeLimit(3000);
    sheet.OnInitDialog();
    sheet.show();
    static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kAddressId))->setText("127.0.0.1");
    static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kPortId))->setText("6000");
    // The progress window is looked up anew by object name on each call, since it exists only
    // during a refresh. Null means there is none, which the test expects at the end.
    auto progressWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("progressWnd"))
                return w;
        }
        return static_cast<QWidget*>(nullptr);
    };
    QStringList captions;
    bool escaped = false;
    bool hiddenAfterEscape = false;
    bool shownAgain = false;
    bool sheetClosed = false;
    QTimer probe;
    // Runs inside the event processing of OnRefresh. The first pass that sees a percent caption
    // presses Escape and tries to close the sheet; later passes wait for the window to come back.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* window = progressWindow();
        if (window == nullptr)
            return;
        if (window->isVisible() && !captions.contains(window->windowTitle()))
            captions.append(window->windowTitle());
        if (!escaped && window->isVisible() && window->windowTitle() != QLatin1String("Progress")) {
            escaped = true;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key at once, so the visibility can be read on the next line.
            QApplication::sendEvent(window, &escape);
            hiddenAfterEscape = !window->isVisible();
            // All three calls must return without effect while the refresh is running, including
            // the second OnRefresh made from inside the first.
            sheet.OnOK();
            sheet.reject();
            page.OnRefresh();
            sheetClosed = !sheet.isVisible() || sheet.result() == QDialog::Accepted;
        } else if (escaped && hiddenAfterEscape && window->isVisible()) {
            shownAgain = true;
        }
    });
    // Every 20 ms is more often than each hundredth of the 3000 ms limit, which is 30 ms.
    probe.start(20);
    page.OnRefresh();
    probe.stop();
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(hiddenAfterEscape);
    EXPECT_TRUE(shownAgain);
    EXPECT_FALSE(sheetClosed);
    EXPECT_EQ(progressWindow(), nullptr);
    ASSERT_FALSE(captions.isEmpty());
    for (const QString& caption : captions)
        EXPECT_TRUE(caption == QLatin1String("Progress") || caption.contains(QRegularExpression("^Progress [0-9]+%$")))
            << caption.toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("Progress 1%")));
    // Once the refresh is over, OK closes the sheet.
    sheet.OnOK();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// The second reply has no device_id. The device is still asked once, as Queries shows, but yields
// no row, and the user gets a yes/no question about the network instead.
TEST_F(DiscoveryTest, ADeviceWithoutIdentityIsLeftOutAndTheNetworkQuestionComes)
{
    StartDevice("127.0.0.2", "device_id=D0001#k9t_target_ip=127.0.0.1#k9t_target_port=9000#k9t_slow_enable=0");
    StartDevice("127.0.0.3", "k9t_target_ip=127.0.0.1#k9t_target_port=9000");
    CKEMPropPage_TOLMSet page;
    Prepare(page);
    // The answer is queued before OnRefresh because the question is put during that call.
    host.answerMessage(ui::IdNo);
    page.OnRefresh();
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"D0001:1"}));
    EXPECT_EQ(devices[1]->Queries(), 1);
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].buttons, ui::Buttons::YesNo);
    EXPECT_TRUE(host.questions()[0].text.startsWith("The IP addresses of the computer and the device may not be"));
}

TEST_F(DiscoveryTest, AReplyAsLongAsADatagramIsTakenWhole)
{
    // Items the page does not know may make a reply long; the identity is still read.
    const std::string reply = "device_id=D0001#k9t_target_port=9000#note=" + std::string(65000, 'x');
    // The reply has 65042 characters, 42 before the filler and 65000 in it, so one that was cut
    // short or read only in part would be noticed.
    StartDevice("127.0.0.2", reply);
    // Asks the address directly, without a page or an announcement, so only the HTTP part is
    // tested.
    const tolm_discovery::QueryResult result = tolm_discovery::QueryDevices({"127.0.0.2"}, httpPort);
    EXPECT_EQ(result.identities, (std::vector<std::string>{"D0001"}));
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].Get("k9t_target_port"), "9000");
}

// The program's close while the page waits a minute for devices that never announce: the wait
// ends at once, and the close goes on after it.
TEST_F(DiscoveryTest, AClosingProgramEndsTheWaitForDevicesFirst)
{
    CKEMPropPage_TOLMSet page;
    Prepare(page);
    constexpr int kListenMs = 60000;
    page.SetRefreshTimeLimit(kListenMs);
    bool refreshing = true;
    bool closed = false;
    bool closedDuringTheRefresh = false;
    // 300 ms lies well inside the minute of listening, so the close arrives while the page is
    // waiting.
    QTimer::singleShot(300, &page, [&] {
        ui::LongRun::EndAll(&page, [&] {
            closed = true;
            // Copies the flag at the moment the close continues; it is false only if OnRefresh has
            // already returned.
            closedDuringTheRefresh = refreshing;
        });
    });
    QElapsedTimer waited;
    waited.start();
    page.OnRefresh();
    refreshing = false;
    EXPECT_LT(waited.elapsed(), kListenMs) << "the wait ended before its time";
    // No event loop runs after OnRefresh, so a continuation still in the queue is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(closedDuringTheRefresh);
}

// A row that was there before stays as it was, and an empty result raises no question. The 200 ms
// limit only keeps the test short.
TEST_F(DiscoveryTest, NoAnnouncingDeviceChangesNothing)
{
    CKEMPropPage_TOLMSet page;
    Prepare(page);
    page.SetRefreshTimeLimit(200);
    page.AppendRow("X", "1");
    page.OnRefresh();
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"X:1"}));
    EXPECT_TRUE(host.questions().empty());
}

} // namespace
