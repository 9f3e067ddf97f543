/*
 * Runs each recording tool's dialog modally and hands back the path to replay, if the tool yields
 * one. Each dialog lives only for its call, so its results are read before it goes.
 */
#include "Tools/ToolEntries.h"

#include "Session/AcquisitionSession.h"
#include "Tools/DialogMerge.h"
#include "Tools/DialogWaveToParam.h"
#include "Tools/KEMFileConvertDlg.h"
#include "Tools/KEMWaveSplitDlg.h"
#include "UiKit/Host.h"

namespace tools {

QString RunMergeTool(IAcquisitionSession& session, QWidget* parent)
{
    CDialogMerge dialog(session, parent);
    if (dialog.doModal() != ui::IdOk)
        return QString();
    return dialog.GetMergedFilePath();
}

QString RunExtractionTool(IAcquisitionSession& session, QWidget* parent)
{
    CKEMWaveSplitDlg dialog(session, parent);
    dialog.doModal();
    // How the dialog was closed does not matter: replay needs both the user's wish and a completed
    // run.
    return dialog.ReplayFlag() && dialog.Completed() ? dialog.OutputPath() : QString();
}

void RunConvertTool(IAcquisitionSession& session, QWidget* parent)
{
    CKEMFileConvertDlg dialog(session, parent);
    dialog.doModal();
}

QString RunWaveToParamTool(IAcquisitionSession& session, QWidget* parent)
{
    // The dialog's reader applies the chosen recording's header to the settings in use: the
    // tool leaves them as they were.
    session.HoldSettingsInUse();
    // Declared outside the block so that it outlives the dialog, which is destroyed before the
    // settings are put back.
    QString path;
    {
        CDialogWaveToParam dialog(session, parent);
        dialog.doModal();
        path = dialog.ReplayPath();
    }
    session.PutBackSettingsInUse();
    return path;
}

} // namespace tools
