#pragma once
#include <functional>

#include "UiKit/Dialog.h"

// The floating button that ends full-screen mode: no caption, one button that calls the
// owner back.
class CDialogEndFullScreen : public ui::Dialog {
    Q_OBJECT
public:
    explicit CDialogEndFullScreen(QWidget* owner);
    void SetCallback(std::function<int()> callback) { m_callback = std::move(callback); }
    // What the button does.
    void OnExit();

protected:
    // Enter closes the window as in any dialog; the button takes no default role.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<int()> m_callback;
};
