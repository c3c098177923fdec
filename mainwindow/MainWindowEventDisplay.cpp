// The current event of the active dataset: choosing it (plot click or hover, the "Event:"
// spin box, the mask switch) and showing it (image with mask, traces, feature values).
// GUI thread only.
#include "mainwindow/MainWindow.h"

#include "app/ColumnFitter.h"

#include "calc/CalculationsDockWidget.h"
#include "core/Metadata.h"
#include "core/RTDCReader.h"
#include "app/DatasetEntry.h"
#include "plots/ImageViewer.h"
#include "plots/ScatterPlot.h"
#include "plots/TracePlot.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tervane3 {

namespace {

// The channel number of a key such as "channel 2 name": the one character after the prefix.
std::optional<int> channelDigit(const std::string& key, size_t prefixLength)
{
    if (key.size() <= prefixLength)
        return std::nullopt;
    const char c = key[prefixLength];
    if (c < '0' || c > '9')
        return std::nullopt;
    return c - '0';
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

void MainWindow::displayEvent(int eventIndex)
{
    DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader)
        return;
    const RTDCReader& reader = *entry->reader;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    if (eventIndex >= 0 && reader.hasImage())
        pixels = reader.readImage(static_cast<std::uint64_t>(eventIndex), width, height);
    // What a stack refused is said where the event is looked at, not only in the log: the
    // image area, the trace plot and the status line.
    QStringList notShown;
    const auto failureOf = [&](bool mask) {
        std::string failure;
        int w = 0;
        int h = 0;
        reader.readFramesUnreported(mask, static_cast<std::uint64_t>(eventIndex), 1, w, h, failure);
        return QString::fromStdString(failure);
    };
    if (!pixels.empty()) {
        QString caption = QStringLiteral("Event %1").arg(eventIndex);
        bool shown = false;
        if (imageViewer->isMaskShown() && reader.hasMask()) {
            int maskWidth = 0;
            int maskHeight = 0;
            const std::vector<std::uint8_t> mask =
                reader.readMask(static_cast<std::uint64_t>(eventIndex), maskWidth, maskHeight);
            if (!mask.empty() && maskWidth == width && maskHeight == height) {
                imageViewer->setImageWithMask(pixels, mask, width, height,
                                              caption + QStringLiteral(" (with mask)"));
                shown = true;
            } else {
                QString why = mask.empty() ? failureOf(true) : QString();
                if (why.isEmpty())
                    why = mask.empty() ? QStringLiteral("none is stored for the event")
                                       : QStringLiteral("its size differs from the image's");
                caption += QStringLiteral(" (mask not shown: %1)").arg(why);
                notShown << QStringLiteral("mask not shown: %1").arg(why);
            }
        }
        if (!shown)
            imageViewer->setImage(pixels, width, height, caption);
    } else {
        // A measurement without images, or an event without a readable one: the viewer says
        // "No Image" and why rather than keeping the previous event's picture; the event's
        // traces and values are still shown.
        QString why;
        if (eventIndex >= 0 && reader.hasImage()) {
            why = QString::fromStdString(reader.changedOnDisk());
            if (why.isEmpty())
                why = failureOf(false);
            if (!why.isEmpty())
                notShown << QStringLiteral("image not shown: %1").arg(why);
        }
        imageViewer->clear(why);
    }

    notShown << displayEventTraces(eventIndex);
    sayEventNotShown(*entry, eventIndex, notShown);
    updateEventDataTable(eventIndex);
    // Images and traces of a file changed on disk are no longer read: the info line says why,
    // also when the plot was drawn from columns cached before the change (an emptied plot's
    // line and a caching dataset's say what they say).
    if (eventIndex >= 0 && shownEntry() == entry && !eventViewsEmptied && !reader.changedOnDisk().empty())
        updateInfoLabel();
}

void MainWindow::updateEventDataTable(int eventIndex)
{
    const DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader) {
        eventDataTable->setRowCount(0);
        return;
    }
    const RTDCReader& reader = *entry->reader;
    std::vector<std::string> names = reader.featureNames();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !isScalarFeatureName(name); }),
                names.end());

    eventDataTable->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        const std::string& key = names[static_cast<size_t>(row)];
        auto* label = new QTableWidgetItem(QString::fromStdString(reader.featureLabel(key)));
        label->setToolTip(QString::fromStdString(key));
        label->setFlags(label->flags() & ~Qt::ItemIsEditable);
        // QString::number never uses the locale's separators.
        QString text;
        const std::vector<double>& column = reader.getFeature(key);
        if (eventIndex >= 0 && static_cast<size_t>(eventIndex) < column.size())
            text = QString::number(column[static_cast<size_t>(eventIndex)], 'g', 6);
        auto* value = new QTableWidgetItem(text);
        value->setFlags(value->flags() & ~Qt::ItemIsEditable);
        eventDataTable->setItem(row, 0, label);
        eventDataTable->setItem(row, 1, value);
    }
    // Long labels do not push the values out of the narrow pane: they are elided instead.
    // A table on a tab that is not shown is fitted again when the tab shows it.
    ColumnFitter::fit(eventDataTable);
}

void MainWindow::onPointClicked(int plottedIndex)
{
    // Measurements without images are picked too: their events have traces and values.
    DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader)
        return;
    int eventIndex = plottedIndex;
    if (!plottedEventIndices.empty()) {
        if (plottedIndex < 0 || static_cast<size_t>(plottedIndex) >= plottedEventIndices.size())
            return;
        eventIndex = plottedEventIndices[static_cast<size_t>(plottedIndex)];
    }
    if (eventIndex < 0 || static_cast<std::uint64_t>(eventIndex) >= entry->reader->eventCount())
        return;

    entry->currentEventIndex = eventIndex;
    {
        const QSignalBlocker blocker(eventSpin);
        eventSpin->setValue(eventIndex);
    }
    scatterPlot->setHighlightedPoint(plottedIndex);
    displayEvent(eventIndex);
}

void MainWindow::onEventSpinBoxChanged(int eventIndex)
{
    DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader)
        return;
    if (eventIndex < 0 || static_cast<std::uint64_t>(eventIndex) >= entry->reader->eventCount())
        return;

    entry->currentEventIndex = eventIndex;
    if (plottedEventIndices.empty()) {
        scatterPlot->setHighlightedPoint(eventIndex);
    } else {
        const auto found = std::find(plottedEventIndices.begin(), plottedEventIndices.end(), eventIndex);
        if (found != plottedEventIndices.end())
            scatterPlot->setHighlightedPoint(static_cast<int>(found - plottedEventIndices.begin()));
        else
            scatterPlot->hideHighlight(); // filtered out: shown, but not on the plot
    }
    displayEvent(eventIndex);
}

void MainWindow::onMaskToggled(bool)
{
    const DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (entry && entry->currentEventIndex >= 0)
        displayEvent(entry->currentEventIndex);
}

void MainWindow::configureTracePlot()
{
    const DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader) {
        tracePlot->hide();
        return;
    }
    const RTDCReader& reader = *entry->reader;
    if (!reader.hasTraces()) {
        tracePlot->clearCurves();
        tracePlot->hide();
        return;
    }

    double rate = 0.0;
    std::map<int, std::string> names;
    std::map<int, double> offsets;
    // A key whose number does not parse is skipped; the others still count. Numbers as the
    // file stores them: their texts round to six decimals.
    const Metadata& metadata = entry->metadata;
    for (const auto& [key, value] : metadata.fluorescence) {
        if (key == "sample rate" || key == "sample_rate") {
            if (const auto parsed = metadata.number("fluorescence", key))
                rate = *parsed;
        } else if ((startsWith(key, "channel ") && contains(key, " name"))
                   || (startsWith(key, "channel_") && contains(key, "_name"))) {
            if (const auto n = channelDigit(key, 8))
                names[*n] = value;
        } else if ((startsWith(key, "baseline ") && contains(key, " offset"))
                   || (startsWith(key, "baseline_") && contains(key, "_offset"))) {
            const auto n = channelDigit(key, 9);
            const auto parsed = metadata.number("fluorescence", key);
            if (n && parsed)
                offsets[*n] = *parsed;
        }
    }

    const std::vector<std::string> traces = reader.traceNames();
    if (names.empty()) {
        for (const std::string& trace : traces) {
            if (trace.size() > 2 && startsWith(trace, "fl") && trace[2] >= '1' && trace[2] <= '9') {
                const int n = trace[2] - '0';
                names.emplace(n, "FL" + std::to_string(n));
            }
        }
    }
    if (rate <= 0.0)
        rate = 1.0;

    tracePlot->setChannels(names, offsets, rate, traces, calculationsPanel->showRefinedTrace());
    tracePlot->setVisible(tracePlot->hasChannels());
}

QStringList MainWindow::displayEventTraces(int eventIndex)
{
    const DatasetEntry* entry = findDatasetById(activeDatasetId());
    if (!entry || !entry->reader || !entry->reader->hasTraces() || !tracePlot->hasChannels()) {
        tracePlot->clearCurves();
        tracePlot->setNote(QString());
        return {};
    }
    std::map<std::string, std::vector<float>> traces;
    QStringList notShown;
    if (eventIndex >= 0) {
        // A channel named in the metadata may have no trace of the plotted kind (a file with
        // raw traces only): its curve stays hidden, without a failed read logged per event.
        const std::vector<std::string> available = entry->reader->traceNames();
        for (const TraceChannel& channel : tracePlot->channelList()) {
            if (std::find(available.begin(), available.end(), channel.traceName) == available.end())
                continue;
            std::vector<float> samples =
                entry->reader->getTrace(channel.traceName, static_cast<std::uint64_t>(eventIndex));
            if (!samples.empty()) {
                traces.emplace(channel.traceName, std::move(samples));
                continue;
            }
            // A refused trace is named with its reason instead of simply missing.
            std::string failure;
            entry->reader->getTraceUnreported(channel.traceName, static_cast<std::uint64_t>(eventIndex), failure);
            if (!failure.empty())
                notShown << QStringLiteral("trace '%1' not shown: %2")
                                .arg(QString::fromStdString(channel.traceName), QString::fromStdString(failure));
        }
    }
    tracePlot->setTraces(traces);
    tracePlot->setNote(notShown.join(QLatin1Char('\n')));
    return notShown;
}

void MainWindow::sayEventNotShown(const DatasetEntry& entry, int eventIndex, const QStringList& notShown)
{
    // Said once for a run of events that miss the same (a refused stack misses every one),
    // so the line is not taken from other messages at every event shown. An event shown
    // whole, or one of another dataset, takes back a line that no longer holds.
    const QString what = notShown.join(QStringLiteral("; "));
    const QString key = QString::number(entry.id) + QLatin1Char('\n') + what;
    if (what.isEmpty()) {
        dropEventNotShown();
        return;
    }
    if (key == saidEventNotShown)
        return;
    saidEventNotShown = key;
    saidEventNotShownLine = QStringLiteral("%1, event %2: %3").arg(entry.displayName).arg(eventIndex).arg(what);
    statusLabel->setToolTip(QString());
    statusLabel->setText(saidEventNotShownLine);
}

void MainWindow::dropEventNotShown()
{
    // Another message that took the line meanwhile stays.
    if (!saidEventNotShownLine.isEmpty() && statusLabel->text() == saidEventNotShownLine)
        statusLabel->clear();
    saidEventNotShown.clear();
    saidEventNotShownLine.clear();
}

} // namespace Tervane3
