#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/FileReplacement.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld(8 * 1024, 'o');
const std::string kNew(64 * 1024, 'n');

} // namespace

TEST(FileReplacement, AFailedReplacementLeavesTheOldFileAsItWasAndNothingBeside)
{
    tarq_test::TempFolder folder("replace");
    const fs::path target = folder.Write("kept.aec", kOld);
    const auto before = tarq_test::FolderNames(folder.Path());
    std::string why;
    {
        // The disk fills half-way through the new text.
        tarq_test::FileSizeLimit limit(16 * 1024);
        EXPECT_FALSE(platform::ReplaceFileWhole(target, kNew, &why));
    }
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(tarq_test::ReadFile(target), kOld);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), before);

    // A file its owner made read-only is refused, as a write in place would be; the folder
    // still takes new files.
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_TRUE(tarq_test::InChildWithoutFileRights([&] {
        std::string refused;
        return !platform::ReplaceFileWhole(target, kNew, &refused) && refused == std::strerror(EACCES);
    }));
    EXPECT_EQ(tarq_test::ReadFile(target), kOld);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), before);

    // A stream given up before Commit leaves nothing.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        platform::FileReplacement abandoned(target);
        ASSERT_TRUE(abandoned.Open());
        ASSERT_TRUE(abandoned.Write(kNew));
    }
    EXPECT_EQ(tarq_test::ReadFile(target), kOld);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), before);
}

TEST(FileReplacement, ASuccessReplacesTheFileThroughALinkAndKeepsItsPermissions)
{
    tarq_test::TempFolder folder("replace");
    const fs::path real = folder.Write("real.aec", kOld);
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = folder.Path() / "link.aec";
    fs::create_symlink(real, link);

    ASSERT_TRUE(platform::ReplaceFileWhole(link, kNew));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tarq_test::ReadFile(real), kNew);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"link.aec", "real.aec"}));

    // A folder that is not there: said, nothing made.
    std::string why;
    EXPECT_FALSE(platform::ReplaceFileWhole(folder.Path() / "gone" / "x.aec", kNew, &why));
    EXPECT_EQ(why, std::strerror(ENOENT));
}
