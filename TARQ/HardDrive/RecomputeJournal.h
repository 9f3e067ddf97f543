#pragma once
// What the preparation of a recording for hit recomputation changes in its folder, written down
// whole before anything changes: a recomputation that does not reach its end (its program
// killed, ended from outside, or its start failed) is put back from it, so that the recording
// opened next shows its recorded hits.
#include <cstdint>
#include <string>
#include <vector>

namespace recompute_journal {

// One pair of the recording, by names in the journal's folder.
struct Member {
    std::string Base;        // the pair's file name without its extension
    std::string MovedTo;     // where its hit file is moved aside; empty when it has none
    bool Waves = false;      // its waveform file's header region is rewritten, a hit file made
    uint64_t WaveLength = 0; // the waveform file's length before
    std::string Region;      // the waveform file's first bytes before (its header region)
};

// The journal of a recomputation of the recording whose file name is in folder (ends in "/").
std::string PathFor(const std::string& folder, const std::string& name);

// A new journal at path holding members, synced: its descriptor, locked, or -1 (errno).
int Write(const std::string& path, const std::vector<Member>& members);
// The recording of folder as it was before the changes members tell, newest pair first. Each
// step is one that may have been made or not: what was not made is left. False when a step
// could not be made (a folder that takes no writes): a pair whose recorded hit file cannot go
// back keeps its waveform file counting no hit.
bool PutBack(const std::string& folder, const std::vector<Member>& members);
// The journal at path taken by the run that recomputes: its descriptor, locked, or -1.
int Hold(const std::string& path);
// The run that held fd ends; with putBack its recording is put back first. The journal goes,
// unless the recording could not be put back whole (false): it stays for a later try.
bool End(int fd, const std::string& path, bool putBack);
// Every journal of folder whose run is over put back, and removed: runs still at work, in
// this program or another, are left.
void PutBackCut(const std::string& folder);
// The recording of folder that has the pair base (its name without extension) has recorded
// hit files still aside, moved by a recomputation whose run is over and could not be put back.
bool LeftAside(const std::string& folder, const std::string& base);

} // namespace recompute_journal
