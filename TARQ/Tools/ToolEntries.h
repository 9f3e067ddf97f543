#pragma once
#include <QString>

class IAcquisitionSession;
class QWidget;

// What the main window's commands call to run a recording tool modally. Each returns the
// recording to replay at once, or "" when there is none.
namespace tools {

QString RunMergeTool(IAcquisitionSession& session, QWidget* parent);
// waves, when given, tells whether the recording worked on is a waveform recording.
QString RunExtractionTool(IAcquisitionSession& session, QWidget* parent, bool* waves = nullptr);
void RunConvertTool(IAcquisitionSession& session, QWidget* parent);
QString RunWaveToParamTool(IAcquisitionSession& session, QWidget* parent);

} // namespace tools
