// The program with eight 3D location views among views of every other kind, acquiring from
// simulated cards and closed, time after time: every close is quick and clean.
#include "UserSession.h"


using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("Many3DViews_e2e"));

// Two groups of 3 x 3 panes: every 3D location view kind, two of them twice, beside the
// other view kinds.
const char* const kGroups[2][9] = {
    {"CKEMLocationView_Cube", "CKEMLocationView_SolidCylinder", "CKEMLocationView_Plane", "CKEMLocationView_Cylinder",
     "CKEMLocationView_Sphere", "CKEMLocationView_TankFloor", "CKEMParamView", "CKEMWaveView",
     "CKEMLocationView_LineEx"},
    {"CKEMLocationView_Cube", "CKEMLocationView_Plane", "CKEMRelGraphViewEx", "CKEMWaveFFTView", "CKEMWaveletView",
     "CKEMAllWaveView", "CKEMAlarmView", "CKEMStrengthActivityAnalyzeView", "CKEMDigitalFilterView"},
};
constexpr int k3DViews = 8;

std::string ManyViewsLayout()
{
    std::string layout = "<ViewGroup ViewGroupCount=\"2\">";
    for (int group = 0; group < 2; ++group) {
        layout += std::string("<ViewGroupItem GroupName=\"") + (group == 0 ? "A" : "B") +
                  "\"><KEMSplitter RowCount=\"3\" ColCount=\"3\">";
        for (int pane = 0; pane < 9; ++pane)
            layout += "<KEMView RowIndex=\"" + std::to_string(pane / 3) + "\" ColIndex=\"" + std::to_string(pane % 3) +
                      "\" Width=\"420\" Height=\"280\" ClassName=\"" + kGroups[group][pane] + "\"/>";
        layout += "</KEMSplitter></ViewGroupItem>";
    }
    return layout + "</ViewGroup>";
}

// The settings file with its view layout replaced by the one given.
bool PutLayout(const fs::path& settingsFile, const std::string& layout)
{
    std::string settings = tarq_test::ReadFile(settingsFile);
    if (!ReplaceViewGroups(settings, layout))
        return false;
    std::ofstream(settingsFile, std::ios::binary) << settings;
    return true;
}

int Count3DViews(const std::string& settings)
{
    int views = 0;
    for (const char* kind : {"CKEMLocationView_Cube\"", "CKEMLocationView_SolidCylinder\"", "CKEMLocationView_Plane\"",
                             "CKEMLocationView_Cylinder\"", "CKEMLocationView_Sphere\"",
                             "CKEMLocationView_TankFloor\""})
        for (size_t at = settings.find(kind); at != std::string::npos; at = settings.find(kind, at + 1))
            ++views;
    return views;
}

} // namespace

TEST(Many3DViews, AcquireAndCloseTenTimesQuicklyAndCleanly)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    // The settings file of a first run, given the layout.
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Close();
    const fs::path settingsFile = user.Home() / "default.aec";
    ASSERT_TRUE(PutLayout(settingsFile, ManyViewsLayout())) << tarq_test::ReadFile(settingsFile).substr(0, 400);

    for (int run = 1; run <= 10 && !::testing::Test::HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(Count3DViews(tarq_test::ReadFile(settingsFile)), k3DViews) << "the layout the run starts with";
        user.Start("zh");
        user.WaitFor("the views", [&](const Layout& l) {
            return l.Tab(sample) != nullptr && l.All("grouptab").size() == 2 &&
                   l.Find("view", [](const Layout::Item& i) { return i.Words.value(0) == "CKEMLocationView_Cube"; });
        });
        user.PrepareAndStart(sample, 500);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        user.Stop();
        if (run == 1)
            user.Shot("stopped");
        // A close that hangs fails in the wait for the program's end.
        user.Close();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}
