// The question for the recording's name in the program itself, answered with real keys: a name
// the store would refuse is refused with the saving page's reason while the question stays; a
// plain name then records under it.
#include "UserSession.h"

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
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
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
    user.Close();
}
