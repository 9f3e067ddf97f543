// The file-count limit without cycling, set on the saving page with real input: the recording
// stops once its last pair is full, not as that pair begins.
#include "UserSession.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("FileLimit_e2e"));

// Pairs of 1 MB count as full at 90 % of 1048576 bytes of hits: 3686.4 records of 256 bytes,
// so at the 3687th.
constexpr uint32_t kHitsOfAFullPair = 3687;

} // namespace

TEST(FileLimit, ARecordingWithoutCyclingStopsWhenItsLastPairIsFull)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    const fs::path data = user.Home() / "Data";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });

    user.Prepare(sample, [&](const QString& sheet) {
        // The saving page: third below the hardware page in the sheet's list.
        const Layout now = user.WaitForSteadyControl(sheet, "c100");
        const QRect nav = now.Control(now.Window(sheet), "c100")->Box;
        UserSession::Click(QPoint(nav.center().x(), nav.y() + 8));
        for (int i = 0; i < 3; ++i)
            UserSession::Key("Down");
        user.Fill(sheet, "c1144", QStringLiteral("1"));
        user.Fill(sheet, "c1145", QStringLiteral("3"));
        const Layout page = user.WaitForSteadyControl(sheet, "c1185");
        const Layout::Item* cycle = page.Control(page.Window(sheet), "c1185");
        ASSERT_NE(cycle, nullptr);
        if (Checked(cycle))
            UserSession::Click(QPoint(cycle->Box.x() + 8, cycle->Box.center().y()));
        user.WaitFor("cycling off", [&](const Layout& l) {
            const Layout::Item* box = l.Control(l.Window(sheet), "c1185");
            return box != nullptr && !Checked(box);
        });
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.StartRecording(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const QString limit = QString::fromUtf8("达到存储文件个数上限,采集停止.");
    ASSERT_TRUE(user.TryWaitFor("the limit reached",
                                [&](const Layout& l) { return UserSession::MessageButton(l, limit) != nullptr; }, 120000))
        << "the recording did not stop at its limit";
    user.Shot("limit");
    AnswerOk(user, limit);
    user.WaitFor("the stop", [](const Layout& l) { return Enabled(l.Element(32780)) && !Enabled(l.Element(32781)); });

    // Three pairs, each full.
    const std::vector<fs::path> hitFiles = HitFiles(data);
    ASSERT_EQ(hitFiles.size(), 3u);
    CKEMDataFileManager store;
    ASSERT_EQ(store.CreateDataFiles(data.string() + "/", hitFiles.front().filename().string(), 1), 1);
    ASSERT_EQ(store.GetPairCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(store.Pair(i).ParamCount.load(), kHitsOfAFullPair) << "pair " << i + 1;
    store.CloseAll(1);
    user.Close();
}
