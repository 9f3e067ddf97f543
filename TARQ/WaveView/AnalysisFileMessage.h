#pragma once
#include <QString>

#include "WaveView/AnalysisWaveFile.h"

namespace wave {

// What the analysis dialogs tell the user when a waveform file gives no waveform. A file that
// cannot be opened is told with string cannotOpen, or, given 0, with the message the
// framework gives for a file it cannot open.
QString AnalysisFileMessage(WaveFileStatus status, int cannotOpen = 104);

} // namespace wave
