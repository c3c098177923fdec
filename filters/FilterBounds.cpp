/*
 * Checks whether a proposed set of filter groups, together with each dataset's own filter, stays
 * within the session limits, and returns the first problem as a message or an empty string when
 * everything fits. RuleLoad tallies rules and polygon vertices, loadProblem turns an over-limit
 * tally into text, and polygonProblem checks single polygons against the per-polygon cap.
 */
#include "filters/FilterBounds.h"

#include "core/FilterRuleJson.h"
#include "filters/FilterGroupFile.h"

#include <algorithm>

namespace Tervane3 {

void RuleLoad::add(const FilterRule& rule)
{
    ++rules;
    // Only polygon rules add vertices; any other rule counts toward rules alone.
    if (rule.type == PolygonRule)
        vertices += static_cast<qint64>(rule.polygonVertices.size());
}

void RuleLoad::add(const std::vector<FilterRule>& list)
{
    for (const FilterRule& rule : list)
        add(rule);
}

namespace {

QString loadProblem(const RuleLoad& load, const QString& what)
{
    if (load.rules > kMaxFilterRulesInFile)
        return QStringLiteral("%1 %2 rules, more than the %3 a session may hold")
            .arg(what)
            .arg(load.rules)
            .arg(kMaxFilterRulesInFile);
    if (load.vertices > kMaxPolygonVerticesInFile)
        return QStringLiteral("%1 %2 polygon vertices, more than the %3 a session may hold")
            .arg(what)
            .arg(load.vertices)
            .arg(kMaxPolygonVerticesInFile);
    return QString();
}

QString polygonProblem(const std::vector<FilterRule>& rules)
{
    for (const FilterRule& rule : rules) {
        if (rule.type == PolygonRule && rule.polygonVertices.size() > static_cast<size_t>(kMaxPolygonVertices))
            return QStringLiteral("a polygon would have %1 vertices, more than the %2 a session may hold")
                .arg(rule.polygonVertices.size())
                .arg(kMaxPolygonVertices);
    }
    return QString();
}

} // namespace

QString filterBoundsProblem(const std::vector<FilterGroup>& groups,
                            const std::vector<const std::vector<FilterRule>*>& ownFilters, int nextGroupId)
{
    if (groups.size() > static_cast<size_t>(kMaxFilterGroupsInFile))
        return QStringLiteral("there would be %1 filter groups, more than the %2 a session may hold")
            .arg(groups.size())
            .arg(kMaxFilterGroupsInFile);
    // Groups with a negative id are new and will take consecutive ids starting at nextGroupId,
    // e.g. nextGroupId 10 with 3 new groups gives ids 10 to 12, so lastId is 12.
    const auto added = std::count_if(groups.begin(), groups.end(), [](const FilterGroup& g) { return g.id < 0; });
    const qint64 lastId = static_cast<qint64>(nextGroupId) + static_cast<qint64>(added) - 1;
    // With no new groups, lastId would be nextGroupId minus one and assigns nothing, so it is not
    // checked.
    if (added > 0 && lastId > kMaxFilterGroupId)
        return QStringLiteral("a new filter group would get the id %1, more than the %2 a session may hold")
            .arg(lastId)
            .arg(kMaxFilterGroupId);
    RuleLoad shared;
    for (const FilterGroup& group : groups) {
        const QString problem = polygonProblem(group.rules);
        if (!problem.isEmpty())
            return problem;
        shared.add(group.rules);
    }
    QString problem = loadProblem(shared, QStringLiteral("the filter groups would hold"));
    for (const std::vector<FilterRule>* own : ownFilters) {
        // Any problem from the groups alone ends the loop before any dataset filter is examined.
        if (!problem.isEmpty())
            break;
        problem = polygonProblem(*own);
        if (!problem.isEmpty())
            break;
        // Each dataset's filter is added to a fresh copy of the group tally, so dataset filters
        // are never summed with one another.
        RuleLoad met = shared;
        met.add(*own);
        problem = loadProblem(met, QStringLiteral("a dataset's filter would meet with the filter groups"));
    }
    return problem;
}

} // namespace Tervane3
