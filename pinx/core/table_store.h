// The loaded tables in load order (the two built-in ones first), the
// ordered exception list of table handles, and the current table.
#pragma once
#include "rule_table.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

namespace pinx {

class TableList {
public:
    RuleTable* append(std::unique_ptr<RuleTable> t);
    void remove(const RuleTable* t);
    void clear() { tables_.clear(); }
    // The first table that fits, or null. Handle 0 (the built-in tables)
    // finds nothing.
    RuleTable* findByPath(std::u16string_view path, bool includeBuiltins) const;
    RuleTable* findById(std::u16string_view id) const;
    RuleTable* findByHandle(int32_t handle) const;
    size_t size() const { return tables_.size(); }

private:
    std::list<std::unique_ptr<RuleTable>> tables_;
};

// Handles of the exception tables, in the order they were added; the same
// handle may stand twice.
using TabHandleList = std::vector<int32_t>;

struct TableStore {
    TableList tables;
    TabHandleList exceptions;
    RuleTable* current = nullptr;
    RuleTable* commands = nullptr;  // "$CMD"
    RuleTable* settings = nullptr;  // "$TBL"

    // Deletes a table, dropping it as current and from the exception list
    // when asked.
    void remove(RuleTable* t, bool dropExceptions);
    void clear();
};

} // namespace pinx
