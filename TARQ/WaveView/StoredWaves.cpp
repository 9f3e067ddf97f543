/*
 * Reads stored waveforms by sequence number through the session's WalkWaves, and words what the
 * user is told about those numbers. WalkStoredWaves carries the walk from one window to the next
 * and steps over numbers no longer held. CopyStoredWaves adds limits on count and bytes to it,
 * while ReadStoredWave makes a single WalkWaves call of its own.
 */
#include "WaveView/StoredWaves.h"

#include <algorithm>

#include "KEMCommon/SequenceNumber.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

bool WalkStoredWaves(IAcquisitionSession& session, uint32_t first, uint32_t end, uint32_t bytes,
                     const std::function<bool(const WaveRecord&)>& take, uint32_t& next)
{
    next = first;
    bool more = true;
    while (more && SeqBefore(next, end)) {
        const auto walk = session.WalkWaves(next, bytes, [&](const WaveRecord& r) {
            // A record that is not the one due ends the whole walk, still with true, and leaves
            // next on the number due.
            if (r.index != next || !SeqBefore(r.index, end))
                return more = false;
            // Moved on before take decides, so a waveform that take refuses counts as handed over
            // too.
            next = r.index + 1;
            more = take(r);
            return more && SeqBefore(next, end);
        });
        if (walk == IAcquisitionSession::WaveWalk::Later)
            return false;
        if (walk == IAcquisitionSession::WaveWalk::Gone) {
            // Waveforms cycled away with their pair are passed over at once, not one by one.
            uint32_t held = 0;
            uint32_t total = 0;
            // From next 5 with held 20 and end 30 the walk resumes at 20; with held 40 it stops at
            // 30.
            if (session.StoredWaveRange(held, total) && SeqBefore(next, held))
                next = SeqEarlier(held, end);
            else
                ++next;
        }
    }
    return true;
}

uint32_t StoredWaveTotal(const IAcquisitionSession& session)
{
    uint32_t first = 0;
    uint32_t end = 0;
    return session.StoredWaveRange(first, end) ? end : 0;
}

bool CopyStoredWaves(IAcquisitionSession& session, uint32_t first, uint32_t end, size_t max, size_t maxBytes,
                     std::vector<std::vector<unsigned char>>& out)
{
    out.clear();
    size_t bytes = 0;
    uint32_t next = first;
    return WalkStoredWaves(session, first, end, uint32_t(maxBytes), [&](const WaveRecord& w) {
        const size_t size = WaveRecordSize(w.sampleCount);
        // Checked before copying: with maxBytes 1000 and 900 taken, a record of 200 ends the walk
        // uncopied.
        if (bytes + size > maxBytes)
            return false;
        bytes += size;
        const auto* b = reinterpret_cast<const unsigned char*>(&w);
        out.emplace_back(b, b + size);
        return out.size() < max;
    }, next);
}

IAcquisitionSession::WaveWalk ReadStoredWave(IAcquisitionSession& session, uint32_t seq, std::vector<unsigned char>& out)
{
    // One record is enough, so the callback refuses more; out keeps its old content when none
    // comes.
    return session.WalkWaves(seq, 1, [&out](const WaveRecord& w) {
        const auto* b = reinterpret_cast<const unsigned char*>(&w);
        out.assign(b, b + WaveRecordSize(w.sampleCount));
        return false;
    });
}

void TellWaveNotHeld(uint32_t wave, uint32_t first, uint32_t end)
{
    // Waveform n is number n + 1, and the last one held number end.
    const QString text = first == end ? ui::fmtRes(746, uint32_t(wave + 1)) : ui::fmtRes(745, uint32_t(wave + 1), uint32_t(first + 1), end);
    ui::messageBox(text, ui::Buttons::Ok, ui::Icon::Information);
}

QString GoToWaveLabel(const IAcquisitionSession& session)
{
    return CParamViewGoToDlg::RangeLabel(FirstHeldWave(session), session.Driver().SavedWaves);
}
