/*
 * Shows a waveform, its file and any failure in a dialog's controls, addressed by the ids given at
 * construction. The object holds no file state, so each call passes in what it shows, and a dialog
 * lacking a control leaves its id 0.
 */
#include "WaveView/AnalysisDialogControls.h"

#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/AnalysisFileMessage.h"
#include "WaveView/StoredWaves.h"

namespace wave {

void AnalysisDialogControls::SetText(int id, const QString& text) const
{
    if (id != 0)
        m_dialog.setItemText(id, text);
}

void AnalysisDialogControls::ShowWaveInfo(const WaveRecord* w, int start, int end) const
{
    if (w == nullptr)
        return;
    SetText(m_ids.rate, QString::number(w->sampleRate));
    SetText(m_ids.length, QString::number(w->sampleCount));
    SetText(m_ids.start, QString::number(start));
    SetText(m_ids.end, QString::number(end));
}

void AnalysisDialogControls::EnableNavigation(bool enable) const
{
    // An id the dialog has no control for is passed over.
    for (int id : m_ids.navigation)
        if (QWidget* c = m_dialog.control(id))
            c->setEnabled(enable);
}

QString AnalysisDialogControls::AskWaveFile(const QString& title, const QString& filter) const
{
    ui::FileDialog request;
    request.title = title;
    request.filter = filter;
    return ui::host().openFile(request);
}

void AnalysisDialogControls::TellFailure(WaveFileStatus status, int cannotOpen) const
{
    if (status != WaveFileStatus::Ok)
        ui::messageBox(AnalysisFileMessage(status, cannotOpen), ui::Buttons::Ok, ui::Icon::Warning);
}

void AnalysisDialogControls::TellStep(const SteppedWave& step, int64_t current) const
{
    // Says nothing for Ok, so a step that went well, or had nowhere to go, ends silently at the
    // next test.
    TellFailure(step.Status);
    if (!step.NotHeld)
        return;
    // Typed counts from 1, the recording's waveforms from 0.
    TellWaveNotHeld(step.Typed - 1, step.HeldFirst, step.HeldEnd);
    SetText(m_ids.number, ShownNumber(current));
}

void AnalysisDialogControls::ClearFile() const
{
    SetText(m_ids.fileName, QString());
    SetText(m_ids.range, QString());
}

void AnalysisDialogControls::ShowOpenedFile(const QString& path, const CAnalysisWaveFile& file) const
{
    SetText(m_ids.fileName, path);
    // For a single older waveform or a count of 0 the range field is left as it stands; ClearFile
    // is what empties it.
    if (!file.IsViz() && file.WaveCount() > 0)
        SetText(m_ids.range, ui::fmt("( 1 - %d )", file.WaveCount()));
    SetText(m_ids.number, QStringLiteral("1"));
    // A single waveform of the older format has nowhere to go.
    EnableNavigation(!file.IsViz());
}

} // namespace wave
