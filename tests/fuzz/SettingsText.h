/*
 * Holds one XML text that fuzz targets turn into their starting inputs, as UTF-8 bytes or
 * converted to code page 936.
 */
#pragma once
// A settings document of every part the readers look at, as the seed of the settings-file
// and recording-header targets.
namespace fuzz {

// Callers build a std::string from this pointer, so the text ends at its first zero byte. The
// Chinese characters make the UTF-8 and code page 936 seeds differ in bytes, and the escaped
// ampersand gives the parser something to decode. The names TARQ and DataFile must stay, since the
// recording-header target finds the counters by that path.
inline constexpr const char* kSettingsText =
    "<?xml version=\"1.0\" ?>\n"
    "<TARQ DriverName=\"CKEMDrive_WLan\" ExParamTriger=\"1\" ExParamThred=\"70\" WaveMaxTime=\"5000\" HighTriger=\"0\">\n"
    "  <ViewGroup ViewGroupCount=\"1\">\n"
    "    <ViewGroupItem GroupName=\"视图组一\"><KEMSplitter RowCount=\"1\" ColCount=\"1\" /></ViewGroupItem>\n"
    "  </ViewGroup>\n"
    "  <Devices>\n"
    "    <Channel ChannelId=\"0\" Exsisted=\"1\" IncrementDB=\"34\" ParamThreashold=\"45\" SampleLength=\"2048\" />\n"
    "    <Channel ChannelId=\"3\" Exsisted=\"1\" WaveTrigMode=\"-1\" SampleFreq=\"2000\" />\n"
    "  </Devices>\n"
    "  <DataFile DataFileName=\"Vessel\" DataFilePath=\"/tmp/\" DataFileLabel=\"罐 a&amp;b\" SaveFileMaxSize=\"50\"\n"
    "            CurFileIndex=\"0\" ParamStartIndex=\"0\" ParamCount=\"12\" WaveStartIndex=\"0\" WaveCount=\"3\"\n"
    "            DataOffset=\"131072\" WaveFileSize=\"1000\" WaveDataSize=\"868\" TickCount=\"1234\">\n"
    "    <ParamFilter FilterCount=\"1\" AmpAllowance=\"2.5\"><Filter FilterIndex=\"0\" FilterParam=\"3\" FilterMin=\"40\" FilterMax=\"100\" /></ParamFilter>\n"
    "    <ExParam WorkMode=\"3\" DecimateRate=\"0\"><PartPowerFroms Index=\"1\" Value=\"9\" /></ExParam>\n"
    "    <Tag><TagItem /></Tag>\n"
    "  </DataFile>\n"
    "  <GlobalFilter><ParamFilter FilterCount=\"0\" /></GlobalFilter>\n"
    "  <ColumnConfig />\n"
    "</TARQ>\n";

} // namespace fuzz
