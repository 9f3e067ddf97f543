#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "Tools/RecordingHeader.h"
#include "UiKit/Dialog.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QListWidget;

namespace tools {
enum class ConvertRefusal;
}

// What the conversion and extraction dialogs share in setting up their controls.
namespace tool_dialog {

// A control of type W made from args with the parent, under its numeric id.
template <class W, class... Args>
W* Make(QWidget* parent, int id, Args&&... args)
{
    auto* control = new W(std::forward<Args>(args)..., parent);
    ui::setControlId(control, id);
    return control;
}

QDateTime ToDateTime(const SYSTEMTIME& t);
// The picked time, to the millisecond or in whole seconds.
SYSTEMTIME FromDateTime(const QDateTime& d, bool withMilliseconds = true);
// The folder the outputs go to, as the user picks it (ending in a separator).
void PickOutputFolder(QLineEdit* folder);
// The dialog and its controls painted on white instead of the platform's face colour.
void PaintOnWhite(QWidget* dialog);
// No button is the dialog's default: Enter closes it with OK (which the dialog refuses
// while it works), and presses a button only when that button has the focus. Called once
// the dialog's buttons exist.
void EnterClosesWithOk(QDialog* dialog);
// A list of file paths that asks for a few rows while empty rather than the default list
// height, so that a dialog with several of them fits a low screen.
void CompactFileList(QListWidget* list);
// Every item of the list checked, or none.
void CheckAll(QListWidget* list, bool checked);
// The controls follow the check box: enabled while it is checked.
void EnableWhileChecked(const QCheckBox* box, std::initializer_list<QWidget*> controls);
// The lines that tell the user which inputs held fewer records than their headers count,
// with both numbers; "" when there are none.
QString ShortInputsText(const std::vector<tools::ShortInput>& inputs);
// "dd:hh:mm:ss:mmm uuunnn" of a record's wall-clock time and its nanoseconds.
QString SpanTime(const SYSTEMTIME& t, uint64_t ns);
// Why a tool refused a file, followed by its path.
QString RefusedFileText(tools::ConvertRefusal refusal, const std::string& path);
// The file a run failed on, followed by ": " and why where the system said why.
QString FailureText(const std::string& path, const std::string& why);
// That the file of the other kind at path, replayed with a tool's output, could not take the
// tags the output carries, and why; empty for no path.
QString PairNotRetaggedText(const std::string& path, const std::string& why);
// What a run that wrote its output met on the way: the inputs short of their headers' counts,
// then the pair that could not take the tags, a line each; empty for neither.
QString RemarksText(const std::vector<tools::ShortInput>& inputs, const std::string& pairPath,
                    const std::string& pairWhy);
// Why a tool wrote nothing: its output at path is one of the files it reads.
QString OutputIsInputText(const std::string& path);
// One line per output a run did not finish whose name an earlier file keeps as it was; ""
// when there are none.
QString EarlierKeptText(const std::vector<std::string>& paths);

} // namespace tool_dialog
