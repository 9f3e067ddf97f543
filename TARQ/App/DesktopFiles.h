#pragma once
#include <filesystem>
#include <string>

// How a freedesktop desktop learns the program's document type and the program that opens
// it: a shared-mime-info package and a desktop entry. The program writes them for the user
// at start-up; the install ships the same texts.
namespace desktop_files {

inline constexpr const char* kMimeType = "application/x-tarq-document";
// Paths under a data folder (XDG_DATA_HOME, or "share" of an installed program folder).
inline constexpr const char* kMimePackage = "mime/packages/TARQ.Document.xml";
inline constexpr const char* kDesktopEntry = "applications/TARQ.desktop";

std::string MimePackageText();
// The entry starts program with the file to open as its one argument.
std::string DesktopEntryText(const std::filesystem::path& program);
// program as one quoted argument of an Exec key, escaped for the quoting, the field codes
// and the string value it stands in.
std::string ExecArgument(const std::string& program);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither
// is known.
std::filesystem::path DataHome();

// Writes each of the two files under dataHome that is missing or differs from its text.
// Failures are ignored: the program runs the same without them. How many were written.
int WriteDesktopFiles(const std::filesystem::path& dataHome, const std::filesystem::path& program);

} // namespace desktop_files
