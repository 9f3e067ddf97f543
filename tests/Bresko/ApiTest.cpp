/*
 * Feeds sensors, pair records and location points to a CBreskoDlgUI handle, shows its window and
 * compares the widgets, return values and callback with results known beforehand. Each run takes
 * its data first, through giveData, and then goes modal with DoModal or modeless with ShowWindow.
 * DoModal blocks, so a modal test arms whenShown beforehand; its timer finds the dialog from
 * inside the modal loop, reads the widgets by object name and clicks or closes. What that work
 * collects sits in the test's locals and is checked once DoModal has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Bresko.h"
#include "BreskoFixtures.h"

// Through the exported handle only, as the main program's location views use it.
using namespace bresko_test;

namespace {

// The running dialog among the top-level windows.
QWidget* runningDialog()
{
    // A window that exists but is hidden is passed over, so a dialog counts as running only while
    // it shows. The prefix covers both templates, dlg27000 and dlg27023.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName().startsWith(QStringLiteral("dlg")))
            return w;
    return nullptr;
}

// Runs `work` on the dialog as soon as it is up; the work ends the run.
void whenShown(std::function<void(QWidget*)> work)
{
    // The timer has no parent and outlives this function, so it must delete itself once it has
    // found the dialog. Until then it looks again every 10 ms.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        if (QWidget* dlg = runningDialog()) {
            // Stopped before the work runs, because an event loop entered by the work could
            // otherwise fire the timer and start the work again. deleteLater is used because the
            // timer is still emitting its signal here.
            timer->stop();
            timer->deleteLater();
            work(dlg);
        }
    });
    timer->start();
}

// What a caller hands over by pointer. Each new Given starts with the same values, so a second one
// serves as the reference for spotting changes.
struct Given {
    std::vector<COORDINATE> sensors = FourSensors();
    std::vector<HYPERBOLA> records = SixRecords();
    COORDINATE candidate = Point(0, 1500, 800);
};

// The callback keeps the pointer `saved`, so the vector must live as long as the handle may call
// back; null means the saves are not recorded. A failed ASSERT leaves only this helper, and the
// calling test runs on.
void giveData(CBreskoDlgUI& ui, Given& given, std::vector<int>* saved)
{
    ui.InitData(nullptr, [saved](int w, long) {
        if (saved != nullptr)
            saved->push_back(w);
    });
    ui.SetVel(5000);
    // Setting the sensors returns the number of pairs, 4 x 3 / 2 = 6. The record count must match
    // it, so 5 and 7 give -1 and 6 gives 0.
    ASSERT_EQ(ui.SetSensorCoordinate(given.sensors.data(), 4), 6);
    ASSERT_EQ(ui.SetHyperbola(given.records.data(), 5), -1);
    ASSERT_EQ(ui.SetHyperbola(given.records.data(), 7), -1);
    ASSERT_EQ(ui.SetHyperbola(given.records.data(), 6), 0);
    ASSERT_EQ(ui.SetLocationOriCoordinate(0, 0, 0), 0);
    ASSERT_EQ(ui.SetLocationCoordinate(nullptr, 0), -1);
    ASSERT_EQ(ui.SetLocationCoordinate(&given.candidate, 1), 0);
    ASSERT_EQ(ui.SetLocationCoordinate(0, 0, 0), 0);
}

} // namespace

TEST(BreskoApi, CallingOrderSaveAndClose)
{
    Given given;
    const Given untouched;
    CBreskoDlgUI ui(4);
    EXPECT_EQ(ui.ReturnVel(), 0.0);
    std::vector<int> saved;
    giveData(ui, given, &saved);

    // Columns 1 and 3 of each row, joined by a space. For pair 1/2 the path difference is 0 - 3000
    // = -3000 mm: divided by 5000 m/s that is -600 μs, and divided by the measured 500 μs it is
    // -6000 m/s. Pair 2/3 has a measured difference of 0, so its velocity reads "-".
    QStringList rows;
    QString name;
    whenShown([&](QWidget* dlg) {
        name = dlg->objectName();
        auto* list = dlg->findChild<QTreeWidget*>(QStringLiteral("c27009"));
        for (int r = 0; list != nullptr && r < list->topLevelItemCount(); ++r)
            rows << list->topLevelItem(r)->text(1) + QLatin1Char(' ') + list->topLevelItem(r)->text(3);
        dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
    });
    EXPECT_EQ(ui.DoModal(), 1);
    EXPECT_EQ(name, QStringLiteral("dlg27000"));
    // Base dT and velocity of each pair seen from (0, 0), worked out by hand.
    EXPECT_EQ(rows, QStringList({QString::fromUtf8("-600μs -6000m / s"), QString::fromUtf8("-800μs 4000m / s"),
                                 QString::fromUtf8("-1000μs -1666667m / s"), QString::fromUtf8("-200μs -"),
                                 QString::fromUtf8("-400μs -6667m / s"), QString::fromUtf8("-200μs 142857m / s")}));
    // The callback gets the velocity as an int, while ReturnVel gives it as a double.
    EXPECT_EQ(saved, std::vector<int>{5000});
    EXPECT_EQ(ui.ReturnVel(), 5000.0);

    // The caller's arrays stay as they were, colours included.
    EXPECT_EQ(std::memcmp(given.records.data(), untouched.records.data(), sizeof(HYPERBOLA) * 6), 0);
    EXPECT_EQ(std::memcmp(given.sensors.data(), untouched.sensors.data(), sizeof(COORDINATE) * 4), 0);

    // A second run, closed: 2, nothing told, the last saved velocity kept.
    giveData(ui, given, &saved);
    // Replaces the 5000 that giveData has just set, so a closed run that stored its velocity would
    // show 1234 below.
    ui.SetVel(1234);
    whenShown([](QWidget* dlg) { dlg->close(); });
    EXPECT_EQ(ui.DoModal(), 2);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(ui.ReturnVel(), 5000.0);
}

// Qt's own texts (an edit's menu) follow the same word.
TEST(BreskoApi, LanguageWordChoosesTheTemplate)
{
    // Word 9 comes round again after 4, so a text or template left over from the round before
    // would show.
    for (const auto& [word, name, title, copy] : {std::tuple{9, "dlg27023", "Base dT", "&Copy"},
                                                  std::tuple{4, "dlg27000", "原时差", "复制(&C)"},
                                                  std::tuple{9, "dlg27023", "Base dT", "&Copy"}}) {
        Given given;
        CBreskoDlgUI ui(word);
        giveData(ui, given, nullptr);
        QWidget* shown = ui.ShowWindow(1);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName(), QString::fromUtf8(name));
        auto* list = shown->findChild<QTreeWidget*>(QStringLiteral("c27009"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->headerItem()->text(1), QString::fromUtf8(title));
        EXPECT_EQ(list->topLevelItemCount(), 6);
        auto* edit = shown->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Qt hands the ownership of this menu to the caller.
        const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
        ASSERT_FALSE(menu->actions().isEmpty());
        // The edit's menu (read-only: Copy comes first), its shortcut left aside.
        EXPECT_EQ(menu->actions().front()->text().section(QLatin1Char('\t'), 0, 0), QString::fromUtf8(copy));
        // With a window already up, InitData returns that same window.
        EXPECT_EQ(ui.InitData(nullptr, {}), shown);
        ui.ShowWindow(0);
    }
}

TEST(BreskoApi, AWindowCreatedHiddenHoldsTheData)
{
    Given given;
    CBreskoDlgUI ui(9);
    giveData(ui, given, nullptr);
    // The first call creates and fills the window even when asked to keep it hidden, so the rows
    // and headings can be read without showing it.
    QWidget* hidden = ui.ShowWindow(0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    auto* list = hidden->findChild<QTreeWidget*>(QStringLiteral("c27009"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 6);
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Base dT"));
}

// WM_USER+171 from outside: the running dialog takes the new location point; without a
// window nothing takes it.
TEST(BreskoApi, ALocationPointSentFromOutsideReachesTheRunningDialog)
{
    Given given;
    CBreskoDlgUI ui(9);
    EXPECT_EQ(ui.SendMessage(kBreskoMsgSetLocationPoint, 100, 200), -1);
    giveData(ui, given, nullptr);
    // Having the data is not enough: the message needs a window to take it.
    EXPECT_EQ(ui.SendMessage(kBreskoMsgSetLocationPoint, 100, 200), -1);

    std::vector<long> results;
    QStringList shown;
    int rows = 0;
    whenShown([&](QWidget* dlg) {
        results.push_back(ui.SendMessage(kBreskoMsgSetLocationPoint, 3000, -400));
        // A message number one lower is not known and gives -1 even while the dialog runs. Its 5
        // and 6 must not reach the edits, which are read afterwards and still hold 3000 and -400.
        results.push_back(ui.SendMessage(kBreskoMsgSetLocationPoint - 1, 5, 6));
        for (const char* id : {"c27000", "c27001"}) {
            auto* edit = dlg->findChild<QLineEdit*>(QString::fromLatin1(id));
            shown << (edit != nullptr ? edit->text() : QStringLiteral("?"));
        }
        auto* list = dlg->findChild<QTreeWidget*>(QStringLiteral("c27009"));
        // The -1 marks a missing list, as "?" marks a missing edit, so a failed lookup shows up in
        // the comparisons after the run instead of crashing inside it.
        rows = list != nullptr ? list->topLevelItemCount() : -1;
        dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
    });
    EXPECT_EQ(ui.DoModal(), 1);
    EXPECT_EQ(results, (std::vector<long>{0, -1}));
    EXPECT_EQ(shown, QStringList({QStringLiteral("3000"), QStringLiteral("-400")}));
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(ui.SendMessage(kBreskoMsgSetLocationPoint, 100, 200), -1);

    // A modeless window takes it until it is closed.
    giveData(ui, given, nullptr);
    QWidget* window = ui.ShowWindow(1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui.SendMessage(kBreskoMsgSetLocationPoint, 7, 8), 0);
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("c27000"))->text(), QStringLiteral("7"));
    window->close();
    EXPECT_EQ(ui.SendMessage(kBreskoMsgSetLocationPoint, 7, 8), -1);
}
