#pragma once
// The pages of the analysis-option sheet and the filters they edit.
#include <functional>

#include "UiKit/Dialog.h"

class HitEventFilter;

// Which filter the parameter-filter page edits, written by the opener before it builds the
// sheet: 0 the selected view's filter, 1 the hardware filter, 2 the global filter.
extern int g_nFilterTarget;

namespace kemdialog {

// The main window tells the pages where the selected view of the active group keeps its
// parameter filter; the source answers null when there is no such view.
using ViewFilterSource = std::function<HitEventFilter*()>;
void SetSelectedViewFilterSource(ViewFilterSource source);
HitEventFilter* SelectedViewFilter();
// How the selected view takes a change of its filter (under the lock its polling thread
// reads it with); false when there is no selected view. Without an editor the change is
// written through the source's filter.
using FilterEdit = std::function<void(HitEventFilter&)>;
using ViewFilterEditor = std::function<bool(const FilterEdit&)>;
void SetSelectedViewFilterEditor(ViewFilterEditor editor);
bool EditSelectedViewFilter(const FilterEdit& edit);
// The filter a selector value names; null for the selected view when there is none, and
// for values outside 0..2.
HitEventFilter* FilterForTarget(int target);
// The selected view's filter, or the hardware filter when there is no selected view.
const HitEventFilter& ViewOrHardwareFilter();
// Changes the filter ViewOrHardwareFilter names under the lock its readers take: the view's
// (EditSelectedViewFilter), or that of the hardware filter.
void EditViewOrHardwareFilter(const FilterEdit& edit);

} // namespace kemdialog

// A page of a settings sheet: its controls are built on first activation, values are taken
// with range checks when it is left, and only a page that was shown writes on OK.
class CKEMOptionPage : public ui::Dialog {
    Q_OBJECT
public:
    CKEMOptionPage(int templateId, const QString& title, QWidget* parent = nullptr);

    const QString& Title() const { return m_title; }
    // First activation: builds the controls, then OnInitDialog.
    void Create();
    bool IsCreated() const { return m_created; }

    virtual bool OnInitDialog() { return true; }
    virtual bool OnSetActive();
    // Takes the control values; false keeps the page open.
    virtual bool OnKillActive() { return TakeValues(); }
    virtual void OnOK() {}
    virtual void OnCancel() {}

protected:
    virtual void CreateControls() = 0;
    virtual bool TakeValues() { return true; }

private:
    QString m_title;
    bool m_created = false;
};
