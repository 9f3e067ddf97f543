/*
 * Exercises CMemoryMapFile in its two modes: OpenForRead maps an existing file without altering
 * it, and Create makes a new scratch file of kCreateSize bytes that is written through View. Each
 * case works in a temporary folder of its own and checks the outcome both through the object and
 * through the file system. Close applies m_keepSize to a scratch file, so the value has to be set
 * before closing. The folder is declared before the mapping object, so the mapping is destroyed
 * first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "Platform/MemoryMapFile.h"
#include "support/TempFolder.h"
#include "support/WritingProcess.h"

TEST(MemoryMapFile, ReadOnlyMappingNeverCreatesOrChangesTheFile)
{
    tarq_test::TempFolder folder("mapfile");
    CMemoryMapFile file;
    const std::string missing = (folder.Path() / "missing.pra").string();
    EXPECT_EQ(file.OpenForRead(missing), 0);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // An empty file gives 0 just as a missing one does, as mmap cannot map zero bytes.
    EXPECT_EQ(file.OpenForRead(folder.Write("empty", "").string()), 0);

    const std::string path = folder.Write("data", "abcdef").string();
    ASSERT_EQ(file.OpenForRead(path), 1);
    EXPECT_EQ(file.Size(), 6u);
    // The mapping ends with the file and has no closing zero, so the length is passed along.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.View()), 6), "abcdef");
    file.m_keepSize = 0; // a read-only file is never cut
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 6u);
}

TEST(MemoryMapFile, AFileWrittenElsewhereIsRefusedAndACutOneReadsAsZeros)
{
    tarq_test::TempFolder folder("mapfile");
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const std::string path = folder.Write("data.pra", std::string(4 * page, 'x')).string();
    CMemoryMapFile file;
    {
        // The writer lives only in this block; once it is gone the same path opens below.
        tarq_test::WritingProcess writer(path);
        ASSERT_TRUE(writer.Holding());
        EXPECT_EQ(file.OpenForRead(path), 0);
    }
    std::atomic<int32_t> cut{0};
    ASSERT_EQ(file.OpenForRead(path, &cut), 1);
    // Cut behind the first page by a program that takes no part in the sharing.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page)), 0);
    // Volatile forces a real memory access for each read, which the fault on a lost page depends
    // on.
    const volatile uint8_t* view = file.View();
    EXPECT_EQ(view[0], 'x');
    // The file is already short here, but the first page still exists, so reading it sets nothing.
    EXPECT_EQ(cut.load(), 0);
    // With 4096-byte pages the file went from 16384 to 4096 bytes, and this reads offset 16383.
    EXPECT_EQ(view[4 * page - 1], 0);
    EXPECT_EQ(view[page], 0);
    // Two reads behind the cut leave 1, so this does not count reads.
    EXPECT_EQ(cut.load(), 1);
    file.Close();
}

TEST(MemoryMapFile, ScratchFileIsEmptiedOnCloseWhenAsked)
{
    tarq_test::TempFolder folder("mapfile");
    const std::string path = (folder.Path() / "scratch.wave").string();
    CMemoryMapFile file;
    ASSERT_EQ(file.Create(path), 1);
    EXPECT_EQ(file.Size(), CMemoryMapFile::kCreateSize);
    // Writing the very last byte shows that the mapping covers the whole size.
    file.View()[CMemoryMapFile::kCreateSize - 1] = 7;
    file.m_keepSize = 0;
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    file.Close(); // again: nothing left to release
    EXPECT_EQ(file.Size(), 0u);
}

TEST(MemoryMapFile, ScratchFileIsNewPrivateAndSparseAndNeverReplacesAnother)
{
    tarq_test::TempFolder folder("mapfile");
    const std::string taken = folder.Write("taken.wave", "keep").string();
    CMemoryMapFile file;
    EXPECT_EQ(file.Create(taken), 0);
    EXPECT_EQ(tarq_test::ReadFile(taken), "keep");
    const std::string link = (folder.Path() / "link.wave").string();
    std::filesystem::create_symlink(taken, link);
    // The link leads to an existing file, which would lose its content if Create followed the link
    // and emptied it.
    EXPECT_EQ(file.Create(link), 0);
    EXPECT_EQ(tarq_test::ReadFile(taken), "keep");

    const std::string path = (folder.Path() / "new.wave").string();
    ASSERT_EQ(file.Create(path), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(uint64_t(st.st_size), CMemoryMapFile::kCreateSize);
    // st_blocks counts units of 512 bytes, so this compares allocated space, not the length: the
    // file has its full size but less than one step on disk.
    EXPECT_LT(uint64_t(st.st_blocks) * 512u, CMemoryMapFile::kReserveStep);

    // A reservation allocates whole steps, and never past the map.
    ASSERT_TRUE(file.Reserve(10));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_GE(uint64_t(st.st_blocks) * 512u, CMemoryMapFile::kReserveStep);
    EXPECT_TRUE(file.Reserve(CMemoryMapFile::kReserveStep));
    // One byte more than the map holds is refused.
    EXPECT_FALSE(file.Reserve(CMemoryMapFile::kCreateSize + 1));
    file.View()[CMemoryMapFile::kReserveStep - 1] = 1;
}
