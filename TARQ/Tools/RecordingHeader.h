#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "Tools/RecordIo.h"

// The settings header of a recording as the tools read and rewrite it: the text in the
// first 131072 bytes up to the first zero (code page 936 on disk, UTF-8 here), with the
// counters of its "TARQ"/"DataFile" element.
namespace tools {

// True when the file starts with "<?x", as every recording does.
bool StartsAsRecording(const CRecordReader& reader);

// The header text of an open file in UTF-8; false when the region is not all there.
bool ReadHeaderText(const CRecordReader& reader, std::string& utf8);

// The header of a recording file: false, with doc empty, when the file does not start
// with a whole header region holding a settings document with "TARQ" and "DataFile". The
// one rule of whether a tool takes a file, and whether it may keep what it wrote.
bool ReadRecordingHeader(const CRecordReader& reader, TiXmlDocument& doc);

// The header text (UTF-8) of a file whose header ReadRecordingHeader takes; false otherwise.
bool ReadRecordingHeaderText(const CRecordReader& reader, std::string& utf8);

// True when the file the tool wrote at path opens as a recording by the rule above.
bool ReadsBackAsRecording(const std::string& path);

// The records a reader takes from a recording file, as replay and merge take them: what its
// header counts, the hits bounded by the whole records the file holds (the waveforms are
// bounded by a walk of the file). A count the header lacks bounds nothing.
struct HeldRecords {
    uint32_t Hits = 0;
    uint32_t Waves = 0;
    uint32_t CountedHits = 0;   // what the header counts; UINT32_MAX when it lacks the count
};
// False, with held zero, when the file does not start as a recording.
bool ReadHeldRecords(const CRecordReader& reader, HeldRecords& held);
HeldRecords HeldRecordsOf(TiXmlDocument& header, uint64_t fileLength);

// An input that holds fewer whole records than its header counts: the tools take the
// records it holds and tell the user.
struct ShortInput {
    std::string Path;
    uint64_t Held = 0;
    uint32_t Counted = 0;
};
// Adds the input to list when it held fewer records than counted; a header that lacks the
// count (UINT32_MAX) bounds nothing, so its file is never short.
void NoteShortInput(std::vector<ShortInput>& list, const std::string& path, uint64_t held, uint32_t counted);

// The "DataFile" element under the root "TARQ", or nullptr.
TiXmlElement* DataFileElement(TiXmlDocument& doc);

enum class HeaderWrite { Written, NoDataFile, TooLarge, WriteFailed };

// Prints the document (four-space indent, "\n"), and writes it with its terminating zero
// and the zeros behind it over the whole header region of output. A document that does not
// fit the region with its zero is not written, so the records behind it stay intact.
HeaderWrite WriteHeaderRegion(CRecordWriter& output, const TiXmlDocument& doc);
// The document printed so fits a header region with its zero.
bool HeaderFits(const TiXmlDocument& doc);

// Milliseconds since the system started, as the headers' "TickCount" keeps it.
int32_t SystemTickCount();

// The "TickCount" of a file a tool makes from inputs, the first of which carries firstTick.
// The store pairs a hit file and a waveform file of one name only when their ticks agree, so
// the outputs one tool makes from a recording's hit files and from its waveform files take
// the same identity: it follows the inputs' names without their extensions (in any order)
// and the first one's tick. Outputs of other inputs (another first pair of the same
// recording too) take another, and never join them as one recording.
int32_t ToolOutputTickCount(int32_t firstTick, const std::vector<std::string>& inputs);

// The "TickCount" of the header text's "DataFile"; 0 when it has none.
int32_t HeaderTickCount(const std::string& headerText);

// The input the output would be written over: the same path, or the same file reached by
// another name (a link); nullptr when it is none of them.
const std::string* OutputAmongInputs(const std::string& output, const std::vector<std::string>& inputs);

// What a replay of a file a tool wrote plays: its own kind, and the other kind too when the
// file of the other extension beside it belongs to it (the store's pairing by "TickCount").
struct ReplayKinds {
    bool Hits = false;
    bool Waves = false;
};
ReplayKinds ReplayKindsOf(const std::string& path);

// The file of the other kind beside a tool's output (the same name, the other extension) that
// the store replays with it as one recording: its header reads and carries identity as its
// "TickCount". Empty when there is none.
std::string PairedOutput(const std::string& output, int32_t identity);

// The header of the recording file at path edited in its "DataFile" element and written over
// its header region in place, the records behind it untouched; nothing is written when the
// edit changes nothing. Refused while another open of the file holds it (a replay). Failure:
// TooLarge when the edited header does not fit, else WriteFailed or NoDataFile with why as the
// system words it.
HeaderWrite RewriteHeaderInPlace(const std::string& path, const std::function<void(TiXmlElement& dataFile)>& edit,
                                 std::string& why);

} // namespace tools
