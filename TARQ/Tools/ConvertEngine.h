#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "Tools/ConvertFormats.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"

// The work of the text/CSV conversion without its window: every input recording becomes a
// hit table or one waveform file per channel, as text, CSV or both, in numbered files of
// limited size.
namespace tools {

struct ConvertSettings {
    std::vector<std::string> Inputs;
    std::string Folder;
    bool Text = false;
    bool Csv = false;
    bool TimeRange = false;         // only honoured by the window for a single input
    SYSTEMTIME Start{};
    SYSTEMTIME End{};
    bool AssignChannel = false;
    int Channel = 1;                // 1..128
    uint32_t SizeLimitMb = 100;     // 1..1000
    HitTableSettings Hits;          // columns, factors and offsets, relative-time flag
    WaveFilterSettings Filter;
};

// One open output and its numbering.
struct ConvertOutputFile {
    CRecordWriter File;
    std::string Path;
    int Index = 1;
    uint64_t Bytes = 0;
};

class IConvertObserver {
public:
    virtual ~IConvertObserver() = default;
    virtual void OutputCreated(const std::string& path) {}
};

enum class ConvertOutcome {
    Completed,
    Stopped,          // the running flag was cleared by the user
    InputRefused,     // an input cannot be converted: nothing was converted
    Failed,           // an output could not be made or written
    OutputIsInput,    // an output's name is one of the inputs (FailedPath): it is not written
};

// Why an input is refused.
enum class ConvertRefusal {
    None,
    CannotOpen,
    NotARecording,    // no whole header region with a settings document
    NotADataFile,     // a recording file that is neither a hit nor a waveform file
};

// Why a file is refused as a hit or waveform recording; None when it is one.
ConvertRefusal RefusalOf(const std::string& path);

struct ConvertResult {
    ConvertOutcome Outcome = ConvertOutcome::Completed;
    std::vector<std::string> Outputs;
    // The output that could not be made or written, or (FailedConverting) the input being
    // converted when the work itself failed, a lack of memory among it.
    std::string FailedPath;
    std::string FailedReason;        // why, as the system words it
    bool FailedConverting = false;
    std::string ForeignInput;        // the input refused
    ConvertRefusal Refusal = ConvertRefusal::None;
    uint32_t DamagedStretches = 0;
    // The disk was full: the outputs it stopped inside a line were cut back to their last
    // whole line (CutOutputs).
    bool DiskFull = false;
    std::vector<std::string> CutOutputs;
    // Outputs not written to the end whose names an earlier file keeps, as it was.
    std::vector<std::string> EarlierKept;
    // The inputs that held fewer records than their headers count, in input order.
    std::vector<ShortInput> ShortInputs;
};

class CConvertEngine {
public:
    // running: cleared by the window to stop; progress: raised for every waveform record read.
    CConvertEngine(const ConvertSettings& settings, const std::atomic<int>& running, std::atomic<uint32_t>& progress,
                   IConvertObserver& observer);
    ~CConvertEngine();

    ConvertResult Run();

private:
    using Table = std::map<int, std::unique_ptr<ConvertOutputFile>>;
    static constexpr int kParamKey = -1;

    bool Running() const { return m_running.load() != 0 && !m_stop; }
    void ConvertFiles();
    // The FFT setting and spectral resolution of the recording being converted.
    void ParseHeader(CRecordReader& reader);
    // Each pass reads the records the file's header counts that the file holds.
    void WavePass(CRecordReader& reader, const std::string& path, bool csv, uint32_t waves);
    void HitPass(CRecordReader& reader, bool csv, uint32_t hits);
    // The hit table's or a channel's output of the kind, made or rotated as needed.
    ConvertOutputFile* OpenParamOutput(bool csv);
    ConvertOutputFile* OpenChannelOutput(int channel, bool csv);
    ConvertOutputFile* Output(int key, bool csv);
    bool Put(ConvertOutputFile& out, const void* data, size_t n);
    void Fail(const std::string& path, const std::string& why, bool converting = false);
    // Gives an output its name, whole (it holds all it was to hold) or as the part of a run
    // that did not finish; false when it failed, an output that the disk filled being cut
    // back to its last whole line.
    bool CloseOutput(ConvertOutputFile& out, bool whole);
    void CloseAll();

    const ConvertSettings& m_s;
    const std::atomic<int>& m_running;
    std::atomic<uint32_t>& m_progress;
    IConvertObserver& m_observer;
    HitTableSettings m_hits;
    bool m_originSet = false;
    bool m_headingOwed[2] = {true, true};
    Table m_tables[2];   // text, CSV
    CWaveBlockWriter m_waves;
    std::string m_line;
    std::string m_input;   // the input in hand
    ConvertResult m_result;
    bool m_stop = false;
};

} // namespace tools
