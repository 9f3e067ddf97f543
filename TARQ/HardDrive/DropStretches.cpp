/*
 * Merges successive drops into one open stretch, m_open, whose count of 0 marks it empty. Drop
 * extends it, or closes it through End first; Arrived closes it once records come in without
 * drops. A closed stretch is copied into the caller's Ended, and only Ended::Log writes it out.
 */
#include "HardDrive/DropStretches.h"

#include <algorithm>
#include <cstdio>

#include "KEMCommon/Log.h"

void DropStretches::Ended::Add(const Stretch& stretch)
{
    if (m_count < m_stretches.size()) {
        m_stretches[m_count++] = stretch;
        return;
    }
    // With all four entries taken, a later stretch widens the fourth, which keeps its own firstNs
    // and cause.
    Stretch& last = m_stretches.back();
    last.count += stretch.count;
    last.lastNs = stretch.lastNs;
    last.lowChannel = std::min(last.lowChannel, stretch.lowChannel);
    last.highChannel = std::max(last.highChannel, stretch.highChannel);
}

void DropStretches::Ended::Log(const char* kind, const char* full, const char* sourceFile, int line) const
{
    for (size_t i = 0; i < m_count; ++i) {
        const Stretch& s = m_stretches[i];
        char channels[32];
        if (s.lowChannel == s.highChannel)
            std::snprintf(channels, sizeof channels, "%d", s.lowChannel);
        else
            std::snprintf(channels, sizeof channels, "%d 至 %d", s.lowChannel, s.highChannel);
        const char* why = s.cause == Cause::ClockBack ? "通道时钟倒退" : s.cause == Cause::Stop ? "停止采集时未保存" : full;
        char text[224];
        const int length = std::snprintf(text, sizeof text, "通道 %s 丢弃%s %llu 个（%.6f s 至 %.6f s），%s", channels, kind,
                                         static_cast<unsigned long long>(s.count), static_cast<double>(s.firstNs) / 1e9,
                                         static_cast<double>(s.lastNs) / 1e9, why);
        LogWrite(text, length, sourceFile, line);
    }
}

void DropStretches::Drop(int32_t channel, uint64_t droppedNs, Cause cause, uint64_t causeNs, Ended& ended)
{
    m_programCount.fetch_add(1, std::memory_order_release);
    Stretch& s = m_open;
    // Drops at 1.0 s and 1.8 s share a stretch; one at 2.9 s, 1.1 s after the last, starts
    // another, as does one dated before the last.
    if (s.count != 0 && (s.cause != cause || droppedNs < s.lastNs || droppedNs - s.lastNs > kGapNs))
        End(ended);
    if (s.count == 0) {
        s.firstNs = droppedNs;
        // Both bounds start at this channel: from the default 0, drops on channel 5 alone would
        // read as 0 to 5.
        s.lowChannel = s.highChannel = channel;
        s.cause = cause;
    }
    s.lastNs = droppedNs;
    s.causeNs = causeNs;
    s.lowChannel = std::min(s.lowChannel, channel);
    s.highChannel = std::max(s.highChannel, channel);
    ++s.count;
}

void DropStretches::Arrived(uint64_t newestNs, Ended& ended)
{
    if (m_open.count != 0 && newestNs > m_open.causeNs && newestNs - m_open.causeNs > kGapNs)
        End(ended);
}

void DropStretches::End(Ended& ended)
{
    if (m_open.count == 0)
        return;
    ended.Add(m_open);
    m_open = Stretch{};
}
