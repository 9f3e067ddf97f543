/*
 * Drives the alarm view without its real timers: alarms are posted to the session's bus and the
 * two timer handlers are called by hand. The drain tick moves queued alarms into the counts per
 * channel and marks the view dirty; the show tick then builds the table and starts the sign.
 * Clicking the sign or starting an acquisition pauses it, and the next alarm shown sets it going
 * again. The queue is shared by all alarm views of a session, so an alarm is counted by whichever
 * view drains it first.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "GifWriter.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Language.h"
#include "KEMView/KEMAlarmView.h"
#include "KEMView/ViewClasses.h"
#include "Platform/ProgramFolder.h"
#include "SmallControls/ImageEx.h"
#include "support/ViewSession.h"

using tarq_test::RecordingSession;

namespace {

// The session is declared before the view that refers to it, so it also outlives it. TearDown
// drops the view before the language is restored.
class AlarmViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_language = g_LanguageIndex.load();
        g_LanguageIndex = 1;
        // The sign's file is written for every case, because one of them deletes it.
        ASSERT_TRUE(WriteGif((platform::ProgramFolder() / "Warning.gif").string(), WarningSign()));
        m_view = std::make_unique<CKEMAlarmView>(m_session);
        // A fixed character size keeps the positions checked below independent of the fonts on the
        // machine.
        m_view->SetCharSize(QSize(8, 16));
        m_view->resize(500, 400);
        m_view->OnInitialUpdate();
    }
    void TearDown() override
    {
        m_view.reset();
        g_LanguageIndex = m_language;
    }

    // Posts one alarm in the layout the view reads: the hit number first, then the channel.
    void Alarm(int32_t channel, int32_t hit = 1)
    {
        const int32_t alarm[2] = {hit, channel};
        m_session.Bus().PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "test", hit);
    }
    void Ticks()
    {
        // Drain has to come before show; the other way round, a new alarm would appear only one
        // round later.
        m_view->OnTimer(CKEMAlarmView::kDrainTimer);
        m_view->OnTimer(CKEMAlarmView::kShowTimer);
    }

    RecordingSession m_session{RecordingSession::SmallShape()};
    std::unique_ptr<CKEMAlarmView> m_view;
    int m_language = 0;
};

using Rows = std::vector<std::pair<QString, QString>>;

} // namespace

TEST_F(AlarmViewTest, CountsPerChannelAfterOneDrainAndOneShowTick)
{
    EXPECT_TRUE(m_view->TableTexts().empty()) << "before any alarm only the title";
    EXPECT_EQ(m_view->Image(), nullptr);

    Alarm(5, 1);
    Alarm(12, 2);
    Alarm(5, 3);
    Alarm(5, 4);
    m_view->OnTimer(CKEMAlarmView::kDrainTimer);
    EXPECT_TRUE(m_view->Dirty());
    EXPECT_EQ(m_view->Image(), nullptr) << "shown only at the show tick";
    m_view->OnTimer(CKEMAlarmView::kShowTimer);
    EXPECT_FALSE(m_view->Dirty());

    // Rows are ordered by channel and the numbers padded to equal width, hence " 5" above "12".
    // The hit numbers 1, 3 and 4 posted for channel 5 are not added up: three records count as 3.
    EXPECT_EQ(m_view->TableTexts(), (Rows{{QStringLiteral("Channel ID"), QStringLiteral("Number of alarms")},
                                          {QStringLiteral(" 5"), QStringLiteral("3")},
                                          {QStringLiteral("12"), QStringLiteral("1")}}));
    ASSERT_NE(m_view->Image(), nullptr);
    EXPECT_TRUE(m_view->Image()->IsRunning());
    // 48-pixel sign: side 8 + 48, table 1.5 rows of 16 under it.
    EXPECT_EQ(m_view->ImagePosition(), QPoint(80, 80));
    EXPECT_EQ(m_view->ImageRect(), QRect(80, 80, 56, 56));
    // The table starts at 80 + 56 + 24 = 160, where 24 is one and a half rows of 16.
    EXPECT_EQ(m_view->TablePosition(), QPoint(80, 160));
    EXPECT_EQ(m_view->TitlePosition(), QPoint(80, 32));

    // Nothing new: the show tick leaves everything as it is.
    Ticks();
    // Drained alarms have left the queue, so a further round does not count them again.
    EXPECT_EQ(m_view->Channels().at(5), 3u);
}

TEST_F(AlarmViewTest, ClickStopsTheSignAndTheNextAlarmStartsIt)
{
    Alarm(3);
    Ticks();
    ASSERT_NE(m_view->Image(), nullptr);
    // The sign starts at (80, 80), so a click at (10, 10) misses it and must not pause it.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(m_view->Image()->IsPaused()) << "outside the sign";
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, m_view->ImageRect().center());
    EXPECT_TRUE(m_view->Image()->IsPaused());
    Ticks();
    EXPECT_TRUE(m_view->Image()->IsPaused()) << "no new alarm";
    Alarm(3);
    Ticks();
    EXPECT_FALSE(m_view->Image()->IsPaused());
    EXPECT_EQ(m_view->Channels().at(3), 2u);
}

TEST_F(AlarmViewTest, AcquisitionStartEmptiesTheTableAndStopsTheSign)
{
    Alarm(7);
    Ticks();
    m_view->Reset(2);
    EXPECT_EQ(m_view->Channels().size(), 1u) << "only the start of acquisition clears";
    m_view->Reset(1);
    EXPECT_TRUE(m_view->Channels().empty());
    EXPECT_TRUE(m_view->TableTexts().empty());
    ASSERT_NE(m_view->Image(), nullptr);
    EXPECT_TRUE(m_view->Image()->IsPaused()) << "the sign stays, drawn still";
}

TEST_F(AlarmViewTest, AlarmsAreQueuedOnlyWhileAnAlarmViewExists)
{
    EXPECT_EQ(m_session.Bus().AlarmViewCount(), 1);
    auto second = std::make_unique<CKEMAlarmView>(m_session);
    EXPECT_EQ(m_session.Bus().AlarmViewCount(), 2);
    Alarm(9);
    // The second view drains first and takes the only record, leaving the first view nothing to
    // count.
    second->OnTimer(CKEMAlarmView::kDrainTimer);
    m_view->OnTimer(CKEMAlarmView::kDrainTimer);
    EXPECT_EQ(second->Channels().at(9), 1u) << "the first to drain counts it";
    EXPECT_TRUE(m_view->Channels().empty());
    second.reset();
    m_view.reset();
    EXPECT_EQ(m_session.Bus().AlarmViewCount(), 0);
    // With no alarm view left, nobody would drain the queue. An unchanged number of free records
    // shows that posting holds none back.
    const int freeBefore = m_session.Bus().Pool().FreeCount();
    Alarm(9);
    EXPECT_EQ(m_session.Bus().Pool().FreeCount(), freeBefore) << "not queued: posted (and freed without a window)";
}

TEST_F(AlarmViewTest, WithoutTheSignCountingStillWorks)
{
    // The file is loaded at the first show tick, so removing it after the view's initial update is
    // early enough.
    std::filesystem::remove(platform::ProgramFolder() / "Warning.gif");
    Alarm(4);
    Ticks();
    ASSERT_NE(m_view->Image(), nullptr);
    // The image object exists even without a file, but has no width. The rectangle shrinks to the
    // margin, 8 + 0 = 8, and counting goes on.
    EXPECT_EQ(m_view->Image()->GetWidth(), 0);
    EXPECT_FALSE(m_view->Image()->IsRunning());
    EXPECT_EQ(m_view->ImageRect().size(), QSize(8, 8)) << "a small rectangle is left";
    EXPECT_EQ(m_view->Channels().at(4), 1u);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, m_view->ImageRect().center()); // no crash
}

TEST(AlarmViewClass, MadeByItsClassName)
{
    RecordingSession session{RecordingSession::SmallShape()};
    ASSERT_EQ(RegisterAlarmViewClass(), 1);
    EXPECT_EQ(RegisterAlarmViewClass(), 1) << "again is harmless";
    // The caller owns the view made by name, so it goes straight into a unique_ptr. It is declared
    // after the session and therefore destroyed before it.
    std::unique_ptr<CKEMView> view(CreateViewByName("CKEMAlarmView", session));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetRuntimeClassName(), "CKEMAlarmView");
    TiXmlElement* none = nullptr;
    // This view accepts a null settings element, and both calls still report 1.
    EXPECT_EQ(view->SaveSettings(none), 1);
    EXPECT_EQ(view->LoadSettings(none), 1);
}
