/*
 * Tests the INI cache against real files: a test writes a file, loads it, changes values through
 * the cache, saves, and compares the bytes on disk. The cache is called without an object, so its
 * state outlives a test; the fixture therefore gives each test its own folder and loads an empty
 * path afterwards. The expected texts show that a save edits the file as it stands at that moment
 * and does not rebuild it from the cached values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "KEMCommon/IniCache.h"

namespace fs = std::filesystem;

namespace {

class IniCacheFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "tarq_inicache_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "Config.Ini").string();
    }
    void TearDown() override
    {
        // Takes the cache off the folder that is about to go; without a path, Save returns 0 and
        // writes nothing.
        IniCache::Load("");
        fs::remove_all(dir_);
    }

    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next Load.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string path_;
};

} // namespace

TEST_F(IniCacheFiles, MissingFileStartsEmptyAndSaveCreatesDefault)
{
    IniCache::Load(path_);
    EXPECT_EQ(IniCache::GetString("SampleMode"), "");
    EXPECT_EQ(IniCache::GetInt("SampleMode"), 0);
    EXPECT_EQ(IniCache::Save(), 1);
    EXPECT_FALSE(fs::exists(path_)); // nothing cached, nothing written

    IniCache::SetInt("SampleMode", 1);
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    EXPECT_EQ(IniCache::GetInt("SampleMode"), 1);
    ASSERT_EQ(IniCache::Save(), 1);
    EXPECT_EQ(Read(), "[Default]\nSampleMode=1\nTOLMAddress=127.0.0.1\n");

    // Loading again makes the value come from disk, not from the cached entry set above.
    IniCache::Load(path_);
    EXPECT_EQ(IniCache::GetString("TOLMAddress"), "127.0.0.1");
}

TEST_F(IniCacheFiles, HandEditedFileKeepsWhatTheCacheDoesNotKnow)
{
    Write("; edited by hand\r\n"
          "[Default]\r\n"
          "SampleMode=0\r\n"
          "TOLMSetup=rate=10;len=6000\r\n"
          "TOLMPort=5000\r\n"
          "TOLMPort=6000\r\n"
          "ParamViewCount=12abc\r\n"
          "WaveBrowser_WaveColor=red\r\n"
          "\r\n"
          "[Vendor]\r\n"
          "Secret=kept\r\n");
    IniCache::Load(path_);
    // Only the first '=' splits key from value, and a ';' inside a value starts no comment.
    EXPECT_EQ(IniCache::GetString("TOLMSetup"), "rate=10;len=6000");
    EXPECT_EQ(IniCache::GetString("TOLMPort"), "5000"); // the first duplicate wins
    // GetInt reads leading digits, so "12abc" gives 12, while "red" gives 0, the same as a missing
    // key.
    EXPECT_EQ(IniCache::GetInt("ParamViewCount"), 12);
    EXPECT_EQ(IniCache::GetInt("WaveBrowser_WaveColor"), 0);
    EXPECT_EQ(IniCache::GetString("Secret"), ""); // not the first section

    IniCache::SetInt("SampleMode", 1);
    IniCache::SetString("TOLMCount", "0");
    // Someone edits the file while the program runs: keys the cache never saw survive.
    std::ofstream(path_, std::ios::binary | std::ios::app) << "Added=later\r\n";
    ASSERT_EQ(IniCache::Save(), 1);

    // The new key goes after the last entry of the first section, before its blank line, and takes
    // the file's CR LF. "12abc" stays because reading it as a number does not change the stored
    // text.
    EXPECT_EQ(Read(), "; edited by hand\r\n"
                      "[Default]\r\n"
                      "SampleMode=1\r\n"
                      "TOLMSetup=rate=10;len=6000\r\n"
                      "TOLMPort=5000\r\n"
                      "TOLMPort=6000\r\n"
                      "ParamViewCount=12abc\r\n"
                      "WaveBrowser_WaveColor=red\r\n"
                      "TOLMCount=0\r\n"
                      "\r\n"
                      "[Vendor]\r\n"
                      "Secret=kept\r\n"
                      "Added=later\r\n");
}

TEST_F(IniCacheFiles, TheFirstSectionOfTheFileTakesEveryReadAndWrite)
{
    Write("[Other]\nSampleMode=1\n[Default]\nSampleMode=0\nOnlyHere=x\n[Other]\nLate=y\n");
    IniCache::Load(path_);
    EXPECT_EQ(IniCache::GetInt("SampleMode"), 1);
    EXPECT_EQ(IniCache::GetString("OnlyHere"), "");
    // A later section that repeats the first one's name is not merged into it.
    EXPECT_EQ(IniCache::GetString("Late"), "");

    IniCache::SetString("ParamViewCount", "3000");
    ASSERT_EQ(IniCache::Save(), 1);
    EXPECT_EQ(Read(), "[Other]\nSampleMode=1\nParamViewCount=3000\n[Default]\nSampleMode=0\nOnlyHere=x\n"
                      "[Other]\nLate=y\n");
}

TEST_F(IniCacheFiles, KeyCaseSplitsTheCacheButNotTheFile)
{
    Write("[Default]\nSampleMode=0\n");
    IniCache::Load(path_);
    IniCache::SetString("samplemode", "1");
    EXPECT_EQ(IniCache::GetString("SampleMode"), "0");
    EXPECT_EQ(IniCache::GetString("samplemode"), "1");
    // Matching against the file ignores case, so the save changes the existing line, keeps its
    // spelling and adds no second one.
    ASSERT_EQ(IniCache::Save(), 1);
    // Written in key order: "SampleMode" first, then "samplemode" over the same line.
    EXPECT_EQ(Read(), "[Default]\nSampleMode=1\n");
}

TEST_F(IniCacheFiles, NoPathNoSaveAndAFailedWriteIsReported)
{
    IniCache::Load("");
    IniCache::SetString("Key", "v");
    EXPECT_EQ(IniCache::GetString("Key"), "v");
    EXPECT_EQ(IniCache::Save(), 0);

    // The load accepts a path whose folder is missing, but Save does not create that folder, so
    // opening the file for writing fails.
    IniCache::Load((dir_ / "missing_folder" / "Config.Ini").string());
    IniCache::SetString("Key", "v");
    EXPECT_EQ(IniCache::Save(), 0);
}

TEST_F(IniCacheFiles, DefaultPathIsBesideTheProgram)
{
    const char* saved = std::getenv("TARQ_HOME");
    // The text is copied first because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("TARQ_HOME", dir_.c_str(), 1);
    // EXPECT lets the test go on after a mismatch, so the variable is still put back.
    EXPECT_EQ(IniCache::DefaultPath(), dir_ / "Config.Ini");
    if (saved != nullptr)
        ::setenv("TARQ_HOME", keep.c_str(), 1);
    else
        ::unsetenv("TARQ_HOME");
}
