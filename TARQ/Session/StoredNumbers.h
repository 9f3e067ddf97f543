#pragma once
// Where a view that has shown nothing yet starts: its position 0 stands for the recording's
// first waveform, which is the first one the store holds once the numbers have wrapped
// before saved.
#include <cstdint>

#include "KEMCommon/SequenceNumber.h"
#include "Session/AcquisitionSession.h"

// The number of the first waveform the recording holds, from which the numbers the user
// asks for count across the wrap; 0 with no file open.
inline uint32_t FirstHeldWave(const IAcquisitionSession& session)
{
    uint32_t held = 0;
    uint32_t end = 0;
    return session.StoredWaveRange(held, end) ? held : 0;
}

inline uint32_t FromFirstStoredWave(const IAcquisitionSession& session, uint32_t next, uint32_t saved)
{
    uint32_t held = 0;
    uint32_t end = 0;
    if (next == 0 && saved != 0 && session.StoredWaveRange(held, end) && !SeqWithinOrNext(0, held, saved - held))
        return held;
    return next;
}
