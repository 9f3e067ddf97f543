#pragma once
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"

class CKEMDrive;

// Copies the settings rows into the channel records of the driver's cards after opening
// them again. The hit settings go by card position (row cards x channels + channel, which
// also marks the row as existing); hardware and waveform settings go by each row's
// ChannelId (card ChannelId / n, channel ChannelId % n, n the channels of a card). Rows
// without a card or beyond the card's channels are skipped, so a short or odd table never
// stops half-way. Each card writes its preamplifier powers as soon as a row's hardware
// settings are in it. A card records all its channels at one waveform length: the longest
// of its rows, which its rows then take.
void CopySettingsToCards(CKEMDrive& drive, std::vector<CChannelConfigGridRow>& rows);

// The same into the cards the driver has now, without looking for them again: what the
// cards run with is then what the settings show and a recording's header says.
void ApplySettingsToCards(CKEMDrive& drive, std::vector<CChannelConfigGridRow>& rows);
