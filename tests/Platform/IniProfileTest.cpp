/*
 * Pins how IniProfile reads, edits and saves INI text, and how ProgramFolder finds its folder. The
 * first tests work in memory: Parse or SetString fills a profile, and GetString, SectionLines or
 * Text shows the result. The IniFiles tests go through Load and Save in a temporary folder and
 * compare raw bytes, including after a save that fails. The last test changes TARQ_HOME for the
 * whole process and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/IniProfile.h"
#include "Platform/ProgramFolder.h"
#include "support/FileLimits.h"

namespace fs = std::filesystem;
using platform::IniProfile;

namespace {

// Gives each test its own new folder in dir_, removed with its contents afterwards. Write and Read
// work in binary, so line ends and a byte order mark are compared exactly as stored.
class IniFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string, and dir_ is taken from
        // it afterwards.
        std::string tmpl = (fs::temp_directory_path() / "tarq_ini_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

} // namespace

TEST(IniProfile, ReadRulesOfThePrivateProfile)
{
    IniProfile p;
    p.Parse("Stray=before any section\n"
            "[Main]\n"
            "  Mode = 1 \n"
            "; Mode=commented\n"
            "mode=2\n"
            "Expr=a=b\n"
            "NoEquals\n"
            "\n"
            "[Other]\n"
            "Mode=9\n"
            "[MAIN]\n"
            "Mode=3\n"
            "Late=4\n");

    // A repeated section is still listed, in its own spelling, although lookups by name reach only
    // the first one.
    EXPECT_EQ(p.SectionNames(), (std::vector<std::string>{"Main", "Other", "MAIN"}));

    struct Case {
        const char* section;
        const char* key;
        const char* expected; // nullptr: absent
    } cases[] = {
        {"Main", "Mode", "1"},  // first duplicate key wins, trimmed
        {"main", "MODE", "1"},  // names ignore letter case
        {"Main", "Expr", "a=b"}, // split at the first '='
        {"Main", "Late", nullptr}, // only the first section of a name counts
        {"Other", "Mode", "9"},
        {"Main", "Stray", nullptr},
        {"Main", "; Mode", nullptr},
        {"Missing", "Mode", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto v = p.GetString(c.section, c.key);
        if (c.expected == nullptr)
            EXPECT_FALSE(v.has_value());
        else
            EXPECT_EQ(v.value_or("<absent>"), c.expected);
    }

    // The lines come from the first section only, so "Mode=3" and "Late=4" are missing. Blanks
    // around name and value, empty lines and comments are dropped; the duplicate key and the line
    // without '=' stay.
    EXPECT_EQ(p.SectionLines("MAIN"),
              (std::vector<std::string>{"Mode=1", "mode=2", "Expr=a=b", "NoEquals"}));
}

TEST(IniProfile, WritingMergesIntoTheTextAndKeepsEverythingElse)
{
    IniProfile p;
    p.Parse("; hand-written notes\n"
            "[Default]\n"
            "SampleMode=0\n"
            "Unknown = keep me\n"
            "\n"
            "[Network]\n"
            "Host=1.2.3.4\n"
            "[default]\n"
            "SampleMode=7\n");

    p.SetString("DEFAULT", "samplemode", "1");  // the first section and key, whatever the case
    // The new key goes before the blank line that ends the section, not after it.
    p.SetString("Default", "ParamViewCount", "4000"); // new key at the end of its section
    p.SetString("Colours", "Wave", "255");           // new section at the end
    // CR and LF each become a space, hence the two spaces in the expected Host line; kept as they
    // are, they would let the value add a key of its own.
    p.SetString("Network", "Host", "line\r\nInjected=1"); // a value stays on its line

    EXPECT_EQ(p.Text(),
              "; hand-written notes\n"
              "[Default]\n"
              "SampleMode=1\n"
              "Unknown = keep me\n"
              "ParamViewCount=4000\n"
              "\n"
              "[Network]\n"
              "Host=line  Injected=1\n"
              "[default]\n"
              "SampleMode=7\n"
              "[Colours]\n"
              "Wave=255\n");
}

TEST(IniProfile, NamesThatCannotBeReadBackAreRefused)
{
    const std::string text = "[Default]\nKey=v\n";
    struct Case {
        const char* section;
        const char* key;
    } cases[] = {
        {"Default", "[Injected]"}, {"Default", "a]b"}, {"Default", "a=b"}, {"Default", ";Key"},
        {"Default", "Key\nOther"}, {"Default", "Key\r"}, {"De]fault", "Key"}, {"[Default", "Key"},
        {"New=", "Key"}, {"New;", "Key"}, {"New\n[Default]", "Key"},
    };
    // A refused name must leave the text untouched. Taken as written, "a=b" would read back as key
    // "a" with the value "b=1", and ";Key" would be a comment.
    for (const Case& c : cases) {
        IniProfile p;
        p.Parse(text);
        EXPECT_FALSE(p.SetString(c.section, c.key, "1")) << c.section << "/" << c.key;
        EXPECT_EQ(p.Text(), text) << c.section << "/" << c.key;
    }

    // What it takes reads back as written; a value keeps '=' and ';'.
    IniProfile p;
    ASSERT_TRUE(p.SetString("Sec tion", "K.ey-1", "a=b;c"));
    IniProfile back;
    back.Parse(p.Text());
    EXPECT_EQ(back.GetString("Sec tion", "K.ey-1").value_or("<absent>"), "a=b;c");
}

TEST_F(IniFiles, SaveAndLoadKeepLineEndsAndByteOrderMark)
{
    const fs::path path = dir_ / "Config.Ini";
    Write(path, "\xEF\xBB\xBF[Default]\r\nTOLMPort=5000\r\n");

    IniProfile p;
    ASSERT_TRUE(p.Load(path));
    EXPECT_EQ(p.GetString("Default", "TOLMPort").value_or(""), "5000");
    // The added line takes the file's CRLF, and the mark in front must not hide [Default] from
    // Load.
    p.SetString("Default", "TOLMCount", "2");
    ASSERT_TRUE(p.Save(path));

    EXPECT_EQ(Read(path), "\xEF\xBB\xBF[Default]\r\nTOLMPort=5000\r\nTOLMCount=2\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(IniFiles, MissingFileAndUnwritableFolder)
{
    IniProfile p;
    EXPECT_FALSE(p.Load(dir_ / "absent.ini"));
    EXPECT_TRUE(p.SectionNames().empty());

    p.SetString("Default", "Key", "v");
    EXPECT_FALSE(p.Save(dir_ / "no_such_folder" / "x.ini"));
    // The failed save has not cost the profile its text: the same object is saved here.
    ASSERT_TRUE(p.Save(dir_ / "new.ini"));
    EXPECT_EQ(Read(dir_ / "new.ini"), "[Default]\nKey=v\n");
}

TEST_F(IniFiles, ASaveThatFailsPartWayLeavesTheFileAsItWas)
{
    const fs::path path = dir_ / "Config.Ini";
    const std::string old = "[Default]\nUsb30Simulation=2,1000,5\n";
    Write(path, old);
    IniProfile p;
    ASSERT_TRUE(p.Load(path));
    // 8192 bytes push the text past the 4096-byte limit below, so the save breaks off part-way.
    p.SetString("Default", "Comment", std::string(8192, 'c'));
    {
        tarq_test::FileSizeLimit full(4096);
        EXPECT_FALSE(p.Save(path));
    }
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(tarq_test::FolderNames(dir_), std::vector<std::string>{"Config.Ini"});

    // A folder that takes no new file: the file is not written in place either.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // Root passes permission checks, so the save is tried in a child without those rights.
    EXPECT_TRUE(tarq_test::InChildWithoutFileRights([&] { return !p.Save(path); }));
    // Write access has to return before TearDown can remove the file in the folder.
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(Read(path), old);
}

TEST(ProgramFolder, EnvironmentOverridesTheExecutableFolder)
{
    const char* saved = std::getenv("TARQ_HOME");
    // A copy, since the pointer from getenv may no longer hold after the environment is changed.
    const std::string keep = saved != nullptr ? saved : "";

    ::unsetenv("TARQ_HOME");
    EXPECT_EQ(platform::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path());
    ::setenv("TARQ_HOME", "/some/where", 1);
    EXPECT_EQ(platform::ProgramFolder(), fs::path("/some/where"));
    ::setenv("TARQ_HOME", "", 1);
    EXPECT_EQ(platform::ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path());

    if (saved != nullptr)
        ::setenv("TARQ_HOME", keep.c_str(), 1);
    else
        ::unsetenv("TARQ_HOME");
}
