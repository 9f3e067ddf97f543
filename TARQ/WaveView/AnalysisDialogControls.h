#pragma once
#include <QString>

#include <utility>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "WaveView/AnalysisWaveFile.h"

namespace ui {
class Dialog;
}

namespace wave {

// The controls an analysis dialog shows its waveform and its waveform file in; 0 for one the
// dialog has not.
struct AnalysisControlIds {
    int rate = 0;
    int length = 0;
    int start = 0;
    int end = 0;
    int fileName = 0;
    int range = 0;
    int number = 0;
    std::vector<int> navigation; // what steps through the waves, enabled together
};

// What the FFT, wavelet and digital filter dialogs do alike with those controls.
class AnalysisDialogControls {
public:
    AnalysisDialogControls(ui::Dialog& dialog, AnalysisControlIds ids) : m_dialog(dialog), m_ids(std::move(ids)) {}

    // Rate, length and the first and last point (1-based) the analysis covers; nothing
    // without a waveform.
    void ShowWaveInfo(const WaveRecord* w, int start, int end) const;
    void EnableNavigation(bool enable) const;
    // Asks for a waveform file through the host; empty when the user cancelled.
    QString AskWaveFile(const QString& title, const QString& filter) const;
    // Tells the user why a file gave no waveform (nothing for Ok); a file that cannot be
    // opened with string cannotOpen (0: the framework's message).
    void TellFailure(WaveFileStatus status, int cannotOpen = 104) const;
    // What a step could not do: a file's failure, or a number typed that is not held, which
    // then gives way in the number field to current's, the waveform still shown.
    void TellStep(const SteppedWave& step, int64_t current) const;
    // Empties the file name and wave range shown.
    void ClearFile() const;
    // A file that gave its first waveform: its path, its wave range, number 1, and the
    // navigation enabled unless it is a single waveform of the older format.
    void ShowOpenedFile(const QString& path, const CAnalysisWaveFile& file) const;

private:
    void SetText(int id, const QString& text) const;

    ui::Dialog& m_dialog;
    AnalysisControlIds m_ids;
};

} // namespace wave
