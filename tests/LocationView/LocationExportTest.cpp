// The table of located events: the file byte for byte in both languages, its name, and what
// the user is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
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

// Hands out the rows of a table held here.
LocatedRowReader From(const std::vector<LocatedEventRow>& rows)
{
    return [&rows](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
        out.insert(out.end(), rows.begin() + static_cast<std::ptrdiff_t>(first),
                   rows.begin() + static_cast<std::ptrdiff_t>(first + count));
        return true;
    };
}

bool Export(const std::vector<LocatedEventRow>& rows)
{
    return ExportLocationTable(rows.size(), From(rows));
}

class LocationExport : public ::testing::Test {
protected:
    QString Chosen(const char* name) const { return QString::fromStdString((folder.Path() / name).string()); }

    tarq_test::TempFolder folder;
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
};

TEST_F(LocationExport, TableMatchesTheGoldenFilesInBothLanguages)
{
    // Any identifier but 4 is English.
    for (const auto& [language, golden] : {std::pair{9, "LocationTable_en.xls"}, std::pair{0, "LocationTable_en.xls"},
                                           std::pair{4, "LocationTable_zh.xls"}}) {
        tarq_test::PrimaryLanguageScope scope(language);
        host.answerFile(Chosen("table"));
        EXPECT_TRUE(Export(Rows()));
        EXPECT_EQ(tarq_test::ReadFile(folder.Path() / "table.xls"), Golden(golden)) << language;
    }
}

TEST(LocationExportPath, PathGetsTheExtensionUnlessItHoldsItAnywhere)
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

TEST_F(LocationExport, WritesThroughTheSaveDialogAndTellsWhatFailed)
{
    tarq_test::PrimaryLanguageScope english(9);

    // Cancelled: nothing written, nothing said.
    EXPECT_FALSE(Export(Rows()));
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].kind, ui::ScriptedHost::Kind::SaveFile);
    EXPECT_EQ(host.questions()[0].file.fileName, QStringLiteral("*.xls"));
    EXPECT_EQ(host.questions()[0].file.filter, QStringLiteral("excel file(*.xls)"));

    // An older file of that name is replaced.
    const std::filesystem::path target = folder.Path() / "table.xls";
    std::ofstream(target) << "old contents that are longer than nothing";
    host.answerFile(Chosen("table"));
    EXPECT_TRUE(Export(Rows()));
    EXPECT_EQ(tarq_test::ReadFile(target), Golden("LocationTable_en.xls"));
    ASSERT_EQ(host.questions().size(), 3u);
    EXPECT_EQ(host.questions()[2].icon, ui::Icon::Information);

    // A folder in the way and a folder that does not exist: the file cannot be written, and
    // the user is told so with the program's message for a file it cannot reach (this
    // test runs without the English texts).
    const std::filesystem::path busy = folder.Path() / "busy.xls";
    std::filesystem::create_directories(busy / "inside");
    host.answerFile(QString::fromStdString(busy.string()));
    EXPECT_FALSE(Export(Rows()));
    host.answerFile(Chosen("missing/t.xls"));
    EXPECT_FALSE(Export(Rows()));
    ASSERT_EQ(host.questions().size(), 7u);
    for (size_t q : {4u, 6u})
        EXPECT_TRUE(host.questions()[q].text.startsWith(QString::fromUtf8("无法访问文件，因为另一个程序正在使用此文件。\n")))
            << host.questions()[q].text.toStdString();

    // The disk fills part-way, memory runs out while rows are formed, the rows are cleared
    // meanwhile: the earlier table stays whole, with nothing beside it, and the message names
    // the file and why.
    const auto names = tarq_test::FolderNames(folder.Path());
    std::vector<LocatedEventRow> many;
    for (int k = 0; k < 3000; ++k)
        many.push_back(Rows()[k % 2]);
    const struct {
        const char* name;
        size_t fileLimit;
        LocatedRowReader read;
        const char* why; // the system's words; empty for the program's own
    } failures[] = {
        {"full disk", Golden("LocationTable_en.xls").size() / 2, From(many), "File too large"},
        {"no memory", 0,
         [&](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
             if (first > 0)
                 throw std::bad_alloc();
             return From(many)(first, count, out);
         },
         "Cannot allocate memory"},
        {"cleared", 0,
         [&](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
             return first == 0 && From(many)(first, count, out);
         },
         ""},
    };
    const QString unreachable = QString::fromUtf8("无法访问文件，因为另一个程序正在使用此文件。\n") +
                                QString::fromStdString(target.string() + ": ");
    for (const auto& f : failures) {
        {
            std::optional<tarq_test::FileSizeLimit> full;
            if (f.fileLimit > 0)
                full.emplace(f.fileLimit);
            host.answerFile(QString::fromStdString(target.string()));
            EXPECT_FALSE(ExportLocationTable(many.size(), f.read)) << f.name;
        }
        const QString told = host.questions().back().text;
        EXPECT_TRUE(told.startsWith(unreachable)) << told.toStdString();
        if (*f.why != 0)
            EXPECT_EQ(told.mid(unreachable.size()), QString::fromUtf8(f.why)) << f.name;
        else
            EXPECT_GT(told.size(), unreachable.size()) << f.name << ": a reason is given";
        EXPECT_EQ(tarq_test::ReadFile(target), Golden("LocationTable_en.xls")) << f.name;
        EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names) << f.name;
    }
}

} // namespace
