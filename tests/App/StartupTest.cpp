/*
 * Checks the helpers used around the program's start: clearing out temporary recordings, choosing
 * the crash dump folder and the language, claiming the single-instance lock and writing the
 * desktop files, together with a few text conversions. The helpers are called directly, without a
 * main window. Tests that touch files work in a TempFolder of their own and look at return values
 * as well as what is left on disk, so they do not depend on each other's order.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "App/AboutDlg.h"
#include "App/DesktopFiles.h"
#include "App/MainFrame.h"
#include "App/Startup.h"
#include "Platform/MiniDumper.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using tarq_test::TempFolder;

// A name must be "tmp_", at most 16 characters, a dot and at most 3 more. So 16 digits match and
// 17 do not, "tmp_." matches with both parts empty, and "tmp_1.2.pra" fails on its second dot.
// Digits are not required, and case counts.
TEST(TempRecordingName, ThePatternsQuestionMarksMayTakeNothingBeforeTheDotAndAtTheEnd)
{
    const struct {
        const char* name;
        bool match;
    } cases[] = {
        {"tmp_261214061030123.pra", true},  {"tmp_261214061030123.aed", true}, {"tmp_1234567890123456.pra", true},
        {"tmp_1.aed", true},                {"tmp_.pra", true},                {"tmp_.", true},
        {"tmp_2612140610301x3.pra", true},  {"tmp_261214061030123.txt", true}, {"tmp_abc.d", true},
        {"tmp_261214061030123", false},     {"tmp.txt", false},                {"tmp_12345678901234567.pra", false},
        {"tmp_261214061030123.prax", false}, {"TMP_261214061030123.pra", false}, {"xtmp_261214061030123.pra", false},
        {"tmp_261214061030123.pra.bak", false}, {"tmp_1.2.pra", false},        {"VornData_261214061030123.pra", false},
        {"tmp_../../x.pra", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTempRecordingName(c.name), c.match) << c.name;
}

TEST(DeleteTempFiles, RemovesTemporaryRecordingPairsAndNothingElse)
{
    TempFolder folder;
    folder.Write("tmp_261214061030123.pra");
    folder.Write("tmp_261214061030123.aed");
    folder.Write("tmp_1.log");
    folder.Write("tmp.txt");
    folder.Write("default.aec");
    folder.Write("VornData_261214061030123.pra");
    fs::create_directory(folder.Path() / "tmp_261214061030124.pra");
    // A link by a matching name must not take its target with it.
    TempFolder elsewhere;
    const fs::path target = elsewhere.Write("keep.pra");
    fs::create_symlink(target, folder.Path() / "tmp_261214061030125.pra");

    // The three are the .pra, the .aed and tmp_1.log, as any short extension will do. The folder
    // and the link match by name too but are not counted.
    EXPECT_EQ(DeleteTempFiles(folder.Path()), 3);

    EXPECT_FALSE(fs::exists(folder.Path() / "tmp_1.log"));
    EXPECT_FALSE(fs::exists(folder.Path() / "tmp_261214061030123.pra"));
    EXPECT_FALSE(fs::exists(folder.Path() / "tmp_261214061030123.aed"));
    for (const char* kept : {"tmp.txt", "default.aec", "VornData_261214061030123.pra", "tmp_261214061030124.pra"})
        EXPECT_TRUE(fs::exists(folder.Path() / kept)) << kept;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(DeleteTempFiles(folder.Path() / "missing"), 0);
}

TEST(CrashDumpFolder, BesideTheProgramWhenItsFolderTakesFilesElseTheUsersOwn)
{
    TempFolder folder;
    const fs::path file = folder.Write("TARQ");
    EXPECT_EQ(CrashDumpFolder(folder.Path()), folder.Path().string());
    // A path that is missing and one that is a plain file both fall back to the default folder,
    // since neither can take a dump.
    EXPECT_EQ(CrashDumpFolder(folder.Path() / "missing"), CMiniDumper::DefaultDumpFolder());
    EXPECT_EQ(CrashDumpFolder(file), CMiniDumper::DefaultDumpFolder());
}

TEST(DecideLanguage, SettingsAndFirstRunMarker)
{
    const struct {
        int16_t langId;
        bool marker;
        bool markerIsFolder;
        int16_t expected;
    } cases[] = {
        {0, true, false, 4},  // first run with the marker: Chinese
        {0, false, false, 9}, // first run without it: English
        {9, true, false, 9},  // decided already: the marker only goes away
        {4, false, false, 4},
        {0, true, true, 9},   // a folder by that name is no marker
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const fs::path marker = folder.Path() / "Language.Txt";
        if (c.markerIsFolder)
            fs::create_directory(marker);
        else if (c.marker)
            folder.Write("Language.Txt", "");
        EXPECT_EQ(DecideLanguage(c.langId, folder.Path()), c.expected) << c.langId << " " << c.marker;
        // The marker decides the language only while langId is 0, but it is used up either way:
        // the file is gone after the call even when langId was already 9, while a folder by that
        // name stays.
        EXPECT_EQ(fs::exists(marker), c.markerIsFolder);
    }
}

TEST(SingleInstanceLock, SecondClaimFailsUntilTheFirstIsReleased)
{
    TempFolder folder;
    CSingleInstanceLock first;
    CSingleInstanceLock second;
    ASSERT_EQ(first.TryClaim(folder.Path()), CSingleInstanceLock::Claim::Claimed);
    EXPECT_EQ(first.TryClaim(folder.Path()), CSingleInstanceLock::Claim::Claimed);
    // The same object may claim again, but a second object is turned away even within one process.
    // A lock owned by the process as a whole would let second through.
    EXPECT_EQ(second.TryClaim(folder.Path()), CSingleInstanceLock::Claim::OtherCopy);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.TryClaim(folder.Path()), CSingleInstanceLock::Claim::Claimed);
    EXPECT_EQ(first.TryClaim(folder.Path() / "missing"), CSingleInstanceLock::Claim::Unguarded);
}

// An installed program folder takes no files from its users; the guard holds there too.
TEST(SingleInstanceLock, HoldsInAFolderThatTakesNoFiles)
{
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& folder);
    };
    const Case cases[] = {
        {"a folder in the way of any lock file",
         [](const fs::path& folder) {
             fs::create_directory(folder / "TARQ.lock");
         }},
        // Root writes anyway; for anyone else nothing can be made here.
        {"a read-only folder",
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
         }},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // The claim is made on a subfolder, so that prepare changes its permissions and not those
        // of the temporary folder itself.
        const fs::path programFolder = folder.Path() / "TARQ";
        fs::create_directory(programFolder);
        c.prepare(programFolder);
        CSingleInstanceLock first;
        CSingleInstanceLock second;
        EXPECT_EQ(first.TryClaim(programFolder), CSingleInstanceLock::Claim::Claimed) << c.name;
        EXPECT_EQ(second.TryClaim(programFolder), CSingleInstanceLock::Claim::OtherCopy) << c.name;
        first.Release();
        EXPECT_EQ(second.TryClaim(programFolder), CSingleInstanceLock::Claim::Claimed) << c.name;
        second.Release();
        fs::permissions(programFolder, fs::perms::owner_all);
    }
}

TEST(AppFileVersion, FourNumbers)
{
    const std::string version = GetAppFileVersion();
    int parts[4] = {-1, -1, -1, -1};
    // sscanf returns how many fields it converted, so a version with fewer than four dotted
    // numbers stops short of 4 and fails.
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << version;
}

TEST(SphereConversion, RadiusAndVolumeTexts)
{
    // The volume is 4/3·π·r³ scaled down by 10⁹: radius 1000 gives 4.18879·10⁹, shown as 4.189.
    // Going back, volume 1 gives the cube root of 3·10⁹/(4π), 620.35, shown as 620. Text that is
    // no number counts as zero.
    EXPECT_EQ(SphereVolumeText("1000"), "4.189");
    EXPECT_EQ(SphereRadiusText("1"), "620");
    EXPECT_EQ(SphereVolumeText("abc"), "0.000");
    EXPECT_EQ(SphereRadiusText(""), "0");
}

TEST(AboutBox, FirmwareWordIgnoresTheTopBit)
{
    // The word splits into 8, 8 and 16 bits, printed in hex without leading zeros. With the top
    // bit cleared, 0x81020003 gives 01, 02 and 0003, hence 1.2.3; in 0x7F10ABCD that bit is
    // already clear, so 7f stays.
    EXPECT_EQ(CAboutDlg::FirmwareText(0x81020003u), "1.2.3");
    EXPECT_EQ(CAboutDlg::FirmwareText(0x7F10ABCDu), "7f.10.abcd");
}

TEST(DesktopFiles, TheDocumentTypeAndTheEntryThatOpensItWithTheProgram)
{
    EXPECT_EQ(desktop_files::MimePackageText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-tarq-document\">\n"
              "    <comment>TARQ Files (*.aec)</comment>\n"
              "    <glob pattern=\"*.aes\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    EXPECT_EQ(desktop_files::DesktopEntryText("/opt/TARQ/TARQ"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=TARQ\n"
              "Exec=\"/opt/TARQ/TARQ\" %f\n"
              "MimeType=application/x-tarq-document;\n"
              "Terminal=false\n");
    // Quoted argument: '"', '$' and '\' take a backslash, '%' doubles; the string value then
    // doubles every backslash, so '"' is written \\", '$' \\$ and '\' four backslashes.
    EXPECT_EQ(desktop_files::ExecArgument("/opt/lab \"A&B\" $x/100%\\`TARQ`"),
              R"("/opt/lab \\"A&B\\" \\$x/100%%\\\\\\`TARQ\\`")");
}

TEST(DesktopFiles, WrittenWhenMissingOrDifferentAndFailuresAreIgnored)
{
    TempFolder home;
    const fs::path data = home.Path() / "data";
    const fs::path entry = data / desktop_files::kDesktopEntry;
    const fs::path mime = data / desktop_files::kMimePackage;
    // The return value counts the files written: 2 when neither exists, 0 when both texts match, 1
    // when just the entry differs. The data folder does not exist yet and is made by the call.
    EXPECT_EQ(desktop_files::WriteDesktopFiles(data, "/opt/TARQ/TARQ"), 2);
    EXPECT_EQ(tarq_test::ReadFile(mime), desktop_files::MimePackageText());
    EXPECT_EQ(tarq_test::ReadFile(entry), desktop_files::DesktopEntryText("/opt/TARQ/TARQ"));

    // The same texts are left as they are.
    const fs::file_time_type old = fs::last_write_time(mime) - std::chrono::hours(1);
    // Moved back an hour so that a rewrite would show, however coarse the file system's time
    // stamps are.
    fs::last_write_time(mime, old);
    EXPECT_EQ(desktop_files::WriteDesktopFiles(data, "/opt/TARQ/TARQ"), 0);
    EXPECT_EQ(fs::last_write_time(mime), old);

    // A program that moved rewrites its entry.
    EXPECT_EQ(desktop_files::WriteDesktopFiles(data, "/lab/TARQ"), 1);
    EXPECT_EQ(tarq_test::ReadFile(entry), desktop_files::DesktopEntryText("/lab/TARQ"));
    EXPECT_EQ(fs::last_write_time(mime), old);

    // A data folder that cannot be made writes nothing and says nothing.
    std::ofstream(home.Path() / "file") << "x";
    EXPECT_EQ(desktop_files::WriteDesktopFiles(home.Path() / "file", "/lab/TARQ"), 0);
}

TEST(DesktopFiles, DataHomeIsXdgDataHomeWhenAbsoluteElseUnderTheHomeFolder)
{
    // An xdg without a value leaves the variable unset, which is not the same as setting it empty;
    // both must lead to the default under HOME, as must a relative path.
    struct Case {
        std::optional<std::string> xdg;
        fs::path expected;
    };
    const Case cases[] = {
        {"/srv/data", "/srv/data"},
        {"", "/home/lab/.local/share"},
        {"relative/data", "/home/lab/.local/share"},
        {std::nullopt, "/home/lab/.local/share"},
    };
    // Both values are copied before the first setenv(), which may overwrite the storage getenv()
    // points into. The environment belongs to the whole process, so later tests would otherwise
    // see the changes.
    const std::string keptHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* keptData = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> keptXdg = keptData ? std::optional<std::string>(keptData) : std::nullopt;
    ::setenv("HOME", "/home/lab", 1);
    for (const Case& c : cases) {
        if (c.xdg)
            ::setenv("XDG_DATA_HOME", c.xdg->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(desktop_files::DataHome(), c.expected) << c.xdg.value_or("<unset>");
    }
    ::setenv("HOME", keptHome.c_str(), 1);
    if (keptXdg)
        ::setenv("XDG_DATA_HOME", keptXdg->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
