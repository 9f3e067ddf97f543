#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An INI file with the private-profile rules of the system it came from: section and key
// names ignore ASCII letter case, the first section of a name and the first key of a name
// within it win, a line is split at its first '=', and keys and values are trimmed.
// The file is held as its lines, so that writing back changes only the lines of the keys
// written and keeps comments, blank lines and sections and keys it does not know.
class IniProfile {
public:
    // Reads the file. A missing or unreadable file leaves the profile empty and gives false.
    bool Load(const std::filesystem::path& path);
    void Parse(std::string_view text);

    // Writes the text to a temporary file beside the target and renames it over the target,
    // so that a failed write never leaves a half-written file. False when it failed.
    bool Save(const std::filesystem::path& path) const;
    std::string Text() const;

    // Every section header in file order, duplicates included.
    std::vector<std::string> SectionNames() const;

    // The entries of the first section of that name: "key=value" for key lines (both
    // trimmed), other lines trimmed; blank lines and ';' comments are left out.
    std::vector<std::string> SectionLines(std::string_view section) const;

    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;

    // Replaces the value of the first matching key of the first matching section, or adds
    // the key at the end of that section, or adds the section at the end of the file.
    // Line breaks in the value become blanks. False, and nothing written, when the section
    // or key name could not be read back (see CanHoldName).
    bool SetString(std::string_view section, std::string_view key, std::string_view value);

    // Whether a section or key name reads back as written: none of "[", "]", "=", ";" or a
    // line break, which would end a header, split a key line or start a comment.
    static bool CanHoldName(std::string_view name);
    // Whether a value reads back as written: no line break and no blank at either end.
    static bool CanHoldValue(std::string_view value);

private:
    struct Range {
        size_t header; // index of the section's header line
        size_t end;    // one past its last line
    };
    std::optional<Range> FindSection(std::string_view section) const;

    std::vector<std::string> lines_;
    bool byteOrderMark_ = false;
    bool crlf_ = false;
};

} // namespace platform
