#pragma once
// Recordings as a program that died leaves them, written by the program's own store: the
// pairs of a recording whose program was killed while it recorded (its newest pair still
// preallocated, its headers counting what the last refresh saw), and a hit file cut
// inside a record.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "support/RecordingBuilder.h"
#include "support/RecordingChild.h"
#include "support/TempFolder.h"
#include "Tools/RecordIo.h"
#include "ToolRecordings.h"

namespace tarq_test {

// Hit k at 10:00:00 plus 2k ms, waveform k plus 20k ms, on 2026-12-14; each pair holds
// about 3700 hits and 230 waveforms.
inline SYSTEMTIME ClockAt(uint64_t ms)
{
    return At(static_cast<int>(10 + ms / 3600000), static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
              static_cast<int>(ms % 1000));
}

inline RecordingBuilder::Shape DamagedShape(uint32_t hits, uint32_t waves)
{
    RecordingBuilder::Shape shape;
    shape.Hits = hits;
    shape.Waves = waves;
    shape.Edit = [](uint32_t k, HitRecord& hit) { hit.wallClock = ClockAt(2ull * k); };
    shape.EditWave = [](uint32_t k, WaveRecord& wave) { wave.wallClock = ClockAt(20ull * k); };
    return shape;
}

// Hit k as DamagedShape writes it.
inline HitRecord DamagedHit(uint32_t k)
{
    HitRecord hit = GeneratorDrive::MakeHit(k, GeneratorDrive::Plan{});
    hit.sequence = k;
    hit.wallClock = ClockAt(2ull * k);
    return hit;
}

// The hit and waveform files of a folder, oldest first (their names sort by creation).
inline std::vector<std::string> FilesOf(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// What the killed recording's child writes.
inline constexpr uint32_t kKilledHits = 6000;
inline constexpr uint32_t kKilledWaves = 400;

#ifdef KILLED_RECORDING_CHILD
// A recording of two pairs whose program was killed once its headers counted every record
// it wrote: the first pair closed, the second preallocated with zeros behind its records.
class KilledRecording {
public:

    // Runs the child and kills it, or with kill false leaves it holding the recording open
    // until EndWriting; false (with the reason) when it did not get there.
    bool Make(std::string& why, bool kill = true)
    {
        const std::string dir = m_folder.Path().string() + "/";
        m_child = std::make_unique<RecordingChild>(KILLED_RECORDING_CHILD, std::vector<std::string>{dir});
        RecordingChild& child = *m_child;
        if (!child.Started()) {
            why = "the child did not start";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto written = [&] {
            for (const auto& line : child.Lines())
                if (line.Text.rfind("WRITTEN ", 0) == 0)
                    return true;
            return false;
        };
        // The headers are refreshed behind the writers: the child dies once they count it all.
        auto counted = [&] {
            uint32_t hits = 0;
            uint32_t waves = 0;
            for (const std::string& file : HitFiles()) {
                std::string region(recording_file::kHeaderRegionSize, '\0');
                std::ifstream(file, std::ios::binary).read(region.data(), static_cast<std::streamsize>(region.size()));
                TiXmlDocument doc;
                DataFilePair pair;
                if (recording_file::ParseHeaderRegion(region.data(), region.size(), doc))
                    recording_file::ReadCounters(doc.FirstChildElement("TARQ")->FirstChildElement("DataFile"), pair);
                hits += pair.ParamCount;
                waves += pair.WaveCount;
            }
            return hits == kKilledHits && waves == kKilledWaves;
        };
        while (!(written() && counted())) {
            if (std::chrono::steady_clock::now() > deadline) {
                why = written() ? "the headers never counted every record" : "the child did not write";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (kill)
            EndWriting();
        if (HitFiles().size() < 2) {
            why = "the recording has a single pair";
            return false;
        }
        return true;
    }

    void EndWriting()
    {
        if (m_child)
            m_child->Kill();
    }

    std::vector<std::string> HitFiles() const { return FilesOf(m_folder.Path(), ".pra"); }
    std::vector<std::string> WaveFiles() const { return FilesOf(m_folder.Path(), ".aed"); }
    const std::filesystem::path& Folder() const { return m_folder.Path(); }

private:
    TempFolder m_folder{"killed"};
    std::unique_ptr<RecordingChild> m_child;
};
#endif

// A closed recording of 100 hits whose hit file was cut 100 bytes into hit 61: its header
// counts 100, the file holds 61.
inline std::string CutHitFile(const std::filesystem::path& folder)
{
    const std::string first = RecordingBuilder::Build(folder.string() + "/", DamagedShape(100, 0));
    if (first.empty())
        return first;
    const std::string path = (folder / first).string();
    if (::truncate(path.c_str(), recording_file::kDataOffset + 61 * 256 + 100) != 0)
        return std::string();
    return path;
}

// A closed recording of 20 waveforms whose waveform file was cut 100 bytes into waveform
// 13: its header counts 20, the file holds 13.
inline std::string CutWaveFile(const std::filesystem::path& folder)
{
    if (RecordingBuilder::Build(folder.string() + "/", DamagedShape(0, 20)).empty())
        return std::string();
    const std::vector<std::string> waves = FilesOf(folder, ".aed");
    if (waves.size() != 1 ||
        ::truncate(waves[0].c_str(), static_cast<off_t>(recording_file::kDataOffset + 13 * WaveRecordSize(2000) + 100)) != 0)
        return std::string();
    return waves[0];
}

// A byte slipped into a file at offset: every record behind it starts one byte later.
inline bool InsertByte(const std::string& path, size_t offset)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (offset > bytes.size())
        return false;
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\x5A');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A disk with room for so many more bytes: a write that does not fit puts what fits and
// the next one fails with ENOSPC, as a filesystem that fills up does.
inline std::atomic<int64_t> g_room{0};

inline ssize_t FillingDisk(int fd, const void* data, size_t n, off_t offset)
{
    const int64_t room = g_room.load();
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t put = ::pwrite(fd, data, std::min<size_t>(n, static_cast<size_t>(room)), offset);
    if (put > 0)
        g_room -= put;
    return put;
}

struct DiskFullAfter {
    explicit DiskFullAfter(int64_t room)
    {
        g_room = room;
        tools::CRecordWriter::SetWriteFunction(FillingDisk);
    }
    ~DiskFullAfter() { tools::CRecordWriter::SetWriteFunction(nullptr); }
};

// Recording outputs kept below so many bytes instead of 4 GiB while the object lives.
struct RecordingSizeLimit {
    explicit RecordingSizeLimit(uint64_t bytes) { tools::CRecordWriter::SetRecordingSizeLimit(bytes); }
    ~RecordingSizeLimit() { tools::CRecordWriter::SetRecordingSizeLimit(0); }
};

} // namespace tarq_test
