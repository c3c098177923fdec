// What a dataset's filter may meet: its own rules together with those of every filter group.
// A session holding more is refused when it is read (a filter of a million events at these
// bounds still takes well under a second), so the program itself makes no more: every way that
// adds groups or rules asks first.
#pragma once

#include "core/FilterRule.h"
#include "filters/FilterGroup.h"

#include <QString>

#include <vector>

namespace Tervane3 {

struct RuleLoad
{
    qint64 rules = 0;
    qint64 vertices = 0;

    void add(const FilterRule& rule);
    void add(const std::vector<FilterRule>& list);
};

// Empty when the filter groups, and each of the datasets' own filters with them, keep the
// bounds of a filter-group file (kMaxFilterGroupsInFile groups, kMaxFilterRulesInFile rules
// and kMaxPolygonVerticesInFile polygon vertices in all, kMaxPolygonVertices in one polygon);
// otherwise what goes past which bound, e.g. "a dataset's filter would meet 1200 rules with
// the filter groups, more than the 1000 a session may hold". Groups without an id yet (-1) are
// new: they take the ids from `nextGroupId` on, which must stay within kMaxFilterGroupId.
QString filterBoundsProblem(const std::vector<FilterGroup>& groups,
                            const std::vector<const std::vector<FilterRule>*>& ownFilters, int nextGroupId = 0);

} // namespace Tervane3
