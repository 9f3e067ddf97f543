/*
 * Drives SystemConfig through the life of a settings file: LoadFile parses the text into a
 * document, Apply copies the document into the public fields, and Save builds the document from
 * those fields and writes it out. Tests that use a file check the return value (1 for taken, 0 for
 * refused) along with the fields, or the bytes and names left on disk. A view layout host has to
 * be set first, because Apply, Save and BuildXml return 0 without one. Other tests hand an XML
 * element straight to ReadDevices or ReadDataFile, with no file involved.
 */
#include "ConfigFixture.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "KEMCommon/Language.h"
#include "KEMCommon/SettingsXml.h"
#include "support/FileLimits.h"
#include "support/KilledWrites.h"
#include "support/LockWait.h"

namespace fs = std::filesystem;

namespace {


// The odd entries are deliberate and checked by the first test: channel 200 lies beyond the 128
// rows Apply leaves, the third channel has no ChannelId, DecimateRate 0 is not kept, and the
// PartPowerFroms index changes no entry. Of the two tab names, the first is the user's own and the
// second a default name in English.
const char* kHandWritten =
    "<?xml version=\"1.0\" ?>\n"
    "<TARQ DriverName=\"CKEMDrive_WLan\" ExParamTriger=\"1\" ExParamThred=\"70\" WaveMaxTime=\"5000\" HighTriger=\"0\" LangID=\"9\">\n"
    "  <ViewGroup ViewGroupCount=\"2\">\n"
    "    <ViewGroupItem GroupName=\"视图组一\"><KEMSplitter RowCount=\"1\" ColCount=\"1\" /></ViewGroupItem>\n"
    "    <ViewGroupItem GroupName=\"New view group\"><KEMSplitter RowCount=\"1\" ColCount=\"1\" /></ViewGroupItem>\n"
    "  </ViewGroup>\n"
    "  <Devices>\n"
    "    <Channel ChannelId=\"3\" Exsisted=\"1\" WaveTrigMode=\"-1\" IncrementDB=\"34\" SampleFreq=\"2000\" />\n"
    "    <Channel ChannelId=\"200\" Exsisted=\"1\" />\n"
    "    <Channel Gain=\"4\" />\n"
    "  </Devices>\n"
    "  <DataFile DataFileName=\"Vessel\" DataFilePath=\"/tmp/\" DataFileLabel=\"罐 a&amp;b\" SaveFileMaxSize=\"50\" SaveFileMaxCount=\"3\">\n"
    "    <ParamFilter FilterCount=\"1\" AmpAllowance=\"2.5\"><Filter FilterIndex=\"0\" FilterParam=\"3\" FilterMin=\"40\" FilterMax=\"100\" /></ParamFilter>\n"
    "    <ExParam WorkMode=\"3\" DecimateRate=\"0\"><PartPowerFroms Index=\"7\" Value=\"9\" /><PartPowerTos Index=\"1\" Value=\"300\" /></ExParam>\n"
    "  </DataFile>\n"
    "</TARQ>\n";

} // namespace

// Takes one text the whole way: file to document, document to fields, fields back to bytes. The
// comparison of bytes at the end also catches changes in attribute order, indentation and values
// that the single field checks do not name.
TEST_F(ConfigTest, HandWrittenFileAppliesAndSavesToTheGoldenBytes)
{
    // The language index is process-wide and decides the default tab name, so the test sets it
    // rather than inherit what an earlier test left. At 0, the English default in the file must
    // come out as the Chinese one.
    g_LanguageIndex = 0;
    WriteCp936(Path("hand.aec"), kHandWritten);
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    ASSERT_EQ(cfg.LoadFile(Path("hand.aec")), 1);
    ASSERT_EQ(cfg.Apply(1), 1);

    EXPECT_EQ(cfg.DriverName, "CKEMDrive_WLan");
    EXPECT_EQ(cfg.ExParamTriger, 1);
    EXPECT_EQ(cfg.ExParamThred, 70);
    EXPECT_EQ(cfg.WaveMaxTime, 5000);
    EXPECT_EQ(cfg.HighTriger, 0);
    // A new SystemConfig has 256 rows and Apply leaves 128, so the valid indices are 0 to 127.
    // Channel 200 of the file has no row to land in and is passed over without failing Apply.
    ASSERT_EQ(cfg.Rows.size(), 128u);
    EXPECT_EQ(cfg.Rows[3].Exsisted, 1u);
    EXPECT_EQ(cfg.Rows[3].WaveTrigMode, -1);
    EXPECT_EQ(cfg.Rows[3].ChannelId, 3);
    EXPECT_EQ(cfg.Rows[0].Gain, 4u); // no "ChannelId": row 0
    EXPECT_EQ(cfg.Rows[127].ChannelId, 127);
    EXPECT_EQ(cfg.DataFileName, "Vessel");
    EXPECT_EQ(cfg.DataFilePath, "/tmp/");
    EXPECT_EQ(cfg.DataFileLabel, "罐 a&b");
    EXPECT_EQ(cfg.SaveFileMaxSize, 50);
    EXPECT_EQ(cfg.SaveFileMaxCount, 3);
    EXPECT_EQ(cfg.ParamFilter.FilterCount, 1);
    EXPECT_EQ(cfg.ParamFilter.AmpAllowance, 2.5f);
    // The file's 3 does not replace the default 48 but joins it: 48 + 3 = 51, or 0x33 in
    // hexadecimal.
    EXPECT_EQ(cfg.ExParam.Spectrum.WorkMode, 51u);
    // The file says 0, yet the field ends at 2, the same value a configuration has by default.
    EXPECT_EQ(cfg.ExParam.Spectrum.DecimateRate, 2u);
    EXPECT_EQ(cfg.ExParam.Spectrum.PartPowerTos[1], 300u);
    // The file sets index 7 to 9. The entry is ignored, so the 9 must not turn up anywhere in the
    // array.
    for (uint32_t v : cfg.ExParam.Spectrum.PartPowerFroms)
        EXPECT_EQ(v, 0u);
    // The other language's default tab name follows the language; a name the user gave stays.
    ASSERT_TRUE(host.saved);
    const TiXmlElement* first = host.saved->FirstChildElement("ViewGroupItem");
    EXPECT_STREQ(first->Attribute("GroupName"), "视图组一");
    EXPECT_STREQ(first->NextSiblingElement("ViewGroupItem")->Attribute("GroupName"), "新视图组");

    ASSERT_EQ(cfg.Save(), 1);
    // TARQ_SOURCE_DIR has to be set in the environment: getenv returns null for an unset name, and
    // a std::string cannot be built from null.
    const std::string golden = std::string(std::getenv("TARQ_SOURCE_DIR")) + "/tests/KEMCommon/data/hand_saved.aec";
    const std::string saved = ReadBytes(Path("hand.aec"));
    // With TARQ_UPDATE_GOLDEN set, the golden file is rewritten first and the comparison below
    // then reads back what was just written. Set it only to accept an intended change of the
    // format, and look at the difference before committing it.
    if (std::getenv("TARQ_UPDATE_GOLDEN") != nullptr)
        std::ofstream(golden, std::ios::binary) << saved;
    EXPECT_EQ(saved, ReadBytes(golden));
}

// Levels are held to 0 to 140. In row 0, -1 becomes 0, while 4294967295 and 400 become 140; the
// large value must be read as unsigned, since wrapped to -1 it would end at 0. Row 1 shows that 0
// and 140 themselves are kept. In row 2, text that is no number and attributes that are absent
// both give the default 40.
TEST_F(ConfigTest, ChannelLevelsAreHeldToTheirRange)
{
    TiXmlDocument doc;
    ASSERT_TRUE(settings_xml::ParseText(
        "<Devices>"
        "<Channel ChannelId=\"0\" ParamThreashold=\"-1\" SampleThreshold=\"4294967295\" IncrementDB=\"400\" />"
        "<Channel ChannelId=\"1\" ParamThreashold=\"45\" SampleThreshold=\"140\" IncrementDB=\"0\" />"
        "<Channel ChannelId=\"2\" ParamThreashold=\"x\" />"
        "</Devices>",
        doc));
    SystemConfig cfg;
    cfg.ReadDevices(doc.FirstChildElement("Devices"));
    // The columns hit, wave and gain stand for ParamThreashold, SampleThreshold and IncrementDB,
    // in the order the attributes have in the text above.
    const struct {
        int row;
        uint32_t hit, wave, gain;
    } expected[] = {{0, 0, 140, 140}, {1, 45, 140, 0}, {2, 40, 40, 40}};
    for (const auto& e : expected) {
        const CChannelConfigGridRow& r = cfg.Rows[static_cast<size_t>(e.row)];
        EXPECT_EQ(r.ParamThreashold, e.hit) << e.row;
        EXPECT_EQ(r.SampleThreshold, e.wave) << e.row;
        EXPECT_EQ(r.IncrementDB, e.gain) << e.row;
    }
}

// An empty path and a missing file are different cases: the empty path returns 0, while a missing
// file is created with the blank document and counts as a successful load. Applying that document
// leaves the fields at their defaults, because its sections are empty.
TEST_F(ConfigTest, MissingFileGetsTheBlankDocumentAndDefaults)
{
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    EXPECT_EQ(cfg.Rows.size(), 256u);
    EXPECT_EQ(cfg.LoadFile(""), 0);
    EXPECT_EQ(cfg.ColumnConfig.IsCheck[8], 1); // column defaults set even for an empty path
    ASSERT_EQ(cfg.LoadFile(Path("new.aec")), 1);
    // The whole text is compared, so the CRLF line ends, the four-space indentation and the order
    // of the sections are all fixed by this check.
    EXPECT_EQ(ReadBytes(Path("new.aec")),
              "<?xml version=\"1.0\" ?>\r\n<TARQ>\r\n    <ViewGroup />\r\n    <Devices />\r\n    <DataFile />\r\n"
              "    <GlobalFilter />\r\n    <ColumnConfig />\r\n</TARQ>\r\n");
    ASSERT_EQ(cfg.Apply(0), 1);
    EXPECT_EQ(cfg.Rows.size(), 128u);
    EXPECT_EQ(cfg.DataFileName, "VornData");
    EXPECT_EQ(cfg.DataFilePath, (dir / "Data").string() + "/");
    EXPECT_EQ(cfg.DriverName, "CKEMDrive_USB30_16Bit");
}

// Every default of the configuration and its blocks survives a save and a fresh load.
TEST_F(ConfigTest, DefaultsReadBackFromASavedFile)
{
    {
        // The first object lives in its own block, so nothing but the file on disk carries values
        // over to the second one.
        SystemConfig cfg;
        FakeViewHost host;
        cfg.SetViewLayoutHost(&host);
        ASSERT_EQ(cfg.LoadFile(Path("d.aec")), 1);
        ASSERT_EQ(cfg.Apply(0), 1);
        cfg.DataFilePath = "/tmp/";
        ASSERT_EQ(cfg.Save(), 1);
    }
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    // Disturb everything the file must restore.
    cfg.ExParamThred = 1;
    cfg.WaveMaxTime = 1;
    cfg.HighTriger = 0;
    cfg.SaveFileMaxSize = 1;
    cfg.SaveFileCycle = 0;
    cfg.PromptSaveFile = 0;
    cfg.bSaveFile = 0;
    cfg.ExParam.FixTime = 1;
    cfg.ExParam.Spectrum.WaveTrigType = 0;
    cfg.ExParam.Spectrum.FFTLen = 9;
    ASSERT_EQ(cfg.LoadFile(Path("d.aec")), 1);
    // The columns are disturbed only now because LoadFile sets the column defaults itself.
    // Disturbed before the load, they would be restored by it, and the checks below would say
    // nothing about what Apply reads from the file.
    cfg.ColumnConfig.IsCheck[0] = 0;
    cfg.ColumnConfig.ParamUnit[0] = "x";
    ASSERT_EQ(cfg.Apply(0), 1);
    EXPECT_EQ(cfg.ExParamTriger, 0);
    EXPECT_EQ(cfg.ExParamThred, 50);
    EXPECT_EQ(cfg.WaveMaxTime, 30000);
    EXPECT_EQ(cfg.HighTriger, 1);
    EXPECT_EQ(cfg.LangID, 4);
    EXPECT_EQ(cfg.DataFileName, "VornData");
    EXPECT_EQ(cfg.DataFileLabel, "");
    EXPECT_EQ(cfg.SaveFileMaxSize, 200);
    EXPECT_EQ(cfg.SaveFileMaxCount, 1);
    EXPECT_EQ(cfg.SaveFileCycle, 1);
    EXPECT_EQ(cfg.PromptSaveFile, 1);
    EXPECT_EQ(cfg.bSaveFile, 1);
    EXPECT_EQ(cfg.ReplaySpeed, 200);
    EXPECT_EQ(cfg.WaveReplaySpeed, 50);
    EXPECT_EQ(cfg.ReplayParam, 1);
    EXPECT_EQ(cfg.ReplayWave, 1);
    EXPECT_EQ(cfg.ReplayWaveToParam, 0);
    EXPECT_EQ(cfg.ExParam.FixTime, 1000u);
    EXPECT_EQ(cfg.ExParam.Spectrum.WaveTrigType, 1u);
    EXPECT_EQ(cfg.ExParam.Spectrum.FFTLen, 1u);
    EXPECT_EQ(cfg.ExParam.Spectrum.DecimateRate, 2u);
    EXPECT_EQ(cfg.ExParam.Spectrum.WorkMode, 48u);
    EXPECT_EQ(cfg.ColumnConfig.IsCheck[0], 1);
    EXPECT_EQ(cfg.ColumnConfig.IsCheck[9], 0);
    EXPECT_EQ(cfg.ColumnConfig.ParamUnit[0], "V");
    // Indices 11 and 12 sit on either side of the change from factor 1 to factor 0, so a shift by
    // one entry in writing or reading shows here.
    EXPECT_EQ(cfg.ColumnConfig.ParamFactor[11], 1.0f);
    EXPECT_EQ(cfg.ColumnConfig.ParamFactor[12], 0.0f);
    // A freshly built row serves as the reference instead of literal numbers, so this part checks
    // the round trip and goes on holding when a default is changed.
    const CChannelConfigGridRow def;
    for (const CChannelConfigGridRow& row : cfg.Rows) {
        EXPECT_EQ(row.ParamThreashold, def.ParamThreashold);
        EXPECT_EQ(row.ParamLockOut, def.ParamLockOut);
        EXPECT_EQ(row.SampleLength, def.SampleLength);
        EXPECT_EQ(row.DigFilterType, def.DigFilterType);
    }
    const HitEventFilter defFilter;
    EXPECT_EQ(cfg.GlobalFilter.ELT, defFilter.ELT);
    EXPECT_EQ(cfg.AlarmFilter.MinSensorCount, defFilter.MinSensorCount);
    EXPECT_EQ(cfg.ParamFilter.SoundVelocity, defFilter.SoundVelocity);
}

// Refusing a file in the default load mode has three effects: LoadFile returns 0, the old bytes
// move to a ".bad" name, and a blank document takes the original path. The object also keeps the
// new name and the reason, for telling the user.
TEST_F(ConfigTest, UnreadableFileIsMovedAsideAndReplaced)
{
    std::ofstream(Path("broken.aec"), std::ios::binary) << "this is not xml <<<";
    SystemConfig cfg;
    EXPECT_EQ(cfg.LoadFile(Path("broken.aec")), 0);
    EXPECT_EQ(cfg.LastMovedAsidePath(), Path("broken.aec") + ".bad");
    EXPECT_EQ(cfg.LastRefusalReason(), "not XML: Error document empty.");
    EXPECT_EQ(ReadBytes(Path("broken.aec.bad")), "this is not xml <<<");
    // rfind with position 0 can only match at the very start, so this tests the beginning of the
    // file without comparing the rest.
    EXPECT_EQ(ReadBytes(Path("broken.aec")).rfind("<?xml version=\"1.0\" ?>\r\n<TARQ>", 0), 0u);
}

namespace {

// Root reads and writes whatever the permissions say: the work runs on a thread that gave up
// that right.
void WithoutFileRights(const std::function<void()>& work)
{
    // Linux keeps capabilities per thread, and the raw system call changes the calling thread
    // alone, so the test's main thread keeps its rights for setup and later checks. The join comes
    // at once, which keeps the captured references valid for as long as the thread runs.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the capability interface passes 64 bits as two 32-bit halves, so the kernel
        // expects an array of two. Both capabilities cleared below have numbers under 32 and lie
        // in the first half.
        __user_cap_data_struct caps[2] = {};
        // If the capabilities cannot be read or set, the work still runs, with its rights
        // unchanged. A test that depends on the loss has to verify it for itself, as the probe in
        // the next test does.
        if (::syscall(SYS_capget, &header, caps) == 0) {
            caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            ::syscall(SYS_capset, &header, caps);
        }
        work();
    }).join();
}

} // namespace

// Moving a file needs write permission on its folder, not on the file, so settings that cannot be
// opened can still be kept under the ".bad" name. The text itself is well formed, which makes the
// permission the only ground for refusal.
TEST_F(ConfigTest, FileWithoutReadPermissionIsMovedAsideNotOverwritten)
{
    const std::string settings = "<TARQ DriverName=\"CKEMDrive_WLan\"><ViewGroup/><Devices/><DataFile/></TARQ>";
    std::ofstream(Path("locked.aec"), std::ios::binary) << settings;
    fs::permissions(Path("locked.aec"), fs::perms::none);
    int loaded = -1;
    bool unreadable = false;
    WithoutFileRights([&] {
        // The probe runs on the same thread as the load and shows that opening really fails there.
        // It is asserted after the thread has ended; without it, a thread that kept its rights
        // would give failures that are hard to interpret.
        std::FILE* probe = std::fopen(Path("locked.aec").c_str(), "rb");
        unreadable = probe == nullptr;
        if (probe != nullptr)
            std::fclose(probe);
        SystemConfig cfg;
        loaded = cfg.LoadFile(Path("locked.aec"));
        EXPECT_EQ(cfg.LastMovedAsidePath(), Path("locked.aec") + ".bad");
        EXPECT_EQ(cfg.LastRefusalReason(), "cannot be opened: Permission denied");
    });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(ReadBytes(Path("locked.aec.bad")), settings);
    EXPECT_EQ(ReadBytes(Path("locked.aec")).rfind("<?xml version=\"1.0\" ?>\r\n<TARQ>", 0), 0u);
}

// Copies are numbered from the second one on: ".bad", ".bad2", ".bad3". Each round overwrites the
// blank document that the refusal before it left at the path, and no earlier copy may be lost to a
// later one.
TEST_F(ConfigTest, EveryRefusalKeepsItsOwnCopy)
{
    const std::string path = Path("twice.aec");
    for (const char* text : {"first <<<", "second <<<", "third <<<"}) {
        std::ofstream(path, std::ios::binary) << text;
        SystemConfig cfg;
        EXPECT_EQ(cfg.LoadFile(path), 0);
    }
    EXPECT_EQ(ReadBytes(path + ".bad"), "first <<<");
    EXPECT_EQ(ReadBytes(path + ".bad2"), "second <<<");
    EXPECT_EQ(ReadBytes(path + ".bad3"), "third <<<");
}

TEST_F(ConfigTest, AnUnreadableFileThatCannotBeMovedIsNeitherReplacedNorSavedOver)
{
    const fs::path folder = Path("readonly");
    fs::create_directory(folder);
    const std::string path = (folder / "default.aec").string();
    std::ofstream(path, std::ios::binary) << "half written <<<";
    // The file stays writable for its owner and only the folder is closed. Renaming or creating a
    // file in the folder fails, while writing into the existing file would be permitted, so the
    // old text survives only if Save refuses.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    WithoutFileRights([&] {
        SystemConfig cfg;
        FakeViewHost host;
        cfg.SetViewLayoutHost(&host);
        EXPECT_EQ(cfg.LoadFile(path), 0);
        // An empty path tells the caller that the file is still where it was, although the load
        // was refused and a reason is given.
        EXPECT_EQ(cfg.LastMovedAsidePath(), "");
        EXPECT_EQ(cfg.LastRefusalReason(), "not XML: Error document empty.");
        EXPECT_EQ(cfg.Save(), 0) << "the file the user could not have read is not overwritten";
    });
    // Write permission on the folder has to come back before the end of the test, or its contents
    // could not be removed without special rights.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(ReadBytes(path), "half written <<<");
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "default.aec");
}

TEST_F(ConfigTest, ASaveThatFailsPartWayKeepsTheFileAndSaysWhy)
{
    const std::string path = Path("default.aec");
    WriteCp936(path, kHandWritten);
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    ASSERT_EQ(cfg.LoadFile(path), 1);
    // The first Save turns the handwritten text into the program's own form. The bytes taken next
    // are therefore what a Save writes, and their size gives a sensible limit for the failing
    // attempts.
    ASSERT_EQ(cfg.Save(), 1);
    const std::string saved = ReadBytes(path);
    const std::string other = Path("other.aec");
    WriteCp936(other, kHandWritten);
    const std::string otherBytes = ReadBytes(other);
    // The log folder the failures are written to may come; nothing else.
    const auto settingsFiles = [&] {
        std::vector<std::string> names = tarq_test::FolderNames(dir);
        std::erase(names, std::string("Log"));
        return names;
    };
    const auto names = settingsFiles();

    cfg.DataFileName = "Changed";
    {
        // The disk fills half-way through each save: the exit's and a Save As over a file.
        tarq_test::FileSizeLimit full(saved.size() / 2);
        EXPECT_EQ(cfg.Save(), 0);
        EXPECT_EQ(cfg.LastSaveFailure(), std::strerror(EFBIG));
        EXPECT_EQ(cfg.SaveAs(other), 0);
    }
    EXPECT_EQ(ReadBytes(path), saved);
    EXPECT_EQ(ReadBytes(other), otherBytes);
    // The same names as before means that the failed saves left no partial or temporary file
    // behind.
    EXPECT_EQ(settingsFiles(), names);

    // A failure must not spoil the object: the changed name is still in memory, the next Save
    // succeeds, and the old failure text is cleared.
    ASSERT_EQ(cfg.Save(), 1);
    EXPECT_EQ(cfg.LastSaveFailure(), "");
    EXPECT_NE(ReadBytes(path).find("DataFileName=\"Changed\""), std::string::npos);
}

// A save of the settings file written into the file itself (it has a second name) and cut by a
// kill: the next start reads the whole file as it was, and moves nothing aside.
TEST_F(ConfigTest, ASaveInPlaceCutByAKillIsReadWholeAtTheNextStart)
{
    const std::string path = Path("default.aec");
    WriteCp936(path, kHandWritten);
    const std::string before = ReadBytes(path);
    // With a second hard link, putting a new file in place of the old one would leave "second.aec"
    // with the old contents. Both names stay the same file only if the save writes into it.
    fs::create_hard_link(path, Path("second.aec"));
    std::string saved;
    {
        SystemConfig cfg;
        FakeViewHost host;
        cfg.SetViewLayoutHost(&host);
        ASSERT_EQ(cfg.LoadFile(path), 1);
        cfg.DataFileName = "Changed";
        // Saving under another name yields the exact bytes a save would write while "default.aec"
        // stays as it was. The helper file is removed again because the folder is listed at the
        // end.
        ASSERT_EQ(cfg.SaveAs(Path("changed.aec")), 1);
        saved = ReadBytes(Path("changed.aec"));
        fs::remove(Path("changed.aec"));
    }
    // The cut comes at half of the new text, which must lie well past the end of the old one. If
    // the old text had 1000 bytes, the new one would have over 4000 and the cut would fall beyond
    // 2000, so every old byte had been written over and none could be read from its old place.
    ASSERT_GT(saved.size(), 4 * before.size());
    ASSERT_TRUE(tarq_test::KillAWriteInPlace(path, saved, saved.size() / 2));
    // Makes sure that the interrupted write did change the file; otherwise the recovery below
    // would have nothing to recover.
    ASSERT_NE(ReadBytes(path), before);

    SystemConfig start;
    FakeViewHost host;
    start.SetViewLayoutHost(&host);
    EXPECT_EQ(start.LoadFile(path), 1);
    EXPECT_EQ(start.LastMovedAsidePath(), "");
    start.Apply(0);
    EXPECT_EQ(start.DataFileName, "Vessel");
    EXPECT_EQ(ReadBytes(path), before);
    std::vector<std::string> names = tarq_test::FolderNames(dir);
    std::erase(names, std::string("Log"));
    EXPECT_EQ(names, (std::vector<std::string>{"default.aec", "second.aec"}));
}

// Covers the two load modes that do not repair. Refuse returns 0 and keeps the current document,
// path and columns, so Save goes on writing to the old file. LeaveFile also returns 0, and the new
// object then has nothing that it may save. In both modes the broken file stays unmoved and the
// missing one is not created.
TEST_F(ConfigTest, LoadsThatMustNotRepairLeaveTheFileAndRefuseKeepsTheDocumentInUse)
{
    const std::string good = Path("good.aec");
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    ASSERT_EQ(cfg.LoadFile(good), 1);
    cfg.DataFileName = "Mine";
    ASSERT_EQ(cfg.Save(), 1);
    const std::string broken = Path("broken.aec");
    std::ofstream(broken, std::ios::binary) << "not xml <<<";
    const std::string missing = Path("missing.aec");

    // A load in the default mode resets the columns, even for an empty path. This mark shows that
    // a refused load returns before that happens.
    cfg.ColumnConfig.IsCheck[20] = 1;
    for (const std::string& path : {broken, missing}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cfg.LoadFile(path, SystemConfig::LoadMode::Refuse), 0);
        EXPECT_FALSE(cfg.LastRefusalReason().empty());
        EXPECT_EQ(cfg.FilePath, good);
        EXPECT_EQ(cfg.ColumnConfig.IsCheck[20], 1);
        EXPECT_EQ(cfg.Save(), 1) << "the document in use is still there";
    }
    for (const std::string& path : {broken, missing}) {
        SCOPED_TRACE(path);
        SystemConfig other;
        other.SetViewLayoutHost(&host);
        EXPECT_EQ(other.LoadFile(path, SystemConfig::LoadMode::LeaveFile), 0);
        EXPECT_EQ(other.Save(), 0);
    }
    EXPECT_EQ(ReadBytes(broken), "not xml <<<");
    EXPECT_FALSE(fs::exists(broken + ".bad"));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_NE(ReadBytes(good).find("DataFileName=\"Mine\""), std::string::npos);
}

TEST_F(ConfigTest, AFileReadsEachFilterUnderTheLockItsMatchingThreadsTake)
{
    // The three ELT values differ, so a filter block read into the wrong filter would show in the
    // checks at the end.
    WriteCp936(Path("f.aec"), "<TARQ><ViewGroup/><Devices/><DataFile DataFileName=\"R\"><ParamFilter ELT=\"7\"/>"
                              "<AlarmFilter ELT=\"8\"/></DataFile><GlobalFilter><ParamFilter ELT=\"9\"/></GlobalFilter></TARQ>");
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    ASSERT_EQ(cfg.LoadFile(Path("f.aec")), 1);
    struct Case {
        const char* filter;
        CMyCriticalSection& lock;
    };
    // The recording and alarm locks belong to this object, whereas the global filter's lock comes
    // from a static function and is shared by all configurations.
    const Case cases[] = {{"recording", cfg.ParamFilterLock},
                          {"alarm", cfg.AlarmFilterLock},
                          {"global", HitEventFilter::GlobalFilterLock()}};
    for (const Case& c : cases) {
        int applied = 0;
        // Apply is run against one lock at a time, so a filter that is read without its own lock
        // cannot hide behind the other two. The value 1 checked afterwards shows that Apply also
        // finished its work.
        EXPECT_TRUE(tarq_test::WaitsForLock(c.lock, [&] { applied = cfg.Apply(0); })) << c.filter;
        EXPECT_EQ(applied, 1) << c.filter;
    }
    EXPECT_EQ(cfg.ParamFilter.ELT, 7);
    EXPECT_EQ(cfg.AlarmFilter.ELT, 8);
    EXPECT_EQ(cfg.GlobalFilter.ELT, 9);
}

// "default.aec" through a start and an exit, twice: a file the program cannot take whole is
// refused at the first start, and what the exit writes is taken at the next.
TEST_F(ConfigTest, WhatTheExitWritesTheNextStartReads)
{
    struct Case {
        const char* what;
        std::string text;
        int firstLoad;
        const char* driver; // as the first start applies it
    };
    // The two refused texts end up with the default driver, because a blank document took their
    // place. The two accepted ones keep the driver they name, despite the stray tag in front or
    // the zero bytes behind.
    const Case cases[] = {
        {"markup the parser stops in front of", "<\">\">", 0, "CKEMDrive_USB30_16Bit"},
        {"a stray tag before the settings", "<\">\r\n<TARQ DriverName=\"CKEMDrive_WLan\"><ViewGroup/><Devices/><DataFile/></TARQ>",
         1, "CKEMDrive_WLan"},
        {"settings after the document", "<TARQ/>\r\n<TARQ DriverName=\"CKEMDrive_WLan\"/>x", 0, "CKEMDrive_USB30_16Bit"},
        {"settings written into space set aside, ended by 0x1A",
         "<TARQ DriverName=\"CKEMDrive_WLan\"><ViewGroup/><Devices/><DataFile/></TARQ>\r\n" + std::string(65536, '\0') +
             "\x1A",
         1, "CKEMDrive_WLan"},
    };
    for (const Case& c : cases) {
        // Clears the copy left by the case before, so that a refusal gets the plain ".bad" name
        // again.
        fs::remove(Path("default.aec.bad"));
        WriteCp936(Path("default.aec"), c.text);
        FakeViewHost host;
        {
            SystemConfig start;
            start.SetViewLayoutHost(&host);
            EXPECT_EQ(start.LoadFile(Path("default.aec")), c.firstLoad) << c.what;
            // The file is moved aside exactly when the load is refused: a first load of 1 goes
            // with an empty path, and 0 with a path that is set.
            EXPECT_EQ(start.LastMovedAsidePath().empty(), c.firstLoad == 1) << c.what;
            start.Apply(0);
            EXPECT_EQ(start.DriverName, c.driver) << c.what;
            ASSERT_EQ(start.Save(), 1) << c.what;
        }
        // Removed once more so that the check for ".bad" below speaks about the second start
        // alone.
        fs::remove(Path("default.aec.bad"));
        SystemConfig next;
        next.SetViewLayoutHost(&host);
        EXPECT_EQ(next.LoadFile(Path("default.aec")), 1) << c.what;
        EXPECT_EQ(next.LastMovedAsidePath(), "") << c.what;
        EXPECT_FALSE(fs::exists(Path("default.aec.bad"))) << c.what;
        next.Apply(0);
        EXPECT_EQ(next.DriverName, c.driver) << c.what;
    }
}

// Both limits must act before the parser runs. The nested file has 100000 open tags and no closing
// ones; the large file exceeds the allowed size by a single byte, the smallest excess there is.
TEST_F(ConfigTest, FileNestedTooDeepOrTooLargeIsMovedAsideUnparsed)
{
    {
        // Deep enough to exhaust the stack if it were parsed.
        std::ofstream deep(Path("deep.aec"), std::ios::binary);
        deep << "<?xml version=\"1.0\" ?>\r\n<TARQ>";
        for (int i = 0; i < 100000; ++i)
            deep << "<a>";
    }
    std::ofstream(Path("large.aec"), std::ios::binary) << "<TARQ/>";
    fs::resize_file(Path("large.aec"), settings_xml::kMaxTextBytes + 1); // sparse: costs no disk
    for (const char* name : {"deep.aec", "large.aec"}) {
        // The size is taken before the load and compared with that of the moved file, which avoids
        // reading the large one into memory.
        const uintmax_t size = fs::file_size(Path(name));
        SystemConfig cfg;
        EXPECT_EQ(cfg.LoadFile(Path(name)), 0) << name;
        EXPECT_EQ(cfg.LastMovedAsidePath(), Path(name) + ".bad");
        EXPECT_EQ(fs::file_size(Path(name) + ".bad"), size) << name;
        EXPECT_EQ(ReadBytes(Path(name)).rfind("<?xml version=\"1.0\" ?>\r\n<TARQ>", 0), 0u) << name;
    }
}

TEST_F(ConfigTest, RootRulesSampleModeAndLanguageOnce)
{
    // "TARQ" is found although another element comes first at the top level.
    WriteCp936(Path("r.aec"), "<Other /><TARQ DriverName=\"\" LangID=\"9\"><ViewGroup /><Devices /><DataFile /></TARQ>");
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    ASSERT_EQ(cfg.LoadFile(Path("r.aec")), 1);
    ASSERT_EQ(cfg.Apply(0), 1);
    EXPECT_EQ(cfg.DriverName, "CKEMDrive_USB30_16Bit"); // empty name
    EXPECT_EQ(cfg.LangID, 9);

    WriteCp936(Path("r.aec"), "<TARQ DriverName=\"CKEMDrive_WLan\" LangID=\"4\"><ViewGroup /><Devices /><DataFile /></TARQ>");
    // Sample mode outranks the file: the text names CKEMDrive_WLan, yet Apply sets
    // CKEMDrive_DRAL1.
    cfg.SetSampleMode(1);
    ASSERT_EQ(cfg.LoadFile(Path("r.aec")), 1);
    ASSERT_EQ(cfg.Apply(0), 1);
    EXPECT_EQ(cfg.DriverName, "CKEMDrive_DRAL1");
    EXPECT_EQ(cfg.LangID, 9); // taken once per process

    // A document whose root is not "TARQ" gets one added.
    WriteCp936(Path("o.aec"), "<Other />");
    ASSERT_EQ(cfg.LoadFile(Path("o.aec")), 1);
    ASSERT_EQ(cfg.Save(), 1);
    TiXmlDocument doc;
    settings_xml::FileEncoding enc;
    ASSERT_EQ(settings_xml::LoadFile(Path("o.aec"), doc, enc), 1);
    EXPECT_NE(doc.FirstChildElement("Other"), nullptr);
    EXPECT_NE(doc.FirstChildElement("TARQ")->FirstChildElement("ColumnConfig"), nullptr);

    // Without a main window the views cannot be reached.
    cfg.SetViewLayoutHost(nullptr);
    EXPECT_EQ(cfg.Apply(0), 0);
    EXPECT_EQ(cfg.Save(), 0);
    EXPECT_EQ(cfg.BuildXml(), 0);
}

TEST_F(ConfigTest, SaveSettingsFromFilesAreValidated)
{
    fs::create_directories(dir / "rec");
    // Name and path are judged separately, as the second and fifth cases show by having only one
    // of them taken. Underscores, slashes and dots that lead upwards spoil the name; a drive
    // letter, a missing folder or a relative path spoils the path.
    struct Case {
        const char* name;
        std::string path;
        bool nameTaken;
        bool pathTaken;
    } cases[] = {
        {"Good", (dir / "rec").string(), true, true},
        {"bad_name", (dir / "rec").string(), false, true},
        {"../up", "D:\\", false, false},
        {"a/b", (dir / "missing").string(), false, false},
        {"ok", "relative/dir", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemConfig cfg;
        const std::string before = cfg.DataFilePath;
        TiXmlElement dataFile("DataFile");
        dataFile.SetAttribute("DataFileName", c.name);
        dataFile.SetAttribute("DataFilePath", c.path);
        ASSERT_EQ(cfg.ReadDataFile(&dataFile), 1);
        EXPECT_EQ(cfg.DataFileName, c.nameTaken ? std::string(c.name) : std::string("VornData"));
        // A path that is taken gains a closing "/", and one that is refused leaves the earlier
        // value in place.
        EXPECT_EQ(cfg.DataFilePath, c.pathTaken ? c.path + "/" : before);
    }

    // An empty name resets all save settings and ignores filters and ExParam.
    SystemConfig cfg;
    // Starts from 7 so that the reset to 200 is visible. FFTLen stays at its default 1, although
    // the ExParam child asks for 4.
    cfg.SaveFileMaxSize = 7;
    TiXmlElement dataFile("DataFile");
    dataFile.SetAttribute("DataFileName", "");
    TiXmlElement* ex = settings_xml::AddChild(&dataFile, "ExParam");
    ex->SetAttribute("FFTLen", "4");
    ASSERT_EQ(cfg.ReadDataFile(&dataFile), 1);
    EXPECT_EQ(cfg.SaveFileMaxSize, 200);
    EXPECT_EQ(cfg.ExParam.Spectrum.FFTLen, 1u);
}

TEST_F(ConfigTest, RecordingHeadersKeepTheUsersFiltersWhichASettingsFileSetsEvenDuringAReplay)
{
    SystemConfig cfg;
    bool replay = false;
    // The query captures the local flag by reference, so changing the flag below is enough to
    // switch the replay state that cfg sees.
    cfg.SetReplayDriverQuery([&replay] { return replay; });
    TiXmlElement dataFile("DataFile");
    dataFile.SetAttribute("DataFileName", "Other");
    dataFile.SetAttribute("DataFilePath", "/");
    dataFile.SetAttribute("bSaveFile", "0");
    settings_xml::AddChild(&dataFile, "ParamFilter")->SetAttribute("ELT", "77");
    settings_xml::AddChild(&dataFile, "AlarmFilter")->SetAttribute("IsActiveFilter", "1");
    settings_xml::AddChild(&dataFile, "ExParam")->SetAttribute("FFTLen", "4");

    // A recording's header brings its spectrum block, never its save settings or filters.
    for (const bool replaying : {false, true}) {
        replay = replaying;
        ASSERT_EQ(cfg.ReadDataFile(&dataFile, SystemConfig::Source::RecordingHeader), 1);
        EXPECT_EQ(cfg.DataFileName, "VornData");
        EXPECT_EQ(cfg.bSaveFile, 1);
        EXPECT_NE(cfg.ParamFilter.ELT, 77);
        EXPECT_EQ(cfg.AlarmFilter.IsActiveFilter, 0);
        EXPECT_EQ(cfg.ExParam.Spectrum.FFTLen, 4u);
    }

    // A settings file opened while a replay driver is current puts all it holds in use.
    replay = true;
    // With no source given, the element counts as a settings file. The same element that left name
    // and filters alone as a recording header now sets them, even with the replay flag on.
    ASSERT_EQ(cfg.ReadDataFile(&dataFile), 1);
    EXPECT_EQ(cfg.DataFileName, "Other");
    EXPECT_EQ(cfg.ParamFilter.ELT, 77);
    EXPECT_EQ(cfg.AlarmFilter.IsActiveFilter, 1);
}

TEST_F(ConfigTest, HeaderTextPutsTheDriverNameAtOffset41)
{
    SystemConfig cfg;
    FakeViewHost host;
    cfg.SetViewLayoutHost(&host);
    cfg.DriverName = "CKEMDrive_DRAL1";
    TagItem tag;
    tag.ParamNo = 5;
    tag.Remark = "标记";
    cfg.Tags.push_back(tag);
    ASSERT_EQ(cfg.BuildXml(), 1);
    const std::string text = cfg.GetHeaderText();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"", 0), 0u);
    // The offset is made up of 22 characters of declaration, one line feed and 18 characters up to
    // the opening quote: 22 + 1 + 18 = 41. A CRLF line end would move the name to 42, which is why
    // the text must hold no carriage return. The length 16 is the 15 characters of the name and
    // its closing quote.
    EXPECT_EQ(text.substr(41, 16), "CKEMDrive_DRAL1\"");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Children in order, tags inside "DataFile".
    const size_t vg = text.find("<ViewGroup"), dev = text.find("<Devices"), df = text.find("<DataFile"),
                 tagPos = text.find("<Tag>"), gf = text.find("<GlobalFilter"), cc = text.find("<ColumnConfig");
    EXPECT_LT(vg, dev);
    EXPECT_LT(dev, df);
    EXPECT_LT(df, tagPos);
    EXPECT_LT(tagPos, gf);
    EXPECT_LT(gf, cc);

    SystemConfig back;
    TiXmlDocument doc;
    ASSERT_TRUE(settings_xml::ParseText(text, doc));
    ASSERT_EQ(back.ReadTags(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile")), 1);
    ASSERT_EQ(back.Tags.size(), 1u);
    EXPECT_EQ(back.Tags[0].ParamNo, 5u);
    EXPECT_EQ(back.Tags[0].Remark, "标记");

    cfg.ReadDevices(nullptr); // rows carry their own index only after a load
    // A card covers four channels and cards count from 0, so card 1 holds channels 1 * 4 = 4 to 7.
    const std::string card = cfg.BuildCardDevicesXml(1);
    EXPECT_EQ(card.rfind("<Devices>\n    <Channel ChannelId=\"4\" Exsisted=\"0\"", 0), 0u) << card;
    EXPECT_NE(card.find("ChannelId=\"7\""), std::string::npos);
    EXPECT_EQ(card.find("ChannelId=\"8\""), std::string::npos);
}

TEST_F(ConfigTest, NthEnabledChannelAndRatios)
{
    SystemConfig cfg;
    cfg.ReadDevices(nullptr);
    EXPECT_EQ(cfg.GetNthEnabledChannel(1), 0); // no existing row: -1 + 1
    cfg.Rows[0].Exsisted = 1;
    cfg.Rows[5].Exsisted = 1;
    EXPECT_EQ(cfg.GetNthEnabledChannel(2), 5);
    // The count starts at 1. Only rows 0 and 5 exist, so asking for the third gives one more than
    // the last one found: 5 + 1 = 6. A caller cannot tell this from a real channel by the number
    // alone.
    EXPECT_EQ(cfg.GetNthEnabledChannel(3), 6);

    // The ratio is 10 to the power of dB / 20: 20 dB gives 10, 0 dB gives 1 and 34 dB gives about
    // 50.12. Row 0 is left at the default 40 dB, which gives 100. Entry 200 stays at 1, not the
    // 100 a default row would get.
    cfg.Rows[1].IncrementDB = 20;
    cfg.Rows[2].IncrementDB = 0;
    cfg.Rows[3].IncrementDB = 34;
    cfg.UpdateChannelRatios();
    EXPECT_FLOAT_EQ(cfg.ChannelRatios[0], 100.0f);
    EXPECT_FLOAT_EQ(cfg.ChannelRatios[1], 10.0f);
    EXPECT_FLOAT_EQ(cfg.ChannelRatios[2], 1.0f);
    EXPECT_NEAR(cfg.ChannelRatios[3], 50.12f, 0.01f);
    EXPECT_FLOAT_EQ(cfg.ChannelRatios[200], 1.0f);
}
