/*
 * Keeps one mutex-guarded map from view class name to factory, and answers registration, lookup,
 * creation and listing from it. Registering also enters a name and its parent in the class
 * registry unless it is there already. Creation reads the map alone, so a name has to be
 * registered before a view of it can be made.
 */
#include "KEMView/ViewClasses.h"

#include <map>
#include <mutex>

#include "KEMCommon/ClassRegistry.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewSplitter.h"

namespace {

struct Factories {
    std::mutex Lock;
    std::map<std::string, ViewFactory, std::less<>> ByName;
};

Factories& ViewFactories()
{
    static Factories factories;
    return factories;
}

} // namespace

int RegisterViewClass(const std::string& name, const std::string& parent, ViewFactory factory)
{
    if (name.empty() || !factory)
        return 0;
    Factories& f = ViewFactories();
    std::lock_guard lock(f.Lock);
    // emplace leaves an existing entry untouched, so the first factory of a name stays and a
    // duplicate returns 0 before the class registry is reached.
    if (!f.ByName.emplace(name, std::move(factory)).second)
        return 0;
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.IsRegistered(name))
        registry.RegisterAbstract(name, parent);
    return 1;
}

bool IsViewClass(std::string_view name)
{
    Factories& f = ViewFactories();
    std::lock_guard lock(f.Lock);
    return f.ByName.find(name) != f.ByName.end();
}

CKEMView* CreateViewByName(std::string_view name, IAcquisitionSession& session, QWidget* parent)
{
    ViewFactory factory;
    {
        Factories& f = ViewFactories();
        std::lock_guard lock(f.Lock);
        const auto it = f.ByName.find(name);
        if (it == f.ByName.end())
            return nullptr;
        // Copied so that the factory runs after the lock is released; a view constructor that
        // called back into these functions would otherwise block on the non-recursive mutex.
        factory = it->second;
    }
    return factory(session, parent);
}

std::vector<std::string> ViewClassNames()
{
    Factories& f = ViewFactories();
    std::lock_guard lock(f.Lock);
    std::vector<std::string> names;
    for (const auto& entry : f.ByName)
        names.push_back(entry.first);
    return names;
}

void RegisterBaseViewClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterViewClass<CKEMView>(CKEMView::kClassName, "");
        RegisterViewClass<CKEMViewSplitter>(CKEMViewSplitter::kClassName, CKEMView::kClassName);
    });
}
