#include "KEMDialog/OptionPage.h"

#include <QLineEdit>

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

int g_nFilterTarget = 0;

namespace kemdialog {

namespace {

std::mutex g_sourceLock;
ViewFilterSource g_viewFilterSource;
ViewFilterEditor g_viewFilterEditor;

// The whole text as a number: blanks around it allowed, nothing else.
std::optional<double> ParseDouble(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    size_t used = 0;
    const std::optional<double> value = ScanNumber(s, &used);
    if (!value || used != s.size() || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

void Refuse(QWidget* control, const QString& message)
{
    ui::messageBox(message, ui::Buttons::Ok, ui::Icon::Warning);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

} // namespace

std::optional<double> ScanNumber(const std::string& text, size_t* used)
{
    size_t pos = text.find_first_not_of(" \t\r\n");
    if (pos == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    // from_chars takes no sign of its own and never looks at the locale.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        return std::nullopt;
    double value = 0.0;
    const char* first = text.data() + pos;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    if (used != nullptr)
        *used = static_cast<size_t>(end - text.data());
    return negative ? -value : value;
}

void SetSelectedViewFilterSource(ViewFilterSource source)
{
    std::lock_guard lock(g_sourceLock);
    g_viewFilterSource = std::move(source);
}

HitEventFilter* SelectedViewFilter()
{
    ViewFilterSource source;
    {
        std::lock_guard lock(g_sourceLock);
        source = g_viewFilterSource;
    }
    return source ? source() : nullptr;
}

void SetSelectedViewFilterEditor(ViewFilterEditor editor)
{
    std::lock_guard lock(g_sourceLock);
    g_viewFilterEditor = std::move(editor);
}

bool EditSelectedViewFilter(const FilterEdit& edit)
{
    ViewFilterEditor editor;
    {
        std::lock_guard lock(g_sourceLock);
        editor = g_viewFilterEditor;
    }
    if (editor)
        return editor(edit);
    HitEventFilter* filter = SelectedViewFilter();
    if (filter == nullptr)
        return false;
    edit(*filter);
    return true;
}

HitEventFilter* FilterForTarget(int target)
{
    switch (target) {
    case 0:
        return SelectedViewFilter();
    case 1:
        return &g_SystemConfig.ParamFilter;
    case 2:
        return &g_SystemConfig.GlobalFilter;
    default:
        return nullptr;
    }
}

const HitEventFilter& ViewOrHardwareFilter()
{
    HitEventFilter* view = SelectedViewFilter();
    return view != nullptr ? *view : g_SystemConfig.ParamFilter;
}

void EditViewOrHardwareFilter(const FilterEdit& edit)
{
    if (EditSelectedViewFilter(edit))
        return;
    std::lock_guard lock(g_SystemConfig.ParamFilterLock);
    edit(g_SystemConfig.ParamFilter);
}

std::optional<double> ReadDouble(QWidget* control, double lo, double hi)
{
    if (control == nullptr)
        return std::nullopt;
    const std::optional<double> value = ParseDouble(ui::controlText(control));
    if (!value) {
        Refuse(control, ui::L("请输入一个数字。", "Please enter a number."));
        return std::nullopt;
    }
    if (*value < lo || *value > hi) {
        Refuse(control, ui::fmt(ui::L("请输入介于 %g 和 %g 之间的数字。", "Please enter a number between %g and %g.")
                                    .toUtf8()
                                    .constData(),
                                lo, hi));
        return std::nullopt;
    }
    return value;
}

} // namespace kemdialog

CKEMOptionPage::CKEMOptionPage(int templateId, const QString& title, QWidget* parent)
    : ui::Dialog(templateId, parent), m_title(title)
{
    // A page lives inside its sheet, never as a window of its own.
    setWindowFlags(Qt::Widget);
    setWindowTitle(title);
}

void CKEMOptionPage::Create()
{
    if (m_created)
        return;
    m_created = true;
    CreateControls();
    OnInitDialog();
}

bool CKEMOptionPage::OnSetActive()
{
    Create();
    return true;
}
