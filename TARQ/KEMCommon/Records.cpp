/*
 * Builds the zero-filled separator hit and checks raw bytes before they are used as a waveform
 * record.
 */
#include <cstring>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

HitRecord MakeSeparatorRecord()
{
    HitRecord h;
    std::memset(&h, 0, sizeof h);
    h.sequence = kSeparatorSequence;
    h.amplitudeDb = 100.0;
    h.channel = kSeparatorChannel;
    return h;
}

const WaveRecord* WaveRecordAt(const void* data, size_t available)
{
    if (data == nullptr || available < sizeof(WaveRecord))
        return nullptr;
    const auto* w = static_cast<const WaveRecord*>(data);
    // Reads header fields, so the size check above must come first; the result points into data.
    if (w->sync != kWaveSync || WaveRecordSize(w->sampleCount) > available)
        return nullptr;
    return w;
}
