// The statistical evaluation window in a session file: categories with their datasets
// (by position in the session's dataset list) and replicate IDs, the feature selection and
// the settings; no results. Restoring shows no box and runs no evaluation, and takes only
// what the window itself could have made: what it refuses or replaces is named in the log
// and in the window's status line.
#include "stats/StatisticalEvalWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/SavedStateReader.h"
#include "stats/CategoryColors.h"
#include "stats/CategoryPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace Tervane3 {

namespace {

// The item with exactly this text (case-sensitive) becomes current, the default's when the
// key is missing; any other value leaves the combo as it is, and is named.
void selectText(QComboBox* combo, const QJsonObject& state, const char* key, const QString& fallback,
                SavedStateReader& reader)
{
    // A missing key is treated as if the fallback had been saved, so a fallback the combo does not
    // offer is named like any other unknown value.
    const QJsonValue value = state.value(QLatin1String(key)).isUndefined() ? QJsonValue(fallback)
                                                                            : state.value(QLatin1String(key));
    // A value that is not a string gets index -1 and goes to the note; a string must match case
    // and all, so "median" does not select "Median".
    const int index = value.isString() ? combo->findText(value.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    if (index >= 0)
        combo->setCurrentIndex(index);
    else
        reader.note(key, value, QString(), QStringLiteral("is none of the window's choices"),
                    QStringLiteral("\"%1\"").arg(combo->currentText()));
}

// An ID as the window keeps it: the editor and the ID detection give whole numbers from 0
// (0 = not set) upwards; anything else is left unset.
int readReplicateId(const QJsonObject& entry, const char* key, const QString& where, SavedStateReader& reader)
{
    // A missing ID is unset silently; only a present but unusable value is named.
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isUndefined())
        return 0;
    int id = 0;
    QString problem;
    // The checks run in order and the first failure is named: 2.5 is "not a whole number", -3 is
    // "negative", 3e9 is "larger than" the int maximum, because wholeNumber is reached only for
    // whole, non-negative numbers.
    if (!value.isDouble())
        problem = QStringLiteral("is not a number");
    else if (value.toDouble() != std::floor(value.toDouble()))
        problem = QStringLiteral("is not a whole number");
    else if (value.toDouble() < 0)
        problem = QStringLiteral("is negative");
    else if (!SavedStateReader::wholeNumber(value, id))
        problem = QStringLiteral("is larger than %1").arg(std::numeric_limits<int>::max());
    if (problem.isEmpty())
        return id;
    // A note reads like: The bioRepId 2.5 of "A" in "Control" is not a whole number and was left
    // unset.
    reader.add(QStringLiteral("The %1 %2 of %3 %4 and was left unset.")
                   .arg(QLatin1String(key), SavedStateReader::shown(value), where, problem));
    return 0;
}

} // namespace

// Each dataset id is mapped to its position in the given list; the file keeps that position rather
// than the id, and restoreFromJson turns it back into an id through sessionIndexToDatasetId.
QJsonObject StatisticalEvalWindow::toJson(const std::vector<std::unique_ptr<DatasetEntry>>& datasets) const
{
    // If two datasets shared an id, emplace keeps the first position and ignores the later one.
    std::unordered_map<int, int> sessionIndex;
    for (size_t i = 0; i < datasets.size(); ++i)
        sessionIndex.emplace(datasets[i]->id, static_cast<int>(i));
    QJsonArray categories;
    for (const CategoryPanel* panel : categoryPanels) {
        QJsonArray entries;
        for (const CategoryEntry& entry : panel->entries()) {
            const auto found = sessionIndex.find(entry.datasetId);
            // An entry whose dataset is no longer in the list is dropped from the saved state
            // without a note.
            if (found == sessionIndex.end())
                continue;
            entries.append(QJsonObject{{QStringLiteral("datasetSessionIndex"), found->second},
                                       {QStringLiteral("numberId"), entry.numberId},
                                       {QStringLiteral("bioRepId"), entry.bioRepId},
                                       {QStringLiteral("techRepId"), entry.techRepId}});
        }
        // The colour is kept as QColor::name(), the "#rrggbb" form, so any alpha is not saved.
        categories.append(QJsonObject{{QStringLiteral("name"), panel->name()},
                                      {QStringLiteral("removable"), panel->removable()},
                                      {QStringLiteral("color"), panel->color().name()},
                                      {QStringLiteral("entries"), entries}});
    }
    QJsonArray selected;
    for (const std::string& key : selectedFeatureKeys())
        selected.append(QString::fromStdString(key));
    // The combos are saved by their visible text, and restoring matches that text exactly, so a
    // choice whose text changes falls back to the current item with a note.
    return QJsonObject{{QStringLiteral("categories"), categories},
                       {QStringLiteral("selectedFeatures"), selected},
                       {QStringLiteral("alpha"), alphaSpin->value()},
                       {QStringLiteral("correctionMethod"), correctionCombo->currentText()},
                       {QStringLiteral("averageMethod"), summaryCombo->currentText()},
                       {QStringLiteral("pairingMode"), designCombo->currentText()},
                       {QStringLiteral("technicalReplicates"), replicatesCheck->isChecked()},
                       {QStringLiteral("connectionLines"), connectionLinesCheck->isChecked()},
                       {QStringLiteral("distributionMode"), distributionModeCombo->currentText()},
                       {QStringLiteral("nextCategoryIndex"), nextCategoryIndex},
                       {QStringLiteral("activeTab"), tabs->currentIndex()}};
}

// Returns the notes joined into one text, empty when nothing was refused or replaced; reportLines,
// when given, receives them one per entry.
QString StatisticalEvalWindow::restoreFromJson(const QJsonObject& state,
                                              const std::map<int, int>& sessionIndexToDatasetId,
                                              QStringList* reportLines)
{
    QStringList notes;
    SavedStateReader reader(notes);
    // Every note belongs to the load's report too.
    const auto report = [this, &notes, reportLines] {
        if (reportLines)
            *reportLines = notes;
        const QString text = notes.join(QLatin1Char(' '));
        if (!text.isEmpty()) {
            qWarning().noquote() << "Statistical evaluation window of the session:" << text;
            statusBar()->showMessage(text);
        }
        return text;
    };
    const QJsonArray categories = state.value(QStringLiteral("categories")).toArray();
    // Too many categories refuses the whole state before any panel is touched, so the window keeps
    // everything it held.
    if (categories.size() > kMaxCategories) {
        notes << QStringLiteral("The saved window holds %1 categories, more than the %2 it is made for; "
                                "its saved state was not restored.")
                     .arg(categories.size())
                     .arg(kMaxCategories);
        return report();
    }

    // Toggling the connection lines runs the comparison; nothing may run while restoring.
    const QSignalBlocker quietLines(connectionLinesCheck);
    // From here the old categories are gone, even if every saved category or entry is refused
    // below.
    for (CategoryPanel* panel : categoryPanels) {
        categoryLayout->removeWidget(panel);
        delete panel;
    }
    categoryPanels.clear();

    for (const QJsonValue& value : categories) {
        // Every array element makes exactly one panel, so panels made so far plus one is the
        // category's 1-based position in the file.
        const QString category = QStringLiteral(" of category %1").arg(categoryPanels.size() + 1);
        // A value that is not an object still makes a panel: toObject gives an empty object, so it
        // gets the colour for its position, an empty name and is not removable.
        if (!value.isObject())
            notes << QStringLiteral("Category %1 is %2, not a category; an empty one was made.")
                         .arg(categoryPanels.size() + 1)
                         .arg(SavedStateReader::described(value));
        const QJsonObject object = value.toObject();
        const QColor color =
            reader.colour(object, "color", categoryColorAt(static_cast<int>(categoryPanels.size())), category);
        const QString name = reader.text(object, "name", QString(), category);
        const bool removable = reader.boolean(object, "removable", false, category);
        auto* panel = new CategoryPanel(name, removable, color, host, categoryContainer);
        connectPanel(panel);
        categoryPanels.push_back(panel);
        categoryLayout->addWidget(panel);
        // Duplicates are checked per category: one dataset may sit in several categories but only
        // once in each.
        std::set<int> seen;
        for (const QJsonValue& item : object.value(QStringLiteral("entries")).toArray()) {
            if (!item.isObject()) {
                notes << QStringLiteral("An entry of \"%1\" is %2, not a dataset entry; it was left out.")
                             .arg(panel->name(), SavedStateReader::described(item));
                continue;
            }
            const QJsonObject e = item.toObject();
            const QJsonValue indexValue = e.value(QStringLiteral("datasetSessionIndex"));
            int index = -1;
            if (indexValue.isUndefined()) {
                reader.add(QStringLiteral("An entry of \"%1\" has no datasetSessionIndex; it was left out.")
                               .arg(panel->name()));
                continue;
            }
            // wholeNumber failing covers fractions, non-numbers and values beyond int; a negative
            // index is refused as well.
            if (!SavedStateReader::wholeNumber(indexValue, index) || index < 0) {
                reader.add(QStringLiteral("The datasetSessionIndex %1 of an entry of \"%2\" is not the index of a "
                                          "dataset; the entry was left out.")
                               .arg(SavedStateReader::shown(indexValue), panel->name()));
                continue;
            }
            // The first entry with an index is kept and each later one is left out.
            if (!seen.insert(index).second) {
                reader.add(QStringLiteral("The datasetSessionIndex %1 is listed twice in \"%2\"; the repeat was "
                                          "left out.")
                               .arg(index)
                               .arg(panel->name()));
                continue;
            }
            const auto mapped = sessionIndexToDatasetId.find(index);
            if (mapped == sessionIndexToDatasetId.end()) {
                reader.add(QStringLiteral("The datasetSessionIndex %1 of an entry of \"%2\" names no dataset of the "
                                          "session; the entry was left out.")
                               .arg(index)
                               .arg(panel->name()));
                continue;
            }
            // A dataset of the session that was not opened again (the load told of it), and
            // below one that is gone or still loading, go without a word.
            if (mapped->second < 0)
                continue;
            // Without a host no dataset can be found, so every entry is left out silently.
            const DatasetEntry* dataset = host ? host->findDatasetById(mapped->second) : nullptr;
            if (!dataset || !dataset->featuresLoaded)
                continue;
            // The name and sample come from the dataset as it is now; only the three IDs are read
            // from the file.
            CategoryEntry entry;
            entry.datasetId = dataset->id;
            entry.name = dataset->displayName;
            entry.sample = dataset->metadata.value("experiment", "sample");
            const QString where = QStringLiteral("\"%1\" in \"%2\"").arg(entry.name, panel->name());
            // A bad ID is left unset and named, but the entry itself is kept.
            entry.numberId = readReplicateId(e, "numberId", where, reader);
            entry.bioRepId = readReplicateId(e, "bioRepId", where, reader);
            entry.techRepId = readReplicateId(e, "techRepId", where, reader);
            panel->addEntry(entry);
        }
    }

    // The spin box's range: a value beyond it is taken as the nearer bound.
    alphaSpin->setValue(reader.boxNumber(state, "alpha", 0.05, NumberBoxShape::of(alphaSpin)));
    // Each fallback is used only when its key is absent; a present but unknown text keeps the
    // combo's current item.
    selectText(correctionCombo, state, "correctionMethod", QStringLiteral("Bonferroni"), reader);
    selectText(summaryCombo, state, "averageMethod", QStringLiteral("Median"), reader);
    selectText(designCombo, state, "pairingMode", QStringLiteral("Independent / No matching"), reader);
    // Files written before the mode was kept lack the key: the window's default.
    selectText(distributionModeCombo, state, "distributionMode", QStringLiteral("Per dataset"), reader);
    {
        // Its signals are blocked so the change triggers nothing here; applyIdDisplay below brings
        // the panels in line with its state.
        const QSignalBlocker quietReplicates(replicatesCheck);
        replicatesCheck->setChecked(reader.boolean(state, "technicalReplicates", false));
    }
    // Still silenced by quietLines, which was set up before the panels were rebuilt.
    connectionLinesCheck->setChecked(reader.boolean(state, "connectionLines", false));
    // The window starts at 2 and adds one per category it adds, so it never holds more
    // categories than the index; anything else would repeat or overflow the names.
    const int reachable = std::max(2, static_cast<int>(categoryPanels.size()));
    const QJsonValue index = state.value(QStringLiteral("nextCategoryIndex"));
    nextCategoryIndex = reachable;
    if (!index.isUndefined()) {
        int stored = 0;
        // Only a whole number from reachable up to kMaxNextCategoryIndex is kept.
        if (SavedStateReader::wholeNumber(index, stored) && stored >= reachable && stored <= kMaxNextCategoryIndex)
            nextCategoryIndex = stored;
        else
            notes << QStringLiteral("The nextCategoryIndex %1 is not one this window can reach; %2 was taken.")
                         .arg(SavedStateReader::shown(index))
                         .arg(reachable);
    }
    // Runs after the design combo and the replicates check are set, since it reads both to decide
    // which IDs the panels show.
    applyIdDisplay();

    // The saved selection replaces whatever the window held; the list offers the features
    // the categories' datasets have in common.
    featureList->clearSelection();
    // Runs only after every panel is filled, so the feature list offers what the restored datasets
    // share; offered is read from it right after.
    onCategoryChanged();
    QSet<QString> offered;
    for (int row = 0; row < featureList->count(); ++row)
        offered.insert(featureList->item(row)->data(Qt::UserRole).toString());
    std::vector<QString> selected;
    QSet<QString> taken;
    // The saved order is kept and the first occurrence of a name wins.
    for (const QJsonValue& item : state.value(QStringLiteral("selectedFeatures")).toArray()) {
        if (!item.isString()) {
            notes << QStringLiteral("An entry of \"selectedFeatures\" is %1, not a feature name; it was left out.")
                         .arg(SavedStateReader::described(item));
            continue;
        }
        const QString key = item.toString();
        // The offered check comes first, so a name that is not offered is noted at each repeat,
        // never as a duplicate.
        if (!offered.contains(key)) {
            const QString note = QStringLiteral("The datasets have no feature %1 in common; it was left out of the "
                                                "selected features.")
                                     .arg(SavedStateReader::shown(item));
            notes << note;
            continue;
        }
        if (taken.contains(key)) {
            notes << QStringLiteral("The feature %1 is listed twice in \"selectedFeatures\"; the repeat was left out.")
                         .arg(SavedStateReader::shown(item));
            continue;
        }
        taken.insert(key);
        selected.push_back(key);
    }
    // The whole list is selected in one call after it has been checked.
    selectFeatures(selected);
    // A tab that does not exist leaves the current one.
    tabs->setCurrentIndex(
        reader.choice(state, "activeTab", state.contains(QStringLiteral("activeTab")) ? tabs->currentIndex() : 0,
                      tabs->count()));
    // The tab fallback is the current tab when activeTab is present and tab 0 when it is absent;
    // onTabChanged is called directly so it also runs when the index did not change.
    onTabChanged(tabs->currentIndex());
    return report();
}

void StatisticalEvalWindow::applyIdDisplay()
{
    // IDs are shown for a matched design or when replicates are included; replicate IDs only when
    // the check is on, so an independent design without replicates hides them all.
    const bool matched = isMatchedDesign();
    const bool checked = replicatesCheck->isChecked();
    // The check's label is changed only while the first tab is current; on other tabs it keeps its
    // text.
    if (tabs->currentIndex() == 0)
        replicatesCheck->setText(matched ? QStringLiteral("Technical replicates") : QStringLiteral("Replicates included"));
    // The connection lines option is offered only for a matched design.
    connectionLinesCheck->setVisible(matched);
    updateAutoDetectVisibility();
    for (CategoryPanel* panel : categoryPanels) {
        panel->setShowIds(matched || checked);
        panel->setShowReplicateIds(checked);
    }
}

} // namespace Tervane3
