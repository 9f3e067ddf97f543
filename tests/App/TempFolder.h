/*
 * Ties a scratch folder to the lifetime of an object and offers helpers that write a file into it
 * and read a whole file back, both in binary so that bytes compare exactly.
 */
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace app_test {

// A fresh folder per test case, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string; on failure m_path
        // stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarq_app_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Two copies would both remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& name, const std::string& content = "x") const
    {
        const std::filesystem::path file = m_path / name;
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path m_path;
};

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace app_test
