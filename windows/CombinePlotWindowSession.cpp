// The combine plot window in a session file: toJson writes the controls, the rows (their
// datasets by position in the session's dataset list) and the export settings; restoreFromJson
// puts them back on a fresh window without running any handler, then builds rows and plots
// once. Every key has a default; values outside a control's range are clamped, unknown
// modes and values of another type give the default, a row that names no dataset of the
// session is left out, and a dataset listed twice keeps its first row: each such value is
// named in the log and the status line. So is a feature the
// row's dataset lacks, and its saved name is kept for the next save while the row shows
// something else in its place.
#include "windows/CombinePlotWindow.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/SavedStateReader.h"
#include "windows/CombineDatasetWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QDebug>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>
#include <iterator>
#include <set>

namespace Tervane3 {

QJsonObject CombinePlotWindow::toJson(const std::vector<std::unique_ptr<DatasetEntry>>& datasets) const
{
    QJsonObject object;
    object.insert(QStringLiteral("displayMode"), displayCombo->currentIndex());
    object.insert(QStringLiteral("colorMode"), colorCombo->currentIndex());
    object.insert(QStringLiteral("syncFeatures"), syncFeaturesCheck->isChecked());
    object.insert(QStringLiteral("syncAxes"), syncAxesCheck->isChecked());
    object.insert(QStringLiteral("manualLimits"), manualLimitsCheck->isChecked());
    object.insert(QStringLiteral("showLegend"), showLegendCheck->isChecked());
    object.insert(QStringLiteral("contourMode"), contourCombo->currentIndex());
    object.insert(QStringLiteral("contourFraction1"), innerSpin->value() / 100.0);
    object.insert(QStringLiteral("contourFraction2"), outerSpin->value() / 100.0);
    object.insert(QStringLiteral("isoelasticity"), isoelasticsCheck->isChecked());
    object.insert(QStringLiteral("isoLabels"), isoLabelsCheck->isChecked());
    object.insert(QStringLiteral("xMin"), xMinSpin->value());
    object.insert(QStringLiteral("xMax"), xMaxSpin->value());
    object.insert(QStringLiteral("yMin"), yMinSpin->value());
    object.insert(QStringLiteral("yMax"), yMaxSpin->value());
    object.insert(QStringLiteral("manualArraySize"), manualArrayCheck->isChecked());
    object.insert(QStringLiteral("arrayCols"), colsSpin->value());
    object.insert(QStringLiteral("arrayRows"), rowsSpin->value());
    object.insert(QStringLiteral("showCount"), showCountCheck->isChecked());
    object.insert(QStringLiteral("showStats"), statsDock->isVisibleTo(this));
    object.insert(QStringLiteral("exportSettings"), exportSettings.toJson());

    QJsonArray list;
    for (const CombineDatasetEntry& stored : entries) {
        CombineDatasetEntry entry = stored;
        for (const CombineDatasetWidget* row : rows)
            if (row->datasetId() == stored.datasetId)
                entry = row->settings();
        // A row still showing the stand-in for a feature its dataset lacks keeps the name the
        // session asked for.
        const auto unknown = unknownFeatures.find(entry.datasetId);
        if (unknown != unknownFeatures.end()) {
            if (!unknown->second.savedX.empty() && entry.xFeature == unknown->second.shownX)
                entry.xFeature = unknown->second.savedX;
            if (!unknown->second.savedY.empty() && entry.yFeature == unknown->second.shownY)
                entry.yFeature = unknown->second.savedY;
        }
        int index = -1;
        for (size_t i = 0; i < datasets.size(); ++i) {
            if (datasets[i] && datasets[i]->id == entry.datasetId) {
                index = static_cast<int>(i);
                break;
            }
        }
        QJsonObject item;
        item.insert(QStringLiteral("datasetSessionIndex"), index);
        item.insert(QStringLiteral("xFeatureName"), QString::fromStdString(entry.xFeature));
        item.insert(QStringLiteral("yFeatureName"), QString::fromStdString(entry.yFeature));
        item.insert(QStringLiteral("color"), entry.color.name());
        item.insert(QStringLiteral("colorAlpha"), entry.color.alpha());
        item.insert(QStringLiteral("scaleXMode"), entry.scaleXMode);
        item.insert(QStringLiteral("scaleYMode"), entry.scaleYMode);
        list.append(item);
    }
    object.insert(QStringLiteral("datasets"), list);
    return object;
}

QString CombinePlotWindow::restoreFromJson(const QJsonObject& state, const std::map<int, int>& sessionIndexToDatasetId,
                                           QStringList* reportLines)
{
    QStringList notes;
    SavedStateReader read(notes);
    {
        // No handler runs for the restored values: no question, no intermediate rebuild.
        const QSignalBlocker b1(displayCombo), b2(colorCombo), b3(syncFeaturesCheck), b4(syncAxesCheck),
            b5(manualLimitsCheck), b6(showLegendCheck), b7(contourCombo), b8(innerSpin), b9(outerSpin),
            b10(isoelasticsCheck), b11(isoLabelsCheck), b12(xMinSpin), b13(xMaxSpin), b14(yMinSpin), b15(yMaxSpin),
            b16(manualArrayCheck), b17(colsSpin), b18(rowsSpin), b19(showCountCheck);

        displayMode = read.choice(state, "displayMode", CombineArray, 3);
        displayCombo->setCurrentIndex(displayMode);
        colorMode = read.choice(state, "colorMode", CombineDatasetColor, 3);
        colorCombo->setCurrentIndex(colorMode);

        // A value the window holds only together with another (labels with the lines, manual
        // limits with synced axes, an array size with its switch and without the other size)
        // is named when the file sets it without that one; the window never saves such a pair.
        const auto offWithout = [&read, &state](const char* key, const char* other) {
            read.note(key, state.value(QLatin1String(key)), QString(),
                      QStringLiteral("needs %1 on").arg(QLatin1String(other)), QStringLiteral("false"));
        };
        // The overlay modes always keep the features synced.
        const bool overlay = displayMode == CombineArrayContour || displayMode == CombineSamePlot;
        const bool syncGiven = read.boolean(state, "syncFeatures", false);
        const bool syncFeatures = syncGiven || overlay;
        if (!syncGiven && overlay && state.value(QStringLiteral("syncFeatures")).isBool())
            read.note("syncFeatures", false, QString(),
                      QStringLiteral("cannot be off in displayMode %1").arg(displayMode), QStringLiteral("true"));
        syncFeaturesCheck->setChecked(syncFeatures);
        const bool syncAxes = read.boolean(state, "syncAxes", false);
        const bool manualLimitsGiven = read.boolean(state, "manualLimits", false);
        const bool manualLimits = manualLimitsGiven && syncAxes;
        if (manualLimitsGiven && !syncAxes)
            offWithout("manualLimits", "syncAxes");
        syncAxesCheck->setChecked(syncAxes);
        manualLimitsCheck->setChecked(manualLimits);
        showLegendCheck->setChecked(read.boolean(state, "showLegend", false));
        contourCombo->setCurrentIndex(read.choice(state, "contourMode", 0, 3));
        innerSpin->setValue(read.boxNumber(state, "contourFraction1", 0.1, NumberBoxShape::of(innerSpin, 100.0)) * 100.0);
        outerSpin->setValue(read.boxNumber(state, "contourFraction2", 0.67, NumberBoxShape::of(outerSpin, 100.0)) * 100.0);

        const bool iso = read.boolean(state, "isoelasticity", false);
        isoelasticsCheck->setChecked(iso);
        const bool labels = read.boolean(state, "isoLabels", false);
        if (labels && !iso)
            offWithout("isoLabels", "isoelasticity");
        isoLabelsCheck->setChecked(labels && iso);
        isoLabelsCheck->setEnabled(iso);

        const bool manualArray = read.boolean(state, "manualArraySize", false);
        manualArrayCheck->setChecked(manualArray);
        // A note names the value the window holds: one the range gave (99 taken as 50) that
        // the other settings then put back to 0 is named with the 0.
        QStringList colsNotes;
        QStringList rowsNotes;
        SavedStateReader readCols(colsNotes);
        SavedStateReader readRows(rowsNotes);
        const int cols = readCols.whole(state, "arrayCols", 0, 0, 50);
        const int rowCount = readRows.whole(state, "arrayRows", 0, 0, 50);
        colsSpin->setValue(manualArray ? cols : 0);
        rowsSpin->setValue(manualArray && colsSpin->value() == 0 ? rowCount : 0);
        if (cols != colsSpin->value())
            read.note("arrayCols", state.value(QStringLiteral("arrayCols")), QString(),
                      QStringLiteral("needs manualArraySize on"), QStringLiteral("0"));
        else
            notes << colsNotes;
        if (rowCount != rowsSpin->value())
            read.note("arrayRows", state.value(QStringLiteral("arrayRows")), QString(),
                      manualArray ? QStringLiteral("cannot be set together with arrayCols")
                                  : QStringLiteral("needs manualArraySize on"),
                      QStringLiteral("0"));
        else
            notes << rowsNotes;
        arraySizeBox->setVisible(manualArray);
        showCountCheck->setChecked(read.boolean(state, "showCount", false));
        xMinSpin->setValue(read.boxNumber(state, "xMin", 0.0, NumberBoxShape::of(xMinSpin)));
        xMaxSpin->setValue(read.boxNumber(state, "xMax", 0.0, NumberBoxShape::of(xMaxSpin)));
        yMinSpin->setValue(read.boxNumber(state, "yMin", 0.0, NumberBoxShape::of(yMinSpin)));
        yMaxSpin->setValue(read.boxNumber(state, "yMax", 0.0, NumberBoxShape::of(yMaxSpin)));

        manualLimitsCheck->setEnabled(syncAxes);
        for (QDoubleSpinBox* spin : {xMinSpin, xMaxSpin, yMinSpin, yMaxSpin})
            spin->setEnabled(manualLimits);

        entries.clear();
        std::set<int> seenIndices;
        const QJsonArray list = state.value(QStringLiteral("datasets")).toArray();
        for (int position = 0; position < list.size(); ++position) {
            if (!list.at(position).isObject()) {
                read.add(QStringLiteral("datasets[%1] is %2, not a row; it was left out.")
                             .arg(position)
                             .arg(SavedStateReader::described(list.at(position))));
                continue;
            }
            const QJsonObject item = list.at(position).toObject();
            const QJsonValue indexValue = item.value(QStringLiteral("datasetSessionIndex"));
            int index = -1;
            if (indexValue.isUndefined()) {
                read.add(QStringLiteral("datasets[%1] has no datasetSessionIndex; it was left out.").arg(position));
                continue;
            }
            if (!SavedStateReader::wholeNumber(indexValue, index) || index < 0) {
                read.add(QStringLiteral("The datasetSessionIndex %1 of datasets[%2] is not the index of a dataset; "
                                        "it was left out.")
                             .arg(SavedStateReader::shown(indexValue))
                             .arg(position));
                continue;
            }
            const auto found = sessionIndexToDatasetId.find(index);
            if (found == sessionIndexToDatasetId.end()) {
                read.add(QStringLiteral("The datasetSessionIndex %1 of datasets[%2] names no dataset of the session; "
                                        "it was left out.")
                             .arg(index)
                             .arg(position));
                continue;
            }
            // A dataset of the session that was not opened again: the load told of it.
            if (found->second < 0)
                continue;
            if (!seenIndices.insert(index).second) {
                read.add(QStringLiteral("The datasetSessionIndex %1 of datasets[%2] repeats an earlier row's; it was "
                                        "left out.")
                             .arg(index)
                             .arg(position));
                continue;
            }
            CombineDatasetEntry entry;
            entry.datasetId = found->second;
            const DatasetEntry* dataset = host ? host->findDatasetById(entry.datasetId) : nullptr;
            const QString of = QStringLiteral(" of row %1 (\"%2\")")
                                   .arg(entries.size() + 1)
                                   .arg(dataset ? dataset->displayName : QString());
            entry.xFeature = read.text(item, "xFeatureName", QString(), of).toStdString();
            entry.yFeature = read.text(item, "yFeatureName", QString(), of).toStdString();
            entry.color = read.colour(item, "color", QColor(QStringLiteral("#1f77b4")), of);
            // The alpha is saved under a key of its own; without it, a name that holds one
            // (#AARRGGBB) keeps it.
            entry.color.setAlpha(read.whole(item, "colorAlpha", entry.color.alpha(), 0, 255, of));
            entry.scaleXMode = read.choice(item, "scaleXMode", 0, 3, of);
            entry.scaleYMode = read.choice(item, "scaleYMode", 0, 3, of);
            entries.push_back(entry);
        }
    }

    if (state.contains(QStringLiteral("exportSettings"))) {
        exportSettings = CombineExportSettings::fromJson(state.value(QStringLiteral("exportSettings")).toObject(),
                                                         exportSettings, read);
        showExportSettings();
    }
    uniformColorLabel->setVisible(colorMode == CombineUniformColor);
    uniformColorCombo->setVisible(colorMode == CombineUniformColor);
    if (read.boolean(state, "showStats", false))
        statsDock->show();

    // Rows of an earlier state must not overwrite the restored entries.
    for (CombineDatasetWidget* row : rows) {
        row->hide();
        row->deleteLater();
    }
    rows.clear();
    const std::vector<CombineDatasetEntry> asked = entries;
    rebuildDatasetWidgets();

    // The rows fall back to their first feature for a name their dataset lacks.
    unknownFeatures.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const CombineDatasetWidget* row = rows[i];
        const auto wanted = std::find_if(asked.begin(), asked.end(), [row](const CombineDatasetEntry& e) {
            return e.datasetId == row->datasetId();
        });
        if (wanted == asked.end())
            continue;
        const CombineDatasetEntry shown = row->settings();
        const DatasetEntry* dataset = host ? host->findDatasetById(row->datasetId()) : nullptr;
        const QString rowName = QStringLiteral("Row %1 (\"%2\")").arg(static_cast<int>(i) + 1).arg(dataset ? dataset->displayName : QString());
        UnknownFeatures unknown;
        const auto check = [&](const std::string& saved, const std::string& instead, const char* axis,
                               std::string& keptSaved, std::string& keptShown) {
            if (saved.empty() || saved == instead)
                return;
            keptSaved = saved;
            keptShown = instead;
            const QString note =
                QStringLiteral("%1: the dataset has no feature \"%2\" for the %3 axis; %4 is shown instead.")
                    .arg(rowName, QString::fromStdString(saved), QLatin1String(axis),
                         instead.empty() ? QStringLiteral("nothing")
                                         : QStringLiteral("\"%1\"").arg(QString::fromStdString(instead)));
            notes << note;
        };
        check(wanted->xFeature, shown.xFeature, "x", unknown.savedX, unknown.shownX);
        check(wanted->yFeature, shown.yFeature, "y", unknown.savedY, unknown.shownY);
        if (!unknown.savedX.empty() || !unknown.savedY.empty())
            unknownFeatures[row->datasetId()] = unknown;
    }
    // Every note belongs to the load's report too.
    if (reportLines)
        *reportLines = notes;
    const QString text = notes.join(QLatin1Char(' '));
    if (!text.isEmpty()) {
        qWarning().noquote() << "Combine plot window of the session:" << text;
        statusBar()->showMessage(text);
    }
    rebuildPlots();
    return text;
}

void CombinePlotWindow::forgetChangedUnknownFeatures()
{
    for (auto it = unknownFeatures.begin(); it != unknownFeatures.end();) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [id = it->first](const CombineDatasetWidget* r) { return r->datasetId() == id; });
        UnknownFeatures& unknown = it->second;
        const CombineDatasetEntry shown = row == rows.end() ? CombineDatasetEntry() : (*row)->settings();
        if (row == rows.end() || shown.xFeature != unknown.shownX)
            unknown.savedX.clear();
        if (row == rows.end() || shown.yFeature != unknown.shownY)
            unknown.savedY.clear();
        it = unknown.savedX.empty() && unknown.savedY.empty() ? unknownFeatures.erase(it) : std::next(it);
    }
}

} // namespace Tervane3
