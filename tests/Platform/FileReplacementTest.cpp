#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileReplacement.h"
#include "Platform/IniProfile.h"
#include "support/FileLimits.h"
#include "support/KilledWrites.h"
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
    const auto writer = [&](const fs::path& file) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            platform::FileReplacement replacement(file);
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
    const pid_t working = writer(target);
    ASSERT_TRUE(platform::ReplaceFileWhole(target, kOld + "1"));
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()).size(), 2u);
    end(working);
    ASSERT_EQ(tarq_test::FolderNames(folder.Path()).size(), 2u) << "the kill leaves the new file";

    ASSERT_TRUE(platform::ReplaceFileWhole(target, kOld + "2"));
    EXPECT_EQ(tarq_test::ReadFile(target), kOld + "2");
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec"}));

    // A run that names its output anew each time: the next one clears what the killed one
    // left, and a reader of the folder does too.
    end(writer(folder.Path() / "run1.pra"));
    ASSERT_EQ(tarq_test::FolderNames(folder.Path()).size(), 2u);
    ASSERT_TRUE(platform::ReplaceFileWhole(folder.Path() / "run2.pra", kNew));
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec", "run2.pra"}));
    end(writer(folder.Path() / "run3.pra"));
    ASSERT_EQ(tarq_test::FolderNames(folder.Path()).size(), 3u);
    platform::MendAfterKilledWriters(folder.Path());
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec", "run2.pra"}));
}

// A file with a second name, or a name as long as the file system takes: the replacement
// reaches every name of the file and needs no longer one beside it.
TEST(FileReplacement, EveryNameOfTheFileSeesTheNewTextAndALongNameIsSaved)
{
    tarq_test::TempFolder folder("replace");
    const fs::path target = folder.Write("kept.aec", kOld);
    const fs::path other = folder.Path() / "other.aec";
    fs::create_hard_link(target, other);
    ASSERT_TRUE(platform::ReplaceFileWhole(target, kNew));
    EXPECT_EQ(tarq_test::ReadFile(target), kNew);
    EXPECT_EQ(tarq_test::ReadFile(other), kNew);
    EXPECT_EQ(fs::hard_link_count(target), 2u);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec", "other.aec"}));

    // 80 Chinese characters and ".aec": 244 bytes of the 255 a name may have.
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "记";
    name += ".aec";
    const fs::path longName = folder.Write(name, kOld);
    std::string why;
    ASSERT_TRUE(platform::ReplaceFileWhole(longName, kNew, &why)) << why;
    EXPECT_EQ(tarq_test::ReadFile(longName), kNew);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()).size(), 3u);
}

// A writer killed while it copies the old text of a file it writes in place (here by the
// file size limit's own signal): what it left beside is gone after the next replacement, and
// no copy of the old text is left cut short.
TEST(FileReplacement, ACopyOfTheOldTextCutByAKillIsGoneAfterTheNextReplacement)
{
    tarq_test::TempFolder folder("replace");
    const std::string old(64 * 1024, 'o');
    const fs::path target = folder.Write("kept.aec", old);
    fs::create_hard_link(target, folder.Path() / "other.aec");
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{32 * 1024, 32 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(platform::ReplaceFileWhole(target, "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(tarq_test::ReadFile(target), old);

    ASSERT_TRUE(platform::ReplaceFileWhole(target, "new"));
    EXPECT_EQ(tarq_test::ReadFile(target), "new");
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec", "other.aec"}));
}

// A writer killed while it writes the new text into the file itself (here by the file size
// limit's own signal) leaves the file cut between the two texts and the whole old text beside:
// the next replacement puts the old text back before anything else, and removes the copy.
TEST(FileReplacement, AWriteInPlaceCutByAKillIsPutBackByTheNextReplacement)
{
    tarq_test::TempFolder folder("replace");
    const std::string old(16 * 1024, 'o');
    const fs::path target = folder.Write("kept.aec", old);
    fs::create_hard_link(target, folder.Path() / "other.aec");
    ASSERT_TRUE(tarq_test::KillAWriteInPlace(target, std::string(64 * 1024, 'n'), 32 * 1024));
    ASSERT_TRUE(tarq_test::ReadFile(target) == std::string(32 * 1024, 'n'));

    platform::FileReplacement next(target);
    ASSERT_TRUE(next.Open());
    next.Abandon();
    EXPECT_TRUE(tarq_test::ReadFile(folder.Path() / "other.aec") == old);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.aec", "other.aec"}));
}

// The same kill: a reader of the file gets the whole old text, not the torn one. A newer file
// given the name since never gets the old text, also when a later save of it fails and the
// program says the file stayed as it was; the file the kill cut, still there under its
// second name, gets it.
TEST(FileReplacement, AWriteInPlaceCutByAKillIsReadWholeAndItsCopyGoesIntoNoNewerFile)
{
    const std::string old = "[Default]\nKey=old\n";
    const std::string text = "[Default]\nKey=new\n;" + std::string(64 * 1024, 'n') + "\n";
    {
        SCOPED_TRACE("a reader");
        tarq_test::TempFolder folder("replace");
        const fs::path target = folder.Write("kept.ini", old);
        fs::create_hard_link(target, folder.Path() / "other.ini");
        ASSERT_TRUE(tarq_test::KillAWriteInPlace(target, text, 32 * 1024));
        platform::IniProfile ini;
        ASSERT_TRUE(ini.Load(target));
        EXPECT_EQ(ini.GetString("Default", "Key"), std::optional<std::string>("old"));
        EXPECT_EQ(tarq_test::ReadFile(target), old);
        EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.ini", "other.ini"}));
    }
    {
        SCOPED_TRACE("a newer file, then a save that fails");
        tarq_test::TempFolder folder("replace");
        const fs::path target = folder.Write("kept.ini", old);
        fs::create_hard_link(target, folder.Path() / "other.ini");
        ASSERT_TRUE(tarq_test::KillAWriteInPlace(target, text, 32 * 1024));
        fs::rename(folder.Write("newer", "newer text"), target);
        const pid_t child = ::fork();
        if (child == 0) {
            platform::FailWritesPastTheSizeLimit();
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(platform::ReplaceFileWhole(target, text) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(tarq_test::ReadFile(target), "newer text");
        EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.ini", "other.ini"}));
        const std::string second = tarq_test::ReadFile(folder.Path() / "other.ini");
        EXPECT_TRUE(second == old || second == text.substr(0, 32 * 1024)) << "neither text whole nor cut";
    }
}

// The same kill, then its process number taken again by a process started since (a start
// after a power cut numbers its processes anew, this program's own included): the copy is
// still one a kill left, and a reader gets the whole old text. A writer at work keeps its
// files however long it has not written them.
TEST(FileReplacement, AWriteInPlaceCutByAKillIsReadWholeAfterItsProcessNumberIsTakenAgain)
{
    const std::string old = "[Default]\nKey=old\n";
    const std::string text = "[Default]\nKey=new\n;" + std::string(64 * 1024, 'n') + "\n";
    const auto beside = [](const fs::path& folder) {
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string()[0] == '.')
                left.push_back(e.path());
        return left;
    };
    // What is beside the file last written an hour ago, as at a start long after the kill.
    const auto age = [&](const fs::path& folder) {
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        for (const fs::path& p : beside(folder))
            ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW), 0) << p;
    };
    // The copy renamed as if written by process pid (its time kept).
    const auto renumber = [&](const fs::path& folder, pid_t pid) {
        for (const fs::path& p : beside(folder)) {
            const std::string name = p.filename().string();
            const std::string prefix = ".kept.ini.";
            if (name.size() > 4 && name.substr(name.size() - 4) == ".old") {
                fs::rename(p, folder / (prefix + std::to_string(pid) + name.substr(name.find('-', prefix.size()))));
                return true;
            }
        }
        return false;
    };
    const auto readsOld = [](const fs::path& target) {
        platform::IniProfile ini;
        return ini.Load(target) && ini.GetString("Default", "Key") == std::optional<std::string>("old");
    };
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "this program's number" : "another program's number");
        tarq_test::TempFolder folder("replace");
        const fs::path target = folder.Write("kept.ini", old);
        fs::create_hard_link(target, folder.Path() / "other.ini");
        ASSERT_TRUE(tarq_test::KillAWriteInPlace(target, text, 32 * 1024));
        age(folder.Path());
        const pid_t again = ::fork();
        if (again == 0) {
            if (!own)
                ::pause();
            ::_exit(renumber(folder.Path(), ::getpid()) && readsOld(target) ? 0 : 1);
        }
        if (!own) {
            ASSERT_TRUE(renumber(folder.Path(), again));
            EXPECT_TRUE(readsOld(target));
            ::kill(again, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(again, &status, 0), again);
        if (own) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_EQ(tarq_test::ReadFile(target), old);
        EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"kept.ini", "other.ini"}));
    }
    {
        SCOPED_TRACE("a writer at work");
        tarq_test::TempFolder folder("replace");
        const fs::path target = folder.Write("kept.ini", old);
        int written[2];
        ASSERT_EQ(::pipe(written), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            platform::FileReplacement replacement(target);
            const char byte = replacement.Open() && replacement.Write(text) && std::fflush(replacement.Stream()) == 0;
            (void)::write(written[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(written[0], &byte, 1), 1);
        ::close(written[0]);
        ::close(written[1]);
        ASSERT_EQ(byte, 1);
        age(folder.Path());
        EXPECT_TRUE(readsOld(target));
        EXPECT_EQ(beside(folder.Path()).size(), 1u);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
}

// Another user's save of a file shared through its group (a setgid folder), and of a file in a
// folder that lets only a file's owner replace it (sticky): the file keeps its owner, group
// and mode, and holds the new text.
TEST(FileReplacement, AnotherUsersSaveKeepsTheFilesOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users are made as root";
    constexpr uid_t kOwner = 23456;
    constexpr uid_t kSaver = 12345;
    constexpr gid_t kGroup = 4242;
    tarq_test::TempFolder folder("replace");
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const struct {
        const char* name;
        mode_t folderMode;
        gid_t fileGroup;
        mode_t fileMode;
    } cases[] = {
        {"shared", 02775, kGroup, 0664},
        {"sticky", 01777, kOwner, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path sub = folder.Path() / c.name;
        fs::create_directory(sub);
        ASSERT_EQ(::chown(sub.c_str(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(sub.c_str(), c.folderMode), 0);
        const fs::path target = folder.Write(std::string(c.name) + "/default.aec", kOld);
        ASSERT_EQ(::chown(target.c_str(), kOwner, c.fileGroup), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.fileMode), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const gid_t groups[] = {kGroup};
            if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                ::setresuid(kSaver, kSaver, kSaver) != 0)
                ::_exit(2);
            ::_exit(platform::ReplaceFileWhole(target, kNew) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat after{};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, kOwner);
        EXPECT_EQ(after.st_gid, c.fileGroup);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(tarq_test::ReadFile(target), kNew);
        EXPECT_EQ(tarq_test::FolderNames(sub), (std::vector<std::string>{"default.aec"}));
    }
}

namespace {

// Whether every byte of the file is c.
bool AllBytesAre(const fs::path& file, char c, uintmax_t size)
{
    if (fs::file_size(file) != size)
        return false;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    std::string block(1 << 20, '\0');
    bool same = in != nullptr;
    for (size_t n = 0; same && (n = std::fread(block.data(), 1, block.size(), in)) > 0;)
        same = block.find_first_not_of(c) >= n;
    if (in != nullptr)
        std::fclose(in);
    return same;
}

} // namespace

// A file far larger than the memory left to the writer, written in place since
// it has a second name: its old text is kept beside and its new text put in without either
// being held whole in memory.
TEST(FileReplacement, AFileWrittenInPlaceNeedsNoMemoryOfItsSize)
{
    if (!tarq_test::kPlainAllocator)
        GTEST_SKIP() << "memory limits mean nothing to the sanitizer's allocator";
    constexpr size_t kBlock = 1 << 20;
    constexpr size_t kSize = 64 * kBlock;
    tarq_test::TempFolder folder("replace");
    const fs::path target = folder.Path() / "merged.pra";
    {
        const std::string block(kBlock, 'o');
        std::FILE* out = std::fopen(target.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        for (size_t n = 0; n < kSize; n += kBlock)
            std::fwrite(block.data(), 1, block.size(), out);
        ASSERT_EQ(std::fclose(out), 0);
    }
    const fs::path other = folder.Path() / "other.pra";
    fs::create_hard_link(target, other);
    // A quarter of the file's size to spare.
    const bool written = tarq_test::InChildWithMemoryToSpare(kSize / 4, [&] {
        platform::FileReplacement replacement(target);
        const std::string block(kBlock, 'n');
        bool ok = replacement.Open();
        for (size_t n = 0; ok && n < kSize; n += kBlock)
            ok = replacement.Write(block);
        return ok && replacement.Commit();
    });
    ASSERT_TRUE(written);
    EXPECT_TRUE(AllBytesAre(target, 'n', kSize));
    EXPECT_TRUE(AllBytesAre(other, 'n', kSize));
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), (std::vector<std::string>{"merged.pra", "other.pra"}));
}
