/*
 * Sets up a recorded session for playback and drives the replay thread through it.
 * BuildCardsFromRows copies the shared channel rows into card objects. StartSample opens the
 * recording in the store, works out when it began and gives the thread its start time, ranges and
 * speeds before running it. Pausing and seeking then act on that same thread, while the settings
 * dialog sits in one slot shared across drive objects.
 */
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"

#include <utility>

#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/SystemConfig.h"

namespace {

SetupDialogSlot<CKEMDrive_File_USB30_16Bit, bool> g_SetupDialog;

} // namespace

CKEMDrive_File_USB30_16Bit::CKEMDrive_File_USB30_16Bit() = default;

CKEMDrive_File_USB30_16Bit::~CKEMDrive_File_USB30_16Bit()
{
    // Ended here, while the drive is still whole, because the members and the base class are torn
    // down after this body.
    EndReplayThread(m_thread);
}

void CKEMDrive_File_USB30_16Bit::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

void CKEMDrive_File_USB30_16Bit::BuildCardsFromRows()
{
    const ExParamConfig& ex = g_SystemConfig.ExParam;
    // Held by non-const reference because the digital filter fields are cleared in the shared
    // settings too, not just in the card records.
    std::vector<CChannelConfigGridRow>& rows = g_SystemConfig.Rows;
    for (size_t r = 0; r < rows.size(); ++r) {
        CChannelConfigGridRow& row = rows[r];
        if (row.Exsisted == 0)
            continue;
        // Row 6 gives card 6 / 4 = 1. Rows come in ascending order, so the first card number past
        // the limit ends the loop.
        const int cardNo = static_cast<int>(r / kChannelsPerCard);
        if (cardNo >= kMaxCards)
            break;
        // The first existing row of a card creates it and its later rows get the same object back;
        // a card whose rows are all missing is not made here.
        auto* card = static_cast<CHardWare_USB30_16Bit*>(CreateCard(nullptr, cardNo));
        if (card == nullptr || card->ChannelCount() == 0)
            continue;
        // With four channels on the card, row 6 fills record 6 % 4 = 2.
        CardChannelRecord& rec = card->ChannelRecords()[r % card->ChannelCount()];
        rec.ParamEnable = row.ParamEnable;
        rec.ParamThreashold = row.ParamThreashold;
        rec.ParamInterval = row.ParamInterval;
        rec.ParamLockOut = row.ParamLockOut;
        rec.ParamPDT = row.ParamPDT;
        rec.WaveEnable = row.WaveEnable;
        rec.SampleThreshold = row.SampleThreshold;
        rec.IncrementDB = row.IncrementDB;
        rec.Gain = row.Gain;
        rec.FilterHigh = row.FilterHigh;
        rec.FilterLow = row.FilterLow;
        rec.SampleFreq = row.SampleFreq;
        rec.SampleLength = row.SampleLength;
        rec.PreSampleLength = row.PreSampleLength;
        rec.WaveMode = row.WaveMode;
        rec.IsStreaming = row.IsStreaming;
        rec.Spectrum.WinType = row.Spectrum.WinType;
        for (int k = 0; k < 5; ++k) {
            rec.Spectrum.PartPowerFroms[k] = row.Spectrum.PartPowerFroms[k];
            rec.Spectrum.PartPowerTos[k] = row.Spectrum.PartPowerTos[k];
        }
        // The recorded waveforms were filtered already.
        row.DigFilterType = rec.DigFilterType = 0;
        row.DigFilterLow = rec.DigFilterLow = 0;
        row.DigFilterHigh = rec.DigFilterHigh = 0;
        // The FFT switch comes from the program-wide settings, not from the row, so it is the same
        // for each channel filled here.
        rec.Spectrum.FFTEnable = ex.Spectrum.FFTEnable;
        card->ExParam.Spectrum.FFTEnable = ex.Spectrum.FFTEnable;
    }
}

void CKEMDrive_File_USB30_16Bit::Activate(const int*, int, int)
{
    if (Opened() == 0)
        Open(0);
}

void CKEMDrive_File_USB30_16Bit::Deactivate()
{
    SetOpened(0);
}

int CKEMDrive_File_USB30_16Bit::StartSample()
{
    if (State() == 1)
        return 1;
    if (!OpenNamedRecording())
        return 0;
    m_store->CloseAll(1);
    const bool recompute = g_SystemConfig.ReplayWaveToParam != 0;
    if (recompute && !PrepareRecompute())
        return 0;
    if (!OpenReplayStore(*m_store, recompute))
        return 0;
    // Read only after OpenReplayStore, since it maps views of the opened store.
    const SYSTEMTIME start = GetRecordingStartTime();
    m_thread->SetStartTime(start);
    CKEMDrive::StartSample();
    // Set after the base class's StartSample so that the recording's start time stands whatever
    // that call leaves there.
    SetStartTime(start);
    SetReplayRanges(*m_store, *m_thread);
    // The speeds the settings hold now, also for a replay no settings sheet came before.
    ApplyReplaySpeeds(*m_thread);
    return RunReplay(m_replaying) ? 1 : 0;
}

// A first waveform with wall clock 10:00:05 and timeNs 5,000,000,000 gives 10:00:00. When neither
// a waveform nor a hit can be mapped, the thread's present start time comes back unchanged.
SYSTEMTIME CKEMDrive_File_USB30_16Bit::GetRecordingStartTime()
{
    SYSTEMTIME start = m_thread->GetStartTime();
    // While the store switches pairs, the waveform is passed over and the first hit decides.
    if (!m_store->IsSwitchingPairs()) {
        uint32_t bytes = sizeof(WaveRecord);
        if (const auto* wave = static_cast<const WaveRecord*>(m_store->MapWaveView(0, bytes, CKEMDataFileManager::kViewRead))) {
            SubtractNsFromSystemTime(&start, &wave->wallClock, wave->timeNs);
            m_store->UnmapView(wave);
            return start;
        }
    }
    uint32_t count = kStartHitView;
    if (const HitRecord* hit = m_store->MapParamView(0, count, CKEMDataFileManager::kViewRead)) {
        SubtractNsFromSystemTime(&start, &hit->wallClock, hit->arrivalNs);
        m_store->UnmapView(hit);
    }
    return start;
}

int CKEMDrive_File_USB30_16Bit::TogglePause()
{
    if (State() != 1 || !m_thread->IsCreated())
        return 0;
    // The result is the new state, 1 for paused; a 0 from this method means either resumed or
    // nothing running to pause.
    const int paused = m_thread->IsPaused() ? 0 : 1;
    m_thread->SetPaused(paused != 0);
    return paused;
}

void CKEMDrive_File_USB30_16Bit::ShowSetupDialog()
{
    if (!g_SetupDialog.Run(*this))
        return;
    ApplyReplaySpeeds(*m_thread);
}

CKEM_HardWare* CKEMDrive_File_USB30_16Bit::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return nullptr;
    if (CKEM_HardWare* card = CardSlot(cardNo))
        return card;
    // Every card of this driver is of the family, so a given card is not taken.
    if (existing != nullptr)
        return nullptr;
    std::unique_ptr<CKEM_HardWare> card = std::make_unique<CHardWare_USB30_16Bit>();
    CardChannelRecord* records = card->ChannelRecords();
    for (uint32_t i = 0; i < card->ChannelCount(); ++i)
        records[i].ChannelIndex = static_cast<uint16_t>(i);
    // Taken before the move, which hands ownership to the slot and leaves card empty.
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

CKEM_HardWare* CKEMDrive_File_USB30_16Bit::GetCardByChannel(int channel)
{
    if (channel < 1 || channel > kLastChannel)
        return nullptr;
    // Channels count from 1, so channel 4 gives (4 - 1) / 4 = card 0 and channel 5 gives card 1.
    return CardSlot((channel - 1) / static_cast<int>(kChannelsPerCard));
}

void CKEMDrive_File_USB30_16Bit::Seek(uint32_t waveNo, uint32_t paramNo)
{
    // The thread takes the hit number first, the reverse of this method's order.
    m_thread->MoveTo(paramNo, waveNo);
}

int RegisterKEMDrive_File_USB30_16Bit()
{
    return CKEMDrive_File::RegisterReplayDriver<CKEMDrive_File_USB30_16Bit>(nullptr);
}

void AddKEMDrive_File_USB30_16BitGlobalHooks()
{
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_USB30_16Bit(); }, nullptr);
}
