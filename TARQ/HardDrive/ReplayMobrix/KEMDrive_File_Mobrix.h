#pragma once
#include <memory>
#include <mutex>

#include "HardDrive/KEMDrive_File.h"

class CMobrix_File_Thread;

// The recordings of the portable two-channel instrument: a 216-byte settings header, then
// 64-byte hit records (".pra") or waveform records of 16-bit samples (".aed").
namespace mobrix {

inline constexpr uint32_t kHeaderBytes = 216;
inline constexpr uint32_t kHitBytes = 64;
inline constexpr uint32_t kWaveHeaderBytes = 8;
inline constexpr uint32_t kMaxWaveLength = 131056;
inline constexpr double kGainDb = 40.0;
inline constexpr double kVoltsPerCount = 10.0 / 32767.0;

uint32_t SampleRateOfCode(uint8_t code);
uint32_t WaveLengthOfCode(uint8_t code);
// Fills a card's two channel records from the header.
void FillChannels(const uint8_t* header, CKEM_HardWare& card);
// The record as a hit of a card whose channel 0 gives the sample rate. The amplitude stays
// 0 (and the hit is dropped) for a channel above 128.
void ConvertHit(const uint8_t* raw, uint32_t sampleRateKHz, const SYSTEMTIME& start, HitRecord* out);

} // namespace mobrix

// Replays a recording of the portable instrument into one two-channel card; what it replays
// is recorded again as "tmp". The replay never ends by itself: the user stops it.
class CKEMDrive_File_Mobrix : public CKEMDrive_File {
public:
    static constexpr const char* kClassName = driver_class::kFileMobrix;

    CKEMDrive_File_Mobrix();
    ~CKEMDrive_File_Mobrix() override;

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

    CMobrix_File_Thread* ReplayThread() { return m_thread.get(); }

private:
    std::unique_ptr<CMobrix_File_Thread> m_thread;
    std::mutex m_stopLock;
};

int RegisterKEMDrive_File_Mobrix();
void AddKEMDrive_File_MobrixGlobalHooks();
