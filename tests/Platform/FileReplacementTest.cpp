#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

TEST(FileReplacement, WhatAKilledWriterLeftIsGoneAfterTheNextReplacement)
{
    tarq_test::TempFolder folder("replace");
    const fs::path target = folder.Write("kept.aec", kOld);
    // A writer that has written its new file and waits before the rename.
    const auto writer = [&] {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            platform::FileReplacement replacement(target);
            const bool written = replacement.Open() && replacement.Write(kNew) && std::fflush(replacement.Stream()) == 0;
            char byte = written ? 1 : 0;
            (void)::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    const auto end = [](pid_t child) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    };

    // A writer still at work keeps its file.
    const pid_t working = writer();
    ASSERT_TRUE(platform::ReplaceFileWhole(target, kOld + "1"));
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()).size(), 2u);
    end(working);
    ASSERT_EQ(tarq_test::FolderNames(folder.Path()).size(), 2u) << "the kill leaves the new file";

    ASSERT_TRUE(platform::ReplaceFileWhole(target, kOld + "2"));
    EXPECT_EQ(tarq_test::ReadFile(target), kOld + "2");
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec"}));
}
