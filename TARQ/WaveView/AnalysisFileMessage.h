#pragma once
#include <QString>

#include "WaveView/AnalysisWaveFile.h"

namespace wave {

// What the analysis dialogs tell the user when a waveform file gives no waveform.
QString AnalysisFileMessage(WaveFileStatus status);

} // namespace wave
