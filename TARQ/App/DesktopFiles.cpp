#include "App/DesktopFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Platform/FileReplacement.h"

namespace fs = std::filesystem;

namespace desktop_files {

namespace {

// The document type as the program's document template names it; its id names the
// package file.
constexpr const char* kTypeName = "TARQ Files (*.aec)";
constexpr const char* kExtension = ".aes";

bool SameText(const fs::path& file, const std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return held == text;
}

bool WriteWhenDifferent(const fs::path& file, const std::string& text)
{
    if (SameText(file, text))
        return false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Written beside and renamed, so a desktop reading the file never sees half of it.
    return platform::ReplaceFileWhole(file, text);
}

} // namespace

std::string MimePackageText()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"") +
           kMimeType + "\">\n    <comment>" + kTypeName +
           "</comment>\n    <glob pattern=\"*" + kExtension + "\"/>\n  </mime-type>\n</mime-info>\n";
}

std::string ExecArgument(const std::string& program)
{
    // Inside double quotes '"', '`', '$' and '\' take a backslash; '%' is doubled so that it
    // is no field code; then the string value escapes its own backslashes and controls.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string DesktopEntryText(const fs::path& program)
{
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=TARQ\n"
                       "Exec=") +
           ExecArgument(program.string()) + " %f\nMimeType=" + kMimeType + ";\nTerminal=false\n";
}

fs::path DataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && fs::path(data).is_absolute())
        return data;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {};
    return fs::path(home) / ".local" / "share";
}

int WriteDesktopFiles(const fs::path& dataHome, const fs::path& program)
{
    int written = 0;
    written += WriteWhenDifferent(dataHome / kMimePackage, MimePackageText()) ? 1 : 0;
    written += WriteWhenDifferent(dataHome / kDesktopEntry, DesktopEntryText(program)) ? 1 : 0;
    return written;
}

} // namespace desktop_files
