#pragma once
#include <functional>
#include <mutex>
#include <utility>

// Where the user interface installs a driver's settings sheet; the driver runs whatever was
// installed, outside the lock, so a sheet may install another.
template <class Drive, class Result = void>
class SetupDialogSlot {
public:
    using Dialog = std::function<Result(Drive& drive)>;

    void Install(Dialog dialog)
    {
        std::lock_guard lock(m_lock);
        m_dialog = std::move(dialog);
    }
    // Runs the installed sheet on the drive and gives its answer; without one nothing
    // happens and the answer is Result's default (false).
    Result Run(Drive& drive) const
    {
        Dialog dialog;
        {
            std::lock_guard lock(m_lock);
            dialog = m_dialog;
        }
        if (!dialog)
            return Result();
        return dialog(drive);
    }

private:
    mutable std::mutex m_lock;
    Dialog m_dialog;
};
