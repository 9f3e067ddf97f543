/*
 * Checks the life of a scratch folder: Create makes it below a given parent, files in it are named
 * and removed through the object, and the destructor deletes it with its content.
 * RemoveAbandonedTempFolders covers runs that ended without a destructor. It goes by the name
 * prefix and by whether the lock file inside is still held, and returns how many folders it
 * removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/PrivateTempFolder.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TEST(PrivateTempFolder, IsPrivateLockedAndGoneWithItsOwner)
{
    tarq_test::TempFolder root("scratch");
    fs::path made;
    {
        platform::CPrivateTempFolder folder;
        // The parent "sub" does not exist yet; Create has to make it too.
        ASSERT_TRUE(folder.Create(root.Path() / "sub", "TARQ_Wave_"));
        made = folder.Path();
        EXPECT_EQ(made.parent_path(), root.Path() / "sub");
        // The ending differs from run to run, so only the length is compared: 10 characters of
        // prefix and 6 more.
        EXPECT_EQ(made.filename().string().size(), std::string("TARQ_Wave_XXXXXX").size());
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        std::ofstream(folder.FilePath("a.Wave")) << "x";
        EXPECT_EQ(folder.FilePath("a.Wave"), (made / "a.Wave").string());
        // A live folder is never taken for an abandoned one, not even by its own process.
        EXPECT_EQ(platform::RemoveAbandonedTempFolders(root.Path() / "sub", "TARQ_Wave_"), 0);
        EXPECT_TRUE(fs::exists(made / "a.Wave"));
        folder.Remove("a.Wave");
        EXPECT_FALSE(fs::exists(made / "a.Wave"));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(PrivateTempFolder, StartUpCleanUpTakesOnlyAbandonedFoldersOfOurName)
{
    tarq_test::TempFolder root("scratch");
    // What a crashed run leaves: its folder, with its lock file no longer held.
    const fs::path dead = root.Path() / "TARQ_Wave_abc123";
    fs::create_directory(dead);

    // The temporary stream closes at the end of the statement, which leaves a lock file that
    // nobody holds.
    std::ofstream(dead / platform::CPrivateTempFolder::kLockName) << "";
    std::ofstream(dead / "TARQ_Temp_000001.Wave") << "samples";
    // Not ours: another name, a folder without a lock, a link to a folder.
    const fs::path other = root.Path() / "Other_abc123";
    fs::create_directory(other);
    std::ofstream(other / platform::CPrivateTempFolder::kLockName) << "";
    const fs::path unlocked = root.Path() / "TARQ_Wave_nolock";
    fs::create_directory(unlocked);
    const fs::path target = root.Path() / "target";
    fs::create_directory(target);
    std::ofstream(target / platform::CPrivateTempFolder::kLockName) << "";
    // The target has a free lock file, so only being a link keeps this entry from being taken.
    fs::create_directory_symlink(target, root.Path() / "TARQ_Wave_link00");

    EXPECT_EQ(platform::RemoveAbandonedTempFolders(root.Path(), "TARQ_Wave_"), 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(unlocked));
    EXPECT_TRUE(fs::exists(target / platform::CPrivateTempFolder::kLockName));
}
