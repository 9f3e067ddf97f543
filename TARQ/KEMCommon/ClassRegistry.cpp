/*
 * Maps each class name to its parent's name, base type and factory, with one mutex around every
 * access to the map. Objects pass through void*, which works because CreateRaw compares the
 * requested base with the one Add recorded. Parents are linked by name alone, so a parent may be
 * registered after its child or not at all.
 */
#include "KEMCommon/ClassRegistry.h"

#include <exception>

int ClassRegistry::Add(const std::string& name, const std::string& parent, std::type_index base, std::function<void*()> factory)
{
    if (name.empty())
        return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    Entry entry;
    entry.parent = parent;
    entry.base = base;
    entry.factory = std::move(factory);
    // A name already present keeps its first entry, and the new one is discarded.
    return m_entries.emplace(name, std::move(entry)).second ? 1 : 0;
}

int ClassRegistry::RegisterAbstract(const std::string& name, const std::string& parent)
{
    return Add(name, parent, typeid(void), {});
}

void* ClassRegistry::CreateRaw(std::string_view name, std::type_index base) const
{
    std::function<void*()> factory;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_entries.find(name);
        // The base must be the exact type registered: the void* holds an address converted to that
        // type, and reading it as another, even a related one, could give a wrong pointer.
        if (it == m_entries.end() || !it->second.factory || it->second.base != base)
            return nullptr;
        // Copied so that another thread may unregister the class while the factory runs.
        factory = it->second.factory;
    }
    // Run outside the lock: a constructor may look up the registry itself.
    try {
        return factory();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool ClassRegistry::IsRegistered(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.find(name) != m_entries.end();
}

bool ClassRegistry::CanCreate(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_entries.find(name);
    return it != m_entries.end() && static_cast<bool>(it->second.factory);
}

bool ClassRegistry::IsDerivedFrom(std::string_view name, std::string_view base) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return false;
    // Bounded walk: a parent cycle from bad registrations must not hang the caller.
    for (std::size_t steps = 0; steps <= m_entries.size(); ++steps) {
        if (it->first == base)
            return true;
        // Compared before the lookup, so a parent that was itself never registered still counts as
        // an ancestor.
        if (it->second.parent == base)
            return true;
        it = m_entries.find(it->second.parent);
        if (it == m_entries.end())
            return false;
    }
    // Reached only through a parent cycle: two classes naming each other use up three steps and
    // end here.
    return false;
}

std::string ClassRegistry::ParentOf(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? std::string() : it->second.parent;
}

std::vector<std::string> ClassRegistry::Names() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (const auto& [name, entry] : m_entries)
        names.push_back(name);
    // The map's order makes the names sorted.
    return names;
}

int ClassRegistry::Unregister(std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return 0;
    m_entries.erase(it);
    return 1;
}

void ClassRegistry::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

ClassRegistry& GetClassRegistry()
{
    // Built on the first call, so registrations made during static initialization find it ready
    // whatever their order.
    static ClassRegistry registry;
    return registry;
}
