/*
 * Checks that texts come from the built-in Chinese table until the English library is loaded, and
 * from that table again once it is unloaded. LoadResString serves both states, and
 * LoadEnglishResourceLibrary finds the library through TARQ_HOME. The id lists under
 * TARQ_SOURCE_DIR are held against the tables, to catch ids without a text and texts without a
 * listed id. Library and environment belong to the whole process, so the fixture clears both after
 * each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "KEMCommon/ResString.h"
#include "KEMCommon/StringTable.h"

namespace fs = std::filesystem;

namespace {

fs::path BinDir()
{
    const char* dir = std::getenv("TARQ_BIN_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

fs::path SourceDir()
{
    const char* dir = std::getenv("TARQ_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// Lines of a data file that are not comments: first field as the id, second kept as text.
std::map<unsigned, std::string> ReadIdFile(const fs::path& file)
{
    std::map<unsigned, std::string> ids;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // A '#' marks a comment only in the first column.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        unsigned id = 0;
        std::string rest;
        // Only the first word after the id is kept, which suffices for the language codes. When an
        // id occurs twice, the later line wins.
        fields >> id >> rest;
        ids[id] = rest;
    }
    return ids;
}

class StringTableTest : public testing::Test {
protected:
    void TearDown() override
    {
        UnloadResourceLibrary();
        ::unsetenv("TARQ_HOME");
    }
    fs::path Library() const { return BinDir() / kResourceLibraryFileName; }
};

// A null en means that the English wording is not pinned and just has to be there.
struct Sample {
    unsigned id;
    const char* zh;
    const char* en;
};

// Blanks and line breaks are part of the texts: 425 starts with a blank in English only, 265 with
// a line break in Chinese only.
const Sample kSamples[] = {
    {111, "没有找到英文资源动态库，请联系您的服务商。",
     "Can not find English resource dynamic library. Please contact your service provider."},
    {184, "无效", "Ignore"},
    {240, "幅度（dB）", "Amplitude(dB)"},
    {265, "\n加载中,请稍等... ", "Loading, Please wait..."},
    {425, "柱面定位设置", " Cylinder Setup"},
    {439, "TARQ的一个实例已在运行，一次只能运行一个实例。",
     "An instance of TARQ is running and can run only one instance at a time."},
    {597, "开关量触发", "Switch"},
    {630, "波形总数: %u, 已完成: %u.  耗时: %02d时%02d分%02d秒.", nullptr},
};

} // namespace

TEST_F(StringTableTest, ChineseWithoutTheLibraryEnglishWithIt)
{
    // The Chinese checks mean nothing if a library is still loaded, so the test stops here in that
    // case.
    ASSERT_FALSE(IsResourceLibraryLoaded());
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(LoadResString(s.id), s.zh);
    }
    ASSERT_EQ(LoadResourceLibraryFrom(Library()), 1) << Library();
    EXPECT_TRUE(IsResourceLibraryLoaded());
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.id);
        if (s.en != nullptr) {
            EXPECT_EQ(LoadResString(s.id), s.en);
        } else {
            EXPECT_FALSE(LoadResString(s.id).empty());
        }
    }
    UnloadResourceLibrary();
    EXPECT_EQ(LoadResString(184), "无效");
}

TEST_F(StringTableTest, UnknownIdIsEmptyInBothLanguages)
{
    // An id without a text is no error and gives an empty string. 272 lies between ids that are in
    // use, so a lookup must not settle for the nearest entry.
    for (unsigned id : {0u, 1u, 99u, 272u, 99999u, 0xFFFFFFFFu})
        EXPECT_EQ(LoadResString(id), "") << id;
    ASSERT_EQ(LoadResourceLibraryFrom(Library()), 1);
    for (unsigned id : {0u, 1u, 99u, 272u, 99999u, 0xFFFFFFFFu})
        EXPECT_EQ(LoadResString(id), "") << id;
}

TEST_F(StringTableTest, ProgramFolderComesFromTarqHome)
{
    ::setenv("TARQ_HOME", BinDir().c_str(), 1);
    // The variable was set just now, so the path has to be worked out at the time of the call and
    // not once at program start.
    EXPECT_EQ(DefaultResourceLibraryPath(), Library());
    ASSERT_EQ(LoadEnglishResourceLibrary(), 1);
    EXPECT_EQ(LoadResString(447), "File");
}

TEST_F(StringTableTest, MissingOrForeignLibraryKeepsChinese)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("tarq-strings-missing-" + std::to_string(::getpid()));
    // A run with the same process id may have left its folder behind, and a file in it would spoil
    // the check for a missing library.
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("TARQ_HOME", dir.c_str(), 1);
    EXPECT_EQ(LoadEnglishResourceLibrary(), 0);
    EXPECT_FALSE(IsResourceLibraryLoaded());
    EXPECT_EQ(LoadResString(111), "没有找到英文资源动态库，请联系您的服务商。");

    // A file of that name that is no library at all.
    std::ofstream(dir / kResourceLibraryFileName) << "not a library";
    // A file of the right name is not enough: it has to load as a library, and a failed attempt
    // must leave the Chinese texts in use.
    EXPECT_EQ(LoadEnglishResourceLibrary(), 0);
    EXPECT_EQ(LoadResString(447), "文件");
    fs::remove_all(dir);
}

// Every id the program quotes with a text has it in both languages; ids whose text exists in
// one language only are listed and carry that text in both tables.
TEST_F(StringTableTest, EveryGatheredIdResolvesInBothLanguages)
{
    const auto ids = ReadIdFile(SourceDir() / "TARQ.resources/string-ids.txt");
    const auto oneLanguage = ReadIdFile(SourceDir() / "TARQ.resources/one-language-ids.txt");
    // A list that cannot be opened gives an empty map, and the loops below would then pass without
    // checking anything.
    ASSERT_GT(ids.size(), 300u);
    std::map<unsigned, std::string> chinese;
    for (const auto& [id, unused] : ids) {
        // Collected before the library is loaded, because after that LoadResString answers in
        // English.
        chinese[id] = LoadResString(id);
        EXPECT_FALSE(chinese[id].empty()) << "Chinese " << id;
    }
    ASSERT_EQ(LoadResourceLibraryFrom(Library()), 1);
    for (const auto& [id, unused] : ids) {
        const std::string english = LoadResString(id);
        EXPECT_FALSE(english.empty()) << "English " << id;
        if (oneLanguage.count(id) != 0) {
            EXPECT_EQ(english, chinese[id]) << "one-language id " << id;
        }
    }
    for (const auto& [id, language] : oneLanguage) {
        // An id listed for one language has to be in the main list too; otherwise the comparison
        // above would never reach it.
        EXPECT_EQ(ids.count(id), 1u) << id;
        EXPECT_TRUE(language == "zh" || language == "en") << id;
    }
}

// Both tables are sorted, unique and cover the same ids: a lookup finds every entry and
// switching language never loses a text.
TEST_F(StringTableTest, TablesAreSortedAndMatch)
{
    std::set<unsigned> chineseIds;
    for (std::size_t i = 0; i < g_ChineseStringTableSize; ++i) {
        if (i > 0) {
            // Strictly less covers order and uniqueness at once, as two equal neighbours fail as
            // well.
            EXPECT_LT(g_ChineseStringTable[i - 1].id, g_ChineseStringTable[i].id) << i;
        }
        chineseIds.insert(g_ChineseStringTable[i].id);
    }
    const auto ids = ReadIdFile(SourceDir() / "TARQ.resources/string-ids.txt");
    std::set<unsigned> listed;
    for (const auto& [id, unused] : ids)
        listed.insert(id);
    // Comparing the sets works both ways: a listed id missing from the table fails, and so does a
    // table entry that is not listed.
    EXPECT_EQ(chineseIds, listed);

    ASSERT_EQ(LoadResourceLibraryFrom(Library()), 1);
    for (unsigned id : chineseIds) {
        bool found = false;
        // The returned text is not needed: the flag tells whether the entry exists.
        LookUpString(id, &found);
        EXPECT_TRUE(found) << id;
    }
}
