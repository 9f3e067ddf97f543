// The table of located events: the file byte for byte in both languages, its name, and what
// the user is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KEMCommon/Language.h"
#include "LocationView/LocationExport.h"
#include "UiKit/Host.h"
#include "support/FileLimits.h"
#include "support/LanguageScope.h"
#include "support/TempFolder.h"

namespace {

std::string Golden(const char* name)
{
    return tarq_test::ReadFile(std::filesystem::path(LOCVIEW_GOLDEN_DIR) / name);
}

LocateHit Hit(int32_t channel, uint32_t sequence, double us)
{
    LocateHit hit;
    hit.channel = channel;
    hit.sequence = sequence;
    hit.time = us;
    return hit;
}

// A cluster whose last event has 3 hits and one whose last event has 11 (10 are shown).
std::vector<LocatedEventRow> Rows()
{
    std::vector<LocatedEventRow> rows(2);
    rows[0] = {12.34, -5.06, 0.0, {Hit(3, 0, 1234.5678), Hit(5, 1, 1500.0), Hit(2, 2, 2000.25)}};
    rows[1] = {1000.96, 250.25, -0.04, {}};
    for (int k = 0; k < 11; ++k)
        rows[1].hits.push_back(Hit(k + 1, 100 + k, 10000.0 + k * 10.5));
    return rows;
}

TEST(LocationExport, TableMatchesTheGoldenFilesInBothLanguages)
{
    EXPECT_EQ(LocationTableText(Rows(), 9), Golden("LocationTable_en.xls"));
    EXPECT_EQ(LocationTableText(Rows(), 4), Golden("LocationTable_zh.xls")) << "GB2312 header";
    // Any identifier but 4 is English.
    EXPECT_EQ(LocationTableText({}, 0), LocationTableText({}, 9));
}

TEST(LocationExport, PathGetsTheExtensionUnlessItHoldsItAnywhere)
{
    const struct {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"/data/run", "/data/run.xls"},
        {"/data/run.XLS", "/data/run.XLS.xls"},
        {"/data/run.xls", "/data/run.xls"},
        {"/data/old.xls/run", "/data/old.xls/run"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocationTablePath(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.path)) << c.chosen;
}

TEST(LocationExport, WritesThroughTheSaveDialogAndTellsWhatFailed)
{
    tarq_test::TempFolder folder;
    tarq_test::PrimaryLanguageScope english(9);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);

    // Cancelled: nothing written, nothing said.
    EXPECT_FALSE(ExportLocationTable(Rows()));
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].kind, ui::ScriptedHost::Kind::SaveFile);
    EXPECT_EQ(host.questions()[0].file.fileName, QStringLiteral("*.xls"));
    EXPECT_EQ(host.questions()[0].file.filter, QStringLiteral("excel file(*.xls)"));

    // An older file of that name is replaced.
    const std::filesystem::path target = folder.Path() / "table.xls";
    std::ofstream(target) << "old contents that are longer than nothing";
    host.answerFile(QString::fromStdString((folder.Path() / "table").string()));
    EXPECT_TRUE(ExportLocationTable(Rows()));
    EXPECT_EQ(tarq_test::ReadFile(target), Golden("LocationTable_en.xls"));
    ASSERT_EQ(host.questions().size(), 3u);
    EXPECT_EQ(host.questions()[2].icon, ui::Icon::Information);

    // A folder in the way and a folder that does not exist: the file cannot be written, and
    // the user is told so with the program's message for a file it cannot reach (this
    // test runs without the English texts).
    const std::filesystem::path busy = folder.Path() / "busy.xls";
    std::filesystem::create_directories(busy / "inside");
    host.answerFile(QString::fromStdString(busy.string()));
    EXPECT_FALSE(ExportLocationTable(Rows()));
    host.answerFile(QString::fromStdString((folder.Path() / "missing" / "t.xls").string()));
    EXPECT_FALSE(ExportLocationTable(Rows()));
    ASSERT_EQ(host.questions().size(), 7u);
    for (size_t q : {4u, 6u})
        EXPECT_TRUE(host.questions()[q].text.startsWith(QString::fromUtf8("无法访问文件，因为另一个程序正在使用此文件。\n")))
            << host.questions()[q].text.toStdString();

    // The disk fills part-way: the earlier table stays whole, with nothing beside it, and
    // the message names the file.
    const auto names = tarq_test::FolderNames(folder.Path());
    {
        tarq_test::FileSizeLimit full(Golden("LocationTable_en.xls").size() / 2);
        host.answerFile(QString::fromStdString(target.string()));
        EXPECT_FALSE(ExportLocationTable(Rows()));
    }
    EXPECT_TRUE(host.questions().back().text.contains(QString::fromStdString(target.string())))
        << host.questions().back().text.toStdString();
    EXPECT_EQ(tarq_test::ReadFile(target), Golden("LocationTable_en.xls"));
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names);
}

} // namespace
