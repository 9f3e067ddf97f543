// The question for the recording's name in the program itself, answered with real keys: a name
// the store would refuse is refused with the saving page's reason while the question stays; a
// plain name then records under it, and so does a name as long as the folder takes, without
// widening the main window.
#include "UserSession.h"

#include "HardDrive/SaveSettingsRules.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("FileQuestion_e2e"));

} // namespace

TEST(FileQuestion, ANameTheStoreWouldRefuseIsRefusedBeforeTheQuestionCloses)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString unsafe = QString::fromUtf8("文件名称不能包含字符 \\ / : * ? \" < > | 或控制字符，也不能以 . 开头。");
    UserSession user;
    const fs::path data = user.Home() / "Data";
    user.Start("zh");
    const Layout started = user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    ASSERT_NE(started.Window("CMainFrame"), nullptr);
    const int width = started.Window("CMainFrame")->Box.width();
    user.Prepare(sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const size_t before = HitFiles(data).size();

    user.ClickElement(32780);
    user.WaitForWindow("dlg332");
    for (const QString& name : {QStringLiteral("a:b"), QStringLiteral(".run")}) {
        SCOPED_TRACE(name.toStdString());
        user.Fill("dlg332", "c1296", name);
        UserSession::Key("Return");
        // The warning is what is waited for here, not an error.
        const std::optional<Layout> warned =
            user.Poll([&](const Layout& l) { return UserSession::MessageButton(l, unsafe) != nullptr; });
        ASSERT_TRUE(warned) << "no refusal of " << name.toStdString();
        user.Shot("refused");
        UserSession::Click(UserSession::MessageButton(*warned, unsafe)->Box);
        const std::optional<Layout> after = user.Poll([&](const Layout& l) {
            return UserSession::MessageButton(l, unsafe) == nullptr && l.Window("dlg332") != nullptr;
        });
        ASSERT_TRUE(after) << "the question did not stay";
        EXPECT_FALSE(Enabled(after->Element(32781))) << "an acquisition started";
        EXPECT_EQ(HitFiles(data).size(), before);
    }

    user.Fill("dlg332", "c1296", QStringLiteral("run..2"));
    UserSession::Key("Return");
    user.WaitForNoWindow("dlg332");
    user.WaitFor("the recording run..2", [&](const Layout&) {
        for (const fs::path& file : HitFiles(data))
            if (file.filename().string().starts_with("run..2_"))
                return true;
        return false;
    });
    user.Stop();

    // A name as long as the folder takes records too, and its path in the file pane leaves
    // the main window as wide as it was, on the screen with the hit count beside it.
    const QString longest(save_settings::LongestName(data.string()), QLatin1Char('n'));
    user.ClickElement(32780);
    user.WaitForWindow("dlg332");
    user.Fill("dlg332", "c1296", longest);
    UserSession::Key("Return");
    user.WaitForNoWindow("dlg332");
    const Layout named =
        user.WaitFor("the long name in the file pane", [&](const Layout& l) { return l.Pane(641).contains(longest); });
    user.Shot("long_name");
    ASSERT_NE(named.Window("CMainFrame"), nullptr);
    EXPECT_EQ(named.Window("CMainFrame")->Box.width(), width);
    user.Stop();
    user.Close();
}
