#pragma once
#include <QString>

class IAcquisitionSession;
class QWidget;

// What the main window's commands call to run a recording tool modally. Each returns the
// recording to replay at once, or "" when there is none.
namespace tools {

QString RunMergeTool(IAcquisitionSession& session, QWidget* parent);
QString RunExtractionTool(IAcquisitionSession& session, QWidget* parent);
void RunConvertTool(IAcquisitionSession& session, QWidget* parent);
QString RunWaveToParamTool(IAcquisitionSession& session, QWidget* parent);

} // namespace tools
