#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "HardDrive/KEMDrive_File.h"
#include "KEMCommon/SystemTime.h"

class CUSB30_File_Thread;

// The raw recordings of the USB 3.0 unit: a hit file ".pra" and a waveform file ".aed",
// each behind a fixed header of 72,732 bytes.
namespace usb30raw {

inline constexpr uint32_t kHeaderBytes = 72732;
inline constexpr uint32_t kFormatTag = 520;
inline constexpr uint32_t kHitBytes = 224;
inline constexpr uint32_t kWaveHeaderBytes = 20;
// Header and samples of the longest waveform fill one replay slot.
inline constexpr uint32_t kMaxWaveLength = 65528;
inline constexpr uint32_t kCards = 64;
inline constexpr uint32_t kCardBlock = 848;
inline constexpr uint32_t kCardBlockBytes = 140;
inline constexpr uint32_t kChannelBlocks[2] = {6, 38};

// The header fields every channel shares.
struct Header {
    uint32_t tag = 0;
    SYSTEMTIME start{};
    uint32_t divider = 0;
    uint32_t lockout = 0;
    uint32_t waveLength = 0;
    int16_t waveTrigMode = 0;
    uint32_t pdt = 0;
    int16_t digFilterType = 0;
    uint32_t digFilterLow = 0;
    uint32_t digFilterHigh = 0;
};
Header ReadHeader(const uint8_t* header);
// The analog filter pair (FilterHigh, FilterLow) of a filter code.
void FilterPair(uint32_t code, uint32_t* high, uint32_t* low);
// A double as an unsigned 64-bit value: truncated, 0 below 0, saturated at the top.
uint64_t ToU64(double value);
// A 224-byte hit record as a hit (the record's number becomes the sequence number); a value
// that is not a finite number becomes 0. False for a record no card could have made: a
// channel outside 1 to 128.
bool ConvertHit(const uint8_t* raw, HitRecord* out);
// One log line for the records of a batch that ConvertHit refused, none for 0.
void LogRefusedHits(uint32_t count);
// A waveform record of L samples as a waveform (L 16-bit samples taken from the low half
// of each 32-bit raw sample). The channel, 1-based.
uint32_t ConvertWave(const uint8_t* raw, uint32_t samples, uint32_t sampleRate, const SYSTEMTIME& start,
                     WaveRecord* out);

inline constexpr unsigned kStrOpenFailed = 104;
inline constexpr unsigned kStrVersion = 316;
// Reads the header of the recording's hit file (else of its waveform file) into one
// two-channel card per card block and into the settings rows of those cards. The number of
// cards; 0 after telling the user when the files cannot be opened or the header is not one
// of these recordings (format tag, clock divider, waveform length up to maxWaveLength).
int OpenRecording(CKEMDrive_File& drive, uint32_t maxWaveLength);
// The recording's settings become rows 2i and 2i + 1 of every card i.
void WriteRowsBack(CKEMDrive& drive);
// Ids 0 (cards), 1 (channels) and 2 (the version word of card subId).
int CardProperty(CKEMDrive& drive, int id, int subId, DriveProperty* out);

} // namespace usb30raw

// Replays the raw recordings of the USB 3.0 unit: open reads the recording's settings
// into two-channel cards and the settings rows; the replay thread hands the records to
// the first card's FIFOs, and the save threads record them again as "tmp".
class CKEMDrive_File_USB30 : public CKEMDrive_File {
public:
    static constexpr const char* kClassName = driver_class::kFileUsb30;
    static constexpr unsigned kStrCreateFailed = 103;
    static constexpr unsigned kStrOpenFailed = usb30raw::kStrOpenFailed;
    static constexpr unsigned kStrVersion = usb30raw::kStrVersion;

    CKEMDrive_File_USB30();
    ~CKEMDrive_File_USB30() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    int Open(int force) override;
    void Activate(const int* cardEnables, int reserved, int restart) override;
    void Deactivate() override;
    int StartSample() override;
    bool RawReplayHasRecords() override;
    int TogglePause() override { return 1; }
    void StopSample() override;
    int GetProperty(int id, int subId, DriveProperty* out) override;
    void ShowSetupDialog() override { ShowRawReplaySetupDialog(); }
    CKEM_HardWare* CreateCard(CKEM_HardWare* existing, int cardNo) override;
    CKEM_HardWare* GetCard(int cardNo) override;
    int StartThread(int kind) override;
    int StopThread(int kind) override;
    void Seek(uint32_t, uint32_t) override {}

    CUSB30_File_Thread* ReplayThread() { return m_thread.get(); }

private:
    std::unique_ptr<CUSB30_File_Thread> m_thread;
    // The user's stop and the replay thread's own may meet.
    std::mutex m_stopLock;
};

// Makes the replay driver and its thread creatable by name; 1 when they are.
int RegisterKEMDrive_File_USB30();
void AddKEMDrive_File_USB30GlobalHooks();
