#pragma once
#include <string>
#include <string_view>

// Which replay driver reads a recording, told from the recording's first bytes, and the
// replay folder and name it is opened with. No user interface and no driver is touched.
struct ReplayDriverChoice {
    std::string ClassName;
    std::string Folder;   // up to and including the last "/", or ""
    std::string FileName; // as the replay driver of that kind opens it
};

// NotARecording: the file starts as a settings header but holds no whole recording header.
enum class ReplayChoiceResult { Chosen, CannotOpen, UnknownKind, NotARecording };

// path: the recording's full path; fileName: its name with extension; extension: without
// the dot.
ReplayChoiceResult ChooseReplayDriver(const std::string& path, const std::string& fileName,
                                      const std::string& extension, ReplayDriverChoice& out);

// The replay class named by the 27 bytes that follow the root's "DriverName=\"" in a
// settings header (offset 41 of a recording).
std::string ReplayClassOfHeader(std::string_view text);
