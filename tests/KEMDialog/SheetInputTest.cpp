// A settings sheet under real clicks and keys (xdotool): a sample length no card takes keeps
// the sheet on its cell whatever is clicked to leave it, and Cancel closes storing nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "KEMDialog/TOLMSetPage.h"
#include "Thread/ThreadManager.h"
#include "PageFixture.h"
#include "UiKit/Dialog.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/GridEdit.h"
#include "support/XInput.h"

namespace {

using pages_test::PageTest;

class SheetInput : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        IniCache::Load("");
    }
    void TearDown() override
    {
        IniCache::Load("");
        PageTest::TearDown();
    }
};

TEST_F(SheetInput, ARefusedSampleLengthHoldsOkAndTheTabsAndCancelStoresNothing)
{
    pages_test::PageDrive drive;
    drive.Add<pages_test::FourChannelCard>(0);
    CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
    sheet.OnInitDialog();
    sheet.OnRefresh();
    ASSERT_TRUE(sheet.SetActivePage(&sheet.WavePage()));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    CVirtualGridWidget* grid = sheet.WavePage().Grid();
    const GridCell lengthCell{5, 0};
    const uint32_t length = g_SystemConfig.Rows[0].SampleLength;
    grid->setFocus();
    grid->SetCursor(lengthCell, 1, 1);
    tarq_test::TypeKeys(QStringLiteral("200000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("200000"); }, 20000));

    auto* navigation = sheet.findChild<QListWidget*>(ui::controlName(CKEMPropertySheet::kNavigationId));
    ASSERT_NE(navigation, nullptr);
    QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
    const QPoint hitTab = navigation->visualItemRect(navigation->item(1)).center();
    struct Leave {
        const char* name;
        QWidget* widget;
        QPoint at;
    };
    size_t warnings = 0;
    for (const Leave& leave : {Leave{"OK", ok, ok->rect().center()}, Leave{"tab", navigation->viewport(), hitTab}}) {
        SCOPED_TRACE(leave.name);
        tarq_test::ClickAt(leave.widget, leave.at);
        ++warnings;
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.questions().size() == warnings; }, 20000));
        // The rest of the click has arrived once a key typed after it has.
        tarq_test::TypeKeys(QStringLiteral("0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text().endsWith(QStringLiteral("0")) && grid->Editor()->text().size() > 6; }, 20000));
        EXPECT_EQ(host.questions().back().text, ui::integerRangeMessage(1, 131056));
        EXPECT_EQ(host.questions().size(), warnings);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.GetActivePage(), &sheet.WavePage());
        EXPECT_TRUE(grid->GetEditing());
        EXPECT_EQ(grid->GetEditCell(), lengthCell);
        EXPECT_TRUE(grid->Editor()->hasFocus());
        EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, length);
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("BackSpace")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text().size() == 6; }, 20000));
    }

    QPushButton* cancel = sheet.Button(CKEMPropertySheet::kCancelId);
    tarq_test::ClickAt(cancel, cancel->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(host.questions().size(), warnings);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, length);
}

// The waveform page of a live sheet with four channels, shown and active.
class WaveSheet : public SheetInput {
protected:
    void SetUp() override
    {
        SheetInput::SetUp();
        drive.Add<pages_test::FourChannelCard>(0);
        sheet = std::make_unique<CKEMSystemSetDlg_Usb30_16Bit>(&drive);
        sheet->OnInitDialog();
        sheet->OnRefresh();
        ASSERT_TRUE(sheet->SetActivePage(&sheet->WavePage()));
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        grid = sheet->WavePage().Grid();
    }
    void TearDown() override
    {
        sheet.reset();
        SheetInput::TearDown();
    }
    // Opens the editor on cell by a real double click.
    CGridEdit* EditByDoubleClick(GridCell cell)
    {
        tarq_test::Xdo(tarq_test::MoveTo(grid->viewport(), ToQRect(grid->GetCellRect(cell)).center())
                       << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                       << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1"));
        const bool open = QTest::qWaitFor(
            [&] { return grid->GetEditing() && grid->GetEditCell() == cell && grid->Editor()->hasFocus(); }, 20000);
        return open ? grid->Editor() : nullptr;
    }

    pages_test::PageDrive drive;
    std::unique_ptr<CKEMSystemSetDlg_Usb30_16Bit> sheet;
    CVirtualGridWidget* grid = nullptr;
};

// On every list column of the waveform and hardware pages, an entry picked with real clicks and
// confirmed is the one the list opens on next time, and again after the list was closed without
// a pick; the entries that start with a space are among them.
TEST_F(WaveSheet, ThePickListOpensOnTheEntryPickedBefore)
{
    int lists = 0;
    CKEMGridPage* const pages[] = {&sheet->WavePage(), &sheet->HardwarePage()};
    for (CKEMGridPage* page : pages) {
        ASSERT_TRUE(sheet->SetActivePage(page));
        grid = page->Grid();
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible(); }, 20000));
        for (int col = 0; col < grid->Columns().GetCount(); ++col) {
            const GridCell cell{col, 1};
            if (grid->Columns()[col].GetEditStyle() != 2 || !grid->Columns()[col].GetVisible() ||
                grid->IsCellReadOnly(cell))
                continue;
            ++lists;
            const int entries = static_cast<int>(grid->Columns()[col].PickList.size());
            // The second entry and the last.
            for (int pick = 1; pick < entries; pick = pick == entries - 1 ? entries : entries - 1) {
                SCOPED_TRACE(testing::Message() << "column " << col << " entry " << pick);
                CGridEdit* editor = EditByDoubleClick(cell);
                ASSERT_NE(editor, nullptr);
                ASSERT_NE(editor->Button(), nullptr);
                const auto openList = [&] {
                    tarq_test::ClickAt(editor->Button(), editor->Button()->rect().center());
                    return QTest::qWaitFor([&] { return editor->DroppedDown && editor->List()->isVisible(); }, 20000);
                };
                ASSERT_TRUE(openList());
                CGridListBox* list = editor->List();
                ASSERT_EQ(list->count(), entries);
                list->scrollToItem(list->item(pick));
                tarq_test::ClickAt(list->viewport(), list->visualItemRect(list->item(pick)).center());
                ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->DroppedDown; }, 20000));
                const QString picked = list->item(pick)->text();
                EXPECT_EQ(editor->text(), picked);
                tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
                // Enter stores the text and closes the editor.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->GetEditing(); }, 20000));
                EXPECT_EQ(QString::fromStdString(grid->GetCellText(cell)), picked);
                for (int again = 0; again < 2; ++again) {
                    SCOPED_TRACE(again);
                    editor = EditByDoubleClick(cell);
                    ASSERT_NE(editor, nullptr);
                    ASSERT_TRUE(openList());
                    EXPECT_EQ(editor->List()->currentRow(), pick);
                    tarq_test::ClickAt(editor->Button(), editor->Button()->rect().center());
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->DroppedDown; }, 20000));
                    grid->CancelEdit();
                }
            }
        }
    }
    EXPECT_GT(lists, 0);
}

// A value typed into a cell and a real click on its column's header, then on the menu's
// "Set Current Column": every row takes the typed value.
TEST_F(WaveSheet, ATypedValueIsWhatTheHeaderMenuCopies)
{
    ui::ForwardingHost realMenus;
    ui::ScopedHost scoped{realMenus};
    const GridCell lengthCell{5, 0};
    grid->setFocus();
    grid->SetCursor(lengthCell, 1, 1);
    tarq_test::TypeKeys(QStringLiteral("2048"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("2048"); }, 20000));
    tarq_test::FirstMenuEntryClicker menuClicker;
    const GridRect header = grid->GetHeaderRect();
    const QRect column = ToQRect(grid->GetCellRect(lengthCell));
    tarq_test::ClickAt(grid->viewport(), QPoint(column.center().x(), (header.top + header.bottom) / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuClicker.Clicked() && QApplication::activePopupWidget() == nullptr; }, 20000));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(grid->GetCellText(GridCell{5, row}), "2048") << row;
}

} // namespace

namespace {

// Index and device name of each row, as the list shows them.
std::vector<std::string> Rows(const QTreeWidget& list)
{
    std::vector<std::string> rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows.push_back((list.topLevelItem(i)->text(0) + ":" + list.topLevelItem(i)->text(1)).toStdString());
    return rows;
}

// Delete by a real key removes the highlighted row and leaves none highlighted, so a second
// Delete removes nothing.
TEST_F(SheetInput, DeleteOnTheDevicePageTakesItsMarkWithItsRow)
{
    CKEMSystemSetDlg_TOLM sheet;
    CKEMPropPage_TOLMSet& page = sheet.DevicePage();
    sheet.OnInitDialog();
    for (const char* name : {"D1", "D2", "D3"})
        page.AppendRow(name, "1");
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto* list = static_cast<QTreeWidget*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kListId));
    tarq_test::ClickAt(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus() && list->topLevelItem(1)->isSelected(); }, 20000));
    const QStringList del{QStringLiteral("key"), QStringLiteral("Delete")};
    tarq_test::Xdo(del);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, 20000));
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"1:D1", "2:D3"}));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // The second Delete, and a key after it to know it has been handled.
    tarq_test::Xdo(QStringList(del) << QStringLiteral("Up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->selectedItems().isEmpty(); }, 20000));
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"1:D1", "2:D3"}));
}

// Records that a window was hidden, however short the while.
class HideSpy : public QObject {
public:
    bool hidden = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            hidden = true;
        return false;
    }
};

// Escape typed while the sheet has the keyboard hides the refresh's progress window, as Escape
// in the window itself does; the sheet stays open.
TEST_F(SheetInput, EscapeOnTheSheetHidesTheRefreshProgress)
{
    ui::ScopedUiDispatcher dispatcher;
    g_ThreadManager.Start();
    CKEMSystemSetDlg_TOLM sheet;
    CKEMPropPage_TOLMSet& page = sheet.DevicePage();
    // Nothing answers: the refresh runs to its time limit.
    page.SetDiscoveryPorts(0, 0);
    page.SetRefreshTimeLimit(4000);
    sheet.OnInitDialog();
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    HideSpy spy;
    bool escaped = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("progressWnd") && w->isVisible())
                window = w;
        if (window == nullptr || escaped)
            return;
        escaped = true;
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        window->installEventFilter(&spy);
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.hidden; }, 3000));
    });
    probe.start(20);
    page.OnRefresh();
    probe.stop();
    g_ThreadManager.Stop();
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(spy.hidden);
    EXPECT_TRUE(sheet.isVisible());
}

} // namespace
