#include "Session/CardSettings.h"

#include <algorithm>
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

// The channels of each of the driver's cards: those of the first it answers for (a driver's
// cards are of one kind); 4 without cards.
int ChannelsPerCard(CKEMDrive& drive)
{
    for (int i = 0; i < CKEMDrive::kMaxLiveCards; ++i) {
        if (const CKEM_HardWare* card = drive.GetCard(i); card != nullptr && card->ChannelCount() > 0)
            return static_cast<int>(card->ChannelCount());
    }
    return 4;
}

// The card and channel record a row's ChannelId names, or null.
CKEM_HardWare* CardOfRow(CKEMDrive& drive, int perCard, const CChannelConfigGridRow& row, CardChannelRecord*& rec)
{
    rec = nullptr;
    if (row.ChannelId < 0)
        return nullptr;
    CKEM_HardWare* card = drive.GetCard(row.ChannelId / perCard);
    const auto channel = static_cast<uint32_t>(row.ChannelId % perCard);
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

    const int perCard = ChannelsPerCard(drive);
    CardChannelRecord* rec = nullptr;
    for (const CChannelConfigGridRow& row : rows) {
        CKEM_HardWare* card = CardOfRow(drive, perCard, row, rec);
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
        if (CardOfRow(drive, perCard, row, rec) != nullptr)
            CopyHitSettings(row, *rec);
    }
    for (const CChannelConfigGridRow& row : rows) {
        CKEM_HardWare* card = CardOfRow(drive, perCard, row, rec);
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
    // A card records all its channels at one length: the longest its rows ask for, so no
    // channel's waveforms are shorter than asked, and its rows say that length too.
    for (int i = 0; i < CKEMDrive::kMaxLiveCards; ++i) {
        CKEM_HardWare* card = drive.GetCard(i);
        if (card == nullptr)
            continue;
        std::vector<CChannelConfigGridRow*> ofCard;
        uint32_t longest = 0;
        for (CChannelConfigGridRow& row : rows) {
            if (CardOfRow(drive, perCard, row, rec) == card) {
                ofCard.push_back(&row);
                longest = std::max(longest, row.SampleLength);
            }
        }
        if (ofCard.empty())
            continue;
        card->SetWaveLength(longest);
        for (CChannelConfigGridRow* row : ofCard)
            row->SampleLength = longest;
    }
}
