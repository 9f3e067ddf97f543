#pragma once
#include <cstdint>
#include <vector>

#include "HardDrive/CardChannelRecord.h"
#include "KEMCommon/ChannelConfigGridRow.h"

class CKEM_HardWare;

// What sets one kind of USB 16-bit card apart where the kinds share their code: how its
// registers are reached, where its channel blocks begin, how settings rows are numbered and
// which of a row's fields the card takes.
struct Usb16BitFamily {
    void (*WriteRegister)(int16_t cardNo, uint8_t reg, uint32_t value);
    void (*ReadRegister)(int16_t cardNo, uint8_t reg, uint32_t* value);
    // The first register of each channel block (four entries; a two-block card repeats them).
    uint8_t ChannelBase[4];
    // The row of channel k of card n is the one whose ChannelId is n x RowStride + k.
    int RowStride;
    // The card takes the preamplifier power, wave trigger mode and sync mode of a row.
    bool TakesTriggerFields;
};

// The threshold register code of a threshold in dB (before the shift into the register).
uint32_t Usb30ThresholdCode(double thresholdDb, uint32_t gain, uint32_t incrementDb, bool waveform);
// The code of the external-parameter trigger threshold.
uint32_t Usb30ExTriggerCode(double thresholdDb, uint32_t incrementDb);
// A partial-power band register word: (low bin << 16) | high bin, 0 when off.
uint32_t Usb30BandWord(bool enabled, uint32_t fromKHz, uint32_t toKHz, uint32_t sampleFreqKHz, uint32_t decimate);

// Copies the settings rows into a card's channel records as the family numbers and takes
// them; the first channel's row sets the card's waveform length.
void CopyChannelRowsToCard(CKEM_HardWare& card, const std::vector<CChannelConfigGridRow>& rows,
                           const Usb16BitFamily& family);
