// A sample length no card takes, typed on the waveform page of every sheet that has one, under
// real clicks and keys (xdotool) and the program's own message boxes, each sheet run modally as
// the program runs it: each click or key that would leave the cell warns once and keeps the
// editor on it; Cancel and the window's close button leave without a word and store nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/StringTableAbi.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/GridPage.h"
#include "KEMDialog/ReplaySetDlgs.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "PageFixture.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/GridEdit.h"
#include "support/MessageBoxClicker.h"
#include "support/XInput.h"
// After the Qt headers.
#include "support/WindowManagerClose.h"

namespace {

namespace fs = std::filesystem;
using pages_test::PageDrive;

// The sheet under test with its waveform and hit pages.
struct OpenSheet {
    std::unique_ptr<CKEMPropertySheet> sheet;
    CKEMGridPage* wave = nullptr;
    CKEMGridPage* hit = nullptr;
};

template <class Sheet>
OpenSheet Make(CKEMDrive* drive)
{
    auto sheet = std::make_unique<Sheet>(drive);
    OpenSheet open{nullptr, &sheet->WavePage(), &sheet->HitPage()};
    open.sheet = std::move(sheet);
    return open;
}

struct SheetKind {
    const char* name;
    bool wireless;
    // A live wireless device is asked for the length nearest to the one typed: it refuses none.
    bool refuses;
    // OK first asks whether the preamplifiers are to be powered.
    bool asksSupply;
    std::function<OpenSheet(CKEMDrive*)> make;
};

const SheetKind kSheets[] = {
    {"usb20", false, true, false, Make<CKEMSystemSetDlg_Usb16Bit>},
    {"usb30", false, true, false, Make<CKEMSystemSetDlg_USB30>},
    {"usb30_16bit", false, true, true, Make<CKEMSystemSetDlg_Usb30_16Bit>},
    {"lan", false, true, false, Make<CKEMSystemSetDlg_Lan>},
    {"wlan", true, false, false, Make<CKEMSystemSetDlg_WLan>},
    {"replay_usb20", false, true, false, Make<CKEMSystemReplaySetDlg_USB20>},
    {"replay_usbt5120", false, true, false, Make<CKEMSystemReplaySetDlg_USBT5120>},
    {"replay_wlan", true, true, false, Make<CKEMSystemReplaySetDlg_WLan>},
};

// A click that would leave the cell being edited: what is clicked, and where.
struct Leave {
    const char* name;
    QWidget* widget;
    QPoint at;
    // A key pressed instead of a click.
    const char* key = nullptr;
};

int IndexOf(const CKEMPropertySheet& sheet, const QWidget* page)
{
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        if (sheet.PageWidget(i) == page)
            return i;
    return -1;
}

int LengthColumn(CVirtualGridWidget& grid)
{
    const std::string caption = ui::str(211).toStdString();
    for (int col = 0; col < grid.Columns().GetCount(); ++col)
        if (grid.Columns()[col].GetCaption() == caption)
            return col;
    return -1;
}

class SheetRefusal : public pages_test::PageTest {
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

    // Builds the sheet on its waveform page, as the program opens it.
    void Prepare(const SheetKind& kind)
    {
        const int32_t driveKind = std::string(kind.name).starts_with("replay") ? CKEMDrive::kKindReplay
                                  : kind.wireless                             ? CKEMDrive::kKindWLan
                                                                              : CKEMDrive::kKindUsb30;
        drive = std::make_unique<PageDrive>(driveKind);
        if (kind.wireless)
            drive->Add<pages_test::WLanCard>(0);
        else
            drive->Add<pages_test::FourChannelCard>(0);
        open = kind.make(drive.get());
        CKEMPropertySheet& sheet = *open.sheet;
        sheet.OnInitDialog();
        sheet.OnRefresh();
        ASSERT_TRUE(sheet.SetActivePage(open.wave));
        sheet.move(20, 20);
        grid = open.wave->Grid();
        ASSERT_GT(grid->Rows().GetCount(), 0);
        const int column = LengthColumn(*grid);
        ASSERT_GE(column, 0);
        cell = GridCell{column, 0};
        length = open.wave->Rows()[0].SampleLength;
        configRow = static_cast<size_t>(open.wave->Rows()[0].ChannelId - 1);
        stored = g_SystemConfig.Rows[configRow].SampleLength;
    }

    // Once the sheet is up and active, 200000 typed into the first row's length cell.
    void TypeTheLength()
    {
        CKEMPropertySheet& sheet = *open.sheet;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        grid->setFocus();
        grid->SetCursor(cell, 1, 1);
        tarq_test::TypeKeys(QStringLiteral("200000"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("200000"); }, 20000));
    }

    // Runs the sheet modally through the host, as the program does, with work driving it from
    // inside; a sheet that work leaves open is cancelled. The sheet's answer.
    int RunModal(const std::function<void()>& work)
    {
        QTimer::singleShot(0, open.sheet.get(), [&] {
            work();
            if (open.sheet->isVisible())
                open.sheet->done(QDialog::Rejected);
        });
        return open.sheet->DoModal();
    }

    // A press on Cancel let go beside it, on the grid: the editor loses the focus, the sheet stays.
    void PressCancelAndLetGoOnTheGrid()
    {
        CKEMPropertySheet& sheet = *open.sheet;
        QPushButton* cancel = sheet.Button(CKEMPropertySheet::kCancelId);
        tarq_test::Xdo(tarq_test::MoveTo(cancel, cancel->rect().center()) << QStringLiteral("mousedown")
                                                                            << QStringLiteral("1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isDown(); }, 20000));
        tarq_test::Xdo(tarq_test::MoveTo(grid, QPoint(5, grid->height() - 5)) << QStringLiteral("mouseup")
                                                                              << QStringLiteral("1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cancel->isDown(); }, 20000));
        ASSERT_TRUE(sheet.isVisible());
    }

    // The window is active again once the box has gone; without a window manager it is made so.
    void BackToTheSheet()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == open.sheet.get(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (!open.sheet->isActiveWindow())
                open.sheet->activateWindow();
            return open.sheet->isActiveWindow();
        }, 20000));
    }

    void ExpectNothingStored()
    {
        EXPECT_EQ(open.wave->Rows()[0].SampleLength, length);
        EXPECT_EQ(g_SystemConfig.Rows[configRow].SampleLength, stored);
        const auto* card = dynamic_cast<pages_test::FourChannelCard*>(drive->GetCard(0));
        if (card != nullptr) {
            EXPECT_TRUE(card->lengths.empty());
        }
    }

    ui::ForwardingHost realBoxes;
    ui::ScopedHost scoped{realBoxes};
    std::unique_ptr<PageDrive> drive;
    OpenSheet open;
    CVirtualGridWidget* grid = nullptr;
    GridCell cell{-1, -1};
    uint32_t length = 0;
    size_t configRow = 0;
    uint32_t stored = 0;

    // OK twice, Enter and a click on the hit page's tab, each refused; then the length mended
    // and OK.
    void EachWayOutThenMend(const SheetKind& kind)
    {
        ASSERT_NO_FATAL_FAILURE(Prepare(kind));
        tarq_test::MessageBoxClicker boxes;
        qsizetype warnings = 0;
        const int answer = RunModal([&] {
            ASSERT_NO_FATAL_FAILURE(TypeTheLength());
            CKEMPropertySheet& sheet = *open.sheet;
            auto* navigation = sheet.findChild<QListWidget*>(ui::controlName(CKEMPropertySheet::kNavigationId));
            ASSERT_NE(navigation, nullptr);
            const int waveIndex = IndexOf(sheet, open.wave);
            const int hitIndex = IndexOf(sheet, open.hit);
            QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
            const Leave leaves[] = {
                {"OK", ok, ok->rect().center()},
                {"OK again", ok, ok->rect().center()},
                {"Enter", nullptr, {}, "Return"},
                {"hit tab", navigation->viewport(), navigation->visualItemRect(navigation->item(hitIndex)).center()},
            };
            for (const Leave& leave : leaves) {
                SCOPED_TRACE(leave.name);
                ASSERT_NO_FATAL_FAILURE(Take(leave));
                ++warnings;
                ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= warnings; }, 20000));
                ASSERT_NO_FATAL_FAILURE(BackToTheSheet());
                // Whatever else the click was to bring has arrived with the next key.
                tarq_test::TypeKeys(QStringLiteral("0"));
                ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("2000000"); }, 20000));
                EXPECT_EQ(boxes.Count(), warnings);
                EXPECT_EQ(boxes.Texts().back(), ui::integerRangeMessage(1, 131056));
                EXPECT_TRUE(sheet.isVisible());
                EXPECT_EQ(sheet.GetActivePage(), open.wave);
                EXPECT_EQ(navigation->currentRow(), waveIndex);
                EXPECT_TRUE(grid->GetEditing());
                EXPECT_EQ(grid->GetEditCell(), cell);
                EXPECT_TRUE(grid->Editor()->hasFocus());
                EXPECT_FALSE(ok->isDown());
                ExpectNothingStored();
                tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("BackSpace")});
                ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("200000"); }, 20000));
            }
            // A length every card takes, and OK closes the sheet with it.
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            tarq_test::TypeKeys(QStringLiteral("1000"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("1000"); }, 20000));
            if (kind.asksSupply)
                boxes.AnswerNextWith(QMessageBox::YesRole);
            tarq_test::ClickAt(ok, ok->rect().center());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
        });
        EXPECT_EQ(answer, ui::IdOk);
        EXPECT_EQ(boxes.Count(), warnings + (kind.asksSupply ? 1 : 0));
        EXPECT_EQ(open.wave->Rows()[0].SampleLength, 1000u);
        EXPECT_EQ(g_SystemConfig.Rows[configRow].SampleLength, 1000u);
        // The card was given the length with its first channel.
        if (const auto* card = dynamic_cast<pages_test::FourChannelCard*>(drive->GetCard(0))) {
            ASSERT_FALSE(card->lengths.empty());
            EXPECT_EQ(card->lengths.front(), 1000u);
        }
    }

    // Cancel, or the window's close button, after a refused OK.
    void LeaveWithoutAWord(const SheetKind& kind, bool byWindowManager)
    {
        ASSERT_NO_FATAL_FAILURE(Prepare(kind));
        tarq_test::MessageBoxClicker boxes;
        qsizetype warnings = 0;
        const int answer = RunModal([&] {
            ASSERT_NO_FATAL_FAILURE(TypeTheLength());
            CKEMPropertySheet& sheet = *open.sheet;
            if (kind.refuses) {
                QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
                tarq_test::ClickAt(ok, ok->rect().center());
                warnings = 1;
                ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= warnings; }, 20000));
                ASSERT_NO_FATAL_FAILURE(BackToTheSheet());
            }
            if (byWindowManager) {
                ASSERT_TRUE(tarq_test::SendWindowManagerClose(sheet.winId()));
            } else {
                QPushButton* cancel = sheet.Button(CKEMPropertySheet::kCancelId);
                tarq_test::ClickAt(cancel, cancel->rect().center());
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
        });
        EXPECT_EQ(answer, ui::IdCancel);
        EXPECT_EQ(boxes.Count(), warnings);
        ExpectNothingStored();
    }

    static void Take(const Leave& leave)
    {
        if (leave.key != nullptr)
            tarq_test::Xdo({QStringLiteral("key"), QString::fromLatin1(leave.key)});
        else
            tarq_test::ClickAt(leave.widget, leave.at);
    }
};

// OK twice, Enter and a click on the hit page's tab: one warning each, the editor stays on the
// cell, the tab list marks the waveform page, OK is not left drawn pressed and nothing is
// stored. A length every card takes is then stored at OK.
TEST_F(SheetRefusal, EachWayOutWarnsOnceAndKeepsTheEditorOnTheCell)
{
    for (const SheetKind& kind : kSheets) {
        if (!kind.refuses)
            continue;
        SCOPED_TRACE(kind.name);
        EXPECT_NO_FATAL_FAILURE(EachWayOutThenMend(kind));
        open = {};
    }
}

// Scrolls the grid so that the cell lies partly out of view, on its left or on its right;
// false when the grid cannot scroll it so.
bool PutPartlyOutOfView(CVirtualGridWidget& grid, GridCell cell)
{
    for (const bool left : {true, false}) {
        const GridRect rect = grid.GetCellRect(cell);
        const int edge = left ? grid.GetFixedRect().right : grid.GetGridRect().right;
        const int shift = left ? rect.left + rect.Width() / 2 - edge : rect.right - rect.Width() / 2 - edge;
        grid.HScroll(SB_THUMBPOSITION, std::max(grid.HorzScroll().Pos + shift, 0));
        if (grid.IsCellOnScreen(cell, true) && !grid.IsCellOnScreen(cell, false))
            return true;
    }
    return false;
}

// Every grid page of every sheet whose columns pass its grid's width. On each with a length
// column that scrolling can cut, 200000 typed into a length cell partly out of view: OK warns,
// and the editor stays with its text on the cell the grid scrolled into view; the second OK
// warns again and the sheet stays open with nothing stored.
TEST_F(SheetRefusal, ARefusedLengthPartlyOutOfViewKeepsItsEditorThroughEachOK)
{
    std::vector<std::string> wide;
    int probed = 0;
    // The English captions widen the columns: the pages are swept in both languages.
    const auto chinese = qScopeGuard([] {
        UnloadResourceLibrary();
        g_LanguageIndex.store(0);
    });
    for (const bool english : {false, true}) {
        for (const SheetKind& kind : kSheets) {
            const std::string name = std::string(english ? "en " : "zh ") + kind.name;
            SCOPED_TRACE(name);
            if (english) {
                ASSERT_EQ(LoadResourceLibraryFrom(fs::path(std::getenv("TARQ_BIN_DIR")) / kResourceLibraryFileName), 1);
                g_LanguageIndex.store(1);
            }
            ASSERT_NO_FATAL_FAILURE(Prepare(kind));
            tarq_test::MessageBoxClicker boxes;
            RunModal([&] {
                CKEMPropertySheet& sheet = *open.sheet;
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
                sheet.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
                for (int i = 0; i < sheet.GetPageCount(); ++i) {
                    auto* page = dynamic_cast<CKEMGridPage*>(sheet.PageWidget(i));
                    if (page == nullptr || page->Grid() == nullptr)
                        continue;
                    ASSERT_TRUE(sheet.SetActivePage(i));
                    grid = page->Grid();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->GetGridRect().Width() > 0; }, 20000));
                    const int last = grid->Columns().GetCount() - 1;
                    if (last < 0 || grid->GetColumnRect(last).right + grid->HorzScroll().Pos <= grid->GetGridRect().right)
                        continue;
                    const int column = LengthColumn(*grid);
                    wide.push_back(name + " page " + std::to_string(i) +
                                   (column >= 0 ? " (length column)" : ""));
                    if (column < 0 || !kind.refuses || page->Rows().empty())
                        continue;
                    SCOPED_TRACE(wide.back());
                    cell = GridCell{column, 0};
                    const uint32_t before = page->Rows()[0].SampleLength;
                    grid->setFocus();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }, 20000));
                    // Columns before and after it too narrow to push it out at the sheet's size.
                    if (!PutPartlyOutOfView(*grid, cell)) {
                        wide.back() += ", never cut";
                        continue;
                    }
                    ++probed;
                    wide.back() += ", probed";
                    grid->SetCursor(cell, 1, 0);
                    tarq_test::TypeKeys(QStringLiteral("200000"));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor() && grid->Editor()->text() == QStringLiteral("200000"); }, 20000));
                    ASSERT_FALSE(grid->IsCellOnScreen(cell, false));
                    QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
                    const qsizetype warned = boxes.Count();
                    for (int press = 1; press <= 2; ++press) {
                        SCOPED_TRACE(press);
                        tarq_test::ClickAt(ok, ok->rect().center());
                        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= warned + press; }, 20000));
                        ASSERT_NO_FATAL_FAILURE(BackToTheSheet());
                        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->hasFocus(); }, 20000));
                        EXPECT_EQ(boxes.Count(), warned + press);
                        EXPECT_EQ(boxes.Texts().back(), ui::integerRangeMessage(1, 131056));
                        EXPECT_TRUE(sheet.isVisible());
                        EXPECT_EQ(sheet.GetActivePage(), page);
                        EXPECT_TRUE(grid->GetEditing());
                        EXPECT_EQ(grid->GetEditCell(), cell);
                        EXPECT_TRUE(grid->Editor()->isVisible());
                        EXPECT_EQ(grid->Editor()->text(), QStringLiteral("200000"));
                        EXPECT_TRUE(grid->IsCellOnScreen(cell, false));
                        EXPECT_EQ(ToQRect(grid->GetEditRect(cell)).intersected(grid->Editor()->geometry()),
                                  grid->Editor()->geometry());
                        EXPECT_EQ(page->Rows()[0].SampleLength, before);
                    }
                    // The length as it was, so that the next page may be shown.
                    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
                    tarq_test::TypeKeys(QString::number(before));
                    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->GetEditing(); }, 20000));
                }
            });
            open = {};
        }
    }
    for (const std::string& page : wide)
        std::printf("wide grid page: %s\n", page.c_str());
    EXPECT_GT(probed, 0);
}

// Cancel and the window's close button, also after a refused OK: no further warning, nothing
// stored.
TEST_F(SheetRefusal, CancelAndTheCloseButtonLeaveWithoutAWord)
{
    for (const SheetKind& kind : kSheets) {
        for (const bool byWindowManager : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (byWindowManager ? " close button" : " Cancel"));
            EXPECT_NO_FATAL_FAILURE(LeaveWithoutAWord(kind, byWindowManager));
            open = {};
        }
    }
}

// A length the cards take typed, a press on Cancel let go beside it (Cancel does not act), then
// OK: the sheet closes with what the editor held.
TEST_F(SheetRefusal, OkTakesWhatTheEditorHoldsAfterAPressOnCancelDraggedOff)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kSheets[2]));
    tarq_test::MessageBoxClicker boxes;
    const int answer = RunModal([&] {
        ASSERT_NO_FATAL_FAILURE(TypeTheLength());
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(QStringLiteral("1000"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("1000"); }, 20000));
        CKEMPropertySheet& sheet = *open.sheet;
        ASSERT_NO_FATAL_FAILURE(PressCancelAndLetGoOnTheGrid());
        boxes.AnswerNextWith(QMessageBox::YesRole);
        QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
        tarq_test::ClickAt(ok, ok->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
    });
    EXPECT_EQ(answer, ui::IdOk);
    EXPECT_EQ(open.wave->Rows()[0].SampleLength, 1000u);
    EXPECT_EQ(g_SystemConfig.Rows[configRow].SampleLength, 1000u);
}

// The refused text still in the cell once the focus has left the editor without taking it (a
// press on Cancel let go beside it): a click on another page's tab warns once and the tab list
// goes on marking the waveform page, which is the page shown.
TEST_F(SheetRefusal, ARefusedPageKeepsItsTabMarked)
{
    ASSERT_NO_FATAL_FAILURE(Prepare(kSheets[2]));
    tarq_test::MessageBoxClicker boxes;
    RunModal([&] {
        ASSERT_NO_FATAL_FAILURE(TypeTheLength());
        CKEMPropertySheet& sheet = *open.sheet;
        auto* navigation = sheet.findChild<QListWidget*>(ui::controlName(CKEMPropertySheet::kNavigationId));
        ASSERT_NE(navigation, nullptr);
        const int waveIndex = IndexOf(sheet, open.wave);
        ASSERT_NO_FATAL_FAILURE(PressCancelAndLetGoOnTheGrid());
        const QRect hitTab = navigation->visualItemRect(navigation->item(IndexOf(sheet, open.hit)));
        tarq_test::ClickAt(navigation->viewport(), hitTab.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= 1; }, 20000));
        ASSERT_NO_FATAL_FAILURE(BackToTheSheet());
        // Whatever else the click was to bring has arrived with the next key.
        grid->Editor()->setFocus();
        tarq_test::TypeKeys(QStringLiteral("0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("2000000"); }, 20000));
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.Texts().back(), ui::integerRangeMessage(1, 131056));
        EXPECT_EQ(sheet.GetActivePage(), open.wave);
        EXPECT_EQ(navigation->currentRow(), waveIndex);
        EXPECT_EQ(navigation->selectedItems(), QList<QListWidgetItem*>{navigation->item(waveIndex)});
        ExpectNothingStored();
    });
}

// The networked devices' sheet has its sample length on a plain page, checked at OK: OK twice
// and Enter each warn once and keep the sheet open with nothing stored; a length the devices
// take is then stored at OK.
TEST_F(SheetRefusal, TheNetworkedSheetRefusesALengthAtEachOK)
{
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    IniCache::SetString("TOLMPort", "5000");
    IniCache::SetInt("TOLMSSampleLength", 2000);
    CKEMSystemSetDlg_TOLM sheet;
    sheet.OnInitDialog();
    sheet.move(20, 20);
    tarq_test::MessageBoxClicker boxes;
    const QString refusal = QStringLiteral("采样率或者采样长度错误。");
    QTimer::singleShot(0, &sheet, [&] {
        // A sheet this leaves open is cancelled.
        const auto cancelLeftOpen = qScopeGuard([&] {
            if (sheet.isVisible())
                sheet.done(QDialog::Rejected);
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        auto* length = static_cast<QLineEdit*>(ui::findControl(&sheet.DevicePage(), CKEMPropPage_TOLMSet::kLengthId));
        ASSERT_NE(length, nullptr);
        tarq_test::ClickAt(length, length->rect().center());
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(QStringLiteral("200000"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return length->text() == QStringLiteral("200000"); }, 20000));
        QPushButton* ok = sheet.Button(CKEMPropertySheet::kOkId);
        const Leave leaves[] = {
            {"OK", ok, ok->rect().center()},
            {"OK again", ok, ok->rect().center()},
            {"Enter", nullptr, {}, "Return"},
        };
        qsizetype warnings = 0;
        for (const Leave& leave : leaves) {
            SCOPED_TRACE(leave.name);
            if (leave.key != nullptr)
                length->setFocus();
            ASSERT_NO_FATAL_FAILURE(Take(leave));
            ++warnings;
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= warnings; }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &sheet; }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] {
                if (!sheet.isActiveWindow())
                    sheet.activateWindow();
                return sheet.isActiveWindow();
            }, 20000));
            // Whatever else the click was to bring has arrived with the next key.
            length->setFocus();
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("End")});
            tarq_test::TypeKeys(QStringLiteral("0"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return length->text() == QStringLiteral("2000000"); }, 20000));
            EXPECT_EQ(boxes.Count(), warnings);
            EXPECT_EQ(boxes.Texts().back(), refusal);
            EXPECT_TRUE(sheet.isVisible());
            EXPECT_FALSE(ok->isDown());
            EXPECT_EQ(IniCache::GetInt("TOLMSSampleLength"), 2000);
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("BackSpace")});
            ASSERT_TRUE(QTest::qWaitFor([&] { return length->text() == QStringLiteral("200000"); }, 20000));
        }
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(QStringLiteral("1000"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return length->text() == QStringLiteral("1000"); }, 20000));
        tarq_test::ClickAt(ok, ok->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
        EXPECT_EQ(boxes.Count(), warnings);
    });
    EXPECT_EQ(sheet.DoModal(), ui::IdOk);
    EXPECT_EQ(IniCache::GetInt("TOLMSSampleLength"), 1000);
}

// The analysis options' pages refuse a number when they are left: a click on another page's tab
// or on OK warns once, the tab list stays on the page shown, OK is not left drawn pressed, and
// Cancel closes without a word.
TEST_F(SheetRefusal, TheOptionSheetWarnsOncePerClick)
{
    CKEMSystemOptionSetDlg sheet(1, CKEMSystemOptionSetDlg::kIconsDefault);
    sheet.move(20, 20);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    ASSERT_EQ(sheet.GetPage(sheet.GetActiveIndex()), &sheet.EventPage());
    const int eventIndex = sheet.GetActiveIndex();
    auto* amp = static_cast<QLineEdit*>(ui::findControl(&sheet.EventPage(), CKEMPropPage_EventSet::kIdAmp));
    ASSERT_NE(amp, nullptr);
    tarq_test::ClickAt(amp, amp->rect().center());
    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    tarq_test::TypeKeys(QStringLiteral("abc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amp->text() == QStringLiteral("abc"); }, 20000));

    tarq_test::MessageBoxClicker boxes;
    auto* navigation = sheet.findChild<QListWidget*>(ui::controlName(CKEMSystemOptionSetDlg::kIdNavigation));
    ASSERT_NE(navigation, nullptr);
    auto* ok = static_cast<QPushButton*>(ui::findControl(&sheet, ui::IdOk));
    ASSERT_NE(ok, nullptr);
    const int otherIndex = eventIndex == 0 ? 1 : 0;
    const Leave leaves[] = {
        {"other tab", navigation->viewport(), navigation->visualItemRect(navigation->item(otherIndex)).center()},
        {"OK", ok, ok->rect().center()},
    };
    qsizetype warnings = 0;
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.name);
        tarq_test::ClickAt(leave.widget, leave.at);
        ++warnings;
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= warnings; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (!sheet.isActiveWindow())
                sheet.activateWindow();
            return sheet.isActiveWindow();
        }, 20000));
        // Whatever else the click was to bring has arrived with the next key.
        amp->setFocus();
        tarq_test::TypeKeys(QStringLiteral("d"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return amp->text().endsWith(QStringLiteral("d")); }, 20000));
        EXPECT_EQ(boxes.Count(), warnings);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.GetActiveIndex(), eventIndex);
        EXPECT_EQ(navigation->currentRow(), eventIndex);
        EXPECT_EQ(navigation->selectedItems(), QList<QListWidgetItem*>{navigation->item(eventIndex)});
        EXPECT_FALSE(ok->isDown());
    }
    auto* cancel = ui::findControl(&sheet, ui::IdCancel);
    ASSERT_NE(cancel, nullptr);
    tarq_test::ClickAt(cancel, cancel->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 20000));
    EXPECT_EQ(boxes.Count(), warnings);
}

} // namespace
