#pragma once
#include <filesystem>
#include <string>

// The process-wide cache of "Config.Ini". Loaded once at start-up, written back once at
// exit; in between every reader and writer goes through the cache, never to the file.
// All reads and writes go to the first section of the file ("Default" when it had none).
class IniCache {
public:
    static constexpr int kMaxSections = 100;
    static constexpr const char* kFileName = "Config.Ini";
    static constexpr const char* kDefaultSection = "Default";

    // "Config.Ini" in the program folder.
    static std::filesystem::path DefaultPath();

    // Empties the cache, remembers the path and, when it is not empty, reads the file.
    // A missing file leaves the cache empty.
    static void Load(const std::string& path);

    // Writes every cached key into the file of the last load, merging into what the file
    // holds: keys the cache does not know are kept, nothing is deleted. 1 when written or
    // when there was nothing to write, 0 without a path or when the write failed.
    static int Save();

    // The value of the key in the first section; empty when absent.
    static std::string GetString(const std::string& key);
    // The value read as a leading decimal integer; 0 when absent or not a number.
    static int GetInt(const std::string& key);

    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, int value);
};
