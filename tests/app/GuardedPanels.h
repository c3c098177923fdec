// The panels whose drop-downs and spin boxes the input guards watch, each built on its own
// over tiny measurements made by the test: the filter panel, the calculations panel, the
// combine window (rows and settings), the statistical evaluation window and the summary
// export dialog. A panel is shown small, so that its scroll areas can scroll.
#pragma once

#include "app/DatasetEntry.h"
#include "calc/CalculationsDockWidget.h"
#include "filters/FilterDockWidget.h"
#include "io/StatSummaryExportDialog.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"

#include "stats/StatsFixture.h"
#include "support/FilterRules.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

namespace Tervane3::Test {

class GuardedPanels
{
public:
    enum class Panel { Filters, Calculations, Combine, Statistics, SummaryExport };

    GuardedPanels()
    {
        for (int i = 0; i < 4; ++i)
            ids.push_back(data.add(QStringLiteral("d%1").arg(i), {{"area_um", {10, 20, 30}}, {"deform", {0.01, 0.02, 0.03}}}));
        filterDataset = data.host.entries.front().get();
        for (int i = 0; i < 6; ++i)
            filterDataset->filter.addRule(rangeRule("area_um", 10, 30));
    }

    // Builds the panel (replacing the one built before), shows it at a small size and
    // returns its top widget.
    QWidget* build(Panel panel)
    {
        top.reset();
        switch (panel) {
        case Panel::Filters: {
            auto* dock = new FilterDockWidget;
            top.reset(dock);
            dock->setDataset(filterDataset);
            break;
        }
        case Panel::Calculations: {
            auto* dock = new CalculationsDockWidget;
            top.reset(dock);
            // The temperature is typed only when it is chosen by hand.
            dock->findChild<QRadioButton*>(QStringLiteral("manualTemperatureRadio"))->click();
            break;
        }
        case Panel::Combine: {
            auto* window = new CombinePlotWindow(&data.host);
            top.reset(window);
            for (int id : ids)
                window->addDataset(id);
            break;
        }
        case Panel::Statistics:
            top.reset(new StatisticalEvalWindow(&data.host));
            break;
        case Panel::SummaryExport: {
            auto* dialog = new StatSummaryExportDialog(filterDataset, &data.host.entries, nullptr, nullptr);
            top.reset(dialog);
            dialog->findChild<QCheckBox*>(QStringLiteral("percentileCheck"))->setChecked(true);
            break;
        }
        }
        top->resize(top->minimumSizeHint().expandedTo(QSize(200, 200)));
        top->show();
        QApplication::processEvents();
        return top.get();
    }

    // The named box of the built panel (the first of that name), enabled.
    template <typename T>
    T* box(const char* name) const
    {
        T* found = top->findChild<T*>(QLatin1String(name));
        if (found)
            found->setEnabled(true);
        return found;
    }

    StatsDatasets data;
    std::vector<int> ids;
    DatasetEntry* filterDataset = nullptr;
    std::unique_ptr<QWidget> top;
};

} // namespace Tervane3::Test
