#pragma once
// Fresh folders for tests and benchmarks, removed with everything in them when they go.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace tarq_test {

// A new folder <name>_XXXXXX under the system's temporary folder.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "tarq")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_Path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // Writes a file in the folder and returns its path.
    std::filesystem::path Write(const std::string& fileName, const std::string& content = "x") const
    {
        const std::filesystem::path file = m_Path / fileName;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::filesystem::path m_Path;
};

// A fresh folder that is the program's folder (TARQ_HOME) while it lives.
class ProgramFolder : public TempFolder {
public:
    explicit ProgramFolder(const std::string& name) : TempFolder(name) { setenv("TARQ_HOME", Path().c_str(), 1); }
    ~ProgramFolder() { unsetenv("TARQ_HOME"); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
};

inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace tarq_test
