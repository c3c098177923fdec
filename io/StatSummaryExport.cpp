// The statistical summary export (see StatSummaryExport.h).
#include "io/StatSummaryExport.h"

#include "app/DatasetEntry.h"
#include "app/DatasetHost.h"
#include "app/ExportFailure.h"
#include "app/Prompts.h"
#include "app/WholeFile.h"
#include "core/ParallelFor.h"
#include "core/RTDCReader.h"
#include "io/StatSummaryExportDialog.h"
#include "io/SummaryStatistics.h"
#include "io/TsvEventWriter.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <boost/sort/spreadsort/float_sort.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Tervane3 {

namespace {

// Title of every box this export shows, whether it warns, asks or reports success.
const QString exportTitle = QStringLiteral("Export");

// One value per statistic a column can hold; columnName gives each its header and valueOf its
// number from a SummaryValues.
enum class Statistic { N, Median, Iqr, Q1, Q3, Percentile, Mean, Sd, Sem, Cv, Min, Max, Skewness };

// Returns the switched-on statistics in the fixed order of the table below, which sets the column
// order of both header and rows. For example, with sd and median on, the result is [Median, Sd],
// whatever order the user ticked them in. The result is empty when nothing is on, which
// exportStatSummary refuses.
std::vector<Statistic> chosenStatistics(const StatSummaryOptions& o)
{
    const std::pair<bool, Statistic> all[] = {
        {o.n, Statistic::N},       {o.median, Statistic::Median},         {o.iqr, Statistic::Iqr},
        {o.q1, Statistic::Q1},     {o.q3, Statistic::Q3},                 {o.percentile, Statistic::Percentile},
        {o.mean, Statistic::Mean}, {o.sd, Statistic::Sd},                 {o.sem, Statistic::Sem},
        {o.cv, Statistic::Cv},     {o.min, Statistic::Min},               {o.max, Statistic::Max},
        {o.skewness, Statistic::Skewness}};
    std::vector<Statistic> out;
    for (const auto& [on, statistic] : all)
        if (on)
            out.push_back(statistic);
    return out;
}

// The percentile header carries its percent with one decimal, so 90 gives "P90.0" and 2.5 gives
// "P2.5". The trailing empty return is reached only for a value outside the enumerators.
QString columnName(Statistic statistic, double percent)
{
    switch (statistic) {
    case Statistic::N: return QStringLiteral("N");
    case Statistic::Median: return QStringLiteral("Median");
    case Statistic::Iqr: return QStringLiteral("IQR");
    case Statistic::Q1: return QStringLiteral("Q1");
    case Statistic::Q3: return QStringLiteral("Q3");
    case Statistic::Percentile: return QStringLiteral("P") + QString::number(percent, 'f', 1);
    case Statistic::Mean: return QStringLiteral("Mean");
    case Statistic::Sd: return QStringLiteral("SD");
    case Statistic::Sem: return QStringLiteral("SEM");
    case Statistic::Cv: return QStringLiteral("CV (%)");
    case Statistic::Min: return QStringLiteral("Min");
    case Statistic::Max: return QStringLiteral("Max");
    case Statistic::Skewness: return QStringLiteral("Skewness");
    }
    return QString();
}

// Maps a statistic to its field of the summary; N is turned into a double here, while the table
// writes N itself as a whole number.
double valueOf(const SummaryValues& v, Statistic statistic)
{
    switch (statistic) {
    case Statistic::N: return static_cast<double>(v.n);
    case Statistic::Median: return v.median;
    case Statistic::Iqr: return v.iqr;
    case Statistic::Q1: return v.q1;
    case Statistic::Q3: return v.q3;
    case Statistic::Percentile: return v.percentile;
    case Statistic::Mean: return v.mean;
    case Statistic::Sd: return v.sd;
    case Statistic::Sem: return v.sem;
    case Statistic::Cv: return v.cv;
    case Statistic::Min: return v.min;
    case Statistic::Max: return v.max;
    case Statistic::Skewness: return v.skewness;
    }
    return 0.0;
}

// 6 significant digits as printf's %g writes them, without the locale.
void appendNumber(std::string& out, double value)
{
    // With 6 significant digits the longest text is a sign, six digits, a point and an exponent
    // such as "e-308", well inside 32 characters, so the conversion has room and result.ptr marks
    // its end. For example, 1234567.0 gives "1.23457e+06" and 0.5 gives "0.5".
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

// One cell per (row, feature), written by a single parallel task and read afterwards to build the
// table and the two reports.
struct Cell
{
    // Stays false when the row has no reader or the reader lacks the feature; all of that
    // feature's columns in the row are then left empty.
    bool hasFeature = false;
    SummaryValues values;
    std::string unreadReason; // the column gave no values, for this reason
    std::uint64_t neverWritten = 0; // values of the events the measurement never wrote
};

// Features named in a part before the rest is only counted.
constexpr std::size_t kFeaturesNamed = 3;

// The finite values of the events, sorted (a radix-based sort for floating-point keys, about
// twice as fast as std::sort on a million values); events beyond a short column count as
// missing.
std::vector<double> sortedFiniteValues(const std::vector<double>& column, const std::vector<int>& events)
{
    // The number of events is an upper bound on the finite values kept, so the vector does not
    // grow past its first allocation.
    std::vector<double> values;
    values.reserve(events.size());
    for (int index : events) {
        if (index < 0 || static_cast<size_t>(index) >= column.size())
            continue;
        const double v = column[static_cast<size_t>(index)];
        if (std::isfinite(v))
            values.push_back(v);
    }
    // The values are sorted ascending before summarizeSorted receives them.
    boost::sort::spreadsort::float_sort(values.begin(), values.end());
    return values;
}

} // namespace

// The statistic part of each header, without the feature label, in the same order the table
// repeats for every feature.
std::vector<QString> statSummaryColumns(const StatSummaryOptions& options)
{
    std::vector<QString> names;
    for (Statistic statistic : chosenStatistics(options))
        names.push_back(columnName(statistic, options.percentileValue));
    return names;
}

// Builds a tab-separated table: a header line of "Dataset" and, for each feature, one column per
// chosen statistic, followed by one line per row. With 2 features and 3 statistics there are 7
// columns. When given, unread and neverWritten receive exactly one entry per row, in row order.
std::string statSummaryTable(const std::vector<SummaryRowInput>& rows, const StatSummaryOptions& options,
                             std::vector<std::vector<UnreadFeature>>* unread,
                             std::vector<std::vector<std::pair<std::string, std::uint64_t>>>* neverWritten)
{
    const std::vector<Statistic> statistics = chosenStatistics(options);
    const std::vector<std::string>& features = options.features;
    const size_t featureCount = features.size();

    // One sort per (row, feature), in parallel; each pair writes only its own cell.
    std::vector<Cell> cells(rows.size() * featureCount);
    parallelFor(cells.size(), 1, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            const SummaryRowInput& row = rows[c / featureCount];
            const std::string& feature = features[c % featureCount];
            if (!row.reader || !row.reader->hasFeature(feature))
                continue;
            cells[c].hasFeature = true;
            const std::vector<double>& column = row.reader->getFeature(feature);
            cells[c].values = summarizeSorted(sortedFiniteValues(column, row.events), options.percentileValue);
            // Read as not-a-number, they are left out with the other values that are not finite.
            const RowRanges unwritten = row.reader->unwrittenColumnRows(feature);
            // Only events inside the column and within the reader's unwritten ranges are counted,
            // once per entry of row.events.
            if (!unwritten.empty())
                for (int index : row.events)
                    if (index >= 0 && static_cast<size_t>(index) < column.size()
                        && rowsHold(unwritten, static_cast<std::uint64_t>(index)))
                        ++cells[c].neverWritten;
            // An empty column with events to summarize is a gap. The reader's column failure is
            // used first, then its changedOnDisk text. When both are empty, unreadReason stays
            // empty and the gap goes unreported.
            if (column.empty() && !row.events.empty()) {
                // Only a reason the reader knows: an empty column of its own is no gap.
                std::string reason = row.reader->columnFailure(feature);
                cells[c].unreadReason = reason.empty() ? row.reader->changedOnDisk() : reason;
            }
        }
    });

    // Sized to the rows even where a row has no gaps, so index r matches rows[r]. Within a row the
    // features keep the order of options.features.
    if (unread) {
        unread->assign(rows.size(), {});
        for (size_t c = 0; c < cells.size(); ++c)
            if (!cells[c].unreadReason.empty())
                (*unread)[c / featureCount].push_back({features[c % featureCount], cells[c].unreadReason});
    }
    // Holds only the cells with at least one unwritten value, again one entry per row.
    if (neverWritten) {
        neverWritten->assign(rows.size(), {});
        for (size_t c = 0; c < cells.size(); ++c)
            if (cells[c].neverWritten > 0)
                (*neverWritten)[c / featureCount].emplace_back(features[c % featureCount], cells[c].neverWritten);
    }

    std::string out = "Dataset";
    for (const std::string& feature : features) {
        // The label comes from the first row whose reader has the feature; when no row has it, the
        // raw feature name is used.
        std::string label;
        for (const SummaryRowInput& row : rows) {
            if (row.reader && row.reader->hasFeature(feature)) {
                label = row.reader->featureLabel(feature);
                break;
            }
        }
        if (label.empty())
            label = feature;
        for (Statistic statistic : statistics)
            out += "\t" + label + " " + columnName(statistic, options.percentileValue).toStdString();
    }
    out += '\n';
    for (size_t r = 0; r < rows.size(); ++r) {
        out += escapeTsvComment(rows[r].displayName.toStdString());
        for (size_t f = 0; f < featureCount; ++f) {
            const Cell& cell = cells[r * featureCount + f];
            for (Statistic statistic : statistics) {
                out += '\t';
                // The tab is still written, so an absent feature leaves empty cells and keeps the
                // columns aligned.
                if (!cell.hasFeature)
                    continue;
                // N is always written, even as 0. Every other statistic stays blank when n is 0,
                // since no finite value exists to summarize.
                if (statistic == Statistic::N)
                    out += std::to_string(cell.values.n);
                else if (cell.values.n > 0)
                    appendNumber(out, valueOf(cell.values, statistic));
            }
        }
        out += '\n';
    }
    return out;
}

// With one shared reason it writes e.g. "R: no values of 5 features (a, b, c and 2 more)". With
// mixed reasons it writes "no values of a: R1; no values of b: R2". An empty list gives an empty
// string, which the caller skips.
std::string describeUnreadFeatures(const std::vector<UnreadFeature>& gaps)
{
    if (gaps.empty())
        return std::string();
    const bool oneReason = std::all_of(gaps.begin(), gaps.end(),
                                       [&](const UnreadFeature& gap) { return gap.reason == gaps.front().reason; });
    if (oneReason) {
        std::string names;
        for (std::size_t i = 0; i < gaps.size() && i < kFeaturesNamed; ++i)
            names += (i == 0 ? "" : ", ") + gaps[i].feature;
        if (gaps.size() > kFeaturesNamed)
            names += " and " + std::to_string(gaps.size() - kFeaturesNamed) + " more";
        return gaps.front().reason + ": no values of " + std::to_string(gaps.size())
               + (gaps.size() == 1 ? " feature (" : " features (") + names + ")";
    }
    std::string out;
    for (const UnreadFeature& gap : gaps)
        out += (out.empty() ? "" : "; ") + ("no values of " + gap.feature + ": " + gap.reason);
    return out;
}

StatSummaryExporter::StatSummaryExporter(DatasetHost& datasetHost, QWidget* parentWidget)
    : host(datasetHost)
    , parent(parentWidget)
{
}

// last and hasLast carry the dialog's choices from one call to the next. They are updated once
// features are chosen, even if the export then stops for lack of statistics or is never written.
void StatSummaryExporter::exportStatSummary(StatSummaryOptions& last, bool& hasLast)
{
    // Only an active dataset whose features are loaded can open the dialog.
    const DatasetEntry* found = host.findDatasetById(host.activeDatasetId());
    if (!found || !found->featuresLoaded) {
        prompts().warning(parent, exportTitle, QStringLiteral("No loaded dataset available for export."));
        return;
    }
    // By id: the boxes on the way run the event loop, which must not leave us holding a
    // dataset that went away meanwhile.
    const int activeId = found->id;
    StatSummaryOptions options;
    QString path;
    // A "No" to replacing an existing file goes back to the dialog, with the choices just made.
    for (;;) {
        // Looked up again on each round, because the previous round's boxes ran the event loop.
        const DatasetEntry* active = host.findDatasetById(activeId);
        if (!active)
            return;
        bool confirmed = false;
        {
            // The dialog lives in its own scope, so it is gone before the replace box is shown.
            StatSummaryExportDialog dialog(active, &host.datasets(), parent, hasLast ? &last : nullptr);
            if (prompts().execDialog(&dialog) != QDialog::Accepted)
                return;
            options = dialog.options();
            confirmed = dialog.outputConfirmed();
        }
        // Returns before last is updated, so a choice without features is not remembered.
        if (options.features.empty()) {
            prompts().warning(parent, exportTitle, QStringLiteral("No features selected."));
            return;
        }
        last = options;
        hasLast = true;
        if (chosenStatistics(options).empty()) {
            prompts().warning(parent, exportTitle, QStringLiteral("No statistics selected."));
            return;
        }
        path = QString::fromStdString(options.outputPath);
        // A file the browse dialog did not ask about is replaced only when the user says so.
        if (confirmed || prompts().confirmReplacing(parent, exportTitle, {path}))
            break;
    }
    // Looked up once more after the replace box, the last point that runs the event loop before
    // the rows are built.
    const DatasetEntry* active = host.findDatasetById(activeId);
    if (!active)
        return;

    std::vector<SummaryRowInput> rows;
    for (const auto& dataset : host.datasets()) {
        // All datasets with loaded features, or only the active one, in the host's dataset order;
        // host.passingEvents supplies the event indexes each row summarizes.
        const bool exported = options.allDatasets ? dataset->featuresLoaded : dataset.get() == active;
        if (exported)
            rows.push_back({dataset->displayName, dataset->reader.get(), host.passingEvents(dataset.get())});
    }
    // The wait cursor covers only the computation and is restored before any box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::vector<UnreadFeature>> unread;
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> neverWritten;
    const std::string table = statSummaryTable(rows, options, &unread, &neverWritten);
    QApplication::restoreOverrideCursor();
    // Per dataset and feature, the values its measurement never wrote among the events:
    // "cells: deform: 464 of 1000 events; ...". Not damage, but not in the statistics.
    QStringList unwrittenLines;
    // neverWritten has one entry per row because statSummaryTable assigned it that way. A row gets
    // entries only when it has a reader, so rows[r].reader is dereferenced only for such rows.
    for (size_t r = 0; r < rows.size(); ++r) {
        QStringList parts;
        for (const auto& [feature, count] : neverWritten[r])
            parts << QStringLiteral("%1: %2 of %3 events")
                         .arg(QString::fromStdString(feature))
                         .arg(count)
                         .arg(rows[r].events.size());
        if (parts.isEmpty())
            continue;
        unwrittenLines << rows[r].displayName + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
        qInfo().noquote() << QStringLiteral("Export of %1 (%2): the statistical summary leaves out the values the "
                                            "measurement never wrote: %3")
                                 .arg(rows[r].displayName, QString::fromStdString(rows[r].reader->path()),
                                      parts.join(QStringLiteral("; ")));
    }
    // The rows written without values that could not be read: one part per dataset for the
    // box, and one log line each, which leaves out a change on disk the log names already.
    QStringList gaps;
    // As above, unread holds entries only for rows that have a reader.
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string part = describeUnreadFeatures(unread[r]);
        if (part.empty())
            continue;
        gaps << rows[r].displayName + QStringLiteral(": ") + QString::fromStdString(part);
        qWarning().noquote() << QStringLiteral("Export of %1 (%2): the statistical summary holds %3")
                                    .arg(rows[r].displayName, QString::fromStdString(rows[r].reader->path()),
                                         changeOnceInLog(*rows[r].reader, QString::fromStdString(part)));
    }

    // The same text goes to the failure log and to the warning box.
    const auto fail = [&](const QString& what, const QString& reason) {
        const QString text = withReason(what, reason);
        logExportFailure(text);
        prompts().warning(parent, exportTitle, text);
    };
    // QSaveFile writes to a temporary file and replaces the path only on a successful commit, so a
    // failed export leaves any existing file unchanged.
    QSaveFile file(path);
    // Text mode turns '\n' into the platform's line ending when writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        fail(QStringLiteral("Could not open file for writing:\n%1").arg(path), fileFailureReason(file));
        return;
    }
    if (!writeAllBytes(file, table.data(), static_cast<qint64>(table.size())) || !flushAll(file)) {
        // The reason is taken before cancelWriting(), which puts its own in place.
        const QString reason = fileFailureReason(file);
        // After cancelWriting, commit discards the temporary file instead of replacing the target.
        file.cancelWriting();
        file.commit();
        fail(QStringLiteral("Could not write file:\n%1").arg(path), reason);
        return;
    }
    if (!file.commit()) {
        fail(QStringLiteral("Could not write file:\n%1").arg(path), fileFailureReason(file));
        return;
    }
    qInfo().noquote() << QStringLiteral("Statistical summary exported to %1").arg(QDir::toNativeSeparators(path));
    QString done = QStringLiteral("Statistical summary exported to:\n%1").arg(path);
    // The never-written note is added to the success text whether or not there are also gaps.
    if (!unwrittenLines.isEmpty())
        done += QStringLiteral("\n\nValues the measurement never wrote, left out of the statistics (N counts the "
                               "others):\n")
                + unwrittenLines.join(QLatin1Char('\n'));
    // The file is already written in both cases; gaps only turn the final box from information
    // into a warning.
    if (gaps.isEmpty()) {
        prompts().information(parent, exportTitle, done);
        return;
    }
    prompts().warning(parent, exportTitle,
                      done + QStringLiteral("\n\nRows without the values that could not be read:\n") + gaps.join(QLatin1Char('\n')));
}

} // namespace Tervane3
