// The results of the statistical evaluation window and the categories they belong to: a
// result outlives neither a change of its categories nor a refused run of its tab, so that
// no table, plot or export ever shows numbers under categories they were not computed from.
#include "stats/StatisticalEvalWindow.h"

#include "app/Prompts.h"
#include "stats/CategoryPanel.h"

#include <qwt_plot.h>

#include <QStatusBar>
#include <QTableWidget>

namespace Tervane3 {

// Lists each category's name and, per entry, its dataset ID and three replicate IDs; with withIds
// false those three are zeroed, so a later change of IDs alone leaves the state equal.
StatisticalEvalWindow::CategoryState StatisticalEvalWindow::categoryState(bool withIds) const
{
    CategoryState state;
    state.reserve(categoryPanels.size());
    for (const CategoryPanel* panel : categoryPanels) {
        std::vector<std::array<int, 4>> entries;
        entries.reserve(panel->entries().size());
        for (const CategoryEntry& e : panel->entries()) {
            if (withIds)
                entries.push_back({e.datasetId, e.numberId, e.bioRepId, e.techRepId});
            else
                entries.push_back({e.datasetId, 0, 0, 0});
        }
        state.emplace_back(panel->name(), std::move(entries));
    }
    return state;
}

// Distribution breaks out of the switch to the return below it, so every path returns a reference
// to one of the three origins.
StatisticalEvalWindow::ResultOrigin& StatisticalEvalWindow::originOf(ResultKind kind)
{
    switch (kind) {
    case ResultKind::Comparison:
        return comparisonOrigin;
    case ResultKind::Roc:
        return rocOrigin;
    case ResultKind::Distribution:
        break;
    }
    return distributionOrigin;
}

void StatisticalEvalWindow::clearResults(ResultKind kind)
{
    const auto emptyTable = [](QTableWidget* table) {
        // The exports take a row count of 0 to mean no results, so the emptied table reads as
        // having nothing to export.
        table->clearContents();
        table->setRowCount(0);
        table->setColumnCount(0);
    };
    switch (kind) {
    case ResultKind::Comparison:
        emptyTable(resultTable);
        replacePlots(analysisPlots, analysisPlotLayout, {});
        break;
    case ResultKind::Roc:
        emptyTable(rocTable);
        replacePlots(rocPlots, rocPlotLayout, {});
        rocCurves.clear();
        rocCurveHeading.clear();
        break;
    case ResultKind::Distribution:
        replacePlots(distributionPlots, distributionPlotLayout, {});
        break;
    }
    // The origin is reset together with the results, so a stale category record never outlives
    // what it described.
    originOf(kind) = ResultOrigin();
}

// The categories are recorded with the same withIds that dropResultsOfChangedCategories later uses
// to rebuild the current state, so the two are compared like with like.
void StatisticalEvalWindow::markResults(ResultKind kind, bool withIds)
{
    ResultOrigin& origin = originOf(kind);
    origin.present = true;
    origin.withIds = withIds;
    origin.categories = categoryState(withIds);
}

void StatisticalEvalWindow::refuseRun(ResultKind kind, const QString& title, const QString& text)
{
    // Clearing first means a refused run leaves no earlier numbers on its tab.
    clearResults(kind);
    prompts().warning(this, title, text);
}

// Example: a ROC run with replicates records IDs, so changing one entry's ID clears it, while a
// distribution result, recorded without IDs, is kept.
void StatisticalEvalWindow::dropResultsOfChangedCategories()
{
    static const std::pair<ResultKind, const char*> kinds[] = {{ResultKind::Comparison, "Statistical Comparison"},
                                                               {ResultKind::Roc, "ROC Analysis"},
                                                               {ResultKind::Distribution, "Distribution Explorer"}};
    QStringList cleared;
    for (const auto& [kind, name] : kinds) {
        const ResultOrigin& origin = originOf(kind);
        if (!origin.present || origin.categories == categoryState(origin.withIds))
            continue;
        clearResults(kind);
        cleared << QLatin1String(name);
    }
    // Only the kinds actually cleared are named in the status message.
    if (!cleared.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("The categories changed since the last run; results cleared: %1. Run again for the "
                           "current categories.")
                .arg(cleared.join(QStringLiteral(", "))));
}

} // namespace Tervane3
