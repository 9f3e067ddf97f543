// The location-node list: the bounded queue, drains, columns and the click hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include <thread>
#include <vector>

#include "LocationView/DialogLocationNode.h"
#include "LocationViewSupport.h"
#include "UiKit/Res.h"

using locview_test::PollUntil;

namespace {

// Each point's id and x both carry its loop number, so the rows show which points survived. Of 1
// to 5003 the queue keeps 3 to 5003, and the first row therefore has number 1 but x 3.00.
TEST(LocationNodeList, QueueKeepsTheNewest5001AndRowsNumberOnAcrossDrains)
{
    CDialogLocationNode list;
    // From another thread, as the polling threads add them.
    std::thread producer([&] {
        for (uint64_t i = 1; i <= 5003; ++i)
            list.AddPoint(i, static_cast<double>(i), 0.5, 0.25);
    });
    // Joined before counting, as the producer could otherwise still be adding points.
    producer.join();
    EXPECT_EQ(list.QueuedCount(), 5001u);
    list.DrainQueue();
    CLocationNodeModel& rows = list.Model();
    ASSERT_EQ(rows.rowCount(), 5001);
    EXPECT_EQ(rows.RowAt(0).EventId, 3u) << "the two oldest were dropped";
    EXPECT_EQ(rows.Text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(rows.Text(5000, 0), QStringLiteral("5001"));
    EXPECT_EQ(rows.Text(0, 1), QStringLiteral("3.00"));
    EXPECT_EQ(rows.Text(0, 2), QStringLiteral("0.50"));
    EXPECT_EQ(rows.Text(0, 3), QStringLiteral("0.25"));
    EXPECT_EQ(list.QueuedCount(), 0u);

    // Without this clear the next rows would follow the 5001 already listed. Afterwards the
    // numbering starts again at 1 and runs on over two drains, 3 + 2 = 5. Ids 0 and 1 come twice
    // and still get rows of their own.
    list.ClearPoints();
    for (uint64_t i = 0; i < 3; ++i)
        list.AddPoint(i, 1, 2, 3);
    list.DrainQueue();
    for (uint64_t i = 0; i < 2; ++i)
        list.AddPoint(i, 1, 2, 3);
    list.DrainQueue();
    ASSERT_EQ(rows.rowCount(), 5);
    EXPECT_EQ(rows.Text(4, 0), QStringLiteral("5"));
}

TEST(LocationNodeList, ColumnsBySphereTitleKeepTheQueue)
{
    CDialogLocationNode list;
    list.AddPoint(1, 1.5, 2.5, 3.5);
    list.DrainQueue();
    // Left in the queue on purpose: the column change then meets one listed row, which goes, and
    // one queued point, which must stay.
    list.AddPoint(2, 4.0, 5.0, 6.0);
    list.SetColumns(ui::str(273));
    CLocationNodeModel& rows = list.Model();
    EXPECT_EQ(rows.columnCount(), 3);
    EXPECT_EQ(rows.rowCount(), 0) << "new columns empty the rows";
    EXPECT_EQ(rows.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), ui::str(608));
    EXPECT_EQ(list.List()->columnWidth(1), 10 * list.CharWidth());
    list.DrainQueue();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.Text(0, 1), QStringLiteral("4.00"));
    EXPECT_EQ(rows.Text(0, 3), QString()) << "three columns show no z";

    // The title text chooses the columns, so the same list goes from three back to four.
    list.SetColumns(QStringLiteral("Cube Location Graph"));
    EXPECT_EQ(rows.columnCount(), 4);
    EXPECT_EQ(rows.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Z(mm)"));
    EXPECT_EQ(list.List()->columnWidth(0), 5 * list.CharWidth());
}

TEST(LocationNodeList, ClicksReachTheViewOnlyAfterTheHold)
{
    CDialogLocationNode list;
    std::vector<std::pair<int64_t, int64_t>> calls;
    list.setNodeCallback([&](int64_t code, int64_t id) {
        calls.emplace_back(code, id);
        return 0;
    });
    list.AddPoint(41, 0, 0, 0);
    list.AddPoint(42, 0, 0, 0);
    list.DrainQueue();
    list.OnItemClick(1);
    EXPECT_TRUE(calls.empty()) << "within 240 ms of a drain";
    // PollUntil handles events between its tries, which lets the hold run out.
    ASSERT_TRUE(PollUntil([&] { return list.ClicksEnabled(); }));
    // Only rows 0 and 1 exist. Clicks are enabled by now, so it is the row check and not the hold
    // that keeps these two from the callback.
    list.OnItemClick(-1);
    list.OnItemClick(7);
    EXPECT_TRUE(calls.empty());
    list.OnItemClick(1);
    ASSERT_EQ(calls.size(), 1u);
    // Row 1 is the second point added, hence id 42, passed after code 0.
    EXPECT_EQ(calls[0], std::make_pair(int64_t{0}, int64_t{42}));

    // With no callback set, a click on a valid row must do nothing.
    list.setNodeCallback({});
    list.OnItemClick(0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(LocationNodeList, DrainsOnItsOwnTimers)
{
    CDialogLocationNode list;
    list.AddPoint(5, 1, 2, 3);
    // First drain 3 s after creation, then every 950 ms.
    ASSERT_TRUE(PollUntil([&] { return list.Model().rowCount() == 1; }));
    // Added after the first drain, so this point is listed only if the draining repeats.
    list.AddPoint(6, 1, 2, 3);
    ASSERT_TRUE(PollUntil([&] { return list.Model().rowCount() == 2; }));
}

} // namespace
