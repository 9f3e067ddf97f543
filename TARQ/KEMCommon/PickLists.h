#pragma once
#include <array>
#include <cstddef>
#include <string>

// Texts shared by settings pages, views and dialogs, indexed by the value of the field that
// selects them. Entries that come from string resources are refilled by the language load
// (BuildParamNameTable); the others keep their texts. Read-only after that load.

extern std::array<std::string, 4> g_GainStepNames;      // Gain of the USB 3.0 and USB 2.0 cards
extern std::array<std::string, 5> g_InputRangeNames;    // Gain (input range) of the USB 3.0 16-bit cards
extern std::array<std::string, 8> g_WLanGainNames;      // Gain of the wireless-LAN devices
extern std::array<std::string, 3> g_PowerNames;         // FrontPower
extern std::array<std::string, 4> g_LowPassNames;       // FilterLow
extern std::array<std::string, 4> g_HighPassNames;      // FilterHigh
extern std::array<std::string, 5> g_DigFilterTypeNames; // DigFilterType
extern std::array<std::string, 5> g_TriggerModeNames;   // WaveTrigMode
extern std::array<std::string, 3> g_SyncModeNames;      // SyncMode
extern std::array<std::string, 3> g_StatModeNames;      // statistic of an external-parameter channel
extern std::array<std::string, 3> g_DisplayModeNames;   // display mode of an external-parameter channel
extern std::array<std::string, 3> g_SampleModeNames;    // WaveMode
extern std::array<std::string, 11> g_HitColumnCaptions; // basic hit parameters in lists and exports
extern std::array<std::string, 6> g_WaveletFamilies;    // wavelet family of the wavelet analysis

// Head of the located-event HTML report: [0] Chinese, [1] English (UTF-8 here; the report
// writer stores the Chinese one in GB2312, which its charset declares).
extern std::array<std::string, 2> g_LocationReportHeader;

// Puts back the texts the program starts with.
void ResetPickLists();
// Builds both report headers.
void BuildLocationReportHeader();
// Refills the resource-backed entries from the string table (part of BuildParamNameTable).
void ReloadPickLists();

// The entry for a field value, or "" when the value is outside the list: values come from
// settings files and devices.
template <std::size_t N>
const std::string& PickListText(const std::array<std::string, N>& list, long long index)
{
    static const std::string empty;
    return (index >= 0 && static_cast<unsigned long long>(index) < N) ? list[static_cast<std::size_t>(index)] : empty;
}
