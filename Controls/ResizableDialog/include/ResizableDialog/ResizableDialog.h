#pragma once
// A dialog whose controls follow its size by anchors in percent; it cannot be made smaller
// than its size at initialisation.
#include "ResizableDialog/AnchorLayout.h"

#include <UiKit/Dialog.h>

#include <QPointer>
#include <vector>

class CResizableDialog : public ui::Dialog {
    Q_OBJECT
public:
    explicit CResizableDialog(int templateId, QWidget* parent = nullptr);

    // Derived dialogs build and size their controls, call this, then anchor the controls.
    virtual bool OnInitDialog();
    // Registers a control (a descendant of the dialog) at its present place.
    void AnchorControl(QWidget* control, AnchorPoint topLeft, AnchorPoint bottomRight);
    void RepositionControls();

    int MinimumSizeFlag = 1;
    bool IsInitialised() const { return m_initialised; }
    QSize InitialSize() const { return m_initialSize; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A control's rectangle in the dialog's client coordinates, right and bottom exclusive.
    AnchorRect ClientRectOf(QWidget* control) const;

    bool m_initialised = false;
    QSize m_initialSize;
    CAnchorLayout m_layout;
    std::vector<QPointer<QWidget>> m_controls;
};
