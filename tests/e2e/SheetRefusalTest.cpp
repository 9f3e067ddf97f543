// A sample length no card takes, typed on the waveform page of the program's own settings
// sheets with real keys and clicks: OK twice, Enter and a page tab each warn and the sheet
// stays open; a length the cards take then closes it. The cells are found at their places on
// this test's screen and fonts; a place missed shows as no warning.
#include "UserSession.h"

#include "usbsim/Usb30RawRecording.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("SheetRefusal_e2e"));

const Layout::Item* RangeButton(const Layout& l)
{
    return UserSession::MessageButton(l, QStringLiteral("131056"));
}

// Gives the window the keyboard, as a window manager would.
void Focus(const Layout::Item& window)
{
    UserSession::Xdo({"mousemove", QString::number(window.Box.x() + 3), QString::number(window.Box.y() + 3)});
    QProcess where;
    where.start("xdotool", {"getmouselocation", "--shell"});
    ASSERT_TRUE(where.waitForFinished(10000));
    const QString shell = QString::fromUtf8(where.readAllStandardOutput());
    const qsizetype at = shell.indexOf(QStringLiteral("WINDOW="));
    ASSERT_GE(at, 0);
    UserSession::Xdo({"windowfocus", shell.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed()});
}

// With 200000 typed into a length cell: OK twice, Enter and a click on the hit page's tab each
// warn, and the sheet stays open; then a length the cards take and OK close it.
void RefuseEachWayOut(UserSession& user, const QString& sheet, const QPoint& hitTab, bool asksSupply)
{
    const Layout now = user.WaitForSteadyControl(sheet, "c1");
    const QRect ok = now.Control(now.Window(sheet), "c1")->Box;
    UserSession::Type("200000");
    const auto refuse = [&](const std::string& step, const std::function<void()>& act) {
        SCOPED_TRACE(step);
        act();
        std::optional<Layout> warned = user.Poll([](const Layout& l) { return RangeButton(l) != nullptr; });
        ASSERT_TRUE(warned);
        UserSession::Click(RangeButton(*warned)->Box);
        // The box gone, the sheet is still there; a sheet that closed late leaves the next step
        // without its warning.
        std::optional<Layout> after = user.Poll([](const Layout& l) { return RangeButton(l) == nullptr; });
        ASSERT_TRUE(after);
        user.Shot(step);
        ASSERT_NE(after->Window(sheet), nullptr);
        Focus(*after->Window(sheet));
    };
    const std::pair<std::string, std::function<void()>> ways[] = {
        {"ok", [&] { UserSession::Click(ok); }},
        {"ok_again", [&] { UserSession::Click(ok); }},
        {"enter", [&] { UserSession::Key("Return"); }},
        {"hit_tab", [&] { UserSession::Click(hitTab); }},
    };
    for (const auto& [step, act] : ways) {
        refuse(step, act);
        // A closed sheet leaves nothing to click.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    UserSession::Key("ctrl+a");
    UserSession::Type("1000");
    UserSession::Click(ok);
    if (asksSupply) {
        const auto supply = [](const Layout::Item& i) { return i.Words.value(2) == "2"; };
        const Layout asked = user.WaitFor("the supply question", [&](const Layout& l) { return l.Find("message", supply); });
        const Layout::Item* question = asked.Find("message", supply);
        ASSERT_NE(question, nullptr);
        const Layout::Item* yes = asked.Button(
            asked.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == question->Words.value(0); }),
            QString::fromUtf8("是(Y)"));
        ASSERT_NE(yes, nullptr);
        UserSession::Click(yes->Box);
    }
    user.WaitForNoWindow(sheet);
}

} // namespace

// The live sheet of the simulated USB 3.0 cards.
TEST(SheetRefusal, TheLiveSheetKeepsARefusedLength)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString sheet = QStringLiteral("CKEMSystemSetDlg_Usb30_16Bit");
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Command(sample, 32779);
    user.WaitForWindow(sheet);
    user.ClickControl(sheet, "c9");
    user.WaitFor("the simulated cards", [](const Layout& l) { return l.Pane(642).contains(" 2 / "); });
    Layout now = user.WaitForSteadyControl(sheet, "c100");
    const QRect nav = now.Control(now.Window(sheet), "c100")->Box;
    // Hardware, hit parameters, waveforms.
    UserSession::Click(QPoint(nav.center().x(), nav.y() + 8));
    UserSession::Key("Down");
    UserSession::Key("Down");
    now = user.WaitForSteadyControl(sheet, "c1000");
    const QRect grid = now.Control(now.Window(sheet), "c1000")->Box;
    // The first channel's length cell.
    UserSession::Click(QPoint(grid.x() + 435, grid.y() + 39));
    RefuseEachWayOut(user, sheet, QPoint(nav.center().x(), nav.y() + 100), true);
}

// The replay sheet of a recording of the older USB 2.0 cards.
TEST(SheetRefusal, TheUsb20ReplaySheetKeepsARefusedLength)
{
    const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USB20");
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    const fs::path raw = user.Home() / "raw";
    fs::create_directories(raw);
    usbsim::RawRecordingPlan plan;
    plan.usb20 = true;
    plan.waveLength = 64;
    plan.cards.resize(1);
    for (int k = 0; k < 12; ++k)
        plan.hits.push_back({1 + k % 2, uint64_t(k) * 2000000});
    ASSERT_TRUE(usbsim::WriteUsb30RawRecording((raw / "chosen").string(), plan));
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Command(QString::fromUtf8("数据回放"), 32788);
    user.ChooseFiles({Q(raw / "chosen.pra")});
    user.WaitForWindow(sheet);
    Layout now = user.WaitForSteadyControl(sheet, "c100");
    const QRect nav = now.Control(now.Window(sheet), "c100")->Box;
    // Hit parameters, waveforms.
    UserSession::Click(QPoint(nav.center().x(), nav.y() + 8));
    UserSession::Key("Down");
    now = user.WaitForSteadyControl(sheet, "c1000");
    const QRect grid = now.Control(now.Window(sheet), "c1000")->Box;
    // The first channel's threshold, then nine cells right to its length.
    UserSession::Click(QPoint(grid.x() + 90, grid.y() + 69));
    for (int i = 0; i < 9; ++i)
        UserSession::Key("Right");
    RefuseEachWayOut(user, sheet, QPoint(nav.center().x(), nav.y() + 30), false);
}

