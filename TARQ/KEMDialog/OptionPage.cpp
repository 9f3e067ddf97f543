/*
 * Gives option pages the filter they edit and defers building a page until it is first shown. The
 * selected view is reached through two registered callbacks; the other two filters sit in
 * g_SystemConfig. Each callback is copied under g_sourceLock and run after the lock is released.
 */
#include "KEMDialog/OptionPage.h"

#include <mutex>

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/SystemConfig.h"

int g_nFilterTarget = 0;

namespace kemdialog {

namespace {

std::mutex g_sourceLock;
ViewFilterSource g_viewFilterSource;
ViewFilterEditor g_viewFilterEditor;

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
        // The lock covers just the copy: std::mutex is not recursive, so a source that called back
        // into these functions while it was held would deadlock.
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
    // The editor's answer is final: when it returns false, the source is not tried as a second
    // way.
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
    // Set before the controls are built, so a nested Create call returns at once instead of
    // building them twice.
    m_created = true;
    CreateControls();
    OnInitDialog();
}

bool CKEMOptionPage::OnSetActive()
{
    Create();
    return true;
}
