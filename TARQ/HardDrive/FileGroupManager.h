#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/SystemTime.h"

// What one recording file tells about itself: the times of its first and last record and
// the counters of its header.
struct GroupFileInfo {
    SYSTEMTIME FirstWaveTime;   // waveform files; zero for hit files
    SYSTEMTIME LastWaveTime;
    SYSTEMTIME FirstHitTime;    // hit files; zero for waveform files
    SYSTEMTIME LastHitTime;
    uint64_t FirstWaveNs;
    uint64_t FirstHitNs;
    uint64_t LastWaveNs;
    uint64_t LastHitNs;
    int32_t CurFileIndex;
    int32_t TickCount;          // the recording's identity
    int32_t ParamStartIndex;
    int32_t ParamCount;
    int32_t WaveStartIndex;
    int32_t WaveCount;
    int32_t SampleLength;       // of the first "Channel" under "Devices"
};

// One pair of a recording. Either path may be empty; the waveform times come from the
// waveform file, the hit times from the hit file, the counters from the file found first.
struct GroupFilePair {
    std::string WavePath;
    std::string HitPath;
    GroupFileInfo Info{};
};

// Finds all files of the recording one file belongs to: the files beside it whose names
// continue its label and whose headers carry its "TickCount", in the order they were made.
// Reads the files itself, without the recording store.
class CFileGroupManager {
public:
    virtual ~CFileGroupManager() = default;

    // Every file of the given one's kind (".aed" or ".pra") in the recording. 1, or 0 when
    // the given file is not a data file or cannot be read.
    static int GetGroupFiles(const std::string& path, std::vector<std::string>& files);
    // Every pair of the recording. 1 or 0 as above.
    static int GetGroupFilePairs(const std::string& path, std::vector<GroupFilePair>& pairs);

    static int CollectSameKind(const std::string& path, std::vector<std::string>& files);
    static int CollectBothKinds(const std::string& path, std::vector<GroupFilePair>& pairs);
    // Orders by the number between the last "_" and the last "." of each path; entries
    // without one are dropped, and of equal numbers the later one stays.
    static void SortGroup(const std::vector<std::string>& in, std::vector<std::string>& out);
    static void SortGroup(const std::vector<GroupFilePair>& in, std::vector<GroupFilePair>& out);

    // Header counters and first and last record times of one file; 1 or 0.
    static int ReadHeader(const std::string& path, GroupFileInfo& info);
    // The counters of a header document (UTF-8); 1 when all are present and integers.
    static int ParseHeader(const std::string& text, GroupFileInfo& info);
    // The times of the first record and of the last one that info's counters count and the
    // file holds; 0 when it holds none.
    static int ReadFirstLastTimes(int fd, bool waveFile, GroupFileInfo& info);
};
