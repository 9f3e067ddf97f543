#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CKEMView;
class IAcquisitionSession;
class QWidget;

// Views are made by class name: the names are stored in layouts and used by the frame's
// view-type commands, so they are matched exactly. Each name also goes into the program's
// class registry (without a factory there, since a view needs its session), so that
// "is this view derived from that one" is answered in one place.
using ViewFactory = std::function<CKEMView*(IAcquisitionSession& session, QWidget* parent)>;

// 1 on success; 0 for an empty name, no factory or a name taken already.
int RegisterViewClass(const std::string& name, const std::string& parent, ViewFactory factory);

// Registers T, made as T(session, parent).
template <typename T>
int RegisterViewClass(const std::string& name, const std::string& parent)
{
    return RegisterViewClass(name, parent, [](IAcquisitionSession& session, QWidget* parent) -> CKEMView* {
        return new T(session, parent);
    });
}

bool IsViewClass(std::string_view name);
// A new view of the class, or null when the name is not a registered view class.
CKEMView* CreateViewByName(std::string_view name, IAcquisitionSession& session, QWidget* parent = nullptr);
std::vector<std::string> ViewClassNames();

// The view classes of this folder ("CKEMView", "CKEMViewSplitter"); safe to call again.
void RegisterBaseViewClasses();
