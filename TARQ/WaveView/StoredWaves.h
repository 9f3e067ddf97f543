#pragma once
// Walking the stored waveforms of the recording by number, as every waveform view reads them.
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "Session/AcquisitionSession.h"
#include "Session/StoredNumbers.h"

// Hands the stored waveforms [first, end) to take, in order, through mapped windows of about
// bytes each, until take returns false. A waveform the store no longer holds, or holds
// broken, is passed over; one it cannot hand over now (it switches pairs or closes its
// files) ends the walk with false, and the caller asks again from next later. next: the
// number after the last one handed over or passed over.
bool WalkStoredWaves(IAcquisitionSession& session, uint32_t first, uint32_t end, uint32_t bytes,
                     const std::function<bool(const WaveRecord&)>& take, uint32_t& next);

// The waveforms of the recording as the store's pair table counts them: one past the newest
// it holds (also beyond a replay's position); 0 when no file is open.
uint32_t StoredWaveTotal(const IAcquisitionSession& session);

// Copies of the stored waveforms [first, end) in order into out (emptied first), at most max
// of them and at most maxBytes together; false as WalkStoredWaves.
bool CopyStoredWaves(IAcquisitionSession& session, uint32_t first, uint32_t end, size_t max, size_t maxBytes,
                     std::vector<std::vector<unsigned char>>& out);

// The stored waveform seq, header and samples, into out; what the store said of it.
IAcquisitionSession::WaveWalk ReadStoredWave(IAcquisitionSession& session, uint32_t seq, std::vector<unsigned char>& out);

// Tells the user that waveform wave cannot be shown; the waveforms held are first up to, not
// including, end (none when both are equal). Sequence numbers from 0, told counted from 1 as
// every go-to and caption counts them.
void TellWaveNotHeld(uint32_t wave, uint32_t first, uint32_t end);

// The go-to prompt over the waveforms the recording holds, numbered as the user types them.
QString GoToWaveLabel(const IAcquisitionSession& session);
