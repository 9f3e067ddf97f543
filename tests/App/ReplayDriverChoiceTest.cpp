/*
 * Checks how a recording file is matched to the replay driver class that plays it, and which file
 * name and folder the choice hands on. RecordingMadeBy gets real recordings from the store with a
 * given driver name in their header, while other cases write raw bytes; Choose then splits the
 * path into the arguments ChooseReplayDriver takes. The header text comes from the global
 * g_SystemConfig, so it has to be rebuilt before the store writes a recording.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/ReplayDriverChoice.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A recording of one hit written by the store with driverName in its settings header,
// renamed to name; its path.
std::string RecordingMadeBy(const tarq_test::TempFolder& home, const std::string& driverName, const std::string& name)
{
    // One folder per driver keeps recordings apart that are later given the same name. The closing
    // slash matters, since file names are simply appended to this string.
    const std::string folder = (home.Path() / driverName).string() + "/";
    fs::create_directories(folder);
    const std::string kept = g_SystemConfig.DriverName;
    g_SystemConfig.DriverName = driverName;
    tarq_test::EmptyViewLayout layout;
    // The layout is a local, so the host pointer is cleared again before this function returns;
    // otherwise the global would keep a dangling pointer.
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.BuildXml();
    g_SystemConfig.SetViewLayoutHost(nullptr);
    // Only the field goes back. The header text built above still holds driverName, and that is
    // what the recording built below carries.
    g_SystemConfig.DriverName = kept;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 1;
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    if (first.empty())
        return std::string();
    // Only the hit file is renamed; the waveform file of the pair keeps the name the store gave
    // it.
    fs::rename(folder + first, folder + name);
    return folder + name;
}

ReplayChoiceResult Choose(const std::string& path, ReplayDriverChoice& out)
{
    const fs::path p(path);
    std::string extension = p.extension().string();
    // extension() includes the dot, but the chooser takes "pra", not ".pra".
    if (!extension.empty())
        extension.erase(0, 1);
    return ChooseReplayDriver(path, p.filename().string(), extension, out);
}

} // namespace

// Recordings written by the store name the driver that made them; the replay driver
// follows from that name, and the recording keeps its extension as its replay name.
TEST(ReplayDriverChoice, SettingsHeadersNameTheReplayOfTheirDriver)
{
    tarq_test::TempFolder home;
    const struct {
        const char* driver;
        const char* replay;
    } cases[] = {
        {"CKEMDrive_USB30_16Bit", "CKEMDrive_File_USB30_16Bit"},
        {"CKEMDrive_WLan", "CKEMDrive_File_WLan"},
        {"CKEMDrive_Lan", "CKEMDrive_File_Lan"},
        {"CKEMDrive_USB16Bit", "CKEMDrive_File_USB16Bit"},
        // The networked devices record as the USB 3.0 16-bit cards do.
        {"CKEMDrive_DRAL1", "CKEMDrive_File_USB30_16Bit"},
        {"CKEMDrive_TOLM", "CKEMDrive_File_TOLM"},
        // No closing quote among the bytes read: the wireless-LAN replay.
        {"CKEMDrive_USB30_16Bit_Extended", "CKEMDrive_File_WLan"},
    };
    for (const auto& c : cases) {
        const std::string path = RecordingMadeBy(home, c.driver, "data_0101.pra");
        ASSERT_FALSE(path.empty()) << c.driver;
        ReplayDriverChoice choice;
        ASSERT_EQ(Choose(path, choice), ReplayChoiceResult::Chosen) << c.driver;
        EXPECT_EQ(choice.ClassName, c.replay) << c.driver;
        EXPECT_EQ(choice.FileName, "data_0101.pra") << c.driver;
        EXPECT_EQ(choice.Folder, (home.Path() / c.driver).string() + "/") << c.driver;
    }
}

TEST(ReplayDriverChoice, OlderRecordingsByTheirFirstBytesAndAnythingElseRefused)
{
    tarq_test::TempFolder home;
    const std::string folder = home.Path().string() + "/";
    // Content with zero bytes is given with its length, as a plain literal would end at the first
    // zero. Three zero bytes are accepted, yet changing any one of them, as in 05 00 00, 00 02 00
    // or 00 00 05, is enough for a refusal.
    const struct {
        std::string content;
        ReplayChoiceResult result;
        const char* replay;
    } cases[] = {
        {"vizXXXX", ReplayChoiceResult::Chosen, "CKEMDrive_File_USB16Bit"},
        {std::string("\x04\x01\x04\xff", 4), ReplayChoiceResult::Chosen, "CKEMDrive_File_Mobrix"},
        {std::string("\x00\x00\x00", 3), ReplayChoiceResult::Chosen, "CKEMDrive_File_Mobrix"},
        {std::string("\x05\x00\x00", 3), ReplayChoiceResult::UnknownKind, ""},
        {std::string("\x00\x02\x00", 3), ReplayChoiceResult::UnknownKind, ""},
        {std::string("\x00\x00\x05", 3), ReplayChoiceResult::UnknownKind, ""},
        {"PK\x03\x04", ReplayChoiceResult::UnknownKind, ""},
        {"<?", ReplayChoiceResult::UnknownKind, ""}, // shorter than three bytes
        // An XML start with garbage, or a recording cut inside its header, names no driver.
        {"<?xml version=\"1.0\"?>\n<TARQ DriverName=\"CKEMDrive_Lan\">" + std::string(140000, '\x01'),
         ReplayChoiceResult::NotARecording, ""},
        {"<?xml version=\"1.0\"?>\n<TARQ DriverName=\"CKEMDrive_Lan\"><DataFile /></TARQ>",
         ReplayChoiceResult::NotARecording, ""},
        {"<?x\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"",
         ReplayChoiceResult::NotARecording, ""},
        {"", ReplayChoiceResult::UnknownKind, ""},
    };
    for (const auto& c : cases) {
        // The folder holds no waveform file beside this one, so a broken header cannot be made
        // good from the other file of a pair.
        const std::string path = home.Write("data_0101.pra", c.content).string();
        ReplayDriverChoice choice;
        // A marker value shows that a refusal leaves the output alone; an empty name could not be
        // told from one that was cleared.
        choice.ClassName = "untouched";
        EXPECT_EQ(Choose(path, choice), c.result) << c.replay;
        if (c.result == ReplayChoiceResult::Chosen) {
            EXPECT_EQ(choice.ClassName, c.replay);
            EXPECT_EQ(choice.FileName, "data_0101") << "the replay adds the extensions itself";
            EXPECT_EQ(choice.Folder, folder);
        } else {
            EXPECT_EQ(choice.ClassName, "untouched") << "nothing chosen";
        }
    }
    ReplayDriverChoice choice;
    EXPECT_EQ(Choose(folder + "missing.pra", choice), ReplayChoiceResult::CannotOpen);
}

TEST(ReplayDriverChoice, ARecordingNamedWithoutFolderHasAnEmptyReplayFolder)
{
    tarq_test::TempFolder home;
    home.Write("vizdata.aed", "viz");
    // The working directory belongs to the whole process, so it is put back before the ASSERT
    // below, which would leave the test early on failure.
    const fs::path previous = fs::current_path();
    fs::current_path(home.Path());
    ReplayDriverChoice choice;
    const ReplayChoiceResult result = ChooseReplayDriver("vizdata.aed", "vizdata.aed", "aed", choice);
    fs::current_path(previous);
    ASSERT_EQ(result, ReplayChoiceResult::Chosen);
    EXPECT_EQ(choice.Folder, "");
    EXPECT_EQ(choice.FileName, "vizdata");
}

TEST(ReplayDriverChoice, HeaderNamesAreCutAtTheirLastQuote)
{
    // In the zero byte case the name ends at the quote at index 13. Were the text read past the
    // zero at index 14, the last quote would be the one at 15 and the name would take in stray
    // bytes.
    const struct {
        std::string text;
        const char* replay;
    } cases[] = {
        {"CKEMDrive_DRAL1\" ExParamTrig", "CKEMDrive_File_USB30_16Bit"},
        {"CKEMDrive_DRAL1X\" ExParamTri", "CKEMDrive_File_DRAL1X"},
        {"\"\"CKEMDrive_WLan\"", "CKEMDrive_File_WLan"},
        {"Abc\"", "Abc_File"},
        {std::string("CKEMDrive_Lan\"\0\"xyz", 19), "CKEMDrive_File_Lan"}, // the text ends at a zero byte
        {"CKEMDrive_NoQuoteAtAll", "CKEMDrive_File_WLan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplayClassOfHeader(c.text), c.replay) << c.text;
}

// A hit file whose header a kill tore while it was rewritten: the waveform file of its pair
// carries the same header and names the driver.
TEST(ReplayDriverChoice, AHitFileWithATornHeaderIsKnownByTheOtherFileOfItsPair)
{
    tarq_test::TempFolder home;
    const std::string pra = RecordingMadeBy(home, "CKEMDrive_WLan", "data_0101.pra");
    ASSERT_FALSE(pra.empty());
    const fs::path folder = fs::path(pra).parent_path();
    // The pair is recognised by its shared name, so the waveform file must follow the hit file to
    // data_0101.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".aed")
            fs::rename(e.path(), folder / "data_0101.aed");
    {
        // Opening for both reading and writing keeps the existing content, where writing alone
        // would truncate it. The block closes the stream, so the torn bytes are on disk before
        // Choose reads the file.
        std::fstream file(pra, std::ios::binary | std::ios::in | std::ios::out);
        // Bytes 300 to 4395 are overwritten, while the XML start stays whole, so the file still
        // looks like a recording with a settings header.
        file.seekp(300);
        const std::string torn(4096, '\x01');
        file.write(torn.data(), static_cast<std::streamsize>(torn.size()));
        ASSERT_TRUE(file.good());
    }
    ReplayDriverChoice choice;
    ASSERT_EQ(Choose(pra, choice), ReplayChoiceResult::Chosen);
    EXPECT_EQ(choice.ClassName, "CKEMDrive_File_WLan");
    // The driver name came from the waveform file, but the replay is still given the hit file.
    EXPECT_EQ(choice.FileName, "data_0101.pra");
}
