#include "Session/CardSettings.h"

#include <mutex>

#include "HardDrive/KEMDrive.h"

namespace {

void CopyHitSettings(const CChannelConfigGridRow& row, CardChannelRecord& rec)
{
    rec.ParamEnable = row.ParamEnable;
    rec.ParamThreashold = row.ParamThreashold;
    rec.ParamInterval = row.ParamInterval;
    rec.ParamLockOut = row.ParamLockOut;
    rec.ParamPDT = row.ParamPDT;
}

// The card and channel record a row's ChannelId names, or null.
CKEM_HardWare* CardOfRow(CKEMDrive& drive, const CChannelConfigGridRow& row, CardChannelRecord*& rec)
{
    rec = nullptr;
    if (row.ChannelId < 0)
        return nullptr;
    CKEM_HardWare* card = drive.GetCard(row.ChannelId / 4);
    const auto channel = static_cast<uint32_t>(row.ChannelId % 4);
    if (card == nullptr || channel >= card->ChannelCount() || card->ChannelRecords() == nullptr)
        return nullptr;
    rec = &card->ChannelRecords()[channel];
    return card;
}

} // namespace

void CopySettingsToCards(CKEMDrive& drive, std::vector<CChannelConfigGridRow>& rows)
{
    drive.Open(1);
    ApplySettingsToCards(drive, rows);
}

void ApplySettingsToCards(CKEMDrive& drive, std::vector<CChannelConfigGridRow>& rows)
{
    std::lock_guard lock(drive.CardLock());
    for (CChannelConfigGridRow& row : rows)
        row.Exsisted = 0;

    for (int i = 0; i < CKEMDrive::kMaxLiveCards; ++i) {
        CKEM_HardWare* card = drive.GetCard(i);
        if (card == nullptr || card->ChannelRecords() == nullptr)
            continue;
        const auto n = static_cast<size_t>(card->ChannelCount());
        for (size_t j = 0; j < n; ++j) {
            const size_t r = n * static_cast<size_t>(i) + j;
            if (r >= rows.size())
                break;
            CopyHitSettings(rows[r], card->ChannelRecords()[j]);
            rows[r].Exsisted = 1;
        }
    }

    CardChannelRecord* rec = nullptr;
    for (const CChannelConfigGridRow& row : rows) {
        CKEM_HardWare* card = CardOfRow(drive, row, rec);
        if (card == nullptr)
            continue;
        rec->IncrementDB = row.IncrementDB;
        rec->Gain = row.Gain;
        rec->FilterHigh = row.FilterHigh;
        rec->FilterLow = row.FilterLow;
        rec->DigFilterType = row.DigFilterType;
        rec->DigFilterLow = row.DigFilterLow;
        rec->DigFilterHigh = row.DigFilterHigh;
        rec->FrontPower = row.FrontPower;
        // The preamplifier power is a register of the card, not only a field of the record.
        card->ApplyFrontPower();
    }
    for (const CChannelConfigGridRow& row : rows) {
        if (CardOfRow(drive, row, rec) != nullptr)
            CopyHitSettings(row, *rec);
    }
    for (const CChannelConfigGridRow& row : rows) {
        CKEM_HardWare* card = CardOfRow(drive, row, rec);
        if (card == nullptr)
            continue;
        rec->WaveEnable = row.WaveEnable;
        rec->SampleThreshold = row.SampleThreshold;
        rec->SampleFreq = row.SampleFreq;
        rec->SampleLength = row.SampleLength;
        rec->PreSampleLength = row.PreSampleLength;
        rec->WaveMode = row.WaveMode;
        rec->IsStreaming = row.IsStreaming;
        card->SetWaveLength(row.SampleLength);
        rec->WaveTrigMode = row.WaveTrigMode;
        rec->SyncMode = row.SyncMode;
    }
}
