// The automatic sensor test: the matrix read from the store over several polls, and the
// dialog's emission thread against a session whose driver records the pulses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SensorCalibrateDlg.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"
#include "support/ViewSession.h"

using kemdialog::SensorTestMatrix;

namespace {

// Hits go round channels 1..5; the amplitude rises and falls so that each window has one
// largest value per channel.
int HitChannel(uint32_t k)
{
    return 1 + static_cast<int>(k % 5);
}
double HitAmplitude(uint32_t k)
{
    return 30.0 + static_cast<double>((k * 37) % 61) + (k == 1502 ? 100.0 : 0.0);
}

tarq_test::RecordingBuilder::Shape HitShape(uint32_t hits)
{
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = hits;
    shape.Edit = [](uint32_t k, HitRecord& hit) {
        hit.channel = HitChannel(k);
        hit.amplitudeDb = HitAmplitude(k);
    };
    return shape;
}

float Largest(uint32_t from, uint32_t to, int channel)
{
    double best = 0.0;
    for (uint32_t k = from; k < to; ++k)
        if (HitChannel(k) == channel)
            best = std::max(best, HitAmplitude(k));
    return static_cast<float>(best);
}

// Channels 0..3 exist; 1 extracts no hits, so the test channels are 0, 2 and 3. Channel 4
// (hits on channel 5) takes no part.
std::vector<CChannelConfigGridRow> Rows()
{
    std::vector<CChannelConfigGridRow> rows(128);
    for (int i = 0; i < 5; ++i) {
        rows[static_cast<size_t>(i)].ChannelId = static_cast<int16_t>(i);
        rows[static_cast<size_t>(i)].Exsisted = i < 4 ? 1 : 0;
        rows[static_cast<size_t>(i)].ParamEnable = i == 1 ? 0 : 1;
    }
    return rows;
}

// A session whose driver records every pulse and, for each, lets the store show the next
// window of hits as saved.
class PulseSession : public tarq_test::RecordingSession {
public:
    PulseSession(uint32_t hits, uint32_t perPulse) : RecordingSession(HitShape(hits)), m_perPulse(perPulse)
    {
        SetSavedHits(0);
    }
    int TestPulse(int channel, int word) override
    {
        std::lock_guard lock(m_mutex);
        m_pulses.emplace_back(channel, word);
        SetSavedHits(std::min<uint32_t>(Shape().Hits, static_cast<uint32_t>(m_pulses.size()) * m_perPulse));
        return 1;
    }
    std::vector<std::pair<int, int>> Pulses()
    {
        std::lock_guard lock(m_mutex);
        return m_pulses;
    }

private:
    uint32_t m_perPulse;
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_pulses;
};

// Runs the UI thread's queue until done holds; false when it did not within the deadline.
bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class SensorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rows = g_SystemConfig.Rows;
        g_SystemConfig.Rows = Rows();
    }
    void TearDown() override { g_SystemConfig.Rows = m_rows; }

    ui::ScopedUiDispatcher dispatcher;

private:
    std::vector<CChannelConfigGridRow> m_rows;
};

TEST(SensorTestWord, PulseWordFields)
{
    const int word = kemdialog::PulseWord(5, 4, 1);
    EXPECT_EQ(word >> 16, 9);
    EXPECT_EQ((word >> 8) & 0xFF, 6);
    EXPECT_EQ(word & 0xFF, 5);
    EXPECT_EQ(kemdialog::PulseWord(19, 31, 19), 27 << 16 | 20 << 8 | 32);
    EXPECT_EQ(kemdialog::PulseWord(0, 0, 0), 8 << 16 | 1 << 8 | 1);
}

TEST_F(SensorTest, MatrixKeepsTheLargestAmplitudesOverSeveralPolls)
{
    PulseSession session(2600, 0);
    ASSERT_TRUE(session.Ready());
    SensorTestMatrix matrix;
    matrix.LoadChannels(Rows());
    EXPECT_EQ(matrix.TestChannels(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(matrix.RowOf(1), -1);
    EXPECT_EQ(matrix.RowOf(3), 2);

    // Without an emitter nothing is kept.
    session.SetSavedHits(100);
    EXPECT_TRUE(matrix.Poll(session).empty());
    EXPECT_EQ(matrix.LastSequence(), 100u);

    matrix.SetEmitter(2);
    session.SetSavedHits(2600);
    EXPECT_FALSE(matrix.Poll(session).empty());
    EXPECT_EQ(matrix.LastSequence(), 1100u);
    matrix.Poll(session);
    EXPECT_EQ(matrix.LastSequence(), 2100u);
    matrix.Poll(session);
    EXPECT_EQ(matrix.LastSequence(), 2600u);
    EXPECT_TRUE(matrix.Poll(session).empty());

    for (int receiver : {0, 2, 3})
        EXPECT_FLOAT_EQ(matrix.At(2, receiver), Largest(100, 2600, receiver + 1)) << receiver;
    EXPECT_FLOAT_EQ(matrix.At(2, 2), 133.0f); // hit 1502 on channel 3
    EXPECT_EQ(matrix.At(2, 1), 0.0f);
    EXPECT_EQ(matrix.At(2, 4), 0.0f);

    // A lower amplitude leaves a cell; a hit on no channel or outside the table is ignored.
    HitRecord hits[3] = {};
    hits[0].channel = 1;
    hits[0].amplitudeDb = 1.0;
    hits[1].channel = 0;
    hits[1].amplitudeDb = 200.0;
    hits[2].channel = 129;
    hits[2].amplitudeDb = 200.0;
    EXPECT_TRUE(matrix.Update(hits, 3).empty());
    hits[0].amplitudeDb = 150.0;
    const std::vector<SensorTestMatrix::Cell> cells = matrix.Update(hits, 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].Row, 1);
    EXPECT_EQ(cells[0].Column, 0);
    EXPECT_FLOAT_EQ(matrix.At(2, 0), 150.0f);
    matrix.Clear();
    EXPECT_EQ(matrix.At(2, 0), 0.0f);
}

TEST_F(SensorTest, HitsCycledAwayBeforeTheyWereReadLeaveThePollCaughtUpWithTheNewestPair)
{
    PulseSession session(9000, 0);
    ASSERT_TRUE(session.Ready());
    SensorTestMatrix matrix;
    matrix.LoadChannels(Rows());
    matrix.SetEmitter(0);
    session.SetSavedHits(100);
    matrix.Poll(session);
    ASSERT_EQ(matrix.LastSequence(), 100u);
    matrix.Clear();

    // Of three pairs the oldest goes: the hits from 100 on are gone, and the newest pair
    // begins behind the first hit still stored.
    const uint32_t firstStored = session.DropOldestPair();
    ASSERT_TRUE(session.Ready());
    const uint32_t newest = session.Store().Pair(session.Store().GetPairCount() - 1).ParamStartIndex;
    ASSERT_GT(firstStored, 100u);
    ASSERT_GT(newest, firstStored);
    ASSERT_LE(newest + 1000, 9000u);
    session.SetSavedHits(9000);
    EXPECT_FALSE(matrix.Poll(session).empty());
    // One block of 1000 hits from the newest pair's first; channel 1 is received on row 0.
    EXPECT_EQ(matrix.LastSequence(), newest + 1000);
    EXPECT_FLOAT_EQ(matrix.At(0, 0), Largest(newest, newest + 1000, 1));
}

TEST(SensorTestMatrix, ARepeatedChannelIdTakesPartTwiceAndItsLastPositionCounts)
{
    std::vector<CChannelConfigGridRow> rows = Rows();
    rows[2].ChannelId = 3;
    SensorTestMatrix matrix;
    matrix.LoadChannels(rows);
    EXPECT_EQ(matrix.TestChannels(), (std::vector<int>{0, 3, 3}));
    EXPECT_EQ(matrix.RowOf(3), 2);
    EXPECT_EQ(matrix.RowOf(2), -1);

    matrix.SetEmitter(0);
    HitRecord hit{};
    hit.channel = 4;
    hit.amplitudeDb = 70.0;
    const std::vector<SensorTestMatrix::Cell> cells = matrix.Update(&hit, 1);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].Row, 0);
    EXPECT_EQ(cells[0].Column, 2);
}

TEST_F(SensorTest, EmissionSendsThePulseWordsAndFillsTheMatrix)
{
    PulseSession session(1800, 600);
    ASSERT_TRUE(session.Ready());
    CKEMSensorCalibrateDlg dialog(session);
    EXPECT_EQ(dialog.objectName(), "dlg255");
    QTableWidget* list = dialog.MatrixList();
    ASSERT_EQ(list->rowCount(), 3);
    ASSERT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), ui::str(CKEMSensorCalibrateDlg::kStrEmitter));
    EXPECT_EQ(list->horizontalHeaderItem(3)->text(), "CH4");
    auto* button = dialog.findChild<QPushButton*>(ui::controlName(CKEMSensorCalibrateDlg::kIdStartStop));

    dialog.control<QComboBox>(CKEMSensorCalibrateDlg::kIdInterval)->setCurrentIndex(0);
    dialog.control<QComboBox>(CKEMSensorCalibrateDlg::kIdWidth)->setCurrentIndex(2);
    dialog.control<QComboBox>(CKEMSensorCalibrateDlg::kIdCount)->setCurrentIndex(7);
    dialog.OnStartStop();
    EXPECT_EQ(button->text(), ui::str(CKEMSensorCalibrateDlg::kStrStop));
    EXPECT_FALSE(dialog.findChild<QPushButton*>(ui::controlName(1))->isEnabled());
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.HasEmissionThread(); }));

    const int word = 8 << 16 | 3 << 8 | 8;
    EXPECT_EQ(session.Pulses(), (std::vector<std::pair<int, int>>{{0, word}, {2, word}, {3, word}}));
    EXPECT_EQ(button->text(), ui::str(CKEMSensorCalibrateDlg::kStrStart));
    EXPECT_TRUE(dialog.findChild<QPushButton*>(ui::controlName(1))->isEnabled());
    EXPECT_EQ(dialog.Progress()->value(), 100);
    // Emitter 0 owns hits 0..599, emitter 2 hits 600..1199, emitter 3 the rest.
    const int channels[3] = {0, 2, 3};
    for (int e = 0; e < 3; ++e) {
        for (int r = 0; r < 3; ++r) {
            const float expected = Largest(600u * e, 600u * (e + 1), channels[r] + 1);
            EXPECT_FLOAT_EQ(dialog.Matrix().At(channels[e], channels[r]), expected) << e << "," << r;
            if (e != r) {
                EXPECT_EQ(list->item(e, r + 1)->text(), ui::fmt("%.1f", static_cast<double>(expected)));
            }
        }
    }
    // The list shows "---" on the diagonal when it is drawn anew; the matrix keeps the value.
    dialog.ShowMatrix();
    EXPECT_EQ(list->item(1, 2)->text(), "---");
    EXPECT_GT(dialog.Matrix().At(2, 2), 0.0f);
}

TEST_F(SensorTest, SingleChannelStopByBusEventAndDestructionMidTest)
{
    PulseSession session(3000, 10);
    ASSERT_TRUE(session.Ready());
    auto dialog = std::make_unique<CKEMSensorCalibrateDlg>(session);
    auto* channelList = dialog->control<QComboBox>(CKEMSensorCalibrateDlg::kIdChannel);
    ASSERT_EQ(channelList->count(), 4);
    EXPECT_EQ(channelList->itemText(2), "   CH 3");
    dialog->control<QComboBox>(CKEMSensorCalibrateDlg::kIdInterval)->setCurrentIndex(0);

    // One channel, repeated: only its pulses go out, until acquisition stops.
    channelList->setCurrentIndex(2);
    dialog->control<QCheckBox>(CKEMSensorCalibrateDlg::kIdCyclic)->setChecked(true);
    dialog->OnStartStop();
    ASSERT_TRUE(ProcessUntil([&] { return session.Pulses().size() >= 2; }));
    // The window does not close while pulses go out.
    dialog->show();
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());
    session.Bus().MyErrorEvent(kEventSampleStop, "stop", 0, __FILE__, __LINE__);
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->HasEmissionThread(); }));
    for (const auto& pulse : session.Pulses())
        EXPECT_EQ(pulse.first, 2);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());

    // Destroyed in the middle of a round: the thread is ended and joined first.
    dialog->OnStartStop();
    const size_t sent = session.Pulses().size();
    ASSERT_TRUE(ProcessUntil([&] { return session.Pulses().size() > sent; }));
    ASSERT_TRUE(dialog->IsRunning());
    dialog.reset();
    const size_t atEnd = session.Pulses().size();
    QApplication::processEvents();
    EXPECT_EQ(session.Pulses().size(), atEnd);
}

TEST_F(SensorTest, ExitEndsTheEmissionAtOnce)
{
    PulseSession session(100, 10);
    ASSERT_TRUE(session.Ready());
    CKEMSensorCalibrateDlg dialog(session);
    dialog.control<QComboBox>(CKEMSensorCalibrateDlg::kIdInterval)->setCurrentIndex(19);
    dialog.OnStartStop();
    ASSERT_TRUE(ProcessUntil([&] { return !session.Pulses().empty(); }));
    session.Bus().MyErrorEvent(kEventExit, "exit", 0, __FILE__, __LINE__);
    EXPECT_FALSE(dialog.HasEmissionThread());
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(session.Pulses().size(), 1u);
}

} // namespace
