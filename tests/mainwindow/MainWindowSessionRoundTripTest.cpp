// What the window saves, it loads and saves again unchanged: seeded random sequences of the
// user's own actions (datasets opened from two folders, copied, renamed and moved; rules
// made and edited by every path of the filter panel; filter groups with their switches and
// gates; polygons drawn and reshaped on the plot; crosstalk compensation and the Young's
// modulus; combine plot and statistics windows showing computed features), then Save, Load
// and Save again. The second file equals the first but for its time, every saved file
// passes the check a load makes, the load shows no box, and every dataset passes the same
// events as before.
//
// A failing sequence is reported with its seed and its actions (the first 20 of them; all
// with TERVANE3_ROUNDTRIP_REPORT_ALL=1). Replay one or more seeds with
// TERVANE3_ROUNDTRIP_SEED=7 (or 7,12,40), run more sequences with
// TERVANE3_ROUNDTRIP_SEQUENCES=5000, and print every seed before and its actions after its
// sequence with TERVANE3_ROUNDTRIP_VERBOSE=1. ctest runs the sequences in shards
// (TERVANE3_TEST_SHARD=k/n runs every n-th seed from the k-th), so that each part stays well
// inside its time limit on a busy machine and the parts share the cores.
#include "MainWindowTestAccess.h"

#include "calc/CalculationsDockWidget.h"
#include "calc/EModulus.h"
#include "calc/LutFixture.h"
#include "core/EventFilter.h"
#include "core/RTDCReader.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupWidget.h"
#include "filters/FilterGroupsMatrixWindow.h"
#include "filters/FilterRuleWidget.h"
#include "filters/PolygonRuleWidget.h"
#include "filters/RuleRowWidget.h"
#include "io/SessionFile.h"
#include "io/SessionStructure.h"
#include "mainwindow/DatasetListWidget.h"
#include "mainwindow/DatasetTreeWidget.h"
#include "plots/ScatterPlot.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombineDatasetWidget.h"
#include "windows/CombinePlotWindow.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// ---- the measurements ----------------------------------------------------------------------

struct MeasurementPlan
{
    // Relative to the test's temporary folder; the test and openFile both join it onto that folder
    // with QDir::filePath, so the subfolders must exist before the file is written.
    const char* path; // below the test's folder
    // Number of rows written to every column of the file.
    int events;
    // Zero writes no fl columns at all, as for d.rtdc, so a dataset without channels to compensate
    // is always among the choices.
    int channels; // fluorescence channels fl1_max .. flN_max
    const char* medium;
    const char* channelWidth;
    const char* sample;
    // Only when set does writeMeasurementFile add the online_filter attributes that importLimits
    // later reads.
    bool limits; // acquisition limits on area_um and an area_um/deform polygon
    // Feeds the file's own generator, so the events stay the same whatever the sequence seed is.
    // Its parity also picks the area minimum: 11 gives "25" and 12 gives "30.5".
    unsigned seed;
};

// Two folders (and one below them), channel sets of two, three and none, media with a typed
// and a computed viscosity, and limits for the import of measurement filters in two files.
const MeasurementPlan kMeasurements[] = {
    {"day1/a.rtdc", 40, 2, "other", "20", "A", true, 11},
    {"day1/b.rtdc", 36, 2, "water", "20", "B", true, 12},
    {"day2/c.rtdc", 44, 3, "other", "30", "C", false, 13},
    {"day2/deep/d.rtdc", 30, 0, "water", "20", "D", false, 14},
};

// Builds each column from one generator seeded by plan.seed, so every run and every seed of the
// test opens the very same four files.
void writeMeasurementFile(const QString& path, const MeasurementPlan& plan)
{
    // This generator is separate from the Sequence's generator, so writing the files never shifts
    // the draws of a sequence.
    std::mt19937 rng(plan.seed);
    // rng() yields at most 2^32−1, so dividing by 2^32 gives a fraction in [0, 1) and the result
    // lies in [low, high). Plain arithmetic is used instead of a standard distribution, whose
    // output may differ between standard libraries.
    const auto between = [&rng](double low, double high) { return low + (high - low) * (rng() / 4294967296.0); };
    Measurement m;
    for (int i = 0; i < plan.events; ++i) {
        // Inside the fixture table (areas to 100, deformations to 0.1), at 0.5 and 0.001 steps
        // so that bounds typed into the panel fall between events.
        m.columns["area_um"].push_back(std::round(between(15, 85) * 2) / 2);
        // Rounding to thousandths: a draw of 0.0347 becomes 34.7, rounds to 35, and gives 0.035.
        m.columns["deform"].push_back(std::round(between(0.01, 0.08) * 1000) / 1000);
        // Brightness values are whole numbers from 80 to 200.
        m.columns["bright_avg"].push_back(std::round(between(80, 200)));
        for (int c = 1; c <= plan.channels; ++c)
            m.columns["fl" + std::to_string(c) + "_max"].push_back(std::round(between(40, 900)));
    }
    // Every attribute is written as a string; the files differ only in sample, channel width and
    // medium.
    m.attributes = {{"experiment:sample", plan.sample},
                    {"setup:channel width", plan.channelWidth},
                    {"setup:flow rate", "0.16"},
                    {"setup:medium", plan.medium},
                    {"setup:temperature", "22.5"},
                    {"imaging:pixel size", "0.34"}};
    // The fixture writes the file at the given path; nothing reads it until close() below has
    // finished it.
    RtdcFixture file(path.toStdString());
    // Each column gets as many values as plan.events, because the loop above pushes one value per
    // column for every event.
    for (const auto& [name, values] : m.columns)
        file.addColumn(name, values);
    for (const auto& [name, value] : m.attributes)
        file.addStringAttribute(name, value);
    // True only for a.rtdc and b.rtdc, so importing measurement filters finds limits in two files
    // and none in the others.
    if (plan.limits) {
        file.addStringAttribute("online_filter:area_um soft limit", "1");
        // Two different minima let an import for all datasets give different bounds per file,
        // which a round trip must keep apart.
        file.addStringAttribute("online_filter:area_um min", plan.seed % 2 ? "25" : "30.5");
        file.addStringAttribute("online_filter:area_um max", "70");
        file.addStringAttribute("online_filter:area_um,deform soft limit", "1");
        // Four corners in area_um/deform space that surround most of the generated events (areas
        // 15 to 85, deformations 0.01 to 0.08).
        file.addPointsAttribute("online_filter:area_um,deform polygon points",
                                {{20, 0.02}, {80, 0.015}, {75, 0.07}, {30, 0.075}});
    }
    // Closing finishes the file before any window opens it.
    file.close();
}

// ---- what Qt says while a sequence runs ----------------------------------------------------

// Qt warnings are gathered for the sequence's report (with its seed) instead of failing the
// test without one.
class GatheredWarnings
{
public:
    // Sets the instance pointer before installing the handler, so a message that arrives right
    // after installation already finds its target. The old handler is kept for the destructor.
    GatheredWarnings()
    {
        current() = this;
        previous = qInstallMessageHandler(&gather);
    }
    // Undoes the constructor in reverse order; after this, messages go back to whichever handler
    // was there before.
    ~GatheredWarnings()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    // The process-wide handler is tied to exactly one instance through current(); a copy's
    // destructor would uninstall it while the original still expects messages.
    GatheredWarnings(const GatheredWarnings&) = delete;
    GatheredWarnings& operator=(const GatheredWarnings&) = delete;

    // Hands over the lines gathered so far and leaves an empty list. The test calls it once after
    // each sequence, so each report holds only that sequence's warnings.
    QStringList take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QStringList taken;
        taken.swap(lines);
        return taken;
    }

private:
    // A function-local static shared by all instances. gather is a plain function pointer without
    // user data, so this is how it finds its instance.
    static GatheredWarnings*& current()
    {
        static GatheredWarnings* instance = nullptr;
        return instance;
    }
    // Keeps warnings, critical and fatal messages and drops debug and info. The previous handler
    // is not called, so the kept messages are not printed while a sequence runs.
    static void gather(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        GatheredWarnings* self = current();
        // A message that arrives after the destructor has cleared the pointer is dropped.
        if (!self || type == QtDebugMsg || type == QtInfoMsg)
            return;
        // Qt may call a message handler from any thread, including the background caching and
        // calculation threads, so appends are serialized with take().
        const std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.append(text);
    }

    // Restored by the destructor.
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    QStringList lines;
};

// ---- waiting -------------------------------------------------------------------------------

// Waits for the condition with the event loop asleep between events (a timer wakes it every
// few milliseconds): waiting for the background caching and calculations costs no processor
// time of its own.
bool waitAsleep(const std::function<bool()>& condition)
{
    // The 2 ms timer makes WaitForMoreEvents return even when nothing else posts events, so the
    // condition and the deadline are rechecked at least that often.
    QTimer tick;
    tick.start(2);
    // Deadline for giving up. settle ignores the false this returns; roundTrip reports it when the
    // load does not end.
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is processed, so one that already holds returns at
    // once.
    while (!condition()) {
        if (timer.elapsed() > kConditionWaitMs)
            return false;
        // Sleeps until some event arrives, at the latest the timer's next tick.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// ---- comparing the two files ---------------------------------------------------------------

QString shownJson(const QJsonValue& value)
{
    // Objects and arrays are only summarized; jsonDifferences recurses into them and reports their
    // leaves itself.
    if (value.isObject())
        return QStringLiteral("{...}");
    if (value.isArray())
        return QStringLiteral("[%1 elements]").arg(value.toArray().size());
    // QJsonObject::value returns Undefined for a key that is absent, which is how a key present in
    // only one file reaches this point.
    if (value.isUndefined())
        return QStringLiteral("(missing)");
    // QJsonDocument writes only objects and arrays, so a scalar is wrapped in a one-element array
    // and the brackets are cut off: the string x becomes ["x"] and is shown as "x", the number 2.5
    // becomes [2.5] and is shown as 2.5.
    QJsonArray wrapped{value};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The paths at which the two values differ, each with both values ("first -> second").
void jsonDifferences(const QJsonValue& first, const QJsonValue& second, const QString& path, QStringList& out)
{
    // Every line is added by a call that found fewer than 12 lines, and each call adds at most one
    // before recursing, so the report never exceeds 12 lines.
    if (out.size() >= 12)
        return;
    if (first.isObject() && second.isObject()) {
        const QJsonObject a = first.toObject();
        const QJsonObject b = second.toObject();
        // The union of both key sets: a's keys first, then the keys that only b has. Those extra
        // keys compare Undefined against b's value and show as "(missing) -> …".
        QStringList keys = a.keys();
        for (const QString& key : b.keys())
            if (!a.contains(key))
                keys.append(key);
        for (const QString& key : keys)
            jsonDifferences(a.value(key), b.value(key), path + QLatin1Char('.') + key, out);
        return;
    }
    if (first.isArray() && second.isArray()) {
        const QJsonArray a = first.toArray();
        const QJsonArray b = second.toArray();
        // A length change is reported once, then only the common prefix is compared element by
        // element.
        if (a.size() != b.size())
            out << QStringLiteral("%1: %2 elements -> %3").arg(path).arg(a.size()).arg(b.size());
        for (int i = 0; i < std::min(a.size(), b.size()); ++i)
            jsonDifferences(a.at(i), b.at(i), QStringLiteral("%1[%2]").arg(path).arg(i), out);
        return;
    }
    // Reached by scalars and by mismatched kinds, so an object replaced by an array reads "{...}
    // -> [3 elements]".
    if (first != second)
        out << QStringLiteral("%1: %2 -> %3").arg(path, shownJson(first), shownJson(second));
}

QJsonObject readJsonFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty object. So does one that does not parse, because
    // object() of a null document is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Shows passing event indices as, for example, {0,3,7} for the report.
QString indicesText(const std::vector<int>& indices)
{
    QStringList parts;
    for (int i : indices)
        parts << QString::number(i);
    return QStringLiteral("{%1}").arg(parts.join(QLatin1Char(',')));
}

// ---- one sequence of actions ---------------------------------------------------------------

class Sequence
{
public:
    // Every random choice of the sequence comes from rng, seeded here, so a seed replays the same
    // actions only as long as the code draws the same numbers in the same order.
    Sequence(MainWindow& window, ScriptedPrompts& scripted, const QString& folderPath, unsigned seed)
        : w(window), prompts(scripted), folder(folderPath), rng(seed)
    {
    }

    // The actions taken, one line each, in order.
    const QStringList& steps() const { return taken; }

    // Opens one to three files, then takes 5 to 20 actions drawn from the table.
    void run()
    {
        // below(16) is 0 to 15, so 5 to 20 actions are counted, after 1 to 3 opened files.
        const int count = 5 + below(16);
        const int opened = 1 + below(3);
        for (int i = 0; i < opened; ++i)
            openFile();
        // Only actions that return true count. The limit of 20 draws per counted action stops a
        // run in which few actions apply: with count 5, at most 100 draws are made.
        for (int done = 0, tries = 0; done < count && tries < count * 20; ++tries) {
            if (takeOneAction())
                ++done;
        }
        // Leaves the window idle before the round trip saves it.
        settle();
    }

    // Waits until no dataset is cached and no calculation runs, then runs a waiting filter
    // update and the deletions the panels asked for.
    void settle()
    {
        // Idle means no calculation, no preloading and no paths waiting to be loaded. On a timeout
        // the remaining steps run anyway.
        waitAsleep([this] { return !Access::calcBusy(w) && !Access::preloadBusy(w) && Access::pendingPaths(w) == 0; });
        // Runs the filter update right away instead of leaving it to a later event, so the passing
        // events and the panels match the settings at every settle.
        Access::flushFilterUpdate(w);
        // Delivers whatever the flushed update and the finished background work have posted.
        QCoreApplication::processEvents();
        // processEvents does not handle deferred deletions, so widgets given deleteLater, such as
        // replaced rule rows, are destroyed here. A later findChild then cannot return a widget
        // that is only waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    // One entry of the action table. The weight is its share of the draws; run returns whether the
    // action applied to the window's current state.
    struct Action
    {
        const char* name;
        int weight;
        bool (Sequence::*run)();
    };

    bool takeOneAction()
    {
        // The weights add up to 114. A draw of 10 passes open (10−3=7) and select (7−5=2) and
        // lands on duplicate, because 2 is less than its weight of 3.
        static const Action actions[] = {
            {"open", 3, &Sequence::openFile},
            {"select", 5, &Sequence::selectDataset},
            {"duplicate", 3, &Sequence::duplicate},
            {"rename", 3, &Sequence::rename},
            {"move", 3, &Sequence::move},
            {"view", 2, &Sequence::switchView},
            {"axes", 5, &Sequence::chooseAxes},
            {"event", 2, &Sequence::chooseEvent},
            {"colorMap", 1, &Sequence::colorMap},
            {"addRule", 6, &Sequence::addRule},
            {"editRule", 8, &Sequence::editRule},
            {"removeRule", 2, &Sequence::removeRule},
            {"ruleInAll", 7, &Sequence::ruleInAll},
            {"filterToAll", 2, &Sequence::filterToAll},
            {"switches", 3, &Sequence::filterSwitches},
            {"importLimits", 2, &Sequence::importLimits},
            {"drawGate", 5, &Sequence::drawGate},
            {"editGate", 4, &Sequence::editGate},
            {"addGroup", 4, &Sequence::addGroup},
            {"renameGroup", 2, &Sequence::renameGroup},
            {"groupSwitch", 5, &Sequence::groupSwitch},
            {"groupRule", 5, &Sequence::groupRule},
            {"groupGate", 3, &Sequence::groupGate},
            {"editGroupGate", 2, &Sequence::editGroupGate},
            {"deleteGroup", 1, &Sequence::deleteGroup},
            {"groupFile", 1, &Sequence::groupFile},
            {"groupMatrix", 2, &Sequence::groupMatrix},
            {"crosstalk", 3, &Sequence::crosstalk},
            {"modulus", 3, &Sequence::modulus},
            {"combine", 2, &Sequence::combineWindow},
            {"combineRow", 5, &Sequence::combineRow},
            {"statistics", 2, &Sequence::statisticsWindow},
            {"category", 6, &Sequence::category},
            {"closeWindow", 1, &Sequence::closeWindow},
            {"remove", 1, &Sequence::removeDataset},
        };
        // Summing on each call keeps the table the only place where weights are set.
        int total = 0;
        for (const Action& action : actions)
            total += action.weight;
        // One draw from 0 to total−1 chooses the action in proportion to its weight.
        int draw = below(total);
        for (const Action& action : actions) {
            if (draw < action.weight) {
                // Calls the chosen member function on this sequence.
                const bool acted = (this->*action.run)();
                // Runs whether or not the action applied, so the next action always starts from an
                // idle window.
                settle();
                return acted;
            }
            draw -= action.weight;
        }
        return false;
    }

    // ---- randomness: the same on every platform for a seed
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // True for 40 of the 100 possible outcomes of below(100) when percent is 40.
    bool chance(int percent) { return below(100) < percent; }
    // The same mapping as the file writer uses: one 32-bit draw gives a value in [low, high).
    double between(double low, double high) { return low + (high - low) * (rng() / 4294967296.0); }
    // Draws nothing when the list is empty, and below likewise draws nothing for n ≤ 0. An action
    // that skips a draw therefore changes every later draw of its seed.
    template <typename T> T* pickOf(const std::vector<T*>& items)
    {
        return items.empty() ? nullptr : items[static_cast<size_t>(below(static_cast<int>(items.size())))];
    }

    // Lines are recorded in order; the failure report numbers them from 1.
    void note(const QString& line) { taken << line; }

    // ---- the window's parts
    std::vector<std::unique_ptr<DatasetEntry>>& entries() { return Access::entries(w); }
    // The window's filter panel, reached through the test access class.
    FilterDockWidget* panel() { return Access::filterPanel(w); }
    // Looked up by object name on every call, so a rebuilt widget is found again; the result is
    // null if no such child exists.
    DatasetListWidget* list() { return w.findChild<DatasetListWidget*>(QStringLiteral("datasetList")); }
    DatasetTreeWidget* tree() { return w.findChild<DatasetTreeWidget*>(QStringLiteral("datasetTree")); }
    // findChild searches all descendants by default, so the name only has to be unique below
    // parent. A name of another type gives null.
    template <typename T> T* named(QObject* parent, const char* name)
    {
        return parent->findChild<T*>(QLatin1String(name));
    }
    // The active dataset once cached (what the panels show), else null.
    DatasetEntry* shown()
    {
        // An index outside the list, including −1 when nothing is active, means nothing is shown.
        const int index = Access::activeIndex(w);
        if (index < 0 || index >= static_cast<int>(entries().size()))
            return nullptr;
        DatasetEntry* entry = entries()[static_cast<size_t>(index)].get();
        // A dataset still loading in the background has no features yet, so actions that read
        // events or need the panels wait for it.
        return entry->featuresLoaded && entry->reader ? entry : nullptr;
    }
    // isVisibleTo checks visibility relative to within, not whether the window is on a screen, so
    // it works on the offscreen platform.
    static bool usable(const QWidget* widget, const QWidget* within)
    {
        return widget && widget->isEnabled() && widget->isVisibleTo(within);
    }
    // Prefers the feature key stored in UserRole, which is stable; the display text is used for
    // items without a key.
    static QString comboText(const QComboBox* combo)
    {
        const QString key = combo->currentData(Qt::UserRole).toString();
        return key.isEmpty() ? combo->currentText() : key;
    }
    // A random item; computed features (the modulus and compensated channels) are chosen
    // more often, as they are what a round trip must bring back.
    int pickItem(const QComboBox* combo)
    {
        // Collects the indices of the modulus and of compensated (_ctc) items.
        std::vector<int> computed;
        for (int i = 0; i < combo->count(); ++i) {
            const QString key = combo->itemData(i, Qt::UserRole).toString();
            if (key == QLatin1String("emodulus") || key.endsWith(QLatin1String("_ctc")))
                computed.push_back(i);
        }
        // With 10 items of which 2 are computed, a given computed item is chosen with probability
        // 0.4·0.5 + 0.6·0.1 = 0.26, against 0.06 for any other item.
        if (!computed.empty() && chance(40))
            return computed[static_cast<size_t>(below(static_cast<int>(computed.size())))];
        // For an empty combo this returns 0, so callers check count() first.
        return below(combo->count());
    }

    // ---- datasets

    bool openFile()
    {
        // The same file may be opened several times, which gives several datasets that read the
        // same file.
        const MeasurementPlan& plan = kMeasurements[below(static_cast<int>(std::size(kMeasurements)))];
        // Queues the path that the next file dialog returns, so openFile needs no user.
        prompts.answerFiles({QDir(folder).filePath(QString::fromLatin1(plan.path))});
        w.openFile();
        // Waits for the file to be cached before the next action, so the dataset has its features.
        settle();
        note(QStringLiteral("open %1").arg(QLatin1String(plan.path)));
        return true;
    }

    bool selectDataset()
    {
        // Nothing can be selected before a dataset exists.
        const int count = static_cast<int>(entries().size());
        if (count == 0)
            return false;
        const int row = below(count);
        // In the folder view the tree items carry dataset ids, not rows, so the entry's id is
        // looked up among them.
        if (w.datasetFolderViewActive()) {
            const int id = entries()[static_cast<size_t>(row)]->id;
            for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
                // Folder items carry no id; their data is invalid and they are skipped. If several
                // items carry the id, the last one found becomes current.
                const QVariant data = (*it)->data(0, Qt::UserRole);
                if (data.isValid() && data.toInt() == id)
                    tree()->setCurrentItem(*it);
            }
            note(QStringLiteral("select #%1 in the folder tree").arg(row));
        } else {
            // Sets the list's current row as a click would.
            list()->setCurrentRow(row);
            note(QStringLiteral("select #%1").arg(row));
        }
        return true;
    }

    bool duplicate()
    {
        // Duplicate and remove act on the list's current row, so nothing happens without one.
        if (list()->currentRow() < 0)
            return false;
        // The row is read for the note before duplicating.
        note(QStringLiteral("duplicate #%1").arg(list()->currentRow()));
        w.duplicateDataset();
        return true;
    }

    bool rename()
    {
        auto* edit = named<QLineEdit>(&w, "datasetNameEdit");
        // Renaming needs a dataset that is shown and an editable name field.
        if (!shown() || !edit->isEnabled())
            return false;
        static const char* const names[] = {"",         "Control 1",   "Probe \xce\xb2", "x",
                                            "A (copy)", "<b>bold</b>", "  spaced  ",     "R1 BR2 TR1"};
        // The names include spaces, markup, a parenthesized copy suffix and non-ASCII text, all of
        // which must come back unchanged after a load.
        const QString name = QString::fromUtf8(names[below(static_cast<int>(std::size(names)))]);
        note(QStringLiteral("rename #%1 to \"%2\"").arg(Access::activeIndex(w)).arg(name));
        edit->setText(name);
        // setText does not emit editingFinished, which a user's Return or change of focus would;
        // emitting it makes the window take the name as a finished edit.
        emit edit->editingFinished();
        return true;
    }

    bool move()
    {
        const int count = static_cast<int>(entries().size());
        if (count < 2)
            return false;
        // The tree's reorder signal names datasets by id; from and to may be the same dataset.
        if (w.datasetFolderViewActive()) {
            const int from = below(count);
            const int to = below(count);
            const bool after = chance(50);
            note(QStringLiteral("drag #%1 %2 #%3 in the folder tree")
                     .arg(from)
                     .arg(after ? "behind" : "before")
                     .arg(to));
            emit tree()->internalReorderRequested(entries()[static_cast<size_t>(from)]->id,
                                                  entries()[static_cast<size_t>(to)]->id, after);
        } else {
            const int from = below(count);
            // The target ranges over count+1 rows, because a drop may land after the last row.
            const int to = below(count + 1);
            note(QStringLiteral("drag #%1 before row %2").arg(from).arg(to));
            // Emits the list's drag signal directly, as a drop in the list would.
            emit list()->internalReorderRequested(from, to);
        }
        return true;
    }

    // Removes the dataset at the list's current row, as the window's remove command does.
    bool removeDataset()
    {
        if (list()->currentRow() < 0)
            return false;
        note(QStringLiteral("remove #%1").arg(list()->currentRow()));
        w.removeDataset();
        return true;
    }

    bool switchView()
    {
        // Index 0 is the list view and 1 is the folder view, as the notes below show.
        auto* mode = named<QComboBox>(&w, "datasetViewModeCombo");
        auto* depth = named<QSpinBox>(&w, "folderDepthSpin");
        if (mode->currentIndex() == 1 && chance(50)) {
            // A depth from the spin box's minimum to two above it.
            const int value = depth->minimum() + below(3);
            note(QStringLiteral("folder depth %1").arg(value));
            depth->setValue(value);
            return true;
        }
        note(mode->currentIndex() == 0 ? QStringLiteral("folder view") : QStringLiteral("list view"));
        // Switches between the two views, 0 to 1 and 1 to 0.
        mode->setCurrentIndex(1 - mode->currentIndex());
        return true;
    }

    // ---- plot settings

    bool chooseAxes()
    {
        // The axis combos are only filled for a dataset that is shown.
        if (!shown())
            return false;
        QStringList parts;
        // Each axis changes with probability 70%; name[0] gives the 'x' or 'y' for the note.
        for (const char* name : {"xFeatureCombo", "yFeatureCombo"}) {
            auto* combo = Access::combo(w, name);
            if (combo->count() > 0 && chance(70)) {
                combo->setCurrentIndex(pickItem(combo));
                parts << QStringLiteral("%1 %2").arg(QString(QLatin1Char(name[0])), comboText(combo));
            }
        }
        // Scales are recorded by index, because they are needed for polygons and for replays.
        for (const char* name : {"xScaleCombo", "yScaleCombo"}) {
            auto* combo = Access::combo(w, name);
            if (chance(40)) {
                combo->setCurrentIndex(below(combo->count()));
                parts << QStringLiteral("%1 scale %2").arg(QLatin1Char(name[0])).arg(combo->currentIndex());
            }
        }
        // 20% of the time the contour mode and the inner value (a whole number from 5 to 40)
        // change together.
        if (chance(20)) {
            auto* contours = Access::combo(w, "contourModeCombo");
            contours->setCurrentIndex(below(contours->count()));
            Access::innerSpin(w)->setValue(std::round(between(5, 40)));
            parts << QStringLiteral("contours %1, inner %2")
                         .arg(contours->currentIndex())
                         .arg(Access::innerSpin(w)->value());
        }
        // Only an enabled button is clicked; a disabled one leaves the draw without effect.
        if (chance(15)) {
            auto* apply = named<QPushButton>(&w, "applyPlotSettingsButton");
            if (apply->isEnabled()) {
                apply->click();
                parts << QStringLiteral("apply plot settings to all");
            }
        }
        // A draw that changed nothing does not count toward the sequence's actions.
        if (parts.isEmpty())
            return false;
        note(QStringLiteral("plot: %1").arg(parts.join(QStringLiteral(", "))));
        return true;
    }

    // A plotted event made current: its point clicked, or its number typed into "Event:". (An
    // event the filter hides may be typed too, but the next plot update, as any showing of the
    // dataset, makes the first plotted event current instead: a load does not keep it.)
    bool chooseEvent()
    {
        // The events currently drawn, in plot order: a point index picks an entry, and the entry
        // is the event number.
        const std::vector<int>& plotted = Access::plottedEventIndices(w);
        QSpinBox* spin = Access::eventSpin(w);
        if (!shown() || !spin->isEnabled() || plotted.empty())
            return false;
        // With plotted {2, 5, 9} and point 1, either point 1 is clicked or the number 5 is typed;
        // both mean event 5.
        const int point = below(static_cast<int>(plotted.size()));
        if (chance(50)) {
            note(QStringLiteral("click point %1 (event %2)").arg(point).arg(plotted[static_cast<size_t>(point)]));
            // The plot's click signal takes the point's position in the plot, not the event
            // number.
            emit Access::scatterPlot(w)->pointClicked(point);
        } else {
            note(QStringLiteral("event %1").arg(plotted[static_cast<size_t>(point)]));
            // The spin box takes the event number itself.
            spin->setValue(plotted[static_cast<size_t>(point)]);
        }
        return true;
    }

    bool colorMap()
    {
        // Looks for one of colorMapAction0 to colorMapAction5; if the window has no action of the
        // drawn name, nothing happens.
        auto* action = w.findChild<QAction*>(QStringLiteral("colorMapAction%1").arg(below(6)));
        if (!action)
            return false;
        note(QStringLiteral("Color Map: %1").arg(action->text()));
        action->trigger();
        return true;
    }

    // ---- the active dataset's own rules

    bool addRule()
    {
        // Adds a rule to the active dataset's own list, not to a group.
        auto* add = named<QPushButton>(panel(), "addRuleButton");
        if (!shown() || !add->isEnabled())
            return false;
        note(QStringLiteral("+ Rule"));
        add->click();
        return true;
    }

    // A typed bound: a value near the feature's events, to one or two decimals.
    double typedBound(const std::string& feature)
    {
        // Bounds near real values fall between events, because the events sit on 0.5 and 0.001
        // steps while bounds are rounded to 0.1 and 0.001.
        const DatasetEntry* entry = shown();
        if (entry && entry->reader && entry->reader->hasFeature(feature)) {
            const std::vector<double>& column = entry->reader->getFeature(feature);
            if (!column.empty()) {
                const double value = column[static_cast<size_t>(below(static_cast<int>(column.size())))];
                // Values below 1 are rounded to thousandths, others to tenths: deform 0.035 × 1.04
                // gives 36.4 thousandths, which rounds to 0.036; area 42.5 × 0.95 = 40.375 gives
                // 403.75 tenths, which rounds to 40.4.
                const double scale = std::fabs(value) < 1 ? 1000.0 : 10.0;
                return std::round(value * between(0.9, 1.1) * scale) / scale;
            }
        }
        // When no feature values can be read, a whole number from 0 to 100 is used.
        return std::round(between(0, 100));
    }

    // Changes one thing of a rule row as the user does: its feature, a bound, Invert or (for
    // the dataset's own rules) its enable box.
    QString editRow(RuleRowWidget* row)
    {
        // A row that is not a range rule, such as a polygon, has no bounds or feature, so only
        // cases 0 and 1 are drawn for it.
        auto* range = qobject_cast<FilterRuleWidget*>(row);
        const int what = below(range ? 5 : 2);
        if (what == 0) {
            auto* invert = named<QCheckBox>(row, "invertCheck");
            invert->setChecked(!invert->isChecked());
            return QStringLiteral("Invert %1").arg(invert->isChecked() ? "on" : "off");
        }
        // Case 1 toggles the enable box when it is usable and otherwise falls back to Invert, so
        // the draw still changes something.
        if (what == 1) {
            auto* enabled = named<QCheckBox>(row, "enabledCheck");
            if (!usable(enabled, row)) {
                auto* invert = named<QCheckBox>(row, "invertCheck");
                invert->setChecked(!invert->isChecked());
                return QStringLiteral("Invert %1").arg(invert->isChecked() ? "on" : "off");
            }
            enabled->setChecked(!enabled->isChecked());
            return QStringLiteral("enabled %1").arg(enabled->isChecked() ? "on" : "off");
        }
        auto* feature = named<QComboBox>(row, "featureCombo");
        // An empty feature combo falls through to the bound branch; with what equal to 2 this sets
        // the maximum.
        if (what == 2 && feature->count() > 0) {
            feature->setCurrentIndex(pickItem(feature));
            return QStringLiteral("feature %1").arg(comboText(feature));
        }
        // The bound is based on the feature the row shows now, which case 2 may have just changed
        // in an earlier action.
        const std::string key = feature->currentData(Qt::UserRole).toString().toStdString();
        // Case 3 sets the minimum; cases 4 and the fallthrough from case 2 set the maximum.
        auto* spin = named<QDoubleSpinBox>(row, what == 3 ? "minSpin" : "maxSpin");
        const double value = typedBound(key);
        spin->setValue(value);
        return QStringLiteral("%1 %2").arg(what == 3 ? "min" : "max").arg(value);
    }

    bool editRule()
    {
        // Rules are only shown for a dataset with features.
        if (!shown() || panel()->rows().empty())
            return false;
        const int index = below(static_cast<int>(panel()->rows().size()));
        const QString change = editRow(panel()->rows()[static_cast<size_t>(index)]);
        note(QStringLiteral("rule %1: %2").arg(index).arg(change));
        return true;
    }

    bool removeRule()
    {
        if (!shown() || panel()->rows().empty())
            return false;
        // The row is clicked by its own remove button, as the user would.
        const int index = below(static_cast<int>(panel()->rows().size()));
        note(QStringLiteral("rule %1: x").arg(index));
        named<QPushButton>(panel()->rows()[static_cast<size_t>(index)], "removeButton")->click();
        return true;
    }

    bool ruleInAll()
    {
        if (!shown() || panel()->rows().empty())
            return false;
        const int index = below(static_cast<int>(panel()->rows().size()));
        RuleRowWidget* row = panel()->rows()[static_cast<size_t>(index)];
        // Only buttons that are enabled and visible within the panel are offered, so rules whose
        // buttons are hidden for the current state are never used that way.
        std::vector<QPushButton*> offered;
        for (const char* name : {"applyToAllButton", "updateInAllButton", "checkInAllButton", "deleteFromAllButton"}) {
            auto* button = named<QPushButton>(row, name);
            if (usable(button, panel()))
                offered.push_back(button);
        }
        // Returns null, without drawing, when no button is offered.
        QPushButton* button = pickOf(offered);
        if (!button)
            return false;
        note(QStringLiteral("rule %1: %2").arg(index).arg(button->text()));
        button->click();
        return true;
    }

    bool filterToAll()
    {
        // Copying the filter to all datasets needs at least one other dataset.
        if (!shown() || entries().size() < 2)
            return false;
        note(QStringLiteral("Apply Filter to All Datasets"));
        emit panel()->applyToAllRequested();
        return true;
    }

    bool filterSwitches()
    {
        if (!shown())
            return false;
        // Two are check boxes and two are push buttons. A check-box lookup of a button name
        // returns null, so buttons fall through to the push-button branch.
        const char* const names[] = {"filteringEnabledCheck", "showExcludedCheck", "enableAllButton",
                                     "showExcludedAllButton"};
        const char* name = names[below(4)];
        if (auto* check = named<QCheckBox>(panel(), name)) {
            if (!check->isEnabled())
                return false;
            // Toggles the box as a click would, changing the filter switch it stands for.
            check->setChecked(!check->isChecked());
            note(QStringLiteral("%1 %2").arg(check->text()).arg(check->isChecked() ? "on" : "off"));
            return true;
        }
        auto* button = named<QPushButton>(panel(), name);
        if (!usable(button, panel()))
            return false;
        note(button->text());
        button->click();
        return true;
    }

    bool importLimits()
    {
        if (!shown())
            return false;
        // Covers both paths of the import: limits for every dataset or only for the active one.
        const bool all = chance(50);
        note(QStringLiteral("Import Measurement Filters %1").arg(all ? "for all datasets" : "for the active dataset"));
        emit panel()->importMeasurementFiltersRequested(all);
        return true;
    }

    // A polygon around a few of the active dataset's events on the plotted features, in
    // data coordinates, its corners ordered around their centre on the axes as scaled.
    QPolygonF polygonOnPlot(int corners)
    {
        // currentData() reads Qt::UserRole, the feature key.
        const DatasetEntry* entry = shown();
        const std::string x = Access::combo(w, "xFeatureCombo")->currentData().toString().toStdString();
        const std::string y = Access::combo(w, "yFeatureCombo")->currentData().toString().toStdString();
        // A computed feature may be on the axes but not yet in the reader, in which case no
        // polygon is drawn.
        if (!entry || !entry->reader->hasFeature(x) || !entry->reader->hasFeature(y))
            return {};
        const int xMode = Access::combo(w, "xScaleCombo")->currentIndex();
        const int yMode = Access::combo(w, "yScaleCombo")->currentIndex();
        const std::vector<double>& xs = entry->reader->getFeature(x);
        const std::vector<double>& ys = entry->reader->getFeature(y);
        // Both columns come from the same reader and must have one value per event.
        if (xs.empty() || ys.size() != xs.size())
            return {};
        struct Corner
        {
            QPointF point;
            double angle;
        };
        std::vector<Corner> placed;
        double cx = 0;
        double cy = 0;
        // Each corner is a random event with both coordinates scaled by 0.8 to 1.25, so the
        // polygon surrounds some events. Two corners may come from the same event.
        for (int k = 0; k < corners; ++k) {
            const size_t event = static_cast<size_t>(below(static_cast<int>(xs.size())));
            const QPointF point(xs[event] * between(0.8, 1.25), ys[event] * between(0.8, 1.25));
            placed.push_back({point, 0});
            // The centre is averaged in transformed axis values, so on a log scale it is the
            // centre seen on the plot.
            cx += transformAxisValue(point.x(), xMode) / corners;
            cy += transformAxisValue(point.y(), yMode) / corners;
        }
        // The angle of each corner around the centre, in the same transformed space.
        for (Corner& corner : placed)
            corner.angle = std::atan2(transformAxisValue(corner.point.y(), yMode) - cy,
                                      transformAxisValue(corner.point.x(), xMode) - cx);
        // Sorting by angle joins the corners in one turn around the centre, so the polygon does
        // not cross itself on the plot.
        std::sort(placed.begin(), placed.end(), [](const Corner& a, const Corner& b) { return a.angle < b.angle; });
        QPolygonF polygon;
        for (const Corner& corner : placed)
            polygon << corner.point;
        return polygon;
    }

    // For the step notes, so a failing sequence shows the exact corners.
    static QString polygonText(const QPolygonF& polygon)
    {
        QStringList points;
        // 17 significant digits are enough to write any double so that it reads back as the same
        // value.
        for (const QPointF& p : polygon)
            points << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
        return points.join(QLatin1Char(' '));
    }

    // Draws a polygon after `start` pressed a "+ Polygon" button; what the plot reports when
    // the user double-clicks the last corner.
    bool draw(QPushButton* start, const QString& what)
    {
        // The button must be visible and enabled within the panel, and a dataset must be shown for
        // the plot to have events.
        if (!shown() || !usable(start, panel()))
            return false;
        // From 3 to 6 corners.
        const QPolygonF polygon = polygonOnPlot(3 + below(4));
        if (polygon.isEmpty())
            return false;
        note(QStringLiteral("%1 on %2/%3 (scales %4, %5): %6")
                 .arg(what, comboText(Access::combo(w, "xFeatureCombo")), comboText(Access::combo(w, "yFeatureCombo")))
                 .arg(Access::combo(w, "xScaleCombo")->currentIndex())
                 .arg(Access::combo(w, "yScaleCombo")->currentIndex())
                 .arg(polygonText(polygon)));
        // The button is a toggle; a click on one that is already checked would end drawing instead
        // of starting it.
        if (!start->isChecked())
            start->click();
        // Emits what the plot sends when the user double-clicks the last corner; the rule is made
        // from this signal.
        emit Access::scatterPlot(w)->polygonCompleted(polygon);
        // The plot ends its drawing with the double click.
        Access::scatterPlot(w)->stopPolygonDrawing();
        return true;
    }

    // Draws a gate among the active dataset's own rules.
    bool drawGate() { return draw(named<QPushButton>(panel(), "addPolygonButton"), QStringLiteral("+ Polygon")); }

    // Reshapes a gate through its row's "Edit": a corner dragged, one added on an edge or one
    // taken away. Mostly the user first plots the gate's features, which editing needs.
    // `locate` finds the gate's row (rows are made anew by plot updates).
    bool reshape(const std::function<RuleRowWidget*()>& locate, const QString& what)
    {
        // The row is looked up each time through locate, because a plot update may replace the
        // panel's row widgets.
        auto* gate = qobject_cast<PolygonRuleWidget*>(locate());
        if (!gate)
            return false;
        // The rule is copied before the axes change, because the row and its widget may be
        // rebuilt.
        const FilterRule rule = gate->rule();
        // 70% of the time the gate's own features are put on the axes first; otherwise its axes
        // may not be plotted and the plot cannot edit it.
        if (chance(70)) {
            Access::selectKey(Access::combo(w, "xFeatureCombo"), QString::fromStdString(rule.featureName));
            Access::selectKey(Access::combo(w, "yFeatureCombo"), QString::fromStdString(rule.featureNameY));
            settle();
            // After settle the earlier pointer may point to a replaced row, so the gate is found
            // again.
            gate = qobject_cast<PolygonRuleWidget*>(locate());
            if (!gate)
                return false;
        }
        auto* edit = named<QPushButton>(gate, "editButton");
        ScatterPlot* plot = Access::scatterPlot(w);
        if (!edit->isChecked())
            edit->click();
        // When the gate's axes are not on the plot, editing does not start. The press of "Edit"
        // alone counts as the action.
        if (!plot->isEditingPolygon()) {
            note(QStringLiteral("%1: Edit (not on these axes)").arg(what));
            return true;
        }
        QPolygonF polygon;
        // The corners come from the copied rule, in the gate's data coordinates.
        for (const PolygonVertex& v : rule.polygonVertices)
            polygon << QPointF(v.first, v.second);
        if (polygon.size() < 3)
            return false;
        const int corner = below(polygon.size());
        QString change;
        // A corner is taken away only when more than 3 remain, so the polygon keeps at least 3.
        const int how = below(polygon.size() > 3 ? 3 : 2);
        if (how == 0) {
            polygon[corner] =
                QPointF(polygon[corner].x() * between(0.85, 1.15), polygon[corner].y() * between(0.85, 1.15));
            change = QStringLiteral("corner %1 moved").arg(corner);
        } else if (how == 1) {
            // Wraps to the first corner: in a square with corner 3 drawn, the midpoint of corners
            // 3 and 0 is inserted as the fifth corner.
            const QPointF next = polygon[(corner + 1) % polygon.size()];
            polygon.insert(corner + 1, (polygon[corner] + next) / 2.0);
            change = QStringLiteral("corner added after %1").arg(corner);
        } else {
            polygon.remove(corner);
            change = QStringLiteral("corner %1 taken away").arg(corner);
        }
        note(QStringLiteral("%1: Edit, %2: %3").arg(what, change, polygonText(polygon)));
        // Reports the new shape as a drag on the plot would, under the id of the polygon being
        // edited.
        emit plot->polygonEdited(plot->editingPolygonId(), polygon);
        // The change is processed before editing stops.
        settle();
        // Done: "Edit" released.
        plot->stopPolygonEditing();
        return true;
    }

    bool editGate()
    {
        if (!shown())
            return false;
        std::vector<int> gates;
        // Indices of the polygon rows among the panel's own rules.
        for (size_t i = 0; i < panel()->rows().size(); ++i)
            if (qobject_cast<PolygonRuleWidget*>(panel()->rows()[i]))
                gates.push_back(static_cast<int>(i));
        if (gates.empty())
            return false;
        const size_t index = static_cast<size_t>(gates[static_cast<size_t>(below(static_cast<int>(gates.size())))]);
        // The lambda keeps only the index, so it finds the row again after a rebuild, or returns
        // null when there are fewer rows.
        return reshape([this, index] { return index < panel()->rows().size() ? panel()->rows()[index] : nullptr; },
                       QStringLiteral("rule %1").arg(index));
    }

    // ---- filter groups

    FilterGroupWidget* pickGroup(int* position = nullptr)
    {
        // The group boxes of the panel in display order; the position is handed back for the
        // notes.
        const std::vector<FilterGroupWidget*>& boxes = panel()->groupBoxes();
        if (boxes.empty())
            return nullptr;
        const int index = below(static_cast<int>(boxes.size()));
        if (position)
            *position = index;
        return boxes[static_cast<size_t>(index)];
    }

    bool addGroup()
    {
        auto* add = named<QPushButton>(panel(), "addGroupButton");
        // A disabled "+ Group" button makes this action not apply.
        if (!add->isEnabled())
            return false;
        note(QStringLiteral("+ Group"));
        add->click();
        return true;
    }

    bool renameGroup()
    {
        int index = 0;
        FilterGroupWidget* box = pickGroup(&index);
        if (!box)
            return false;
        // The names include an empty one, a slash and non-ASCII text.
        static const char* const names[] = {"", "Gates", "Singlets \xe2\x80\x93 live", "Group", "A/B"};
        const QString name = QString::fromUtf8(names[below(static_cast<int>(std::size(names)))]);
        note(QStringLiteral("group %1: name \"%2\"").arg(index).arg(name));
        auto* edit = named<QLineEdit>(box, "groupNameEdit");
        edit->setText(name);
        // As for datasets, editingFinished makes the name a finished edit.
        emit edit->editingFinished();
        return true;
    }

    bool groupSwitch()
    {
        int index = 0;
        FilterGroupWidget* box = pickGroup(&index);
        if (!box || !shown())
            return false;
        // 60% of the time the group is switched for the active dataset only; otherwise its button
        // for all datasets is used when usable.
        if (chance(60)) {
            auto* check = named<QCheckBox>(box, "groupEnabledCheck");
            check->setChecked(!check->isChecked());
            note(QStringLiteral("group %1: %2 for the active dataset")
                     .arg(index)
                     .arg(check->isChecked() ? "on" : "off"));
            return true;
        }
        auto* all = named<QPushButton>(box, "groupAllButton");
        if (!usable(all, panel()))
            return false;
        note(QStringLiteral("group %1: %2").arg(index).arg(all->text()));
        all->click();
        return true;
    }

    bool groupRule()
    {
        int index = 0;
        FilterGroupWidget* box = pickGroup(&index);
        if (!box || !shown())
            return false;
        const std::vector<RuleRowWidget*>& rows = box->rows();
        // A group without rules can only get one. Otherwise draws 1 and 2 to 3 give remove and
        // edit, and edit is drawn half the time.
        const int what = rows.empty() ? 0 : below(4);
        if (what == 0) {
            note(QStringLiteral("group %1: + Rule").arg(index));
            named<QPushButton>(box, "groupAddRuleButton")->click();
            return true;
        }
        const int row = below(static_cast<int>(rows.size()));
        if (what == 1) {
            note(QStringLiteral("group %1, rule %2: x").arg(index).arg(row));
            // Clicks the chosen rule row's own remove button.
            named<QPushButton>(rows[static_cast<size_t>(row)], "removeButton")->click();
            return true;
        }
        const QString change = editRow(rows[static_cast<size_t>(row)]);
        note(QStringLiteral("group %1, rule %2: %3").arg(index).arg(row).arg(change));
        return true;
    }

    bool groupGate()
    {
        int index = 0;
        FilterGroupWidget* box = pickGroup(&index);
        if (!box)
            return false;
        // draw checks that a dataset is shown and the button usable, so no check is needed here.
        return draw(named<QPushButton>(box, "groupAddPolygonButton"), QStringLiteral("group %1: + Polygon").arg(index));
    }

    bool editGroupGate()
    {
        int position = 0;
        FilterGroupWidget* box = pickGroup(&position);
        if (!box || !shown())
            return false;
        std::vector<int> gates;
        for (size_t i = 0; i < box->rows().size(); ++i)
            if (qobject_cast<PolygonRuleWidget*>(box->rows()[i]))
                gates.push_back(static_cast<int>(i));
        if (gates.empty())
            return false;
        const size_t index = static_cast<size_t>(gates[static_cast<size_t>(below(static_cast<int>(gates.size())))]);
        const size_t group = static_cast<size_t>(position);
        // The lambda keeps the group's position and the row's index and looks both up again after
        // any rebuild.
        return reshape(
            [this, group, index]() -> RuleRowWidget* {
                const std::vector<FilterGroupWidget*>& boxes = panel()->groupBoxes();
                if (group >= boxes.size() || index >= boxes[group]->rows().size())
                    return nullptr;
                return boxes[group]->rows()[index];
            },
            QStringLiteral("group %1, rule %2").arg(position).arg(index));
    }

    // The filter-groups matrix: a cell, a group's column header or a dataset's name.
    bool groupMatrix()
    {
        if (panel()->groupBoxes().empty() || entries().empty())
            return false;
        // Opens a matrix window if none is open; later draws reuse the first one.
        if (Access::matrixWindows(w).empty())
            w.openFilterGroupsMatrixWindow();
        FilterGroupsMatrixWindow* window = Access::matrixWindows(w).front();
        // The number of groups the window holds, used to choose a column header.
        const int groups = static_cast<int>(w.filterGroups().size());
        switch (below(3)) {
        case 0: {
            // All check boxes of the window are taken as matrix cells.
            const QList<QCheckBox*> cells = window->findChildren<QCheckBox*>();
            if (cells.isEmpty())
                return false;
            const int cell = below(cells.size());
            note(QStringLiteral("matrix: cell %1").arg(cell));
            cells[cell]->click();
            return true;
        }
        case 1: {
            // Sections run from 1 to groups, leaving section 0 out.
            const int section = 1 + below(groups);
            note(QStringLiteral("matrix: header of group column %1").arg(section));
            // Calls the header slot directly, as a click on that header would.
            window->onColumnHeaderClicked(section);
            return true;
        }
        default: {
            std::vector<QTreeWidgetItem*> rows;
            auto* tree = named<QTreeWidget>(window, "matrixTree");
            // The iterator walks every item, nested ones included.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                rows.push_back(*it);
            QTreeWidgetItem* row = pickOf(rows);
            if (!row)
                return false;
            note(QStringLiteral("matrix: name \"%1\"").arg(row->text(0)));
            // Calls the item slot directly, as a click on the name column would.
            window->onItemClicked(row, 0);
            return true;
        }
        }
    }

    // Every group written to a filter-group file and read in again: the copies get new ids and
    // are off in every dataset.
    bool groupFile()
    {
        if (panel()->groupBoxes().empty())
            return false;
        // The export file lies in the test folder, next to the measurements.
        const QString path = QDir(folder).filePath(QStringLiteral("groups.tn3fg"));
        // Removed first, so the import cannot read a file left by an earlier draw.
        QFile::remove(path);
        note(QStringLiteral("Export Filter Groups (all), Import Filter Groups"));
        // Accepts the export's dialog; the file answers are queued before each signal, because
        // each emit runs synchronously and uses up its answer before the next one is queued.
        prompts.answerDialog(QDialog::Accepted);
        prompts.answerFiles({path});
        emit panel()->exportGroupsRequested();
        prompts.answerFiles({path});
        emit panel()->importGroupsRequested();
        return true;
    }

    bool deleteGroup()
    {
        int index = 0;
        FilterGroupWidget* box = pickGroup(&index);
        if (!box)
            return false;
        note(QStringLiteral("group %1: x").arg(index));
        // Deletes the group with its own delete button.
        named<QPushButton>(box, "groupDeleteButton")->click();
        return true;
    }

    // ---- calculations

    bool crosstalk()
    {
        // The calculations dock of the window.
        CalculationsDockWidget* dock = w.calcDock();
        auto* table = named<QTableWidget>(dock, "crosstalkTable");
        auto* compute = named<QPushButton>(dock, "compensateCrosstalkButton");
        // Needs at least two channels, so there is crosstalk between channels to compensate.
        if (!shown() || !compute->isEnabled() || table->rowCount() < 2)
            return false;
        // Small spill-over between channels: never singular.
        QStringList cells;
        // Only cells off the diagonal that exist are written; the diagonal keeps what the table
        // holds.
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (r == c || !table->item(r, c))
                    continue;
                // One cell in four is 0; the others are 0.01 to 0.30, so a draw of 17.6 rounds to
                // 18 and gives 0.18.
                const QString text = QString::number(below(4) == 0 ? 0.0 : std::round(between(1, 30)) / 100.0);
                table->item(r, c)->setText(text);
                cells << text;
            }
        }
        auto* all = named<QCheckBox>(dock, "crosstalkApplyToAll");
        // Half the time the compensation is applied to every dataset.
        all->setChecked(chance(50));
        note(QStringLiteral("Compensate Crosstalk (%1) with %2")
                 .arg(all->isChecked() ? "all" : "active", cells.join(QLatin1Char(' '))));
        compute->click();
        return true;
    }

    bool modulus()
    {
        CalculationsDockWidget* dock = w.calcDock();
        auto* compute = named<QPushButton>(dock, "computeEmodulusButton");
        if (!shown() || !compute->isEnabled())
            return false;
        QStringList parts;
        if (chance(75)) {
            // 75% of the time a typed temperature from 18.0 to 32.0 in steps of 0.1 is used.
            named<QRadioButton>(dock, "manualTemperatureRadio")->click();
            auto* temperature = named<QDoubleSpinBox>(dock, "temperatureSpin");
            temperature->setValue(std::round(between(18, 32) * 10) / 10);
            parts << QStringLiteral("manual %1 °C").arg(temperature->value());
        } else {
            named<QRadioButton>(dock, "metaTemperatureRadio")->click();
            parts << QStringLiteral("temperature from the metadata");
        }
        auto* viscosity = named<QDoubleSpinBox>(dock, "viscositySpin");
        // A read-only viscosity field is left alone; an editable one gets 1.00 to 3.00 in steps of
        // 0.01 70% of the time.
        if (!viscosity->isReadOnly() && chance(70)) {
            viscosity->setValue(std::round(between(1, 3) * 100) / 100);
            parts << QStringLiteral("viscosity %1").arg(viscosity->value());
        }
        auto* all = named<QCheckBox>(dock, "emodulusApplyToAll");
        // Half the time the modulus is computed for every dataset.
        all->setChecked(chance(50));
        parts << (all->isChecked() ? QStringLiteral("all") : QStringLiteral("active"));
        note(QStringLiteral("Compute Young's Modulus (%1)").arg(parts.join(QStringLiteral(", "))));
        compute->click();
        return true;
    }

    // ---- tool windows

    bool combineWindow()
    {
        if (entries().empty())
            return false;
        // Opens a new window on each draw; the last element of the list is taken as the window
        // just opened.
        w.openCombinePlotWindow();
        CombinePlotWindow* window = Access::combineWindows(w).back();
        QStringList parts;
        if (chance(60)) {
            named<QPushButton>(window, "addAllButton")->click();
            parts << QStringLiteral("Add All");
        } else {
            // Only datasets with loaded features are added, each with probability 50%, so none may
            // be added.
            for (const auto& entry : entries())
                if (entry->featuresLoaded && chance(50)) {
                    window->addDataset(entry->id);
                    parts << QStringLiteral("dataset %1").arg(entry->displayName);
                }
        }
        if (chance(50)) {
            auto* display = named<QComboBox>(window, "displayCombo");
            display->setCurrentIndex(below(display->count()));
            parts << QStringLiteral("display %1").arg(display->currentIndex());
        }
        for (const char* name : {"syncAxesCheck", "showLegendCheck", "isoelasticsCheck", "showCountCheck"}) {
            auto* check = named<QCheckBox>(window, name);
            // Missing or disabled boxes are skipped; each of the others is toggled with
            // probability 25%.
            if (check && check->isEnabled() && chance(25)) {
                check->setChecked(!check->isChecked());
                parts << QStringLiteral("%1 %2").arg(check->text()).arg(check->isChecked() ? "on" : "off");
            }
        }
        note(QStringLiteral("Combine Plot: %1").arg(parts.join(QStringLiteral(", "))));
        // Opening the window is itself the action, so this counts even when nothing else changed.
        return true;
    }

    bool combineRow()
    {
        // A combine window and one of its rows are chosen, each drawn only if there is one.
        CombinePlotWindow* window = pickOf(Access::combineWindows(w));
        if (!window)
            return false;
        CombineDatasetWidget* row = pickOf(window->datasetRows());
        if (!row)
            return false;
        QStringList parts;
        for (const char* name : {"xFeatureCombo", "yFeatureCombo"}) {
            auto* combo = named<QComboBox>(row, name);
            if (combo->count() > 0 && chance(70)) {
                combo->setCurrentIndex(pickItem(combo));
                parts << QStringLiteral("%1 %2").arg(QString(QLatin1Char(name[0])), comboText(combo));
            }
        }
        if (chance(20)) {
            // Hue 0 to 359, saturation and value 128 to 255 and alpha 64 to 255; the answer is
            // queued for the colour dialog that the button opens.
            const QColor colour = QColor::fromHsv(below(360), 128 + below(128), 128 + below(128), 64 + below(192));
            prompts.answerColor(colour);
            named<QPushButton>(row, "colorButton")->click();
            // HexArgb includes the alpha, which the session must keep as well.
            parts << QStringLiteral("colour %1").arg(colour.name(QColor::HexArgb));
        }
        for (const char* name : {"xScaleCombo", "yScaleCombo"}) {
            auto* combo = named<QComboBox>(row, name);
            if (chance(30)) {
                combo->setCurrentIndex(below(combo->count()));
                parts << QStringLiteral("%1 scale %2").arg(QLatin1Char(name[0])).arg(combo->currentIndex());
            }
        }
        // A draw that changed nothing does not count.
        if (parts.isEmpty())
            return false;
        // The window's position in the window list, for the note.
        const auto position = std::find(Access::combineWindows(w).begin(), Access::combineWindows(w).end(), window)
                              - Access::combineWindows(w).begin();
        note(QStringLiteral("Combine Plot %1, row of dataset %2: %3")
                 .arg(position)
                 .arg(row->datasetId())
                 .arg(parts.join(QStringLiteral(", "))));
        return true;
    }

    QString statisticsName(const StatisticalEvalWindow* window)
    {
        // Windows are named by their position in the window list, so a closed window shifts the
        // numbers of those after it.
        const auto& windows = Access::statEvalWindows(w);
        return QStringLiteral("Statistical Evaluation %1")
            .arg(std::find(windows.begin(), windows.end(), window) - windows.begin());
    }

    // A dataset dropped from the dataset list onto a category.
    bool dropOnCategory(StatisticalEvalWindow* window)
    {
        // Called as the drop handler would be, with the dataset's id; the same dataset may be
        // dropped again.
        CategoryPanel* panel = pickOf(window->categories());
        if (!panel || entries().empty())
            return false;
        const int row = below(static_cast<int>(entries().size()));
        note(statisticsName(window) + QStringLiteral(": dataset #%1 onto \"%2\"").arg(row).arg(panel->name()));
        panel->addDataset(entries()[static_cast<size_t>(row)]->id);
        return true;
    }

    // A feature of the list selected or deselected; computed ones more often.
    bool toggleFeature(StatisticalEvalWindow* window)
    {
        auto* features = named<QListWidget>(window, "featureList");
        if (features->count() == 0)
            return false;
        // Starts from a random item, then each computed feature replaces it with probability 50%.
        // With emodulus at 3 and one _ctc feature at 7, item 7 wins half the time, item 3 a
        // quarter of the time, and the random item otherwise.
        QListWidgetItem* item = features->item(below(features->count()));
        for (int i = 0; i < features->count(); ++i) {
            const QString key = features->item(i)->data(Qt::UserRole).toString();
            if ((key == QLatin1String("emodulus") || key.endsWith(QLatin1String("_ctc"))) && chance(50))
                item = features->item(i);
        }
        // Toggles the selection, so a second draw of the same feature undoes the first.
        item->setSelected(!item->isSelected());
        note(statisticsName(window)
             + QStringLiteral(": feature %1 %2")
                   .arg(item->data(Qt::UserRole).toString())
                   .arg(item->isSelected() ? "selected" : "deselected"));
        return true;
    }

    // Shows the IDs (replicates, or the matched design).
    bool showIds(StatisticalEvalWindow* window)
    {
        auto* replicates = named<QCheckBox>(window, "replicatesCheck");
        // The replicates box is used only when enabled; otherwise the design switches between
        // indices 0 and 1.
        if (chance(50) && replicates->isEnabled()) {
            replicates->setChecked(!replicates->isChecked());
            note(statisticsName(window)
                 + QStringLiteral(": replicates %1").arg(replicates->isChecked() ? "on" : "off"));
        } else {
            auto* design = named<QComboBox>(window, "designCombo");
            design->setCurrentIndex(1 - design->currentIndex());
            note(statisticsName(window) + QStringLiteral(": design \"%1\"").arg(design->currentText()));
        }
        return true;
    }

    // IDs through the entry's prompt, or the three-number dialog for replicates.
    bool setIds(StatisticalEvalWindow* window)
    {
        CategoryPanel* panel = pickOf(window->categories());
        // Editing IDs needs a category with entries that shows IDs.
        if (!panel || panel->entryCount() == 0 || !panel->showIds())
            return false;
        auto* items = named<QListWidget>(panel, "entryList");
        QListWidgetItem* item = items->item(below(items->count()));
        // The list item carries the dataset's id, not its row.
        const int datasetId = item->data(Qt::UserRole).toInt();
        // IDs from 0 to 4, biological replicates from 0 to 3 and technical replicates from 0 to 2,
        // all drawn in every branch.
        const int id = below(5);
        const int bio = below(4);
        const int tech = below(3);
        if (panel->showReplicateIds()) {
            note(statisticsName(window)
                 + QStringLiteral(": IDs of dataset id %1 in \"%2\": %3.%4.%5")
                       .arg(datasetId)
                       .arg(panel->name())
                       .arg(id)
                       .arg(bio)
                       .arg(tech));
            // Runs while the dialog is open and fills its three spin boxes; calls of another kind,
            // or a missing dialog, are ignored.
            prompts.whileOpen = [panel, id, bio, tech](const ScriptedPrompts::Call& call) {
                auto* dialog = panel->findChild<QDialog*>(QStringLiteral("replicateIdsDialog"));
                if (call.kind != ScriptedPrompts::Kind::Dialog || !dialog)
                    return;
                dialog->findChild<QSpinBox*>(QStringLiteral("idSpin"))->setValue(id);
                dialog->findChild<QSpinBox*>(QStringLiteral("bioRepSpin"))->setValue(bio);
                dialog->findChild<QSpinBox*>(QStringLiteral("techRepSpin"))->setValue(tech);
            };
            // Accepts the dialog after the spin boxes are set.
            prompts.answerDialog(QDialog::Accepted);
            panel->editItemIds(item);
            // Cleared so that no later dialog is filled by this callback.
            prompts.whileOpen = nullptr;
        } else {
            note(statisticsName(window)
                 + QStringLiteral(": ID of dataset id %1 in \"%2\": %3").arg(datasetId).arg(panel->name()).arg(id));
            // Answers the single integer prompt used when replicates are off.
            prompts.answerInt(id);
            panel->editItemIds(item);
        }
        return true;
    }

    bool renameCategory(StatisticalEvalWindow* window)
    {
        CategoryPanel* panel = pickOf(window->categories());
        if (!panel)
            return false;
        // The names include an empty one and non-ASCII text.
        static const char* const names[] = {"Treated", "", "Day \xce\xb1", "Baseline"};
        const QString name = QString::fromUtf8(names[below(static_cast<int>(std::size(names)))]);
        note(statisticsName(window) + QStringLiteral(": \"%1\" renamed \"%2\"").arg(panel->name(), name));
        auto* edit = named<QLineEdit>(panel, "nameEdit");
        edit->setText(name);
        emit edit->editingFinished();
        if (chance(50)) {
            // This colour has no alpha argument, so it is opaque.
            const QColor colour = QColor::fromHsv(below(360), 128 + below(128), 128 + below(128));
            note(statisticsName(window) + QStringLiteral(": colour %1").arg(colour.name()));
            prompts.answerColor(colour);
            named<QPushButton>(panel, "colorButton")->click();
        }
        return true;
    }

    bool autoDetect(StatisticalEvalWindow* window)
    {
        auto* detect = named<QPushButton>(window, "autoDetectButton");
        // The button must be visible and enabled within the window.
        if (!usable(detect, window))
            return false;
        note(statisticsName(window) + QStringLiteral(": Auto-detect IDs"));
        detect->click();
        return true;
    }

    // Opened with what a user does first: datasets into both categories, a feature or two.
    bool statisticsWindow()
    {
        if (entries().empty())
            return false;
        w.openStatisticalEvalWindow();
        StatisticalEvalWindow* window = Access::statEvalWindows(w).back();
        note(QStringLiteral("Statistical Evaluation"));
        // 2 to 4 drops and 1 to 2 feature toggles; a drop does nothing while the window has no
        // category.
        for (int k = 0, drops = 2 + below(3); k < drops; ++k)
            dropOnCategory(window);
        for (int k = 0, picks = 1 + below(2); k < picks; ++k)
            toggleFeature(window);
        // Half the time IDs are shown and set; setIds may still not apply if the IDs stay hidden.
        if (chance(50)) {
            showIds(window);
            setIds(window);
        }
        return true;
    }

    bool category()
    {
        StatisticalEvalWindow* window = pickOf(Access::statEvalWindows(w));
        if (!window)
            return false;
        // Eight outcomes, of which setting IDs takes two.
        switch (below(8)) {
        case 0:
            note(statisticsName(window) + QStringLiteral(": Add Category"));
            named<QPushButton>(window, "addCategoryButton")->click();
            return true;
        case 1:
            return dropOnCategory(window);
        case 2:
            return toggleFeature(window);
        case 3:
            return showIds(window);
        case 4:
        case 5:
            return setIds(window);
        case 6:
            return renameCategory(window);
        default:
            return autoDetect(window);
        }
    }

    bool closeWindow()
    {
        // Combine windows come first in the list, then statistics windows.
        std::vector<QWidget*> windows;
        for (CombinePlotWindow* window : Access::combineWindows(w))
            windows.push_back(window);
        for (StatisticalEvalWindow* window : Access::statEvalWindows(w))
            windows.push_back(window);
        QWidget* window = pickOf(windows);
        if (!window)
            return false;
        note(QStringLiteral("close %1")
                 .arg(qobject_cast<CombinePlotWindow*>(window)
                          ? QStringLiteral("a combine plot window")
                          : statisticsName(qobject_cast<StatisticalEvalWindow*>(window))));
        // Closes the window as the user would; later draws no longer find it in the window lists.
        window->close();
        return true;
    }

    // The Sequence keeps references to the window and the prompts, so both must outlive it, as
    // they do in the test loop.
    MainWindow& w;
    ScriptedPrompts& prompts;
    QString folder;
    std::mt19937 rng;
    QStringList taken;
};

// ---- the round trip ------------------------------------------------------------------------

// The events each dataset passes, in list order.
std::vector<std::vector<int>> passingPerDataset(MainWindow& w)
{
    // One entry per dataset in the order of w.datasets(), which roundTrip uses as the list row.
    std::vector<std::vector<int>> passing;
    for (const auto& entry : w.datasets())
        passing.push_back(w.passingEvents(entry.get()));
    return passing;
}

// Saves the session; returns what is wrong with the file (empty when it is one a load takes).
QStringList saveChecked(MainWindow& w, ScriptedPrompts& prompts, const QString& path)
{
    // Removes an older file so that a failed save cannot pass by leaving it to be read.
    QFile::remove(path);
    // Cleared so that calls() holds only what this save asked.
    prompts.clear();
    prompts.answerFiles({path});
    w.saveSession();
    QStringList problems;
    // Any message box during the save counts as a problem.
    for (const ScriptedPrompts::Call& call : prompts.calls())
        if (call.kind == ScriptedPrompts::Kind::Message)
            problems << QStringLiteral("saving showed \"%1\": %2").arg(call.title, call.text);
    QString error;
    // The file is read the way a load reads it; if even that fails, the other checks are skipped.
    const std::optional<SessionDocument> document = readSessionFile(path, &error);
    if (!document) {
        problems << QStringLiteral("the saved file is not read: %1").arg(error);
        return problems;
    }
    // An empty text means the structure is accepted.
    const QString structure = sessionStructureProblem(document->root);
    if (!structure.isEmpty())
        problems << QStringLiteral("a load refuses the saved file: %1").arg(structure);
    // Every key written is one a load reads (a load names the others as ignored).
    const QStringList unknown = unknownSessionKeys(document->root);
    if (!unknown.isEmpty())
        problems << QStringLiteral("the saved file holds keys a load does not read: %1")
                        .arg(unknown.join(QStringLiteral(", ")));
    return problems;
}

QStringList roundTrip(MainWindow& w, ScriptedPrompts& prompts, Sequence& sequence, const QString& folder)
{
    QStringList problems;
    // With no datasets there is nothing to compare, and the sequence passes.
    if (w.datasets().empty())
        return problems;
    // Taken before saving, as the reference for the datasets after the load.
    const std::vector<std::vector<int>> before = passingPerDataset(w);
    const QString first = QDir(folder).filePath(QStringLiteral("first.TN3"));
    const QString second = QDir(folder).filePath(QStringLiteral("second.TN3"));
    problems << saveChecked(w, prompts, first);
    // A first file with problems is not loaded.
    if (!problems.isEmpty())
        return problems;

    prompts.clear();
    // The OK answers the question about closing the open session; the file answer gives the load
    // the first file.
    prompts.answerMessage(QStringLiteral("OK"));
    prompts.answerFiles({first});
    w.loadSession();
    // The load finishes in the background, so the test waits for it; a timeout ends this
    // sequence's checks.
    if (!waitAsleep([&w] { return !Access::sessionLoading(w); }))
        return problems << QStringLiteral("the load did not end");
    sequence.settle();
    // No box but the question before the open session closes.
    for (const ScriptedPrompts::Call& call : prompts.calls()) {
        // This question is the only message a load may show.
        const bool question = call.title == QLatin1String("Load Session")
                              && call.text.startsWith(QLatin1String("Loading a session will close"));
        if (call.kind == ScriptedPrompts::Kind::Message && !question)
            problems << QStringLiteral("loading showed \"%1\": %2").arg(call.title, call.text);
    }

    // The reloaded window is saved and checked in the same way.
    problems << saveChecked(w, prompts, second);
    QJsonObject a = readJsonFile(first);
    QJsonObject b = readJsonFile(second);
    // Only the savedAt key is removed before comparing.
    a.remove(QStringLiteral("savedAt"));
    b.remove(QStringLiteral("savedAt"));
    if (a != b) {
        QStringList differences;
        // The differences are listed from the root, at most 12 of them.
        jsonDifferences(a, b, QString(), differences);
        problems << QStringLiteral("the second file differs from the first:\n    %1")
                        .arg(differences.join(QStringLiteral("\n    ")));
    }

    // Compensated columns come back when their dataset is shown: a dataset that passes other
    // events is shown (in list order, all of them before any is judged, as showing one
    // computes the columns of the reader it shares), and is judged then.
    std::vector<std::vector<int>> after = passingPerDataset(w);
    // Different counts make a row-by-row comparison meaningless.
    if (after.size() != before.size())
        return problems << QStringLiteral("%1 datasets before, %2 after").arg(before.size()).arg(after.size());
    if (after != before) {
        DatasetListWidget* list = w.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
        // Each differing dataset is shown in turn, and the window settles before the next one.
        for (size_t row = 0; row < after.size(); ++row) {
            if (after[row] != before[row]) {
                list->setCurrentRow(static_cast<int>(row));
                sequence.settle();
            }
        }
        // Computed again once every differing dataset has been shown.
        after = passingPerDataset(w);
    }
    for (size_t i = 0; i < after.size(); ++i) {
        if (before[i] != after[i])
            problems << QStringLiteral("dataset %1 (\"%2\") passes other events: %3 before, %4 after")
                            .arg(i)
                            .arg(w.datasets()[i]->displayName, indicesText(before[i]), indicesText(after[i]));
    }
    return problems;
}

std::vector<unsigned> chosenSeeds()
{
    std::vector<unsigned> seeds;
    // Explicit seeds override the sequence count and the shard. A part that is not a number
    // becomes seed 0.
    const QByteArray chosen = qgetenv("TERVANE3_ROUNDTRIP_SEED");
    if (!chosen.isEmpty()) {
        for (const QByteArray& part : chosen.split(','))
            seeds.push_back(part.trimmed().toUInt());
        return seeds;
    }
    bool ok = false;
    // 200 sequences unless a positive count is given.
    int count = qEnvironmentVariableIntValue("TERVANE3_ROUNDTRIP_SEQUENCES", &ok);
    if (!ok || count <= 0)
        count = 200;
    int shard = 0;
    int shards = 1;
    // Anything but exactly two parts leaves the default of one shard.
    const QList<QByteArray> shardParts = qgetenv("TERVANE3_TEST_SHARD").split('/');
    if (shardParts.size() == 2) {
        bool shardOk = false;
        bool shardsOk = false;
        shard = shardParts[0].toInt(&shardOk);
        shards = shardParts[1].toInt(&shardsOk);
        // An invalid shard runs every seed instead of none.
        if (!shardOk || !shardsOk || shards < 1 || shard < 0 || shard >= shards) {
            shard = 0;
            shards = 1;
        }
    }
    // Seeds start at 1. With 200 sequences and shard 1/4 this gives 2, 6, 10 … 198, which is 50
    // seeds.
    for (int s = 1 + shard; s <= count; s += shards)
        seeds.push_back(static_cast<unsigned>(s));
    return seeds;
}

} // namespace

TEST(MainWindowSessionRoundTripTest, RandomActionsSurviveSaveLoadSave)
{
    // The folder and the files below it are removed when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folders are created before the files, because the paths include subfolders.
    for (const MeasurementPlan& plan : kMeasurements) {
        const QString path = dir.filePath(QString::fromLatin1(plan.path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeMeasurementFile(path, plan);
    }
    // A small table in which each value is 0.1·area + 10·deform; for area 5 and deform 0.005 it
    // holds 0.55.
    const QString table = writeLutFile(
        dir, QStringLiteral("table.txt"),
        gridTable(steps(0, 10, 11), steps(0, 0.01, 11), [](double a, double d) { return 0.1 * a + 10.0 * d; }),
        tableMetadata);

    // Wall and processor time are printed in the summary, to judge the shards against their time
    // limits.
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpuStart = std::clock();
    int failed = 0;
    int reported = 0;
    // Below the environments' filters of what the offscreen platform cannot do.
    GatheredWarnings warnings;
    const std::vector<unsigned> seeds = chosenSeeds();
    // Up to 20 failing sequences are reported in full; the rest are only counted.
    const int maxReported =
        qEnvironmentVariableIsSet("TERVANE3_ROUNDTRIP_REPORT_ALL") ? std::numeric_limits<int>::max() : 20;
    const bool verbose = qEnvironmentVariableIsSet("TERVANE3_ROUNDTRIP_VERBOSE");
    for (const unsigned seed : seeds) {
        // Named before it runs: a sequence that crashes or hangs is known by its seed.
        if (verbose) {
            // Flushed so that the seed is visible even if the sequence crashes.
            std::printf("seed %u:\n", seed);
            std::fflush(stdout);
        }
        // Every sequence starts from a new window with new settings, so one seed replays alone.
        MainWindowEnvironment env;
        MainWindow w;
        // Every new window gets the table; a failure here stops the whole test.
        ASSERT_TRUE(w.emodulus()->setLutFile(0, table));
        Sequence sequence(w, *env.prompts, dir.path(), seed);
        sequence.run();
        // The sequence ends idle, then the round trip is run on the same window.
        QStringList problems = roundTrip(w, *env.prompts, sequence, dir.path());
        // Warnings from the sequence and the round trip are added to its problems.
        for (const QString& line : warnings.take())
            problems << QStringLiteral("Qt warned: %1").arg(line);
        if (verbose)
            std::printf("  %s\n", sequence.steps().join(QStringLiteral("\n  ")).toUtf8().constData());
        if (problems.isEmpty())
            continue;
        ++failed;
        // Counts reported failures, so the limit applies to reports, not to sequences.
        if (reported++ < maxReported) {
            QStringList steps;
            for (int i = 0; i < sequence.steps().size(); ++i)
                steps << QStringLiteral("%1. %2").arg(i + 1, 2).arg(sequence.steps()[i]);
            // A failure that does not stop the test, so the remaining seeds still run.
            ADD_FAILURE() << "Seed " << seed << " (replay with TERVANE3_ROUNDTRIP_SEED=" << seed << ")\n"
                          << "Actions:\n  " << steps.join(QStringLiteral("\n  ")).toStdString() << "\nProblems:\n  "
                          << problems.join(QStringLiteral("\n  ")).toStdString();
        }
    }
    // Printed on every run, whether or not a sequence failed.
    std::printf("%d of %zu sequences failed; %.1f s wall, %.1f s CPU\n", failed, seeds.size(), wall.elapsed() / 1000.0,
                double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
}
