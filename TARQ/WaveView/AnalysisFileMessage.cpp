/*
 * Picks the user's text for a file status, empty for Ok.
 */
#include "WaveView/AnalysisFileMessage.h"

#include "UiKit/Res.h"

namespace wave {

QString AnalysisFileMessage(WaveFileStatus status, int cannotOpen)
{
    switch (status) {
    case WaveFileStatus::Ok:
        return QString();
    case WaveFileStatus::CannotOpen:
        return cannotOpen != 0 ? ui::str(cannotOpen) : ui::L("无法读取波形文件。", "The waveform file cannot be read.");
    case WaveFileStatus::VersionConflict:
        return ui::str(316);
    case WaveFileStatus::NotARecording:
    case WaveFileStatus::BadWaveform:
        // Both share the general string 104 below, as would a value outside the cases listed.
        break;
    }
    return ui::str(104);
}

} // namespace wave
