/*
 * Holds an INI text as raw lines and scans them anew for answers, so comments, blank lines and
 * text it cannot read survive a load, an edit and a save. Parse fills the lines and Text joins
 * them again. Lookups narrow to a section with FindSection, then split its lines into key and
 * value, matching names without regard to ASCII case. SetString changes only the lines in memory;
 * Save writes them out.
 */
#include "Platform/IniProfile.h"
#include "Platform/FileReplacement.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// The section name when the line is a header.
std::optional<std::string_view> HeaderName(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // Text after the bracket is ignored and a missing bracket is tolerated: "[ Video ] x" and
    // "[Video" both give "Video".
    const size_t close = line.find(']');
    return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

bool IsComment(std::string_view trimmed) { return !trimmed.empty() && trimmed.front() == ';'; }

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> SplitKeyLine(std::string_view line)
{
    line = Trim(line);
    if (IsComment(line))
        return std::nullopt;
    // The first '=' splits, so "path=a=b" gives the key "path" and the value "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// A line break inside a name or value would add lines of its own to the file.
std::string OneLine(std::string_view s)
{
    std::string out(Trim(s));
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

} // namespace

// Refuses characters that could make a written header or key read back differently. Blanks at the
// ends pass, since SetString trims them.
bool IniProfile::CanHoldName(std::string_view name)
{
    return name.find_first_of("[]=;\r\n") == std::string_view::npos;
}

// True when the value would read back unchanged. SetString does not ask this; it trims the value
// and turns line breaks into spaces.
bool IniProfile::CanHoldValue(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos && Trim(value).size() == value.size();
}

bool IniProfile::Load(const std::filesystem::path& path)
{
    // A save cut by a kill is read as the whole file it was.
    MendAfterKilledWriters(path.parent_path());
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Drops what an earlier load left, so a failed one leaves an empty profile.
        Parse({});
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Parse(text);
    return true;
}

void IniProfile::Parse(std::string_view text)
{
    lines_.clear();
    byteOrderMark_ = text.substr(0, kBom.size()) == kBom;
    if (byteOrderMark_)
        text.remove_prefix(kBom.size());
    crlf_ = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // A lone '\r' or '\n' ends a line too, and a break at the very end adds no empty line:
        // "a\r\nb\n" gives "a" and "b".
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) {
            lines_.emplace_back(text.substr(pos));
            break;
        }
        lines_.emplace_back(text.substr(pos, eol - pos));
        if (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n') {
            // The first line decides for the whole file, so mixed line ends come out uniform in
            // Text.
            if (lines_.size() == 1)
                crlf_ = true; // keep the line ends the file came with
            ++eol;
        }
        pos = eol + 1;
    }
}

std::string IniProfile::Text() const
{
    std::string out;
    if (byteOrderMark_)
        out += kBom;
    const char* eol = crlf_ ? "\r\n" : "\n";
    // The last line gets a line end as well, even if the loaded text had none.
    for (const std::string& line : lines_) {
        out += line;
        out += eol;
    }
    return out;
}

bool IniProfile::Save(const std::filesystem::path& path) const
{
    return ReplaceFileWhole(path, Text());
}

std::vector<std::string> IniProfile::SectionNames() const
{
    std::vector<std::string> names;
    for (const std::string& line : lines_)
        if (auto name = HeaderName(line))
            names.emplace_back(*name);
    return names;
}

// Finds the first section of that name; a later duplicate is not reached. The range is half-open:
// for "[A]", "x=1", "[B]", section A gives header 0 and end 2.
std::optional<IniProfile::Range> IniProfile::FindSection(std::string_view section) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = HeaderName(lines_[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < lines_.size() && !HeaderName(lines_[end]))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::vector<std::string> IniProfile::SectionLines(std::string_view section) const
{
    std::vector<std::string> out;
    const auto range = FindSection(section);
    if (!range)
        return out;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const std::string_view line = Trim(lines_[i]);
        if (line.empty() || IsComment(line))
            continue;
        // Blanks around '=' go, so "a = 1" is returned as "a=1"; a line without '=' is kept whole.
        if (auto kv = SplitKeyLine(line)) {
            std::string entry(kv->key);
            entry += '=';
            entry += kv->value;
            out.push_back(std::move(entry));
        } else {
            out.emplace_back(line);
        }
    }
    return out;
}

std::optional<std::string> IniProfile::GetString(std::string_view section, std::string_view key) const
{
    const auto range = FindSection(section);
    if (!range)
        return std::nullopt;
    // The first match wins. A key with nothing after '=' gives an empty string, while nullopt
    // means the key or section is absent.
    for (size_t i = range->header + 1; i < range->end; ++i) {
        auto kv = SplitKeyLine(lines_[i]);
        if (kv && SameName(kv->key, key))
            return std::string(kv->value);
    }
    return std::nullopt;
}

bool IniProfile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!CanHoldName(section) || !CanHoldName(key))
        return false;
    const std::string cleanKey = OneLine(key);
    const std::string entry = cleanKey + "=" + OneLine(value);
    const auto range = FindSection(OneLine(section));
    if (!range) {
        lines_.push_back("[" + OneLine(section) + "]");
        lines_.push_back(entry);
        return true;
    }
    // Starting at the header puts the first key of an empty section right below it. With the
    // header at 0, "x=1" at 1 and a blank line at 2, the new entry goes in at 2.
    size_t lastContent = range->header;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        auto kv = SplitKeyLine(lines_[i]);
        // The key is a view into the line about to be replaced, so the new text is built in full
        // before it is assigned.
        if (kv && SameName(kv->key, cleanKey)) {
            // The file keeps its own spelling of the key.
            lines_[i] = std::string(kv->key) + "=" + OneLine(value);
            return true;
        }
        if (!Trim(lines_[i]).empty())
            lastContent = i;
    }
    // After the section's last line, before the blank lines that part it from the next.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
    return true;
}

} // namespace platform
