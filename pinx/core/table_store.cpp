/*
 * Owns the loaded tables and finds them by path, id or handle with a scan in load order, so the
 * earliest fit wins. The plain pointers given out stay valid until their table is removed or the
 * list is cleared.
 */
#include "table_store.h"

#include <algorithm>

namespace pinx {

RuleTable* TableList::append(std::unique_ptr<RuleTable> t)
{
    tables_.push_back(std::move(t));
    return tables_.back().get();
}

void TableList::remove(const RuleTable* t)
{
    tables_.remove_if([t](const std::unique_ptr<RuleTable>& p) { return p.get() == t; });
}

RuleTable* TableList::findByPath(std::u16string_view path, bool includeBuiltins) const
{
    for (const auto& t : tables_)
        if (t->path == path && (includeBuiltins || t->handle != 0))
            return t.get();
    return nullptr;
}

RuleTable* TableList::findById(std::u16string_view id) const
{
    for (const auto& t : tables_)
        if (t->id == id)
            return t.get();
    return nullptr;
}

RuleTable* TableList::findByHandle(int32_t handle) const
{
    if (handle == 0)
        return nullptr;
    for (const auto& t : tables_)
        if (t->handle == handle)
            return t.get();
    return nullptr;
}

// The table is deleted last because its handle is still needed for the exception list, where every
// occurrence goes. The commands and settings pointers are not reset here.
void TableStore::remove(RuleTable* t, bool dropExceptions)
{
    if (current == t)
        current = nullptr;
    if (dropExceptions)
        std::erase(exceptions, t->handle);
    tables.remove(t);
}

void TableStore::clear()
{
    current = commands = settings = nullptr;
    exceptions.clear();
    tables.clear();
}

} // namespace pinx
