#include "KEMDialog/OptionPage.h"

#include <QLineEdit>

#include <cmath>
#include <cstdlib>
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

// The whole text as a number in the C locale: blanks around it allowed, nothing else.
std::optional<double> ParseDouble(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(value))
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

HitEventFilter& ViewOrHardwareFilter()
{
    HitEventFilter* view = SelectedViewFilter();
    return view != nullptr ? *view : g_SystemConfig.ParamFilter;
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
