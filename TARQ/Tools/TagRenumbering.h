#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

// The tags of the recordings a tool copies records from, renumbered with those records. A tag
// stands at a moment of its recording: just after the waveform its waveform number names, and
// just before the hit its hit count numbers. In the output it stands between the same records
// under their new numbers, and only where the output holds the records around it: a waveform
// output keeps a tag whose waveform lies from its first waveform copied to its last; a hit
// output one whose moment lies from just before its first hit copied to just after its last.
// The count of the kind the output does not hold goes as the same tool numbers the records of
// the other files of the same pairs, so that the outputs of both kinds of one recording replay
// as one to the same moment: all taken, on from the first number their headers give, unless
// the tool tells the records of that kind it would take one by one (OtherCopied). Where the
// output of the other kind stands beside it (JudgeWithOther), a tag is kept only where each
// of the two outputs that holds records holds its moment, so that both carry the same tags.
namespace tools {

class CTagRenumbering {
public:
    // waves: the records copied are waveforms, else hits.
    explicit CTagRenumbering(bool waves);
    ~CTagRenumbering();
    CTagRenumbering(const CTagRenumbering&) = delete;
    CTagRenumbering& operator=(const CTagRenumbering&) = delete;

    // A source of the recording `recording` (what tells recordings apart, such as the headers'
    // "TickCount") with the "DataFile" element of its header; the id to begin its copy with.
    // The sources of one recording carry the same tags: each tag is taken once. One that only
    // a source added after its recording's copy began carries is kept only past where the
    // copy stood then.
    int AddSource(int64_t recording, const TiXmlElement* dataFile);
    // The records of the source follow in the output from here on.
    void BeginCopy(int source);
    // A record of the source begun last, numbered `number` in its recording, became record
    // `out` of the output.
    void Copied(uint32_t number, uint32_t out);
    // The records of the other kind are told by OtherCopied instead of going by the headers'
    // counts; set before the first BeginCopy.
    void CountOtherByRecords() { m_otherByRecords = true; }
    // A record of the other kind of the source's recording, numbered `number` in it, would be
    // record `out` of that kind's output; told in the order that output would hold them.
    void OtherCopied(int source, uint32_t number, uint32_t out);
    // What OtherCopied told is forgotten, to be told again.
    void ForgetOther();
    // The other kind's output stands beside this one: a tag is judged by both.
    void JudgeWithOther() { m_judgeWithOther = true; }
    // The first `records` records of the source, numbered on from the first number its header
    // gives, became the records from `out` on: where they go when the source holds what its
    // header counts.
    void CopiedAsCounted(int source, uint32_t records, uint32_t out);
    // Some source carries a tag.
    bool HasTags() const;
    // Replaces the "Tag" element of dataFile by the tags the output holds, renumbered (none:
    // no "Tag" element).
    void WriteTags(TiXmlElement* dataFile) const;

private:
    // Where the records of one kind of a recording went: numbers run on in the order copied.
    // Each tag is a boundary (the records numbered below it come before it); it is placed at
    // the output number of the first record copied at or past it, or just past the last one.
    class Numbering {
    public:
        // The next tag's boundary. One added once the copy began is placed only when it
        // lies past the records copied so far.
        void Add(uint32_t boundary);
        // count records from number `first` on became the records from `out` on.
        void Copied(uint32_t first, uint32_t count, uint32_t out);
        // Tag k lies from the first record copied (from just past it with fromPast) to just
        // past the last one.
        bool Within(size_t k, bool fromPast) const;
        // Tag k was placed (it may lie before or after every record copied).
        bool Placed(size_t k) const;
        // Tag k's place in the output.
        uint32_t Place(size_t k) const;
        // Some record was copied.
        bool Started() const { return m_started; }
        // Nothing copied yet, the tags kept.
        void Reset();

    private:
        enum class State : uint8_t { Ahead, Placed, Before, Lost };
        void Start(uint32_t first, uint32_t out);
        uint32_t Rel(uint32_t number) const { return number - m_first; }
        bool Nearer(size_t a, size_t b) const { return Rel(m_boundaries[a]) < Rel(m_boundaries[b]); }

        std::vector<uint32_t> m_boundaries;
        std::vector<uint32_t> m_place;
        std::vector<State> m_state;
        std::vector<size_t> m_ahead; // the tags not reached yet, nearest first
        size_t m_next = 0;
        bool m_started = false;
        uint32_t m_first = 0;    // the first number copied
        uint32_t m_end = 0;      // one past the last number copied, from m_first
        uint32_t m_outFirst = 0;
        uint32_t m_outEnd = 0;
    };

    struct Recording;
    Recording& RecordingOf(int64_t recording);
    // Tag k of the recording stands in the output.
    bool Kept(const Recording& r, size_t k) const;

    bool m_waves;
    std::vector<std::unique_ptr<Recording>> m_recordings;
    std::map<int64_t, size_t> m_index;
    // Per source: its recording, the first number of its own kind and the other kind's
    // records its header counts.
    struct Source {
        size_t RecordingAt = 0;
        uint32_t OwnFirst = 0;
        uint32_t OtherFirst = 0;
        uint32_t OtherCount = 0;
    };
    std::vector<Source> m_sources;
    Recording* m_copying = nullptr;
    bool m_otherByRecords = false;
    bool m_judgeWithOther = false;
    uint32_t m_otherOut = 0; // the other kind's output number the next source starts at
};

// Writes the tags into the header of the output of the other kind beside a tool's output at
// path, so that both carry the same; on failure path goes to failedPath, with why as the
// system words it (empty when the header had no room).
void RetagPair(const std::string& path, const CTagRenumbering& tags, std::string& failedPath, std::string& why);

} // namespace tools
