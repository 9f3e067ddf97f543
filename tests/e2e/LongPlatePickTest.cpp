#include "LongPlate.h"

#include <QElapsedTimer>

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("LongPlatePick_e2e"));

} // namespace

// The circle pick among 200,000 located events, where no event lies: the hit list beside the
// plate takes the hits of the first 500 events (2000 hits, four an event) and the user is told
// that 199,500 were left out, while the program answers throughout. The time from the click to
// the notice, and the longest the program went without answering meanwhile, are printed.
TEST_F(LongPlateTest, ThePickAmongManyEventsListsWhatTheListShowsAndTheProgramAnswers)
{
    constexpr uint32_t kManyEvents = 200000;
    ReplayLongTest(kManyEvents, PlateAndListLayout());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ChooseViewEntry(kPlate, QStringLiteral("100"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Layout before = user.WaitFor("the circle", [](const Layout& l) { return l.All("menuitem").empty(); });
    const Layout::Item* plate =
        before.Find(QStringLiteral("view"), [&](const Layout::Item& i) { return i.Words.value(0) == kPlate; });
    ASSERT_NE(plate, nullptr);
    // The plate's corners lie far from both sources, and beyond the plate the ground point is
    // the origin.
    const QString told = QString::fromUtf8("撞击列表最多显示 2000 个撞击：列出了前 500 个定位事件，其余 199500 个定位事件未列出。");
    QElapsedTimer sinceClick;
    QElapsedTimer sinceTick;
    long long lastTick = before.Tick;
    long long longestSilenceMs = 0;
    UserSession::Click(plate->Box.topLeft() + QPoint(8, 8));
    sinceClick.start();
    sinceTick.start();
    const Layout answered = user.WaitFor("the notice of the events left out", [&](const Layout& l) {
        if (l.Tick != lastTick) {
            longestSilenceMs = std::max(longestSilenceMs, sinceTick.elapsed());
            lastTick = l.Tick;
            sinceTick.restart();
        }
        return UserSession::MessageButton(l, told) != nullptr;
    });
    const long long answerMs = sinceClick.elapsed();
    user.Shot("pick");
    std::cout << "the pick among " << kManyEvents << " events answered within " << answerMs
              << " ms of the click (layout read every 50 ms, written every 200 ms); the longest the program went "
                 "without answering meanwhile: "
              << longestSilenceMs << " ms" << std::endl;
    RecordProperty("answer_ms", std::to_string(answerMs));
    RecordProperty("longest_silence_ms", std::to_string(longestSilenceMs));
    ASSERT_NE(UserSession::MessageButton(answered, told), nullptr);
    user.Acknowledge(told);
    // The list holds the hits of the first 500 events, each put in front: hits 1999 down to 0.
    user.WaitFor("the hits of the first 500 events listed", [](const Layout& l) {
        return Shown(l, QStringLiteral("CKEMParamView")) == std::pair<long long, long long>{1999, 0};
    });
    user.Close();
}
