/* Pulsor: turns consecutive blocks of sampled waveforms into AE hit parameter records.
 * A flat C interface by handle; the two records below cross the library boundary with
 * fixed little-endian layouts. */
#ifndef PULSOR_PULSOR_H
#define PULSOR_PULSOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(PULSOR_BUILDING)
#define PULSOR_API __attribute__((visibility("default")))
#else
#define PULSOR_API
#endif

#ifdef __cplusplus
#define PULSOR_STATIC_ASSERT(cond) static_assert(cond, #cond)
extern "C" {
#else
#define PULSOR_STATIC_ASSERT(cond) _Static_assert(cond, #cond)
#endif

#pragma pack(push, 1)

/* One frequency band of the band-power features: edges in kHz. */
typedef struct PulsorBand {
    uint32_t Enabled;
    uint32_t Lower;
    uint32_t Upper;
} PulsorBand;

/* The configuration of one channel, 120 bytes. Fields marked carried are kept and handed
 * back by PulsorGetCfg but never interpreted. */
typedef struct PulsorChannelCfg {
    uint32_t Channel;          /* 0..127, the key PulsorProc is called with */
    uint32_t SampleRate;       /* kHz, samples per millisecond; 0 is refused */
    uint32_t WaveLength;       /* samples in every block of this channel */
    uint32_t WaveEnable;       /* carried */
    uint32_t ParamEnable;      /* carried */
    uint32_t WaveThreshold;    /* carried */
    uint32_t ParamThreshold;   /* hit threshold, dB re 1 uV at the sensor */
    uint32_t HitDefTime;       /* HDT, us */
    uint32_t PeakDefTime;      /* PDT, us */
    uint32_t HitLockTime;      /* HLT, us */
    uint32_t PreampGain;       /* dB */
    uint32_t SamplingMode;     /* carried */
    uint32_t PreSampleLength;  /* carried */
    uint32_t AnalogFilter;     /* carried */
    uint32_t GainCode;         /* 2 -12 dB, 3 -9, 4 -6, 6 +6, 7 +9, 8 +12, else 0 dB */
    uint32_t FilterOn;         /* non-zero: every block is filtered before detection */
    uint32_t FilterType;       /* 1 low-pass, 2 high-pass, 3 band-pass, 4 band-stop */
    uint32_t FilterUpper;      /* kHz */
    uint32_t FilterLower;      /* kHz */
    uint32_t Reserved76;
    uint32_t BandPowerOn;      /* non-zero: the import keeps the band table */
    uint32_t SpectrumSetting[3]; /* carried */
    uint32_t SpectrumStep;     /* decimation step of the spectrum window, at least 1 */
    uint32_t BandCount;        /* entries in Bands; the first 5 are evaluated */
    PulsorBand* Bands;         /* a null table counts as no table */
    uint32_t Reserved112;      /* carried */
    uint32_t Reserved116;      /* carried */
} PulsorChannelCfg;

/* One completed hit, 64 bytes. Times are in 100 ns units, 48 bits: low 32 bits, then the
 * high 16. The tail carries either the spectrum features or external inputs 6 to 12. */
typedef struct PulsorHitParams {
    uint16_t Channel;
    uint32_t ArrivalLow;
    uint16_t ArrivalHigh;
    uint16_t Amplitude;        /* peak magnitude, ADC counts */
    uint32_t PeakLow;
    uint16_t PeakHigh;
    uint32_t EndLow;
    uint16_t EndHigh;
    uint16_t RiseCounts;
    uint16_t Counts;
    int32_t AbsSum;            /* sum of |sample| over the hit */
    uint16_t Zero;
    int64_t SquareSum;         /* sum of sample^2 over the hit */
    uint16_t ExtParam[5];      /* external inputs 1 to 5 */
    union {
        uint16_t ExtParam[7];  /* spectrum off: external inputs 6 to 12 */
        struct {
            uint16_t PeakBin;
            uint16_t Centroid;     /* centroid bin x 64 */
            uint16_t BandPower[5]; /* fraction of the spectrum's power x 32768 */
        } Spectrum;
    } Tail;
} PulsorHitParams;

#pragma pack(pop)

PULSOR_STATIC_ASSERT(sizeof(PulsorBand) == 12);
PULSOR_STATIC_ASSERT(sizeof(PulsorChannelCfg) == 120);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, Channel) == 0);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, SampleRate) == 4);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, WaveLength) == 8);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, WaveEnable) == 12);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, ParamEnable) == 16);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, WaveThreshold) == 20);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, ParamThreshold) == 24);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, HitDefTime) == 28);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, PeakDefTime) == 32);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, HitLockTime) == 36);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, PreampGain) == 40);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, SamplingMode) == 44);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, PreSampleLength) == 48);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, AnalogFilter) == 52);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, GainCode) == 56);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, FilterOn) == 60);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, FilterType) == 64);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, FilterUpper) == 68);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, FilterLower) == 72);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, Reserved76) == 76);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, BandPowerOn) == 80);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, SpectrumSetting) == 84);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, SpectrumStep) == 96);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, BandCount) == 100);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, Bands) == 104);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, Reserved112) == 112);
PULSOR_STATIC_ASSERT(offsetof(PulsorChannelCfg, Reserved116) == 116);

PULSOR_STATIC_ASSERT(sizeof(PulsorHitParams) == 64);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Channel) == 0);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, ArrivalLow) == 2);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, ArrivalHigh) == 6);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Amplitude) == 8);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, PeakLow) == 10);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, PeakHigh) == 14);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, EndLow) == 16);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, EndHigh) == 20);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, RiseCounts) == 22);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Counts) == 24);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, AbsSum) == 26);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Zero) == 30);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, SquareSum) == 32);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, ExtParam) == 40);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Tail.ExtParam) == 50);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Tail.Spectrum.PeakBin) == 50);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Tail.Spectrum.Centroid) == 52);
PULSOR_STATIC_ASSERT(offsetof(PulsorHitParams, Tail.Spectrum.BandPower) == 54);

enum {
    PULSOR_MAX_CHANNELS = 128,
    PULSOR_OUTPUT_CAPACITY = 200000, /* records one PulsorProc call can hand back */
    PULSOR_EXT_PARAMS = 12
};

typedef struct PulsorHandle PulsorHandle;

/* Every call returns -1 on failure unless said otherwise. A handle is used by one thread at
 * a time; separate handles may run on separate threads. */

/* A new empty handle, or null when memory is short. */
PULSOR_API PulsorHandle* PulsorCreate(void);

/* Requests parameters by id (0..38); the layout the ids make must be recordSize bytes. */
PULSOR_API int32_t PulsorSelectParam(PulsorHandle* handle, const uint32_t* ids, int32_t count,
                                     int32_t recordSize);

/* Configures count channels; a Channel above 127 or a SampleRate of 0 fails the whole
 * import, a SpectrumStep of 0 is kept and decimates as 1. Needs a new PulsorStart before the
 * next PulsorProc. */
PULSOR_API int32_t PulsorImportCfg(PulsorHandle* handle, const PulsorChannelCfg* cfg,
                                   int32_t count);

/* Copies min(n, channels) configurations out. Band tables are malloc'ed: a destination table
 * whose BandCount differs is released with free() and a new one allocated, so destination
 * tables must come from malloc or from an earlier PulsorGetCfg, and the caller frees the
 * last one. */
PULSOR_API int32_t PulsorGetCfg(PulsorHandle* handle, PulsorChannelCfg* cfg, int32_t n);

/* Replaces the settings of the first min(n, channels) channels without resetting them; the
 * routing by Channel stays as imported. Returns the number of records applied (a record
 * with a SampleRate of 0 is skipped; a SpectrumStep of 0 decimates as 1). */
PULSOR_API int32_t PulsorSetCfg(PulsorHandle* handle, const PulsorChannelCfg* cfg, int32_t n);

/* Allocates the output area and resets every channel to idle. extParams points at the
 * caller's 12 external values, read whenever a record is written; null reads as zeros. */
PULSOR_API int32_t PulsorStart(PulsorHandle* handle, const int16_t* extParams);

PULSOR_API int32_t PulsorStop(PulsorHandle* handle);

/* Feeds one block of WaveLength samples starting at startNs; with flush set no samples are
 * passed and a hit in progress is completed. With the channel's filter on the samples are
 * overwritten by the filtered ones. Returns the records completed, fetched with
 * PulsorGetParam before the next call; -1 for an unconfigured channel or, unless flushing,
 * null samples. */
PULSOR_API int32_t PulsorProc(PulsorHandle* handle, int32_t channel, uint64_t startNs,
                              int32_t* samples, uint8_t flush);

/* Copies min(max, capacity) records from the start of the output area. */
PULSOR_API int32_t PulsorGetParam(PulsorHandle* handle, uint32_t max, PulsorHitParams* dest);

/* Releases the handle. */
PULSOR_API int32_t PulsorCleanup(PulsorHandle* handle);

/* Flushes a channel whose last block ended more than 200 ms before nowNs. */
PULSOR_API int32_t PulsorFlushIfTimeout(PulsorHandle* handle, int32_t channel, uint64_t nowNs);

#ifdef __cplusplus
}
#endif

#endif
