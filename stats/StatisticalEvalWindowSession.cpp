// The statistical evaluation window in a session file: categories with their datasets
// (by position in the session's dataset list) and replicate IDs, the feature selection and
// the settings; no results. Restoring shows no box and runs no evaluation, and takes only
// what the window itself could have made: what it refuses is named in the log and in the
// window's status line.
#include "stats/StatisticalEvalWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "stats/CategoryColors.h"
#include "stats/CategoryPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace Tervane3 {

namespace {

// Selects the item with exactly this text (case-sensitive); an unknown text changes nothing.
void selectText(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// An ID as the window keeps it: the editor and the ID detection give whole numbers from 0
// (0 = not set) upwards, never negative ones.
int readReplicateId(const QJsonObject& entry, const char* key, const QString& where, QStringList& notes)
{
    const int value = entry.value(QLatin1String(key)).toInt(0);
    if (value >= 0)
        return value;
    notes << QStringLiteral("The %1 %2 of %3 is negative and was left unset.").arg(QLatin1String(key)).arg(value).arg(where);
    return 0;
}

} // namespace

QJsonObject StatisticalEvalWindow::toJson(const std::vector<std::unique_ptr<DatasetEntry>>& datasets) const
{
    std::unordered_map<int, int> sessionIndex;
    for (size_t i = 0; i < datasets.size(); ++i)
        sessionIndex.emplace(datasets[i]->id, static_cast<int>(i));
    QJsonArray categories;
    for (const CategoryPanel* panel : categoryPanels) {
        QJsonArray entries;
        for (const CategoryEntry& entry : panel->entries()) {
            const auto found = sessionIndex.find(entry.datasetId);
            if (found == sessionIndex.end())
                continue;
            entries.append(QJsonObject{{QStringLiteral("datasetSessionIndex"), found->second},
                                       {QStringLiteral("numberId"), entry.numberId},
                                       {QStringLiteral("bioRepId"), entry.bioRepId},
                                       {QStringLiteral("techRepId"), entry.techRepId}});
        }
        categories.append(QJsonObject{{QStringLiteral("name"), panel->name()},
                                      {QStringLiteral("removable"), panel->removable()},
                                      {QStringLiteral("color"), panel->color().name()},
                                      {QStringLiteral("entries"), entries}});
    }
    QJsonArray selected;
    for (const std::string& key : selectedFeatureKeys())
        selected.append(QString::fromStdString(key));
    return QJsonObject{{QStringLiteral("categories"), categories},
                       {QStringLiteral("selectedFeatures"), selected},
                       {QStringLiteral("alpha"), alphaSpin->value()},
                       {QStringLiteral("correctionMethod"), correctionCombo->currentText()},
                       {QStringLiteral("averageMethod"), summaryCombo->currentText()},
                       {QStringLiteral("pairingMode"), designCombo->currentText()},
                       {QStringLiteral("technicalReplicates"), replicatesCheck->isChecked()},
                       {QStringLiteral("connectionLines"), connectionLinesCheck->isChecked()},
                       {QStringLiteral("nextCategoryIndex"), nextCategoryIndex},
                       {QStringLiteral("activeTab"), tabs->currentIndex()}};
}

QString StatisticalEvalWindow::restoreFromJson(const QJsonObject& state,
                                              const std::map<int, int>& sessionIndexToDatasetId)
{
    QStringList notes;
    const auto report = [this, &notes] {
        const QString text = notes.join(QLatin1Char(' '));
        if (!text.isEmpty()) {
            qWarning().noquote() << "Statistical evaluation window of the session:" << text;
            statusBar()->showMessage(text);
        }
        return text;
    };
    const QJsonArray categories = state.value(QStringLiteral("categories")).toArray();
    if (categories.size() > kMaxCategories) {
        notes << QStringLiteral("The saved window holds %1 categories, more than the %2 it is made for; "
                                "its saved state was not restored.")
                     .arg(categories.size())
                     .arg(kMaxCategories);
        return report();
    }

    // Toggling the connection lines runs the comparison; nothing may run while restoring.
    const QSignalBlocker quietLines(connectionLinesCheck);
    for (CategoryPanel* panel : categoryPanels) {
        categoryLayout->removeWidget(panel);
        delete panel;
    }
    categoryPanels.clear();

    for (const QJsonValue& value : categories) {
        const QJsonObject object = value.toObject();
        QColor color(object.value(QStringLiteral("color")).toString());
        if (!object.contains(QStringLiteral("color")) || !color.isValid())
            color = categoryColorAt(static_cast<int>(categoryPanels.size()));
        auto* panel = new CategoryPanel(object.value(QStringLiteral("name")).toString(),
                                        object.value(QStringLiteral("removable")).toBool(false), color, host,
                                        categoryContainer);
        connectPanel(panel);
        categoryPanels.push_back(panel);
        categoryLayout->addWidget(panel);
        std::set<int> seen;
        for (const QJsonValue& item : object.value(QStringLiteral("entries")).toArray()) {
            const QJsonObject e = item.toObject();
            const int index = e.value(QStringLiteral("datasetSessionIndex")).toInt(-1);
            if (index < 0 || !seen.insert(index).second)
                continue;
            const auto mapped = sessionIndexToDatasetId.find(index);
            if (mapped == sessionIndexToDatasetId.end() || mapped->second < 0)
                continue;
            const DatasetEntry* dataset = host ? host->findDatasetById(mapped->second) : nullptr;
            if (!dataset || !dataset->featuresLoaded)
                continue;
            CategoryEntry entry;
            entry.datasetId = dataset->id;
            entry.name = dataset->displayName;
            entry.sample = dataset->metadata.value("experiment", "sample");
            const QString where = QStringLiteral("\"%1\" in \"%2\"").arg(entry.name, panel->name());
            entry.numberId = readReplicateId(e, "numberId", where, notes);
            entry.bioRepId = readReplicateId(e, "bioRepId", where, notes);
            entry.techRepId = readReplicateId(e, "techRepId", where, notes);
            panel->addEntry(entry);
        }
    }

    alphaSpin->setValue(state.value(QStringLiteral("alpha")).toDouble(0.05));
    selectText(correctionCombo, state.value(QStringLiteral("correctionMethod")).toString(QStringLiteral("Bonferroni")));
    selectText(summaryCombo, state.value(QStringLiteral("averageMethod")).toString(QStringLiteral("Median")));
    selectText(designCombo,
               state.value(QStringLiteral("pairingMode")).toString(QStringLiteral("Independent / No matching")));
    {
        const QSignalBlocker quietReplicates(replicatesCheck);
        replicatesCheck->setChecked(state.value(QStringLiteral("technicalReplicates")).toBool(false));
    }
    connectionLinesCheck->setChecked(state.value(QStringLiteral("connectionLines")).toBool(false));
    // The window starts at 2 and adds one per category it adds, so it never holds more
    // categories than the index; anything else would repeat or overflow the names.
    const int reachable = std::max(2, static_cast<int>(categoryPanels.size()));
    const QJsonValue index = state.value(QStringLiteral("nextCategoryIndex"));
    nextCategoryIndex = index.toInt(2);
    if (nextCategoryIndex < reachable || nextCategoryIndex > kMaxNextCategoryIndex) {
        if (!index.isUndefined())
            notes << QStringLiteral("The nextCategoryIndex %1 is not one this window can reach; %2 was taken.")
                         .arg(index.isDouble() ? QString::number(index.toDouble(), 'g', 12) : QStringLiteral("given"))
                         .arg(reachable);
        nextCategoryIndex = reachable;
    }
    applyIdDisplay();

    // The saved selection replaces whatever the window held.
    featureList->clearSelection();
    onCategoryChanged();
    std::vector<QString> selected;
    for (const QJsonValue& key : state.value(QStringLiteral("selectedFeatures")).toArray())
        selected.push_back(key.toString());
    selectFeatures(selected);
    const int tab = state.value(QStringLiteral("activeTab")).toInt(0);
    if (tab >= 0 && tab < tabs->count())
        tabs->setCurrentIndex(tab);
    onTabChanged(tabs->currentIndex());
    return report();
}

void StatisticalEvalWindow::applyIdDisplay()
{
    const bool matched = isMatchedDesign();
    const bool checked = replicatesCheck->isChecked();
    if (tabs->currentIndex() == 0)
        replicatesCheck->setText(matched ? QStringLiteral("Technical replicates") : QStringLiteral("Replicates included"));
    connectionLinesCheck->setVisible(matched);
    updateAutoDetectVisibility();
    for (CategoryPanel* panel : categoryPanels) {
        panel->setShowIds(matched || checked);
        panel->setShowReplicateIds(checked);
    }
}

} // namespace Tervane3
