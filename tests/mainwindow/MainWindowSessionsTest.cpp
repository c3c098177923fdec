// Session files through the main window with scripted prompts: a whole state saved,
// cleared and loaded again; missing and changed files; versions; files of the wrong shape
// refused before anything closes; clearing during a load; a load replacing a load in
// progress; a file that turns bad between the phases; the emptied window against a new one;
// readers freed when their datasets close; failed saves; refusals while a calculation runs;
// mutated session files that must never crash or hang a load; and the Young's modulus
// computed again after loading, from the settings the file keeps (after a restored
// refinement, with the Fourier deformation it needs, stopped whole by one Cancel, and kept
// as the user computed it while the session loaded).
#include "HeldCalculation.h"
#include "MainWindowTestAccess.h"

#include "PerEventMeasurement.h"

#include "app/SavedStateReader.h"
#include "app/ScriptedPrompts.h"
#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModulus.h"
#include "calc/FLRefinement.h"
#include "calc/FourierDeform.h"
#include "calc/LutFixture.h"
#include "core/FilterRuleJson.h"
#include "core/RTDCReader.h"
#include "filters/FilterGroupList.h"
#include "io/EmodulusSettingsJson.h"
#include "io/ExportNaming.h"
#include "io/SessionFile.h"
#include "mainwindow/DatasetListWidget.h"
#include "plots/TracePlot.h"
#include "plots/ScatterPlot.h"
#include "support/JsonFiles.h"
#include "support/FilterRules.h"
#include "support/TestSupport.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "windows/CombinePlotWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStatusBar>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Tervane3 {
namespace {

using ::Tervane3::Test::readJson;

using Access = MainWindowTestAccess;
using Kind = ScriptedPrompts::Kind;
using ::Tervane3::Test::LoggedLines;
using ::Tervane3::Test::Measurement;

Measurement measurement(const std::string& sample, int extra = 0)
{
    Measurement m = ::Tervane3::Test::smallMeasurement();
    m.attributes["experiment:sample"] = sample;
    for (int i = 0; i < extra; ++i) {
        m.columns["area_um"].push_back(70.0 + i);
        m.columns["deform"].push_back(0.07);
        m.columns["bright_avg"].push_back(160.0);
    }
    return m;
}

// Six events as smallMeasurement, with images, masks and a fluorescence trace.
void writeImagedMeasurement(const QString& path)
{
    ::Tervane3::Test::RtdcFixture f(path.toStdString());
    for (const auto& [name, values] : measurement("C").columns)
        f.addColumn<double>(name, values);
    f.addFrames("image", std::vector<std::uint8_t>(6 * 3 * 4, 90), 6, 3, 4);
    f.addFrames("mask", std::vector<std::uint8_t>(6 * 3 * 4, 255), 6, 3, 4);
    f.addTrace<std::int16_t>("fl1_median", std::vector<std::int16_t>(6 * 5, 7), 6, 5);
    f.addStringAttribute("experiment:sample", "C");
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The widget's place in the window: object names, else class and position among siblings
// of that class, from the window down.
QString widgetPath(const QWidget* widget, const QWidget* window)
{
    QStringList parts;
    for (const QObject* object = widget; object && object != window; object = object->parent()) {
        QString part = object->objectName();
        if (part.isEmpty()) {
            int index = 0;
            if (const QObject* parent = object->parent()) {
                for (const QObject* sibling : parent->children()) {
                    if (sibling == object)
                        break;
                    if (qstrcmp(sibling->metaObject()->className(), object->metaObject()->className()) == 0)
                        ++index;
                }
            }
            part = QStringLiteral("%1#%2").arg(QLatin1String(object->metaObject()->className())).arg(index);
        }
        parts.prepend(part);
    }
    return parts.join(QLatin1Char('/'));
}

// What a user sees of the window, one line per widget: whether it is shown and enabled,
// its text, tooltip and style, the state of buttons, combos, spin boxes, lists and tabs,
// the widths of docks, and for plots their titles, axes, ranges and shown items.
QStringList lookOnce(MainWindow& w)
{
    // Widgets removed with deferred deletion are gone first, and delayed layouts (scroll
    // bars of emptied views) have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (QwtPlot* plot : w.findChildren<QwtPlot*>())
        plot->replot();
    QStringList lines;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        const QString path = widgetPath(widget, &w);
        // Scroll bars follow the sizes of the docks; the rows they scroll are compared.
        if (path.contains(QLatin1String("qt_scrollarea_")))
            continue;
        QStringList state{widget->isVisibleTo(&w) ? QStringLiteral("shown") : QStringLiteral("hidden"),
                          widget->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                          widget->toolTip(), widget->styleSheet()};
        if (const auto* label = qobject_cast<QLabel*>(widget))
            state << label->text();
        if (const auto* edit = qobject_cast<QLineEdit*>(widget))
            state << edit->text() << edit->placeholderText();
        if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            state << button->text() << QString::number(button->isChecked());
        if (const auto* combo = qobject_cast<QComboBox*>(widget))
            state << QString::number(combo->count()) << combo->currentText();
        if (const auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
            state << spin->text();
        if (const auto* spin = qobject_cast<QSpinBox*>(widget))
            state << QStringLiteral("%1..%2").arg(spin->minimum()).arg(spin->maximum());
        if (const auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model())
            state << QStringLiteral("%1 rows").arg(view->model()->rowCount());
        if (const auto* tabs = qobject_cast<QTabWidget*>(widget))
            state << QString::number(tabs->currentIndex());
        // The width of a dock behind another tab is not seen.
        if (qobject_cast<QDockWidget*>(widget) && !widget->visibleRegion().isEmpty())
            state << QStringLiteral("width %1").arg(widget->width());
        if (const auto* plot = qobject_cast<QwtPlot*>(widget)) {
            state << plot->title().text();
            for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
                const QwtScaleDiv& div = plot->axisScaleDiv(axis);
                state << QStringLiteral("axis %1 %2 \"%3\" %4..%5 %6")
                             .arg(axis)
                             .arg(plot->axisEnabled(axis) ? QStringLiteral("on") : QStringLiteral("off"))
                             .arg(plot->axisTitle(axis).text())
                             .arg(div.lowerBound())
                             .arg(div.upperBound())
                             .arg(plot->axisAutoScale(axis) ? QStringLiteral("auto") : QStringLiteral("fixed"));
            }
            int shownItems = 0;
            for (const QwtPlotItem* item : plot->itemList())
                shownItems += item->isVisible() ? 1 : 0;
            state << QStringLiteral("%1 items, %2 shown").arg(plot->itemList().size()).arg(shownItems);
        }
        lines << path + QStringLiteral(": ") + state.join(QStringLiteral(" | "));
    }
    // Raising a widget changes the order of its siblings, not what the window shows.
    lines.sort();
    return lines;
}

// The look once the window has settled: a window just shown may still lay out its docks over
// the next turns of the event loop, so the look is taken until two turns agree.
QStringList windowLook(MainWindow& w)
{
    QStringList look = lookOnce(w);
    for (int turn = 0; turn < 50; ++turn) {
        QStringList next = lookOnce(w);
        if (next == look)
            break;
        look = std::move(next);
    }
    return look;
}

// The lines only one of the two looks has, marked "-" (now) and "+" (expected).
std::string lookDifferences(const QStringList& now, const QStringList& expected)
{
    std::string text;
    for (const QString& line : now)
        if (!expected.contains(line))
            text += "- " + line.toStdString() + "\n";
    for (const QString& line : expected)
        if (!now.contains(line))
            text += "+ " + line.toStdString() + "\n";
    return text;
}

class MainWindowSessionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
    }
    MainWindow& w() { return *window; }
    ScriptedPrompts& prompts() { return *env.prompts; }
    QString file(const QString& name) const { return dir.filePath(name); }

    void open(const QString& path)
    {
        Access::addDataset(w(), path);
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    }
    // Saves under `path` (".TN3" added when missing), replacing the file of an earlier save.
    void save(const QString& path)
    {
        prompts().answerFiles({path});
        if (QFileInfo(path.endsWith(QStringLiteral(".TN3"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".TN3")).isFile())
            prompts().answerMessage(QStringLiteral("&Yes"));
        w().saveSession();
    }
    // Loads and waits for the second phase; `answers` go to the boxes in order.
    void load(const QString& path, const QStringList& answers = {})
    {
        if (!Access::entries(w()).empty())
            prompts().answerMessage(QStringLiteral("OK"));
        for (const QString& answer : answers)
            prompts().answerMessage(answer);
        prompts().answerFiles({path});
        w().loadSession();
        finish();
    }
    void finish()
    {
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !Access::sessionLoading(w()); }));
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    }
    DatasetListWidget* list() { return w().findChild<DatasetListWidget*>(QStringLiteral("datasetList")); }
    QString info() { return Access::infoLabel(w())->text(); }
    std::vector<QString> names()
    {
        std::vector<QString> result;
        for (const auto& entry : w().datasets())
            result.push_back(entry->displayName);
        return result;
    }

    ::Tervane3::Test::MainWindowEnvironment env;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowSessionsTest, WholeStateRoundTrips)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    list()->setCurrentRow(0);
    w().duplicateDataset();
    open(file("b.rtdc"));
    ASSERT_EQ(w().datasets().size(), 3u);

    DatasetEntry& a = Access::entry(w(), 0);
    DatasetEntry& copy = Access::entry(w(), 1);
    copy.displayName = QStringLiteral("A copy");
    a.contourMode = 2;
    a.scaleYMode = 1;
    a.contourFraction1 = 0.25;
    a.filter.addRule(rangeRule("area_um", 15, 45, "shared-1"));
    a.filter.setCombineMode(1);
    const int gated = w().addFilterGroup("gated");
    const int other = w().addFilterGroup("other");
    Access::groupModel(w()).addRule(gated, rangeRule("deform", 0.0, 0.05));
    w().setGroupEnabled(a.id, gated, true);
    ASSERT_EQ(Access::activeIndex(w()), 2);

    save(file("s.TN3"));
    EXPECT_EQ(info(), QStringLiteral("Session saved: ") + file("s.TN3"));
    const QJsonObject first = readJson(file("s.TN3"));
    ASSERT_EQ(first.value("datasets").toArray().size(), 3);

    load(file("s.TN3"));
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 3 dataset(s)"));
    ASSERT_EQ(w().datasets().size(), 3u);
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("A copy"), QStringLiteral("B")}));
    // The copy shares A's reader again; B is the active dataset.
    EXPECT_EQ(w().datasets()[0]->reader, w().datasets()[1]->reader);
    EXPECT_NE(w().datasets()[0]->reader, w().datasets()[2]->reader);
    EXPECT_EQ(Access::activeIndex(w()), 2);
    EXPECT_EQ(list()->currentRow(), 2);
    EXPECT_EQ(w().activeDatasetId(), w().datasets()[2]->id);
    // Groups with their ids and rules; the switch on for A only.
    ASSERT_EQ(w().filterGroups().size(), 2u);
    EXPECT_EQ(w().filterGroups()[0]->id, gated);
    EXPECT_EQ(w().filterGroups()[1]->id, other);
    EXPECT_EQ(w().filterGroups()[0]->rules.size(), 1u);
    EXPECT_TRUE(isGroupEnabled(w().datasets()[0].get(), gated));
    EXPECT_FALSE(isGroupEnabled(w().datasets()[2].get(), gated));
    const DatasetEntry& back = *w().datasets()[0];
    EXPECT_EQ(back.contourMode, 2);
    EXPECT_EQ(back.scaleYMode, 1);
    EXPECT_EQ(back.contourFraction1, 0.25);
    EXPECT_EQ(back.filter.combineMode(), 1);
    ASSERT_EQ(back.filter.ruleCount(), 1);
    EXPECT_EQ(back.filter.rules[0].propagationId, "shared-1");

    // Saved again, the same file but for the time.
    save(file("again.TN3"));
    QJsonObject second = readJson(file("again.TN3"));
    QJsonObject expected = first;
    expected.remove("savedAt");
    second.remove("savedAt");
    EXPECT_EQ(second, expected) << QJsonDocument(second).toJson().toStdString();
    // A new group continues after the restored ids.
    EXPECT_EQ(w().addFilterGroup("new"), other + 1);
}

// Catches a name with spaces at its ends kept as it came (typed into the name field, the
// measurement's sample or changed name, a session file): the list, which draws names as
// HTML, showed it without them, while the name field, the saved session and the export
// kept them, and an export of an unrenamed sample recorded a renaming.
TEST_F(MainWindowSessionsTest, ANameIsKeptWithoutSpacesAtItsEnds)
{
    const auto field = [&] { return w().findChild<QLineEdit*>(QStringLiteral("datasetNameEdit")); };
    const auto type = [&](const QString& text) {
        field()->setText(text);
        emit field()->editingFinished();
    };
    const struct Case
    {
        const char* source;
        std::function<void()> name;
        QString shown;
        std::string changedSampleName; // what an export records
    } cases[] = {
        {"typed", [&] {
             open(file("typed.rtdc"));
             type(QStringLiteral("  Typed  "));
             type(QStringLiteral("Typed   ")); // the same name again
         },
         QStringLiteral("Typed"), "Typed"},
        {"the measurement's sample", [&] { open(file("spaced.rtdc")); }, QStringLiteral("Blood"), ""},
        {"the measurement's changed name", [&] { open(file("changed.rtdc")); }, QStringLiteral("Blood B"), "Blood B"},
        {"a session file", [&] {
             open(file("typed.rtdc"));
             save(file("spaced.TN3"));
             const QJsonObject root = readJson(file("spaced.TN3"));
             ASSERT_TRUE(::Tervane3::Test::writeJson(
                 file("spaced.TN3"),
                 ::Tervane3::Test::replaced(root, {QStringLiteral("datasets"), QStringLiteral("0"), QStringLiteral("displayName")},
                                            QStringLiteral("  Saved  "))
                     .toObject()));
             load(file("spaced.TN3"));
         },
         QStringLiteral("Saved"), "Saved"},
    };
    ::Tervane3::Test::writeMeasurement(file("typed.rtdc").toStdString(), measurement("S"));
    ::Tervane3::Test::writeMeasurement(file("spaced.rtdc").toStdString(), measurement("  Blood  "));
    Measurement changed = measurement("S");
    changed.attributes["export:changed sample name"] = " Blood B  ";
    ::Tervane3::Test::writeMeasurement(file("changed.rtdc").toStdString(), changed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        window = std::make_unique<MainWindow>();
        c.name();
        ASSERT_EQ(w().datasets().size(), 1u);
        const DatasetEntry& entry = *w().datasets()[0];
        EXPECT_EQ(entry.displayName, c.shown);
        EXPECT_EQ(field()->text(), c.shown);
        EXPECT_TRUE(list()->item(0)->text().startsWith(QStringLiteral("<b>%1</b>").arg(c.shown)));
        save(file("check.TN3"));
        EXPECT_EQ(readJson(file("check.TN3")).value("datasets").toArray().at(0).toObject().value("displayName").toString(),
                  c.shown);
        EXPECT_EQ(changedSampleName(entry.metadata, entry.displayName), c.changedSampleName);
    }
}

TEST_F(MainWindowSessionsTest, MissingAndChangedFiles)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    list()->setCurrentRow(0);
    w().duplicateDataset();
    open(file("b.rtdc"));
    save(file("s.TN3"));
    const qint64 sizeA = QFileInfo(file("a.rtdc")).size();

    // B is gone: asked for, answered No, skipped.
    ASSERT_TRUE(QFile::rename(file("b.rtdc"), file("b-moved.rtdc")));
    prompts().clear();
    load(file("s.TN3"), {QStringLiteral("No")});
    const ScriptedPrompts::Call* missing = nullptr;
    for (const auto& call : prompts().calls())
        if (call.title == QLatin1String("Dataset Not Found"))
            missing = &call;
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->text, QStringLiteral("Cannot find dataset:\n%1\n\nDisplay name: B\n\nWould you like to locate it "
                                            "manually?")
                                 .arg(file("b.rtdc")));
    EXPECT_EQ(missing->buttons, (QStringList{"Yes", "No"}));
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 2 dataset(s)"));

    // Located by hand instead (the session's open dialog comes before the locate dialog).
    prompts().clear();
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    prompts().answerMessage(QStringLiteral("Yes"));
    prompts().answerFiles({file("b-moved.rtdc")});
    w().loadSession();
    finish();
    EXPECT_EQ(names().size(), 3u);

    // A grew: "Dataset Changed" with both numbers; No skips it and drops its copy silently.
    ASSERT_TRUE(QFile::rename(file("b-moved.rtdc"), file("b.rtdc")));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A", 4));
    prompts().clear();
    load(file("s.TN3"), {QStringLiteral("No")});
    const ScriptedPrompts::Call* changed = nullptr;
    for (const auto& call : prompts().calls())
        if (call.title == QLatin1String("Dataset Changed"))
            changed = &call;
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->text, QStringLiteral("Dataset \"A\" may have changed since the session was saved.\n\nExpected: 6 "
                                            "events, %1 bytes\nFound: 10 events, %2 bytes\n\nContinue loading this "
                                            "dataset?")
                                 .arg(sizeA)
                                 .arg(QFileInfo(file("a.rtdc")).size()));
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("B")});
    EXPECT_EQ(prompts().countTitled(QStringLiteral("Dataset Changed")), 1);
    EXPECT_EQ(prompts().countTitled(QStringLiteral("Error")), 0);
}

// Regression: a file whose feature columns differ from those saved, at the same number of
// events, asked "Dataset Changed" with "Expected: 6 events, N bytes / Found: 6 events, N
// bytes": nothing said what had changed.
TEST_F(MainWindowSessionsTest, DatasetChangedSaysWhenTheFeaturesDiffer)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    const QString savedHash = computeFeatureHash(*Access::entry(w(), 0).reader);
    const qint64 savedSize = QFileInfo(file("a.rtdc")).size();
    save(file("s.TN3"));
    // The same events, one column under another name of the same length.
    Measurement renamed = measurement("A");
    renamed.columns["bright_sd"] = renamed.columns["bright_avg"];
    renamed.columns.erase("bright_avg");
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), renamed);
    RTDCReader fresh;
    ASSERT_TRUE(fresh.open(file("a.rtdc").toStdString()));
    const QString foundHash = computeFeatureHash(fresh);
    ASSERT_NE(foundHash, savedHash);

    prompts().clear();
    load(file("s.TN3"), {QStringLiteral("Yes")});
    const ScriptedPrompts::Call* changed = nullptr;
    for (const auto& call : prompts().calls())
        if (call.title == QLatin1String("Dataset Changed"))
            changed = &call;
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->text.toStdString(),
              QStringLiteral("Dataset \"A\" may have changed since the session was saved.\n\nExpected: 6 events, %1 "
                             "bytes\nFound: 6 events, %2 bytes\nFeatures: other columns than the session saved (hash "
                             "of their names: expected %3, found %4).\n\nContinue loading this dataset?")
                  .arg(savedSize)
                  .arg(QFileInfo(file("a.rtdc")).size())
                  .arg(savedHash, foundHash)
                  .toStdString());
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("A")});
}

// Regression: the question showed figures the session file did not store: a fileSize that is
// no number as "0 bytes", a featureHash that is no text as "records none to compare with".
TEST_F(MainWindowSessionsTest, DatasetChangedNamesWhatTheFileHoldsInPlaceOfAFigure)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    const QString hash = computeFeatureHash(*Access::entry(w(), 0).reader);
    const qint64 size = QFileInfo(file("a.rtdc")).size();
    save(file("s.TN3"));
    const QJsonObject root = readJson(file("s.TN3"));
    const QString found = QStringLiteral("\nFound: 6 events, %1 bytes").arg(size);
    const struct {
        const char* key;
        QJsonValue value;
        QString expected; // the lines from "Expected:" up to the question
    } cases[] = {
        {"fileSize", QStringLiteral("big"),
         QStringLiteral("Expected: 6 events, size unknown (the session file holds \"big\")") + found},
        {"fileSize", 1.5, QStringLiteral("Expected: 6 events, size unknown (the session file holds 1.5)") + found},
        {"fileSize", -4, QStringLiteral("Expected: 6 events, size unknown (the session file holds -4)") + found},
        {"eventCount", QJsonValue::Null,
         QStringLiteral("Expected: events unknown (the session file holds null), %1 bytes").arg(size) + found},
        {"featureHash", 12345,
         QStringLiteral("Expected: 6 events, %1 bytes").arg(size) + found
             + QStringLiteral("\nFeatures: the session file holds 12345 where the hash of their names belongs, "
                              "nothing to compare with.")},
        // A missing figure is 0 and no hash, as the format says.
        {"featureHash", QJsonValue::Undefined,
         QStringLiteral("Expected: 6 events, %1 bytes").arg(size) + found
             + QStringLiteral("\nFeatures: the session file records none to compare with.")},
    };
    ASSERT_EQ(root.value("datasets").toArray().at(0).toObject().value("fingerprint").toObject().value("featureHash").toString(),
              hash);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + SavedStateReader::shown(c.value).toStdString());
        QJsonObject edited = root;
        QJsonArray datasets = edited.value("datasets").toArray();
        QJsonObject dataset = datasets.at(0).toObject();
        QJsonObject fingerprint = dataset.value("fingerprint").toObject();
        if (c.value.isUndefined())
            fingerprint.remove(QLatin1String(c.key));
        else
            fingerprint.insert(QLatin1String(c.key), c.value);
        dataset.insert("fingerprint", fingerprint);
        datasets.replace(0, dataset);
        edited.insert("datasets", datasets);
        ASSERT_TRUE(::Tervane3::Test::writeJson(file("edited.TN3"), edited));
        prompts().clear();
        load(file("edited.TN3"), {QStringLiteral("No")});
        const ScriptedPrompts::Call* changed = nullptr;
        for (const auto& call : prompts().calls())
            if (call.title == QLatin1String("Dataset Changed"))
                changed = &call;
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(changed->text.toStdString(),
                  QString(QStringLiteral("Dataset \"A\" may have changed since the session was saved.\n\n") + c.expected
                          + QStringLiteral("\n\nContinue loading this dataset?"))
                      .toStdString());
        EXPECT_TRUE(names().empty()) << "answered No";
    }
}

// Regression: keys the load does not read (a misspelt "contourMod") were dropped unsaid. The
// log names them once, with their places, and the session loads.
TEST_F(MainWindowSessionsTest, KeysTheLoadDoesNotReadAreNamedOnceInTheLog)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    w().openCombinePlotWindow();
    save(file("s.TN3"));
    {
        LoggedLines log;
        load(file("s.TN3"));
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("does not read"))) << line.toStdString();
    }
    QJsonObject root = readJson(file("s.TN3"));
    root = ::Tervane3::Test::replaced(root, {"datasets", "0", "contourMod"}, 2).toObject();
    root = ::Tervane3::Test::replaced(root, {"mainWindow", "colourMapIndex"}, 3).toObject();
    root = ::Tervane3::Test::replaced(root, {"combineWindows", "0", "exportSettings", "dpi"}, 300).toObject();
    ASSERT_TRUE(::Tervane3::Test::writeJson(file("edited.TN3"), root));
    prompts().clear();
    LoggedLines log;
    load(file("edited.TN3"));
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("A")});
    EXPECT_EQ(Access::combineWindows(w()).size(), 1u);
    QStringList named;
    for (const QString& line : log.lines())
        if (line.contains(QStringLiteral("does not read")))
            named << line;
    EXPECT_EQ(named.join('\n').toStdString(),
              "Load Session: edited.TN3: 3 keys that this version does not read, ignored: mainWindow.colourMapIndex, "
              "datasets[0].contourMod, combineWindows[0].exportSettings.dpi.");
    for (const ScriptedPrompts::Call& call : prompts().calls())
        EXPECT_TRUE(call.kind != ScriptedPrompts::Kind::Message || call.title == QLatin1String("Load Session"))
            << "not refused, no box: " << call.text.toStdString();
}

TEST_F(MainWindowSessionsTest, AMovedFolderLoadsWithoutAQuestion)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("day/data")));
    ::Tervane3::Test::writeMeasurement(file("day/data/a.rtdc").toStdString(), measurement("A"));
    open(file("day/data/a.rtdc"));
    save(file("day/s.TN3"));
    EXPECT_EQ(readJson(file("day/s.TN3")).value("datasets").toArray().at(0).toObject().value("filePath").toString(),
              QStringLiteral("data/a.rtdc"));
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("day"), QStringLiteral("moved")));
    prompts().clear();
    load(file("moved/s.TN3"));
    EXPECT_EQ(prompts().count(Kind::Message), 1); // the confirmation only
    ASSERT_EQ(w().datasets().size(), 1u);
    EXPECT_EQ(w().datasets()[0]->filePath, file("moved/data/a.rtdc").toStdString());
}

// Catches a session listing one file many times (under one path or other spellings of it)
// that opened, probed, checked and cached the file once for each dataset, each with a reader
// and a copy of the columns of its own, and asked about the file once for each dataset.
// The datasets of one file share its reader; each keeps its own saved state, and the session
// saved after such a load loads and saves again unchanged.
TEST_F(MainWindowSessionsTest, DatasetsOfOneFileShareItsReaderAndKeepTheirOwnState)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    ASSERT_TRUE(QFile::link(file("a.rtdc"), file("link.rtdc")));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("plain.TN3"));
    const QJsonObject plain = readJson(file("plain.TN3"));
    const QJsonObject a = plain.value("datasets").toArray().at(0).toObject();
    const QJsonObject b = plain.value("datasets").toArray().at(1).toObject();

    // A under five spellings and b once between them, each with a state of its own; two
    // of A's expect the file as it was before it grew (one question for both).
    const QStringList spellings{QStringLiteral("a.rtdc"), QStringLiteral("./a.rtdc"), QStringLiteral("sub/../a.rtdc"),
                                QStringLiteral("link.rtdc"), file("a.rtdc")};
    QJsonObject grown = a.value("fingerprint").toObject();
    grown.insert("eventCount", 5);
    QJsonArray datasets;
    for (int i = 0; i < spellings.size(); ++i) {
        QJsonObject object = a;
        object.insert("filePath", spellings[i]);
        object.insert("displayName", QStringLiteral("A%1").arg(i));
        object.insert("xFeatureName", i % 2 ? "deform" : "area_um");
        object.insert("contourMode", i % 3);
        object.insert("currentEventIndex", i);
        QJsonObject filter = object.value("filter").toObject();
        filter.insert("enabled", true);
        filter.insert("rules", QJsonArray{filterRuleToJson(rangeRule("area_um", 10.0 * i, 100.0 + i))});
        object.insert("filter", filter);
        if (i == 1 || i == 3)
            object.insert("fingerprint", grown);
        datasets.append(object);
        if (i == 2)
            datasets.append(b);
    }
    QJsonObject root = plain;
    root.insert("datasets", datasets);
    root.insert("mainWindow", QJsonObject{{"activeDatasetIndex", 4}});
    ASSERT_TRUE(::Tervane3::Test::writeJson(file("many.TN3"), root));

    const auto entryState = [this](size_t i) {
        const DatasetEntry& entry = Access::entry(w(), i);
        return QStringList{entry.displayName, QString::fromStdString(entry.xFeatureName),
                           QString::number(entry.contourMode), QString::number(entry.currentEventIndex),
                           QString::fromUtf8(QJsonDocument(filterToJson(entry.filter)).toJson(QJsonDocument::Compact))};
    };
    std::vector<QStringList> saved;
    for (int i = 0; i < datasets.size(); ++i) {
        DatasetEntry expected;
        applyDatasetJson(expected, datasets.at(i).toObject());
        saved.push_back(QStringList{expected.displayName, QString::fromStdString(expected.xFeatureName),
                                    QString::number(expected.contourMode), QString::number(expected.currentEventIndex),
                                    QString::fromUtf8(QJsonDocument(filterToJson(expected.filter))
                                                          .toJson(QJsonDocument::Compact))});
    }

    std::optional<::Tervane3::Test::LoggedLines> logged(std::in_place);
    prompts().clear();
    load(file("many.TN3"), {QStringLiteral("Yes")});
    const auto countLines = [&logged](const QString& start) {
        const QStringList lines = logged->lines();
        return std::count_if(lines.begin(), lines.end(), [&start](const QString& line) { return line.startsWith(start); });
    };
    // Two files: each probed and checked once, opened and cached once.
    EXPECT_EQ(countLines(QStringLiteral("Probe of ")), 4);
    EXPECT_EQ(countLines(QStringLiteral("Opened ")), 2);
    EXPECT_EQ(prompts().countTitled(QStringLiteral("Dataset Changed")), 1);
    const ScriptedPrompts::Call* changed = nullptr;
    for (const auto& call : prompts().calls())
        if (call.title == QLatin1String("Dataset Changed"))
            changed = &call;
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->text.startsWith(QStringLiteral("Dataset \"A1\" may have changed")));
    EXPECT_TRUE(changed->text.contains(QStringLiteral("The session lists this file 2 times; the answer holds for each.")))
        << changed->text.toStdString();

    ASSERT_EQ(w().datasets().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entryState(i), saved[i]);
        EXPECT_TRUE(Access::entry(w(), i).featuresLoaded);
        const bool ofA = i != 3;
        EXPECT_EQ(Access::entry(w(), i).reader == Access::entry(w(), 0).reader, ofA);
    }
    EXPECT_EQ(Access::activeIndex(w()), 4);
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 6 dataset(s)"));

    // Saved, loaded and saved again: the same state, the same file but for its time.
    save(file("first.TN3"));
    QJsonObject first = readJson(file("first.TN3"));
    logged.emplace();
    prompts().clear();
    load(file("first.TN3"));
    EXPECT_EQ(prompts().count(Kind::Message), 1); // the load's confirmation only
    EXPECT_EQ(countLines(QStringLiteral("Opened ")), 2);
    ASSERT_EQ(w().datasets().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entryState(i), saved[i]);
        EXPECT_EQ(Access::entry(w(), i).reader == Access::entry(w(), 0).reader, i != 3);
    }
    save(file("again.TN3"));
    QJsonObject again = readJson(file("again.TN3"));
    first.remove("savedAt");
    again.remove("savedAt");
    EXPECT_EQ(QJsonDocument(again).toJson().toStdString(), QJsonDocument(first).toJson().toStdString());
}

// Catches a file the session lists several times being asked about once for each dataset:
// a missing file is asked for once (No leaves each of its datasets out), a file that cannot
// be opened gets one box; each box says how many datasets it holds for.
TEST_F(MainWindowSessionsTest, AFileListedSeveralTimesIsAskedAboutOnce)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    save(file("plain.TN3"));
    const QJsonObject a = readJson(file("plain.TN3")).value("datasets").toArray().at(0).toObject();
    QFile broken(file("broken.rtdc"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a measurement");
    broken.close();

    struct Case
    {
        const char* name;
        QStringList paths;
        QString title;
        QString line;
    };
    const std::vector<Case> cases{
        {"missing", {"gone.rtdc", "./gone.rtdc", "gone.rtdc"}, QStringLiteral("Dataset Not Found"),
         QStringLiteral("The session lists this file 3 times; the answer holds for each.")},
        {"unreadable", {"broken.rtdc", "./broken.rtdc"}, QStringLiteral("Error"),
         QStringLiteral("The session lists this file 2 times; none of them is loaded.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonArray datasets{a};
        for (const QString& path : c.paths) {
            QJsonObject object = a;
            object.insert("filePath", path);
            datasets.append(object);
        }
        QJsonObject root = readJson(file("plain.TN3"));
        root.insert("datasets", datasets);
        ASSERT_TRUE(::Tervane3::Test::writeJson(file("s.TN3"), root));
        std::optional<::Tervane3::Test::ExpectQtWarnings> warnings;
        if (c.title == QLatin1String("Error"))
            warnings.emplace();
        prompts().clear();
        load(file("s.TN3"), {QStringLiteral("No")});
        EXPECT_EQ(prompts().countTitled(c.title), 1);
        const auto box = std::find_if(prompts().calls().begin(), prompts().calls().end(),
                                      [&c](const ScriptedPrompts::Call& call) { return call.title == c.title; });
        ASSERT_NE(box, prompts().calls().end());
        EXPECT_TRUE(box->text.contains(c.line)) << box->text.toStdString();
        EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("A")});
    }
}

// Catches the datasets that were to share the file of a session dataset removed while the
// session loaded vanishing with it: the first of them opens the file itself.
TEST_F(MainWindowSessionsTest, ADatasetOfAFileWhoseFirstDatasetIsRemovedDuringTheLoadStays)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("plain.TN3"));
    QJsonObject root = readJson(file("plain.TN3"));
    QJsonArray datasets = root.value("datasets").toArray();
    for (const char* name : {"A1", "A2"}) {
        QJsonObject again = datasets.at(0).toObject();
        again.insert("filePath", "./a.rtdc");
        again.insert("displayName", name);
        again.insert("contourMode", 2);
        datasets.append(again);
    }
    root.insert("datasets", datasets);
    ASSERT_TRUE(::Tervane3::Test::writeJson(file("s.TN3"), root));

    // A opens first; B is held back until A is cached and removed.
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    auto& queue = Access::sessionQueue(w());
    ASSERT_EQ(queue.size(), 1u);
    const auto heldBack = queue.front();
    queue.pop();
    Access::sessionLoading(w()) = false;
    ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    Access::sessionLoading(w()) = true;
    ASSERT_EQ(names(), std::vector<QString>{QStringLiteral("a.rtdc")});
    list()->setCurrentRow(0);
    w().removeDataset();
    ASSERT_TRUE(w().datasets().empty());
    queue.push(heldBack);
    Access::continueWaitingWork(w());
    finish();

    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A1"), QStringLiteral("A2")}));
    ASSERT_EQ(w().datasets().size(), 3u);
    EXPECT_EQ(Access::entry(w(), 1).reader, Access::entry(w(), 2).reader);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Access::entry(w(), i).featuresLoaded);
        EXPECT_EQ(Access::entry(w(), i).contourMode, 2);
        EXPECT_EQ(Access::entry(w(), i).reader->eventCount(), 6);
    }
}

TEST_F(MainWindowSessionsTest, Versions)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    save(file("s.TN3"));
    QJsonObject root = readJson(file("s.TN3"));
    struct Case {
        const char* name;
        QJsonValue version; // undefined: key removed
        bool loads;
    };
    const Case cases[] = {
        {"missing", QJsonValue(QJsonValue::Undefined), false},
        {"zero", 0, false},
        {"text", QStringLiteral("1"), false},
        {"array", QJsonArray{1}, false},
        {"newer", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject changed = root;
        if (c.version.isUndefined())
            changed.remove("version");
        else
            changed.insert("version", c.version);
        QFile out(file("v.TN3"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(changed).toJson());
        out.close();
        prompts().clear();
        ::Tervane3::Test::ExpectQtWarnings logged;
        load(file("v.TN3"));
        if (c.loads) {
            EXPECT_EQ(prompts().countTitled(QStringLiteral("Warning")), 1);
            EXPECT_EQ(info(), QStringLiteral("Session loaded: 1 dataset(s)"));
            EXPECT_EQ(logged.count(), 0);
        } else {
            ASSERT_GE(prompts().calls().size(), 1u);
            EXPECT_EQ(prompts().last()->title, QStringLiteral("Error"));
            EXPECT_EQ(prompts().last()->text, QStringLiteral("Unrecognized session file format."));
            // Regression: refusals left no trace in the log.
            EXPECT_EQ(logged.count(), 1);
            EXPECT_EQ(logged.lastMessage(),
                      "Load Session refused " + file("v.TN3").toStdString() + ": Unrecognized session file format.");
            // The current session stays.
            EXPECT_EQ(w().datasets().size(), 1u);
        }
    }
}

TEST_F(MainWindowSessionsTest, AFileOfTheWrongShapeChangesNothing)
{
    // Catches a load that closed every dataset and window and then reported "Session
    // loaded: 0 dataset(s)" for a document whose lists or objects had the wrong type.
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    Access::entry(w(), 0).filter.addRule(rangeRule("area_um", 1, 2));
    w().addFilterGroup("g");
    save(file("s.TN3"));
    const QJsonObject saved = readJson(file("s.TN3"));
    const std::vector<DatasetEntry*> before = {&Access::entry(w(), 0), &Access::entry(w(), 1)};
    const int active = Access::activeIndex(w());

    const auto datasetWith = [&](const char* key, const QJsonValue& value) {
        QJsonArray datasets = saved.value("datasets").toArray();
        QJsonObject first = datasets.at(0).toObject();
        first.insert(key, value);
        datasets[0] = first;
        return datasets;
    };
    const auto filterRules = [&](const QJsonValue& rules) {
        QJsonObject filter = saved.value("datasets").toArray().at(0).toObject().value("filter").toObject();
        filter.insert("rules", rules);
        return datasetWith("filter", filter);
    };
    const auto compensation = [&](const QJsonArray& channels, const QJsonArray& matrix) {
        QJsonArray datasets = saved.value("datasets").toArray();
        QJsonObject first = datasets.at(0).toObject();
        first.insert("ctcApplied", true);
        first.insert("ctcChannels", channels);
        first.insert("spilloverMatrix", matrix);
        datasets[0] = first;
        return datasets;
    };
    const auto gate = [](const char* type, int scaleXMode) {
        return QJsonObject{{"type", type}, {"featureName", "area_um"}, {"featureNameY", "deform"},
                           {"polygonVertices", QJsonArray{QJsonArray{0, 0}, QJsonArray{100, 0}, QJsonArray{0, 1}}},
                           {"scaleXMode", scaleXMode}};
    };
    QJsonArray manyWindows;
    for (int i = 0; i <= sessionMaxCombineWindows; ++i)
        manyWindows.append(QJsonObject{});
    struct Case {
        const char* key;
        QJsonValue value;
        const char* reason;
    };
    const Case cases[] = {
        {"datasets", QStringLiteral("a.rtdc"), "datasets is a string, not an array"},
        {"datasets", QJsonArray{QJsonObject{}, 2}, "datasets[1] is a number, not an object"},
        {"datasets", datasetWith("filter", QJsonArray{}), "datasets[0].filter is an array, not an object"},
        {"datasets", filterRules(QJsonObject{}), "datasets[0].filter.rules is an object, not an array"},
        {"datasets", filterRules(QJsonArray{QStringLiteral("Range")}), "datasets[0].filter.rules[0] is a string, not an object"},
        {"filterGroups", QJsonObject{}, "filterGroups is an object, not an array"},
        {"filterGroups", QJsonArray{QJsonObject{{"id", 0}, {"rules", 3}}}, "filterGroups[0].rules is a number, not an array"},
        {"combineWindows", QJsonArray{QJsonArray{}}, "combineWindows[0] is an array, not an object"},
        {"statEvalWindows", true, "statEvalWindows is a boolean, not an array"},
        // Regression: made-up rules were read leniently (a group polygon typed "polygon" became
        // a range rule keeping no event, a bound "300" the bound 0, a polygon's scale mode 3 the
        // mode 2), a window's list of the wrong type read as empty, and no list was bounded.
        {"filterGroups", QJsonArray{QJsonObject{{"id", 0}, {"name", "g"}, {"rules", QJsonArray{gate("polygon", 0)}}}},
         R"(Filter group 1 ("g"), rule 1: "type" is the text "polygon", neither "Range" nor "Polygon")"},
        {"datasets", filterRules(QJsonArray{QJsonObject{{"type", "Range"}, {"minValue", "300"}, {"maxValue", 400}}}),
         R"(Dataset 1 ("A"), rule 1: "minValue" is the text "300", not a number)"},
        {"datasets", filterRules(QJsonArray{gate("Polygon", 3)}), R"(Dataset 1 ("A"), rule 1: "scaleXMode" is 3, not 0, 1 or 2)"},
        {"statEvalWindows", QJsonArray{QJsonObject{{"categories", "Baseline"}}},
         "statEvalWindows[0].categories is a string, not an array"},
        {"combineWindows", manyWindows, "combineWindows holds 51 combine plot windows, more than the 50 a session may hold"},
        // Regression: a matrix value that was not a number became 0, a matrix of another size
        // than the channels' square was dropped, and the compensation changed without a word.
        {"datasets", compensation({1, 2}, {1, "0.1", 0, 1}), "datasets[0].spilloverMatrix[1] is a string, not a number"},
        {"datasets", compensation({1, 2}, {1, 0.1, 1}), "datasets[0].spilloverMatrix holds 3 values for 2 channels, not 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        QJsonObject changed = saved;
        changed.insert(c.key, c.value);
        QFile out(file("bad.TN3"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(changed).toJson());
        out.close();
        prompts().clear();
        Access::infoLabel(w())->setText(QStringLiteral("before"));
        ::Tervane3::Test::ExpectQtWarnings logged;
        load(file("bad.TN3"));
        EXPECT_EQ(logged.count(), 1);
        EXPECT_EQ(logged.lastMessage(), "Load Session refused Invalid session file: " + file("bad.TN3").toStdString()
                                            + " " + c.reason + ".");

        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->title, QStringLiteral("Error"));
        EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Critical);
        EXPECT_EQ(prompts().last()->text.toStdString(),
                  "Invalid session file: " + file("bad.TN3").toStdString() + "\n" + c.reason + ".");
        // The same datasets (not reopened), groups, active dataset and info line.
        ASSERT_EQ(w().datasets().size(), 2u);
        EXPECT_EQ(w().datasets()[0].get(), before[0]);
        EXPECT_EQ(w().datasets()[1].get(), before[1]);
        EXPECT_EQ(w().datasets()[0]->filter.ruleCount(), 1);
        EXPECT_EQ(w().filterGroups().size(), 1u);
        EXPECT_EQ(Access::activeIndex(w()), active);
        EXPECT_EQ(info(), QStringLiteral("before"));
        EXPECT_FALSE(Access::sessionLoading(w()));
    }
    // The unchanged file still loads.
    load(file("s.TN3"));
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 2 dataset(s)"));
}

// Catches malformed files that were accepted (a key given twice, the last one winning: an
// empty last "datasets" emptied the workspace without a word) or refused without the file
// or the reason (an array at the top level), and a first character placed at the end of
// the file. Each is refused with its reason, before anything changes.
TEST_F(MainWindowSessionsTest, MalformedFilesAreRefusedWithTheirReasonBeforeAnythingChanges)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("s.TN3"));
    const QByteArray saved = readBytes(file("s.TN3")).trimmed();
    ASSERT_TRUE(saved.startsWith('{') && saved.endsWith('}'));
    const std::vector<DatasetEntry*> before = {&Access::entry(w(), 0), &Access::entry(w(), 1)};

    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    const Case cases[] = {
        {"datasets given twice, the last empty", saved.left(saved.size() - 1) + ",\n    \"datasets\": []\n}\n",
         "The key \"datasets\" is given twice."},
        {"an array at the top level", '[' + saved + ']', "The top level is an array, not an object."},
        {"binary", QByteArray("\x01\x9c\n\xff{", 5), "illegal value at line 1, column 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile out(file("bad.TN3"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        prompts().clear();
        Access::infoLabel(w())->setText(QStringLiteral("before"));
        ::Tervane3::Test::ExpectQtWarnings logged;
        load(file("bad.TN3"));
        const std::string text = "Invalid session file: " + file("bad.TN3").toStdString() + "\n" + c.reason;
        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->title.toStdString(), "Error");
        EXPECT_EQ(prompts().last()->text.toStdString(), text);
        EXPECT_EQ(logged.count(), 1);
        EXPECT_EQ(logged.lastMessage(), "Load Session refused " + QString::fromStdString(text).replace('\n', ' ').toStdString());
        ASSERT_EQ(w().datasets().size(), 2u);
        EXPECT_EQ(w().datasets()[0].get(), before[0]);
        EXPECT_EQ(w().datasets()[1].get(), before[1]);
        EXPECT_EQ(info().toStdString(), "before");
        EXPECT_FALSE(Access::sessionLoading(w()));
    }
}

// Catches a load that closed the open session before it asked about a saved dataset whose
// file is missing, and kept no record of the answer.
TEST_F(MainWindowSessionsTest, AMissingDatasetIsAskedAboutBeforeAnythingClosesAndTheAnswerIsLogged)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    w().openCombinePlotWindow();
    for (const auto& entry : w().datasets())
        Access::combineWindows(w()).back()->addDataset(entry->id);
    save(file("s.TN3"));
    // The tool windows list both datasets and an index that names no dataset of the session.
    QJsonObject root = readJson(file("s.TN3"));
    QJsonArray combine = root.value("combineWindows").toArray();
    ASSERT_EQ(combine.size(), 1);
    QJsonObject rows = combine.at(0).toObject();
    QJsonArray rowList = rows.value("datasets").toArray();
    ASSERT_EQ(rowList.size(), 2);
    rowList.append(QJsonObject{{"datasetSessionIndex", 7}});
    rows.insert("datasets", rowList);
    root.insert("combineWindows", QJsonArray{rows});
    root.insert("statEvalWindows",
                QJsonArray{QJsonObject{{"categories", QJsonArray{QJsonObject{
                                                          {"name", "C"},
                                                          {"entries", QJsonArray{QJsonObject{{"datasetSessionIndex", 0}},
                                                                                 QJsonObject{{"datasetSessionIndex", 1}},
                                                                                 QJsonObject{{"datasetSessionIndex", 7}}}}}}}}});
    ASSERT_TRUE(::Tervane3::Test::writeJson(file("s.TN3"), root));
    ASSERT_TRUE(QFile::rename(file("b.rtdc"), file("b-moved.rtdc")));
    w().openStatisticalEvalWindow();

    std::vector<size_t> openWhileAsked;
    prompts().whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.title == QLatin1String("Dataset Not Found"))
            openWhileAsked = {w().datasets().size(), Access::statEvalWindows(w()).size()};
    };
    struct Case {
        const char* answer;
        QString located;
        QString logged;
        size_t loaded;
    };
    const QString missing = QStringLiteral("Load Session: dataset \"B\" not found at %1").arg(file("b.rtdc"));
    const Case cases[] = {
        {"No", QString(), missing + QStringLiteral("; left out (answered No)."), 1},
        {"Yes", QString(), missing + QStringLiteral("; left out (no file chosen)."), 1},
        {"Yes", file("b-moved.rtdc"), missing + QStringLiteral("; located as %1.").arg(file("b-moved.rtdc")), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        openWhileAsked.clear();
        const std::vector<size_t> openBefore = {w().datasets().size(), Access::statEvalWindows(w()).size()};
        prompts().clear();
        prompts().answerMessage(QStringLiteral("OK"));
        prompts().answerFiles({file("s.TN3")});
        prompts().answerMessage(QLatin1String(c.answer));
        if (!c.located.isEmpty())
            prompts().answerFiles({c.located});
        LoggedLines log;
        const ::Tervane3::Test::ExpectQtWarnings warnings;
        w().loadSession();
        finish();
        // Asked while the open session still stood.
        EXPECT_EQ(openWhileAsked, openBefore);
        EXPECT_EQ(w().datasets().size(), c.loaded);
        EXPECT_TRUE(log.lines().contains(c.logged)) << log.lines().join(QLatin1Char('\n')).toStdString();
        // The windows leave out the rows of a dataset left out without a word, and name the
        // index that is no dataset of the session in their status line and the log.
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return Access::statEvalWindows(w()).size() == 1; }));
        ASSERT_EQ(Access::combineWindows(w()).size(), 1u);
        const CombinePlotWindow* combineWindow = Access::combineWindows(w()).front();
        const StatisticalEvalWindow* statsWindow = Access::statEvalWindows(w()).front();
        EXPECT_EQ(combineWindow->datasetEntries().size(), c.loaded);
        ASSERT_EQ(statsWindow->categories().size(), 1u);
        EXPECT_EQ(static_cast<size_t>(statsWindow->categories().front()->entryCount()), c.loaded);
        const QString combineNote =
            QStringLiteral("The datasetSessionIndex 7 of datasets[2] names no dataset of the session; it was left out.");
        const QString statsNote = QStringLiteral(
            "The datasetSessionIndex 7 of an entry of \"C\" names no dataset of the session; the entry was left out.");
        EXPECT_EQ(combineWindow->statusBar()->currentMessage(), combineNote);
        EXPECT_EQ(statsWindow->statusBar()->currentMessage(), statsNote);
        EXPECT_EQ(warnings.count(), 2);
    }
    prompts().whileOpen = nullptr;
}

// Catches a duplicate whose "duplicateOfIndex" names no dataset of the file (1e300, a text,
// its own index, a duplicate listed after it) vanishing from the load without a word; a
// duplicate of a good source, listed before or after it, still comes back.
TEST_F(MainWindowSessionsTest, ADuplicateWhoseSourceIndexNamesNoDatasetIsNamedInTheReport)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    list()->setCurrentRow(0);
    w().duplicateDataset();
    save(file("s.TN3"));
    QJsonObject root = readJson(file("s.TN3"));
    QJsonArray datasets = root.value("datasets").toArray();
    ASSERT_EQ(datasets.size(), 2);
    const QJsonObject original = datasets.at(0).toObject();
    const QJsonObject duplicate = datasets.at(1).toObject();
    ASSERT_TRUE(duplicate.value("isDuplicate").toBool());
    ASSERT_EQ(duplicate.value("duplicateOfIndex").toInt(), 0);

    struct Case
    {
        const char* name;
        QJsonValue source; // undefined: the key is left out
        QString reason;    // empty: the duplicate is made
    };
    // datasets[0] is A; the cases follow from datasets[1] on.
    const Case cases[] = {
        {"good", 0, QString()},
        {"huge", 1e300, QStringLiteral("its \"duplicateOfIndex\" 1e+300 is not the index of a dataset in the session")},
        {"beyond", 42, QStringLiteral("its \"duplicateOfIndex\" 42 is not the index of a dataset in the session")},
        {"negative", -1, QStringLiteral("its \"duplicateOfIndex\" -1 is not the index of a dataset in the session")},
        {"fraction", 0.5, QStringLiteral("its \"duplicateOfIndex\" 0.5 is not the index of a dataset in the session")},
        {"text", QStringLiteral("0"),
         QStringLiteral("its \"duplicateOfIndex\" \"0\" is not the index of a dataset in the session")},
        {"none", QJsonValue(QJsonValue::Undefined), QStringLiteral("its \"duplicateOfIndex\" is missing")},
        {"itself", 8, QStringLiteral("its \"duplicateOfIndex\" 8 is its own index")},
        {"forward", 10, QStringLiteral("its \"duplicateOfIndex\" 10 is the index of a duplicate listed after it")},
        {"later good", 0, QString()},
    };
    datasets = QJsonArray{original};
    for (const Case& c : cases) {
        QJsonObject object = duplicate;
        object.insert("displayName", QLatin1String(c.name));
        if (c.source.isUndefined())
            object.remove("duplicateOfIndex");
        else
            object.insert("duplicateOfIndex", c.source);
        datasets.append(object);
    }
    root.insert("datasets", datasets);
    QFile edited(file("duplicates.TN3"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(QJsonDocument(root).toJson());
    edited.close();

    const ::Tervane3::Test::ExpectQtWarnings warnings;
    LoggedLines log;
    load(file("duplicates.TN3"));
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("good"), QStringLiteral("later good")}));
    EXPECT_EQ(w().datasets()[0]->reader, w().datasets()[2]->reader);
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 3 dataset(s)"));
    QStringList expected;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        if (!cases[i].reason.isEmpty())
            expected << QStringLiteral("Load Session: the duplicate \"%1\" (datasets[%2]) was left out: %3.")
                            .arg(QLatin1String(cases[i].name))
                            .arg(i + 1)
                            .arg(cases[i].reason);
    }
    for (const QString& line : expected)
        EXPECT_TRUE(log.lines().contains(line)) << line.toStdString();
    EXPECT_EQ(warnings.count(), expected.size());
    // The status line shows the first five and counts the rest; its tooltip lists all.
    ASSERT_GT(expected.size(), 5);
    EXPECT_EQ(Access::statusText(w()), expected.mid(0, 5).join(QLatin1Char(' '))
                                           + QStringLiteral(" \u2026 and %1 more (all in the tooltip and the log).")
                                                 .arg(expected.size() - 5));
    EXPECT_EQ(Access::statusLabel(w())->toolTip(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(prompts().count(Kind::Message), 1) << "the question before loading, no box";

    // A later message takes the status line: hovering it must not list the old report.
    QLabel* status = Access::statusLabel(w());
    const auto hover = [status] {
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), status->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(status, &event);
        return status->toolTip();
    };
    EXPECT_EQ(hover(), expected.join(QLatin1Char('\n'))) << "the report still shown keeps its list";
    status->setText(QStringLiteral("Export done."));
    EXPECT_EQ(hover(), QString());
}

// Catches main-window values of a session that were replaced by their defaults without a
// word: each is named in the load's report (the log and the status line) with what was taken.
TEST_F(MainWindowSessionsTest, ReplacedMainWindowValuesAreNamedInTheReport)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("s.TN3"));
    const QJsonObject root = readJson(file("s.TN3"));

    struct Case
    {
        const char* key;
        QJsonValue value;
        int colorMap;
        int active;
        QString note; // after "Load Session: The <key> <value> of the main window "
    };
    const QString notIndex = QStringLiteral("is not the index of a dataset in the session; 0 was taken.");
    const QString noColorMap = QStringLiteral("is none of the choices 0 to 5; 0 was taken.");
    const Case cases[] = {
        {"colorMapIndex", 6, 0, 1, noColorMap},
        {"colorMapIndex", -1, 0, 1, noColorMap},
        {"colorMapIndex", 2.5, 0, 1, noColorMap},
        {"colorMapIndex", QStringLiteral("2"), 0, 1, noColorMap},
        {"expertMode", QStringLiteral("yes"), 0, 1, QStringLiteral("is not true or false; false was taken.")},
        {"expertMode", 1, 0, 1, QStringLiteral("is not true or false; false was taken.")},
        // This version has no expert mode, and a save writes it off.
        {"expertMode", true, 0, 1, QStringLiteral("cannot be switched on in this version; false was taken.")},
        {"activeDatasetIndex", 2, 0, 0, notIndex},
        {"activeDatasetIndex", -2, 0, 0, notIndex},
        {"activeDatasetIndex", 0.5, 0, 0, notIndex},
        {"activeDatasetIndex", QStringLiteral("1"), 0, 0, notIndex},
        {"activeDatasetIndex", QJsonValue::Null, 0, 0, notIndex},
    };
    for (const Case& c : cases) {
        const QString shown = SavedStateReader::shown(c.value);
        SCOPED_TRACE(std::string(c.key) + " " + shown.toStdString());
        QJsonObject edited = root;
        QJsonObject mainWindow = root.value("mainWindow").toObject();
        mainWindow.insert(QLatin1String(c.key), c.value);
        edited.insert("mainWindow", mainWindow);
        QFile out(file("edited.TN3"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(edited).toJson());
        out.close();
        prompts().clear();

        const ::Tervane3::Test::ExpectQtWarnings warnings;
        LoggedLines log;
        load(file("edited.TN3"));
        ASSERT_EQ(w().datasets().size(), 2u);
        EXPECT_EQ(w().colorMapIndex(), c.colorMap);
        EXPECT_EQ(Access::activeIndex(w()), c.active);
        const QString line =
            QStringLiteral("Load Session: The %1 %2 of the main window %3").arg(QLatin1String(c.key), shown, c.note);
        EXPECT_TRUE(log.lines().contains(line)) << line.toStdString();
        EXPECT_EQ(warnings.count(), 1);
        EXPECT_EQ(Access::statusText(w()), line);
    }
}

// Catches a Load Session that closed open statistics windows without asking (Clear Session
// asks about them).
TEST_F(MainWindowSessionsTest, LoadingAsksBeforeItClosesAStatisticsWindow)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    save(file("s.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    w().openStatisticalEvalWindow();
    ASSERT_EQ(Access::statEvalWindows(w()).size(), 1u);

    prompts().clear();
    prompts().answerMessage(QStringLiteral("Cancel"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    ASSERT_EQ(prompts().calls().size(), 1u);
    EXPECT_EQ(prompts().calls().front().title, QStringLiteral("Load Session"));
    EXPECT_EQ(prompts().calls().front().buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(Access::statEvalWindows(w()).size(), 1u);
    EXPECT_TRUE(w().datasets().empty());

    prompts().clear();
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    finish();
    EXPECT_TRUE(Access::statEvalWindows(w()).empty());
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("A")});
}

// Catches a name given while the session loaded that the load's completion silently put
// back to the saved one.
TEST_F(MainWindowSessionsTest, ADatasetRenamedWhileTheSessionLoadsKeepsItsName)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("s.TN3"));

    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    // A caches while B waits; B is held back until A has been renamed.
    auto& queue = Access::sessionQueue(w());
    ASSERT_EQ(queue.size(), 1u);
    const auto b = queue.front();
    queue.pop();
    Access::sessionLoading(w()) = false;
    ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    Access::sessionLoading(w()) = true;
    ASSERT_EQ(w().datasets().size(), 1u);
    list()->setCurrentRow(0);
    auto* nameEdit = w().findChild<QLineEdit*>(QStringLiteral("datasetNameEdit"));
    nameEdit->setText(QStringLiteral("Mine"));
    emit nameEdit->editingFinished();
    ASSERT_EQ(names(), std::vector<QString>{QStringLiteral("Mine")});

    queue.push(b);
    Access::continueWaitingWork(w());
    finish();
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("Mine"), QStringLiteral("B")}));
    EXPECT_TRUE(list()->item(0)->text().contains(QStringLiteral("Mine")));
    save(file("again.TN3"));
    EXPECT_EQ(readJson(file("again.TN3")).value("datasets").toArray().at(0).toObject().value("displayName").toString(),
              QStringLiteral("Mine"));
    // The next load takes the names of its file again.
    load(file("s.TN3"));
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
}

// Catches a dataset opened while a session loaded whose switch of a group made meanwhile
// (id 0, the first after the load cleared the groups) turned on the session's own group 0
// once the file's groups replaced those of the window.
TEST_F(MainWindowSessionsTest, ADatasetOpenedWhileTheSessionLoadsSwitchesNoGroupOfTheFile)
{
    for (const char* name : {"a", "b", "e"})
        ::Tervane3::Test::writeMeasurement(file(QStringLiteral("%1.rtdc").arg(QLatin1String(name))).toStdString(),
                                           measurement(name));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    const int fileGroup = w().addFilterGroup("Of the file");
    ASSERT_EQ(fileGroup, 0);
    save(file("s.TN3"));

    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    // A caches while B waits; B is held back until E has been opened and switched.
    auto& queue = Access::sessionQueue(w());
    ASSERT_EQ(queue.size(), 1u);
    const auto b = queue.front();
    queue.pop();
    Access::sessionLoading(w()) = false;
    ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
    open(file("e.rtdc"));
    Access::sessionLoading(w()) = true;
    ASSERT_EQ(w().datasets().size(), 2u);
    const int made = w().addFilterGroup("Made while loading");
    ASSERT_EQ(made, fileGroup);
    const int e = w().datasets()[1]->id;
    w().setGroupEnabled(e, made, true);

    queue.push(b);
    Access::continueWaitingWork(w());
    finish();
    ASSERT_EQ(w().filterGroups().size(), 1u);
    EXPECT_EQ(w().filterGroups().front()->name, "Of the file");
    const DatasetEntry* opened = w().findDatasetById(e);
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(w().isGroupEnabled(opened, fileGroup));
}

// Catches a Clear Session that kept the files File > Open was still to open (after a file
// being cached, or behind a session being loaded): they opened anew into the emptied window.
// The box names how many will not be opened, and the session's own datasets stop too.
TEST_F(MainWindowSessionsTest, ClearingEndsTheFilesQueuedByOpen)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        ::Tervane3::Test::writeMeasurement(file(QStringLiteral("%1.rtdc").arg(QLatin1String(name))).toStdString(),
                                           measurement(name));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("s.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    ASSERT_TRUE(w().datasets().empty());

    // It names every kind of window it closes, the image galleries too.
    const QString box = QStringLiteral("This will close all datasets, combine plot windows,\nstatistical evaluation "
                                       "windows and image gallery windows.\n3 files waiting to open will not be "
                                       "opened.\nUnsaved changes will be lost.\n\nContinue?");
    for (const bool duringALoad : {false, true}) {
        SCOPED_TRACE(duringALoad ? "during a session load" : "after a file being cached");
        if (duringALoad) {
            prompts().answerFiles({file("s.TN3")});
            w().loadSession();
            ASSERT_TRUE(Access::sessionLoading(w()));
            ASSERT_EQ(Access::sessionQueue(w()).size(), 1u);
        } else {
            Access::addDataset(w(), file("a.rtdc"));
        }
        ASSERT_TRUE(Access::preloadBusy(w()));
        // Chosen in one dialog while A caches.
        prompts().answerFiles({file("c.rtdc"), file("d.rtdc"), file("e.rtdc")});
        w().openFile();
        ASSERT_EQ(Access::pendingPaths(w()), 3u);

        prompts().clear();
        prompts().answerMessage(QStringLiteral("OK"));
        w().clearSession();
        ASSERT_NE(prompts().last(), nullptr);
        EXPECT_EQ(prompts().last()->title, QStringLiteral("Clear Session"));
        EXPECT_EQ(prompts().last()->text, box);
        EXPECT_EQ(Access::pendingPaths(w()), 0u);
        EXPECT_FALSE(Access::sessionLoading(w()));
        EXPECT_TRUE(Access::sessionQueue(w()).empty());
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w()));
        // A finish reported after the wait opens nothing either.
        QCoreApplication::processEvents();
        EXPECT_TRUE(w().datasets().empty());
        EXPECT_FALSE(info().startsWith(QStringLiteral("Session loaded")));
        EXPECT_EQ(prompts().countTitled(QStringLiteral("Error")), 0);
    }
}

// Catches a Load Session that kept the files File > Open was still to open: a one-dataset
// session then reported "Session loaded: 4 dataset(s)" and was saved with the three strangers.
// A file chosen with File > Open while the session loads is still opened after it.
TEST_F(MainWindowSessionsTest, LoadingEndsTheFilesQueuedBeforeButNotThoseOpenedDuringIt)
{
    for (const char* name : {"x", "a", "b", "c", "d", "e"})
        ::Tervane3::Test::writeMeasurement(file(QStringLiteral("%1.rtdc").arg(QLatin1String(name))).toStdString(),
                                           measurement(name));
    open(file("x.rtdc"));
    save(file("s.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();

    Access::addDataset(w(), file("a.rtdc"));
    ASSERT_TRUE(Access::preloadBusy(w()));
    prompts().answerFiles({file("b.rtdc"), file("c.rtdc"), file("d.rtdc")});
    w().openFile();
    ASSERT_EQ(Access::pendingPaths(w()), 3u);

    prompts().clear();
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    ASSERT_FALSE(prompts().calls().empty());
    EXPECT_EQ(prompts().calls().front().title, QStringLiteral("Load Session"));
    EXPECT_EQ(prompts().calls().front().text,
              QStringLiteral("Loading a session will close all current datasets\nand windows.\n3 files waiting to open "
                             "will not be opened.\nUnsaved changes will be lost.\n\nContinue?"));
    ASSERT_TRUE(Access::sessionLoading(w()));
    EXPECT_EQ(Access::pendingPaths(w()), 0u);
    // Chosen while the session loads.
    Access::addDataset(w(), file("e.rtdc"));
    EXPECT_EQ(Access::pendingPaths(w()), 1u);
    finish();
    EXPECT_EQ(names(), (std::vector<QString>{QStringLiteral("x"), QStringLiteral("e")}));
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 2 dataset(s)"));

    // Without files waiting, the box is the plain one.
    prompts().clear();
    load(file("s.TN3"));
    ASSERT_FALSE(prompts().calls().empty());
    EXPECT_EQ(prompts().calls().front().text,
              QStringLiteral("Loading a session will close all current datasets\nand windows. Unsaved changes will be "
                             "lost.\n\nContinue?"));
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("x")});
}

TEST_F(MainWindowSessionsTest, ALoadReplacesALoadInProgress)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("a2.rtdc").toStdString(), measurement("A2"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("a2.rtdc"));
    save(file("first.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    open(file("b.rtdc"));
    save(file("second.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    ASSERT_TRUE(w().datasets().empty());

    // The first load has its first dataset caching and the second waiting when the next
    // load starts: nothing of the first remains.
    prompts().answerFiles({file("first.TN3")});
    w().loadSession();
    ASSERT_TRUE(Access::sessionLoading(w()));
    prompts().answerMessage(QStringLiteral("OK"));
    prompts().answerFiles({file("second.TN3")});
    w().loadSession();
    finish();
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("B")});
    EXPECT_TRUE(Access::sessionQueue(w()).empty());
    EXPECT_TRUE(Access::sessionIds(w()).empty());
    EXPECT_EQ(Access::pendingPaths(w()), 0u);
}

TEST_F(MainWindowSessionsTest, AFileTurnedBadAfterTheCheckIsSkipped)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    open(file("b.rtdc"));
    save(file("s.TN3"));
    prompts().answerMessage(QStringLiteral("OK"));
    w().clearSession();
    prompts().clear();
    prompts().answerFiles({file("s.TN3")});
    w().loadSession();
    // B passed the check; it turns to garbage before its turn comes.
    QFile garbage(file("b.rtdc"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a measurement");
    garbage.close();
    {
        // The refused file is named in the log with its reason.
        ::Tervane3::Test::ExpectQtWarnings logged;
        finish();
        EXPECT_EQ(logged.count(), 1);
    }
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("A")});
    EXPECT_EQ(info(), QStringLiteral("Session loaded: 1 dataset(s)"));
    EXPECT_EQ(prompts().countTitled(QStringLiteral("Error")), 1);
    EXPECT_EQ(prompts().last()->text, QStringLiteral("Failed to open: ") + file("b.rtdc")
                                          + QStringLiteral("\nIt is not an HDF5 file, so it cannot be an RT-DC measurement."));
}

TEST_F(MainWindowSessionsTest, AnEmptiedWindowLooksAsAtStartUp)
{
    // Catches an empty window that kept the last axis titles and ranges, scale modes,
    // contour settings, info and status lines, the medium of the last dataset, or any other
    // view of the datasets it showed; among them the filter box's switch, its all-datasets
    // buttons named and "No dataset selected", "Assess Quality" enabled, "Compute Image
    // Features" enabled, and docks left wider than at start-up.
    MainWindow fresh;
    fresh.show();
    const QStringList startUp = windowLook(fresh);
    // Nothing to assess without a dataset, at start-up as after emptying.
    EXPECT_FALSE(fresh.findChild<QPushButton*>(QStringLiteral("assessQualityButton"))->isEnabled());
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A", 20));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    writeImagedMeasurement(file("c.rtdc"));

    struct Case {
        const char* name;
        std::function<void(MainWindow&)> empty;
        QString infoLine;
    };
    const QString infoPrefix = QStringLiteral("QWidget#0/infoLabel: ");
    const Case cases[] = {
        {"Clear Session",
         [&](MainWindow& emptied) {
             prompts().answerMessage(QStringLiteral("OK"));
             emptied.clearSession();
         },
         QStringLiteral("No file loaded. Drag and drop a .rtdc file or use File > Open.")},
        {"every dataset removed",
         [](MainWindow& emptied) {
             auto* datasets = emptied.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
             while (datasets->count() > 0) {
                 datasets->setCurrentRow(0);
                 emptied.removeDataset();
             }
         },
         QStringLiteral("No file loaded.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow emptied;
        emptied.show();
        ASSERT_EQ(lookDifferences(windowLook(emptied), startUp), "") << "two new windows differ";
        for (const char* name : {"a.rtdc", "b.rtdc", "c.rtdc"}) {
            Access::addDataset(emptied, file(QLatin1String(name)));
            ASSERT_TRUE(::Tervane3::Test::waitForCaching(emptied));
        }
        // The dataset shown has images, masks and traces, and its Young's modulus.
        Access::entry(emptied, 2).emodApplied = true;
        Access::activate(emptied, 0);
        Access::activate(emptied, 2);
        ASSERT_TRUE(emptied.findChild<QPushButton*>(QStringLiteral("assessQualityButton"))->isEnabled());
        // Everything datasets show: log axes, contours, a zoom, rules and a group, the
        // metadata, the event data and both status lines. (Which tabs are raised is the
        // user's arrangement, which emptying keeps.)
        ASSERT_TRUE(Access::selectKey(Access::combo(emptied, "xFeatureCombo"), QStringLiteral("area_um")));
        ASSERT_TRUE(Access::selectKey(Access::combo(emptied, "yFeatureCombo"), QStringLiteral("deform")));
        Access::combo(emptied, "xScaleCombo")->setCurrentIndex(1);
        Access::combo(emptied, "contourModeCombo")->setCurrentIndex(1);
        Access::innerSpin(emptied)->setValue(25);
        Access::scatterPlot(emptied)->setAxisScale(QwtPlot::xBottom, 12, 34);
        Access::entry(emptied, 1).filter.addRule(rangeRule("area_um", 15, 45));
        emptied.addFilterGroup("gated");
        emptied.refreshFilterGroupPanel();
        Access::metadataDock(emptied)->raise();
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return Access::metadataTree(emptied)->topLevelItemCount() > 0; }));
        emptied.findChild<QDockWidget*>(QStringLiteral("filtersDock"))->raise();
        Access::eventSpin(emptied)->setValue(3);
        emptied.findChild<QLabel*>(QStringLiteral("statusLabel"))->setText(QStringLiteral("Computed for 2 datasets."));
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !Access::filterUpdatePending(emptied); }));
        ASSERT_NE(lookDifferences(windowLook(emptied), startUp), "");

        c.empty(emptied);
        ASSERT_TRUE(emptied.datasets().empty());
        const QStringList now = windowLook(emptied);
        QStringList expected = startUp;
        for (QString& line : expected) {
            if (line.startsWith(infoPrefix))
                line = line.left(line.lastIndexOf(QLatin1String(" | ")) + 3) + c.infoLine;
        }
        EXPECT_EQ(lookDifferences(now, expected), "");
    }
}

TEST_F(MainWindowSessionsTest, TheNextDatasetOfAnEmptiedWindowIsDrawnAsInANewWindow)
{
    // Catches axis titles that came back small and regular instead of bold after the window
    // was emptied, on screen and in the exported picture (the emptying replaced the titles'
    // text objects, and with them the title font).
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    const auto showAndExport = [&](MainWindow& shown, const QString& picture) {
        Access::addDataset(shown, file(QStringLiteral("a.rtdc")));
        EXPECT_TRUE(::Tervane3::Test::waitForCaching(shown));
        prompts().answerFiles({picture}, QStringLiteral("SVG Vector (*.svg)"));
        shown.exportPlot();
        return readBytes(picture);
    };
    // The fonts the plot draws its axis titles in.
    const auto titleFonts = [](MainWindow& shown) {
        ScatterPlot* plot = Access::scatterPlot(shown);
        std::vector<QFont> fonts;
        for (const int axis : {QwtPlot::xBottom, QwtPlot::yLeft})
            fonts.push_back(plot->axisTitle(axis).usedFont(plot->axisWidget(axis)->font()));
        return fonts;
    };
    MainWindow fresh;
    fresh.show();
    const QByteArray freshPicture = showAndExport(fresh, file("fresh.svg"));
    ASSERT_FALSE(freshPicture.isEmpty());
    ASSERT_TRUE(titleFonts(fresh).front().bold());

    struct Case {
        const char* name;
        std::function<void(MainWindow&)> empty;
    };
    const Case cases[] = {
        {"Clear Session",
         [&](MainWindow& emptied) {
             prompts().answerMessage(QStringLiteral("OK"));
             emptied.clearSession();
         }},
        {"every dataset removed",
         [](MainWindow& emptied) {
             auto* datasets = emptied.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
             while (datasets->count() > 0) {
                 datasets->setCurrentRow(0);
                 emptied.removeDataset();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow emptied;
        emptied.show();
        Access::addDataset(emptied, file(QStringLiteral("b.rtdc")));
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(emptied));
        c.empty(emptied);
        ASSERT_TRUE(emptied.datasets().empty());
        const QByteArray picture = showAndExport(emptied, file(QStringLiteral("%1.svg").arg(c.name)));
        EXPECT_EQ(titleFonts(emptied), titleFonts(fresh));
        EXPECT_TRUE(picture == freshPicture) << "the exported pictures differ";
    }
}

TEST_F(MainWindowSessionsTest, ClosedDatasetsLeaveNoReaderBehind)
{
    // Catches a reader (and with it every cached column) kept alive after its datasets
    // closed: by a tool window, a rule row or group box of the filter panel, or a duplicate.
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A", 20));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    struct Case {
        const char* name;
        std::function<void(MainWindow&)> close;
    };
    const Case cases[] = {
        {"Clear Session",
         [&](MainWindow& emptied) {
             prompts().answerMessage(QStringLiteral("OK"));
             emptied.clearSession();
         }},
        {"every dataset removed",
         [](MainWindow& emptied) {
             auto* datasets = emptied.findChild<DatasetListWidget*>(QStringLiteral("datasetList"));
             while (datasets->count() > 0) {
                 datasets->setCurrentRow(datasets->count() - 1);
                 emptied.removeDataset();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow emptied;
        emptied.show();
        for (const char* name : {"a.rtdc", "b.rtdc"}) {
            Access::addDataset(emptied, file(QLatin1String(name)));
            ASSERT_TRUE(::Tervane3::Test::waitForCaching(emptied));
        }
        emptied.findChild<DatasetListWidget*>(QStringLiteral("datasetList"))->setCurrentRow(0);
        emptied.duplicateDataset();
        Access::entry(emptied, 2).filter.addRule(rangeRule("area_um", 15, 45));
        emptied.addFilterGroup("gated");
        emptied.refreshFilterGroupPanel();
        emptied.openCombinePlotWindow();
        for (const auto& entry : emptied.datasets())
            Access::combineWindows(emptied).front()->addDataset(entry->id);
        emptied.openStatisticalEvalWindow();
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !Access::filterUpdatePending(emptied); }));
        std::vector<std::weak_ptr<RTDCReader>> readers;
        for (const auto& entry : emptied.datasets())
            readers.push_back(entry->reader);

        // From the event loop, as a menu click runs it: deferred deletions follow.
        QTimer::singleShot(0, &emptied, [&] { c.close(emptied); });
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return emptied.datasets().empty(); }));
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] {
            return std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r.expired(); });
        }));
        EXPECT_TRUE(Access::scatterPlot(emptied)->plottedX().empty());
        EXPECT_TRUE(Access::plotXValues(emptied).empty());
    }
}

TEST_F(MainWindowSessionsTest, SavingFailuresAndRefusals)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    save(file("s"));
    ASSERT_TRUE(QFileInfo::exists(file("s.TN3")));
    const QByteArray before = readBytes(file("s.TN3"));

    // A save that fails midway keeps the old file as it was.
    Access::entry(w(), 0).displayName = QStringLiteral("renamed");
    Access::infoLabel(w())->setText(QStringLiteral("before"));
    setSessionWriteCheckForTesting([] { return false; });
    prompts().clear();
    {
        ::Tervane3::Test::ExpectQtWarnings log; // the failure is logged with its reason
        save(file("s.TN3"));
        EXPECT_EQ(log.lastMessage(), QString(QStringLiteral("Save failed: Failed to write session file: ") + file("s.TN3")
                                             + QStringLiteral("; Reason: the written file did not pass its check"))
                                         .toStdString());
    }
    setSessionWriteCheckForTesting(nullptr);
    ASSERT_EQ(prompts().countTitled(QStringLiteral("Error")), 1);
    EXPECT_EQ(prompts().last()->icon, Prompts::Icon::Critical);
    EXPECT_EQ(prompts().last()->text, QStringLiteral("Failed to write session file: ") + file("s.TN3")
                                          + QStringLiteral("\nReason: the written file did not pass its check"));
    EXPECT_EQ(readBytes(file("s.TN3")), before);
    EXPECT_EQ(info(), QStringLiteral("before"));
    // A folder that cannot exist.
    prompts().clear();
    {
        ::Tervane3::Test::ExpectQtWarnings log;
        save(file("s.TN3/inner.TN3"));
    }
    EXPECT_EQ(prompts().countTitled(QStringLiteral("Error")), 1);
    // A lower-case suffix stays.
    save(file("lower.tn3"));
    EXPECT_TRUE(QFileInfo::exists(file("lower.tn3")));

    // Refused while a calculation runs; saving also while a load is under way.
    Access::calcBusy(w()) = true;
    for (const auto& action : std::vector<std::function<void()>>{[&] { w().saveSession(); }, [&] { w().loadSession(); },
                                                                 [&] { w().clearSession(); }}) {
        prompts().clear();
        action();
        ASSERT_EQ(prompts().calls().size(), 1u);
        EXPECT_TRUE(prompts().last()->text.contains(QStringLiteral("calculation is running")));
    }
    Access::calcBusy(w()) = false;
    EXPECT_EQ(w().datasets().size(), 1u);
    Access::sessionLoading(w()) = true;
    prompts().clear();
    w().saveSession();
    EXPECT_TRUE(prompts().last()->text.contains(QStringLiteral("still being loaded")));
    // The menu's Clear Session asks also during a load.
    prompts().clear();
    w().clearSession();
    ASSERT_EQ(prompts().count(Kind::Message), 1);
    EXPECT_EQ(prompts().last()->title, QStringLiteral("Clear Session"));
    EXPECT_EQ(w().datasets().size(), 1u);
    Access::sessionLoading(w()) = false;
}

TEST_F(MainWindowSessionsTest, MutatedFilesNeverBreakALoad)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    ::Tervane3::Test::writeMeasurement(file("b.rtdc").toStdString(), measurement("B"));
    open(file("a.rtdc"));
    list()->setCurrentRow(0);
    w().duplicateDataset();
    open(file("b.rtdc"));
    w().addFilterGroup("g");
    Access::entry(w(), 0).filter.addRule(rangeRule("area_um", 1, 2));
    save(file("s.TN3"));
    const QByteArray original = readBytes(file("s.TN3"));
    ASSERT_FALSE(original.isEmpty());

    QRandomGenerator random(20261210);
    const QByteArray swaps[][2] = {{"true", "7"}, {"[", "{"}, {"\"", "'"}, {"1", "\"x\""}, {"0.", "-1e400"}};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes = original;
        switch (round % 4) {
        case 0: // byte flips
            for (int k = 0; k < 4; ++k)
                bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
            break;
        case 1: // truncation
            bytes.truncate(random.bounded(bytes.size()));
            break;
        case 2: { // a type swap at one place
            const auto& swap = swaps[random.bounded(5)];
            const int at = bytes.indexOf(swap[0], random.bounded(bytes.size()));
            if (at >= 0)
                bytes.replace(at, swap[0].size(), swap[1]);
            break;
        }
        default: // deep nesting
            bytes = QByteArray(random.bounded(10, 2000), '[') + bytes;
            break;
        }
        QFile out(file("m.TN3"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        prompts().clear();
        const ::Tervane3::Test::ExpectQtWarnings logged;
        load(file("m.TN3"));
        EXPECT_FALSE(Access::sessionLoading(w()));
        EXPECT_TRUE(Access::sessionQueue(w()).empty());
        EXPECT_TRUE(Access::sessionIds(w()).empty());
        const int active = Access::activeIndex(w());
        EXPECT_TRUE(active == -1 || (active >= 0 && active < static_cast<int>(w().datasets().size())));
    }
}

// A measurement the fixture table maps: medium, channel and flow rate in the setup.
Measurement mappable(const std::string& sample, const std::string& medium)
{
    Measurement m = measurement(sample);
    m.attributes["setup:medium"] = medium;
    m.attributes["setup:channel width"] = "20";
    m.attributes["setup:flow rate"] = "0.16";
    m.attributes["imaging:pixel size"] = "0.34";
    return m;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class MainWindowSessionModulusTest : public MainWindowSessionsTest
{
protected:
    void SetUp() override
    {
        MainWindowSessionsTest::SetUp();
        using namespace ::Tervane3::Test;
        const QString table = writeLutFile(dir, QStringLiteral("table.txt"),
                                           gridTable(steps(0, 10, 11), steps(0, 0.01, 11),
                                                     [](double a, double d) { return 0.1 * a + 10.0 * d; }),
                                           tableMetadata);
        ASSERT_TRUE(w().emodulus()->setLutFile(0, table));
    }
    template<typename T>
    T* dockChild(const char* name)
    {
        return w().calcDock()->findChild<T*>(QLatin1String(name));
    }
    bool waitIdle() { return ::Tervane3::Test::waitUntil([this] { return !Access::calcBusy(w()); }); }
    // The Young's modulus of the dataset at this row, with the panel as it is.
    void computeModulus(int row)
    {
        list()->setCurrentRow(row);
        dockChild<QPushButton>("computeEmodulusButton")->click();
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(Access::entry(w(), static_cast<size_t>(row)).emodApplied);
    }
    // Alpha (medium "other": the viscosity typed under Manual, 1.002) and Beta (water, Kestin
    // at a typed 30 °C), both computed; Alpha shown with the modulus on the x axis.
    void computeBoth()
    {
        ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
        ::Tervane3::Test::writeMeasurement(file("beta.rtdc").toStdString(), mappable("Beta", "water"));
        open(file("alpha.rtdc"));
        open(file("beta.rtdc"));
        list()->setCurrentRow(0);
        dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.002);
        computeModulus(0);
        list()->setCurrentRow(1);
        dockChild<QRadioButton>("manualTemperatureRadio")->click();
        dockChild<QDoubleSpinBox>("temperatureSpin")->setValue(30.0);
        computeModulus(1);
        list()->setCurrentRow(0);
        ASSERT_TRUE(Access::selectKey(Access::combo(w(), "xFeatureCombo"), QStringLiteral("emodulus")));
        for (size_t i = 0; i < 2; ++i)
            moduli.push_back(Access::entry(w(), i).reader->getFeature("emodulus"));
        // Their moduli differ: each used its own settings.
        ASSERT_FALSE(sameBits(moduli[0], moduli[1]));
    }
    // Settings the restored computation must not take: the panel's, changed after saving.
    void changePanel()
    {
        dockChild<QDoubleSpinBox>("viscositySpin")->setValue(2.004);
        dockChild<QDoubleSpinBox>("temperatureSpin")->setValue(20.0);
        dockChild<QRadioButton>("metaTemperatureRadio")->click();
    }
    QJsonObject datasetObject(const QJsonObject& root, int i)
    {
        return root.value("datasets").toArray().at(i).toObject();
    }
    // Saved now, the session is the file `first` but for the time it was saved.
    void expectSavedAgainAs(QJsonObject first)
    {
        save(file("again.TN3"));
        QJsonObject again = readJson(file("again.TN3"));
        again.remove("savedAt");
        first.remove("savedAt");
        EXPECT_EQ(QJsonDocument(again).toJson().toStdString(), QJsonDocument(first).toJson().toStdString());
    }

    using SessionItem = std::decay_t<decltype(Access::sessionQueue(std::declval<MainWindow&>()).front())>;
    // Loads the session and caches the datasets before its last one, which is held back: the
    // load stands (its second phase not begun) until releaseHeldBack().
    SessionItem loadHoldingBackTheLast(const QString& session, size_t waiting)
    {
        prompts().answerMessage(QStringLiteral("OK"));
        prompts().answerFiles({session});
        w().loadSession();
        auto& queue = Access::sessionQueue(w());
        EXPECT_EQ(queue.size(), waiting);
        std::vector<SessionItem> items;
        while (!queue.empty()) {
            items.push_back(queue.front());
            queue.pop();
        }
        const SessionItem last = items.back();
        items.pop_back();
        for (const SessionItem& item : items)
            queue.push(item);
        Access::sessionLoading(w()) = false;
        EXPECT_TRUE(::Tervane3::Test::waitForCaching(w()));
        Access::sessionLoading(w()) = true;
        return last;
    }
    void releaseHeldBack(const SessionItem& held)
    {
        Access::sessionQueue(w()).push(held);
        Access::continueWaitingWork(w());
    }

    std::vector<std::vector<double>> moduli;
};

TEST_F(MainWindowSessionModulusTest, TheModulusIsComputedAgainAfterLoading)
{
    computeBoth();
    save(file("s.TN3"));
    const QJsonObject first = readJson(file("s.TN3"));
    const QJsonObject alpha = datasetObject(first, 0).value("emodulusSettings").toObject();
    const QJsonObject beta = datasetObject(first, 1).value("emodulusSettings").toObject();
    EXPECT_EQ(alpha.value("viscosityModel").toInt(), 3);
    EXPECT_EQ(alpha.value("manualViscosity").toDouble(), 1.002);
    EXPECT_EQ(beta.value("viscosityModel").toInt(), 1);
    EXPECT_EQ(beta.value("temperatureSource").toInt(), 0);
    EXPECT_EQ(beta.value("temperature").toDouble(), 30.0);
    changePanel();

    prompts().clear();
    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(w().datasets().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DatasetEntry& entry = Access::entry(w(), i);
        EXPECT_TRUE(entry.emodApplied);
        ASSERT_TRUE(entry.reader->isComputedFeature("emodulus"));
        EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), moduli[i]));
    }
    EXPECT_EQ(prompts().count(Kind::Message), 1); // the load's question only, no box
    // Alpha is shown as saved: the modulus on the x axis, in the event table, assessable.
    EXPECT_EQ(Access::activeIndex(w()), 0);
    EXPECT_EQ(Access::combo(w(), "xFeatureCombo")->currentData().toString(), QStringLiteral("emodulus"));
    EXPECT_TRUE(dockChild<QPushButton>("assessQualityButton")->isEnabled());
    QTableWidget* table = Access::eventTable(w());
    bool listed = false;
    for (int row = 0; row < table->rowCount(); ++row)
        listed = listed || table->item(row, 0)->toolTip() == QStringLiteral("emodulus");
    EXPECT_TRUE(listed);

    // Saved again, the same settings: they survive any number of round trips.
    save(file("again.TN3"));
    const QJsonObject second = readJson(file("again.TN3"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(datasetObject(second, i).value("emodulusSettings"), datasetObject(first, i).value("emodulusSettings"));
}

// Catches datasets of one file sharing a reader although they computed the Young's modulus
// with other settings (or none): the one column of a shared reader would stand in for each.
// Those that restore the same calculations share one reader; the others keep their own.
TEST_F(MainWindowSessionModulusTest, DatasetsOfOneFileShareAReaderOnlyWithTheSameCalculations)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    // Opened four times under four spellings: four readers, as a user can make them.
    for (const char* spelling : {"alpha.rtdc", "./alpha.rtdc", "././alpha.rtdc", "./././alpha.rtdc"})
        open(file(QLatin1String(spelling)));
    ASSERT_EQ(w().datasets().size(), 4u);
    for (const auto& [row, viscosity] :
         {std::pair<int, double>{0, 1.002}, std::pair<int, double>{1, 2.004}, std::pair<int, double>{3, 1.002}}) {
        list()->setCurrentRow(row);
        dockChild<QDoubleSpinBox>("viscositySpin")->setValue(viscosity);
        computeModulus(row);
    }
    const std::vector<double> thin = Access::entry(w(), 0).reader->getFeature("emodulus");
    const std::vector<double> thick = Access::entry(w(), 1).reader->getFeature("emodulus");
    ASSERT_FALSE(sameBits(thin, thick));
    save(file("s.TN3"));

    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(w().datasets().size(), 4u);
    const auto reader = [this](size_t i) { return Access::entry(w(), i).reader; };
    EXPECT_EQ(reader(0), reader(3));
    EXPECT_NE(reader(0), reader(1));
    EXPECT_NE(reader(0), reader(2));
    EXPECT_NE(reader(1), reader(2));
    EXPECT_TRUE(sameBits(reader(0)->getFeature("emodulus"), thin));
    EXPECT_TRUE(sameBits(reader(1)->getFeature("emodulus"), thick));
    EXPECT_FALSE(reader(2)->hasFeature("emodulus"));
    EXPECT_FALSE(Access::entry(w(), 2).emodApplied);
    for (size_t i : {0u, 1u, 3u})
        EXPECT_TRUE(Access::entry(w(), i).emodApplied) << i;
    EXPECT_EQ(Access::entry(w(), 1).emodulusSettings->manualViscosity, 2.004);
    EXPECT_EQ(Access::entry(w(), 3).emodulusSettings->manualViscosity, 1.002);
}

TEST_F(MainWindowSessionModulusTest, AnOlderFileWithoutTheSettingsClearsTheFlag)
{
    computeBoth();
    save(file("s.TN3"));
    // The form of older files: the flag without its settings, here for Alpha only.
    QJsonObject root = readJson(file("s.TN3"));
    QJsonArray datasets = root.value("datasets").toArray();
    QJsonObject alpha = datasets.at(0).toObject();
    alpha.remove("emodulusSettings");
    datasets.replace(0, alpha);
    root.insert("datasets", datasets);
    QFile old(file("old.TN3"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QJsonDocument(root).toJson());
    old.close();

    {
        // Alpha was saved with the modulus on the x axis, which it has no more.
        const ::Tervane3::Test::ExpectQtWarnings logged;
        load(file("old.TN3"));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(logged.count(), 1);
        EXPECT_EQ(Access::statusText(w()).toStdString(),
                  "Restored Young's modulus done for 1 of 1 dataset(s). Load Session: The xFeatureName \"emodulus\" of "
                  "the dataset \"Alpha\" is not one of its features; \"area_um\" is shown instead.");
    }
    const DatasetEntry& a = Access::entry(w(), 0);
    const DatasetEntry& b = Access::entry(w(), 1);
    EXPECT_FALSE(a.emodApplied);
    EXPECT_FALSE(a.reader->hasFeature("emodulus"));
    EXPECT_TRUE(b.emodApplied);
    EXPECT_TRUE(sameBits(b.reader->getFeature("emodulus"), moduli[1]));
    // One information box names the dataset that lost its modulus, and only that one.
    ASSERT_EQ(prompts().countTitled(QStringLiteral("Load Session")), 2); // the question, the box
    const ScriptedPrompts::Call& box = *prompts().last();
    EXPECT_EQ(box.icon, Prompts::Icon::Information);
    EXPECT_TRUE(box.text.contains(QStringLiteral("Alpha")));
    EXPECT_FALSE(box.text.contains(QStringLiteral("Beta")));
    EXPECT_FALSE(dockChild<QPushButton>("assessQualityButton")->isEnabled());
    // Saved now, Alpha is written without the flag.
    save(file("now.TN3"));
    EXPECT_FALSE(datasetObject(readJson(file("now.TN3")), 0).value("emodApplied").toBool());
}

// Regression: modulus settings present but unusable were said to be missing ("The session file
// does not record how the Young's modulus ... was computed"), and the load's report of replaced
// values was overwritten by the restoration's own result ("Restored Young's modulus done for 1
// of 1 dataset(s)."). The box gives the unusable value; the status line keeps the result and
// then names each replaced value.
TEST_F(MainWindowSessionModulusTest, TheReportOfReplacedValuesFollowsTheRestoredModulus)
{
    computeBoth();
    save(file("s.TN3"));
    QJsonObject root = readJson(file("s.TN3"));
    QJsonArray datasets = root.value("datasets").toArray();
    QJsonObject alpha = datasets.at(0).toObject();
    QJsonObject settings = alpha.value("emodulusSettings").toObject();
    settings.insert("temperatureSource", "");
    settings.insert("pixelSize", "");
    alpha.insert("emodulusSettings", settings);
    alpha.insert("scaleYMode", 7);
    datasets.replace(0, alpha);
    QJsonObject beta = datasets.at(1).toObject();
    beta.insert("contourFraction1", "0.5");
    datasets.replace(1, beta);
    root.insert("datasets", datasets);
    QFile edited(file("edited.TN3"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(QJsonDocument(root).toJson());
    edited.close();

    ::Tervane3::Test::ExpectQtWarnings warnings;
    load(file("edited.TN3"));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(Access::entry(w(), 0).emodApplied);
    EXPECT_TRUE(sameBits(Access::entry(w(), 1).reader->getFeature("emodulus"), moduli[1]));
    ASSERT_EQ(prompts().countTitled(QStringLiteral("Load Session")), 2); // the question, the box
    EXPECT_EQ(prompts().last()->text.toStdString(),
              "The Young's modulus settings the session file records for these datasets cannot compute a modulus, "
              "so it was not computed again:\n\nAlpha: its temperatureSource \"\" is not a number\n\nCompute it "
              "again on the Young's Modulus page of the calculations panel.");
    const QStringList notes{
        R"(Load Session: The scaleYMode 7 of dataset 1 ("Alpha") is none of the choices 0 to 2; 0 was taken.)",
        R"(Load Session: The emodulusSettings of dataset 1 ("Alpha") cannot compute a Young's modulus: its )"
        R"(temperatureSource "" is not a number; none were taken.)",
        R"(Load Session: The contourFraction1 "0.5" of dataset 2 ("Beta") is not a number; 0.1 was taken.)",
        // Alpha was saved with the modulus on the x axis.
        R"(Load Session: The xFeatureName "emodulus" of the dataset "Alpha" is not one of its features; "area_um" )"
        R"(is shown instead.)"};
    EXPECT_EQ(warnings.count(), notes.size());
    EXPECT_EQ(Access::statusText(w()).toStdString(),
              "Restored Young's modulus done for 1 of 1 dataset(s). " + notes.join(QLatin1Char(' ')).toStdString());
}

// Cancelling the recomputation leaves the datasets it did not finish without the flag: no
// assessment and no saved claim of a modulus that is not there.
TEST_F(MainWindowSessionModulusTest, ACancelledRecomputationClearsTheFlag)
{
    computeBoth();
    save(file("s.TN3"));
    ::Tervane3::Test::HeldCalculation held(1); // Alpha is done, Beta is starting when Cancel comes
    load(file("s.TN3"));
    ASSERT_TRUE(held.waitHeld());
    dockChild<QPushButton>("cancelCalculationButton")->click();
    held.release();
    ASSERT_TRUE(waitIdle());

    EXPECT_TRUE(Access::entry(w(), 0).emodApplied);
    EXPECT_TRUE(sameBits(Access::entry(w(), 0).reader->getFeature("emodulus"), moduli[0]));
    const DatasetEntry& beta = Access::entry(w(), 1);
    EXPECT_FALSE(beta.emodApplied);
    EXPECT_FALSE(beta.reader->hasFeature("emodulus"));
    EXPECT_TRUE(Access::statusText(w()).contains(QStringLiteral("cancelled")));
    list()->setCurrentRow(1);
    EXPECT_FALSE(dockChild<QPushButton>("assessQualityButton")->isEnabled());
}

// Catches a restored modulus that did not wait for the restored refinement of the same
// load: the calculators' progress, reported on the worker as each one works, gives the order.
TEST_F(MainWindowSessionModulusTest, TheModulusWaitsForARestoredRefinement)
{
    // The measurement gives no channel width, flow rate or pixel size: the modulus warns.
    const ::Tervane3::Test::ExpectQtWarnings assumedValues;
    // Showing the loaded dataset starts the restored refinement in the background first.
    ::Tervane3::Test::writePerEventMeasurement(file("traces.rtdc").toStdString(), ::Tervane3::Test::PerEventContent(), 6);
    open(file("traces.rtdc"));
    dockChild<QPushButton>("refineFluorescenceButton")->click();
    ASSERT_TRUE(waitIdle());
    computeModulus(0);
    const std::vector<double> before = Access::entry(w(), 0).reader->getFeature("emodulus");
    save(file("s.TN3"));

    // "refinement done" is its 100 %, sent once every channel is stored. Shared with the
    // connections, which the window outlives.
    struct Sequence
    {
        std::mutex mutex;
        std::vector<std::string> steps;
        void record(const std::string& step)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (steps.empty() || steps.back() != step)
                steps.push_back(step);
        }
    };
    const auto sequence = std::make_shared<Sequence>();
    QObject::connect(Access::flRefinement(w()), &FLRefinement::progressChanged, Access::flRefinement(w()),
                     [sequence](int percent) { sequence->record(percent == 100 ? "refinement done" : "refinement"); },
                     Qt::DirectConnection);
    QObject::connect(w().emodulus(), &EModulus::progressChanged, w().emodulus(),
                     [sequence](int) { sequence->record("modulus"); }, Qt::DirectConnection);
    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    const std::lock_guard<std::mutex> lock(sequence->mutex);
    EXPECT_EQ(sequence->steps, (std::vector<std::string>{"refinement", "refinement done", "modulus"}));
    const DatasetEntry& entry = Access::entry(w(), 0);
    EXPECT_TRUE(entry.reader->isComputedFeature("fl1_max_rf"));
    ASSERT_TRUE(entry.reader->isComputedFeature("emodulus"));
    EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), before));
    EXPECT_TRUE(entry.emodApplied);
}

// Catches a restoration of the refined fluorescence of ten datasets reported as "done for 1
// of 1 dataset(s)" (a run per dataset, each report replacing the last), and the event on show
// left with an empty trace plot until another was chosen (each later run set the plot up
// again without drawing the event).
TEST_F(MainWindowSessionModulusTest, ARestoredRefinementCountsEveryDatasetAndDrawsTheEventOnShow)
{
    constexpr int count = 10;
    for (int i = 0; i < count; ++i) {
        const QString path = file(QStringLiteral("m%1.rtdc").arg(i));
        ::Tervane3::Test::writePerEventMeasurement(path.toStdString(), ::Tervane3::Test::PerEventContent(), 4);
        open(path);
    }
    save(file("s.TN3"));
    // The file a refinement of every dataset saves: the flags (no column is stored), the
    // first dataset shown at its event 2.
    QJsonObject root = readJson(file("s.TN3"));
    for (int i = 0; i < count; ++i)
        root = ::Tervane3::Test::replaced(root, {"datasets", QString::number(i), "flRefinementApplied"}, true).toObject();
    root = ::Tervane3::Test::replaced(root, {"datasets", "0", "currentEventIndex"}, 2).toObject();
    root = ::Tervane3::Test::replaced(root, {"mainWindow", "activeDatasetIndex"}, 0).toObject();
    ASSERT_TRUE(::Tervane3::Test::writeJson(file("refined.TN3"), root));

    load(file("refined.TN3"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(Access::statusText(w()).toStdString(), "Restored fluorescence refinement done for 10 of 10 dataset(s).");
    ASSERT_EQ(w().datasets().size(), static_cast<size_t>(count));
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(Access::entry(w(), i).reader->isComputedFeature("fl1_max_rf")) << i;

    ASSERT_EQ(Access::activeIndex(w()), 0);
    ASSERT_EQ(Access::entry(w(), 0).currentEventIndex, 2);
    const auto drawn = [this] {
        std::vector<std::vector<QPointF>> curves;
        for (const QwtPlotCurve* curve : Access::tracePlot(w())->curveList()) {
            std::vector<QPointF> points;
            for (size_t k = 0; k < curve->dataSize(); ++k)
                points.push_back(curve->sample(k));
            curves.push_back(points);
        }
        return curves;
    };
    const std::vector<std::vector<QPointF>> shown = drawn();
    ASSERT_FALSE(shown.empty());
    for (const auto& curve : shown)
        EXPECT_EQ(curve.size(), ::Tervane3::Test::perEventSamples);
    // What choosing the event again draws.
    Access::displayEvent(w(), 2);
    EXPECT_EQ(drawn(), shown);
}

// Catches datasets sharing a file counted once in the restored modulus' status line: each
// dataset that got its column back is counted.
TEST_F(MainWindowSessionModulusTest, ARestoredModulusCountsEveryDatasetOfASharedFile)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    // Opened twice under two spellings, each with the same modulus: the load shares the file.
    open(file("alpha.rtdc"));
    open(file("./alpha.rtdc"));
    computeModulus(0);
    computeModulus(1);
    save(file("s.TN3"));

    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(Access::entry(w(), 0).reader, Access::entry(w(), 1).reader);
    EXPECT_TRUE(Access::statusText(w()).startsWith(QStringLiteral("Restored Young's modulus done for 2 of 2 dataset(s).")))
        << Access::statusText(w()).toStdString();
}

// Catches a Cancel during a loaded session's restoration that stopped only the run in work:
// the restored refinement stopped and the waiting modulus run started at once.
TEST_F(MainWindowSessionModulusTest, OneCancelStopsTheWholeRestoration)
{
    // The measurement gives no channel width, flow rate or pixel size: the modulus warns.
    const ::Tervane3::Test::ExpectQtWarnings assumedValues;
    ::Tervane3::Test::writePerEventMeasurement(file("traces.rtdc").toStdString(), ::Tervane3::Test::PerEventContent(), 6);
    open(file("traces.rtdc"));
    dockChild<QPushButton>("refineFluorescenceButton")->click();
    ASSERT_TRUE(waitIdle());
    computeModulus(0);
    save(file("s.TN3"));

    ::Tervane3::Test::HeldCalculation held(0); // the restored refinement, before it starts
    load(file("s.TN3"));
    ASSERT_TRUE(held.waitHeld());
    dockChild<QPushButton>("cancelCalculationButton")->click();
    held.release();
    ASSERT_TRUE(waitIdle());
    // Nothing starts later either.
    QTest::qWait(100);
    ASSERT_FALSE(Access::calcBusy(w()));

    const DatasetEntry& entry = Access::entry(w(), 0);
    EXPECT_FALSE(entry.reader->hasFeature("fl1_max_rf"));
    EXPECT_FALSE(entry.reader->hasFeature("emodulus"));
    EXPECT_FALSE(entry.emodApplied);
    EXPECT_FALSE(dockChild<QPushButton>("assessQualityButton")->isEnabled());
    const QString status = Access::statusText(w());
    EXPECT_TRUE(status.startsWith(QStringLiteral("Restoring the session was cancelled."))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("the refined fluorescence of ") + entry.displayName)) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("the Young's modulus of ") + entry.displayName)) << status.toStdString();
    // Saved now, no modulus is claimed that is not there.
    save(file("now.TN3"));
    EXPECT_FALSE(datasetObject(readJson(file("now.TN3")), 0).value("emodApplied").toBool());
}

// Catches a Cancel whose stop did not last: showing another dataset started "Restoring the
// refined fluorescence of ..." again (that dataset ended refined but without its modulus),
// and the dataset whose refinement was cancelled stayed flagged as refined, so a Save
// recorded a refinement the status line said was not computed.
TEST_F(MainWindowSessionModulusTest, ACancelledRestorationStaysStoppedWhenAnotherDatasetIsShown)
{
    // The measurements give no channel width, flow rate or pixel size: the modulus warns.
    const ::Tervane3::Test::ExpectQtWarnings assumedValues;
    for (const char* name : {"one.rtdc", "two.rtdc"}) {
        ::Tervane3::Test::writePerEventMeasurement(file(QLatin1String(name)).toStdString(),
                                                   ::Tervane3::Test::PerEventContent(), 6);
        open(file(QLatin1String(name)));
        const int row = static_cast<int>(w().datasets().size()) - 1;
        list()->setCurrentRow(row);
        dockChild<QPushButton>("refineFluorescenceButton")->click();
        ASSERT_TRUE(waitIdle());
        computeModulus(row);
    }
    list()->setCurrentRow(0);
    save(file("s.TN3"));

    ::Tervane3::Test::HeldCalculation held(0); // the refinement of "one", restored when it is shown
    load(file("s.TN3"));
    ASSERT_TRUE(held.waitHeld());
    dockChild<QPushButton>("cancelCalculationButton")->click();
    held.release();
    ASSERT_TRUE(waitIdle());
    const QString status = Access::statusText(w());
    EXPECT_EQ(status, QStringLiteral("Restoring the session was cancelled. Not computed again: the refined "
                                     "fluorescence of one.rtdc, two.rtdc; the Young's modulus of one.rtdc, two.rtdc."));

    // Showing the other dataset starts nothing, at once or later.
    list()->setCurrentRow(1);
    EXPECT_FALSE(Access::calcBusy(w()));
    EXPECT_EQ(Access::statusText(w()), status);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DatasetEntry& entry = Access::entry(w(), i);
        EXPECT_FALSE(entry.reader->hasFeature("fl1_max_rf"));
        EXPECT_FALSE(entry.reader->hasFeature("emodulus"));
        EXPECT_FALSE(entry.flRefinementApplied);
        EXPECT_FALSE(entry.emodApplied);
    }
    // Saved now, the file says what the status line says.
    save(file("now.TN3"));
    const QJsonObject now = readJson(file("now.TN3"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(datasetObject(now, i).value("flRefinementApplied").toBool());
        EXPECT_FALSE(datasetObject(now, i).value("emodApplied").toBool());
    }
    // The next load restores its own session again.
    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(Access::entry(w(), 0).reader->isComputedFeature("fl1_max_rf"));
    EXPECT_TRUE(Access::entry(w(), 0).emodApplied);
}

// Catches a duplicate that lost its modulus when the restoration was cancelled after the
// column of the reader it shares had been computed: the values were shown, "Assess Quality"
// was disabled, a Save recorded no modulus, and the status line did not name it.
TEST_F(MainWindowSessionModulusTest, ADuplicateKeepsTheRestoredColumnOfItsReaderAfterACancel)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    ::Tervane3::Test::writeMeasurement(file("beta.rtdc").toStdString(), mappable("Beta", "other"));
    open(file("alpha.rtdc"));
    w().duplicateDataset();
    open(file("beta.rtdc"));
    for (int row = 0; row < 3; ++row)
        computeModulus(row);
    const std::vector<double> alpha = Access::entry(w(), 0).reader->getFeature("emodulus");
    save(file("s.TN3"));

    ::Tervane3::Test::HeldCalculation held(1); // the second computation of the restoration
    load(file("s.TN3"));
    ASSERT_TRUE(held.waitHeld());
    dockChild<QPushButton>("cancelCalculationButton")->click();
    held.release();
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(names(), (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Alpha (copy)"),
                                             QStringLiteral("Beta")}));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DatasetEntry& entry = Access::entry(w(), i);
        EXPECT_TRUE(entry.emodApplied);
        EXPECT_TRUE(entry.emodulusSettings.has_value());
        EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), alpha));
    }
    EXPECT_FALSE(Access::entry(w(), 2).emodApplied);
    EXPECT_EQ(Access::statusText(w()),
              QStringLiteral("Restoring the session was cancelled. Not computed again: the Young's modulus of Beta."));
    list()->setCurrentRow(1);
    EXPECT_TRUE(dockChild<QPushButton>("assessQualityButton")->isEnabled());
    save(file("now.TN3"));
    const QJsonObject now = readJson(file("now.TN3"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(datasetObject(now, i).value("emodApplied").toBool(), i < 2);
        EXPECT_EQ(datasetObject(now, i).contains("emodulusSettings"), i < 2);
    }
}

// Catches the load's second phase giving the datasets that share a column computed on a copy
// made while the session loaded the file's older settings: the session's dataset and its
// duplicate showed the copy's column but recorded settings it was not computed with.
TEST_F(MainWindowSessionModulusTest, ACopyMadeWhileTheSessionLoadsGivesItsColumnsSettingsToThoseSharingIt)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    ::Tervane3::Test::writeMeasurement(file("gamma.rtdc").toStdString(), measurement("Gamma"));
    open(file("alpha.rtdc"));
    w().duplicateDataset();
    open(file("gamma.rtdc"));
    list()->setCurrentRow(0);
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.002);
    computeModulus(0);
    computeModulus(1);
    save(file("s.TN3"));

    // Alpha caches; Gamma is held back, so the load stands until the copy has its column.
    const auto gamma = loadHoldingBackTheLast(file("s.TN3"), 1);
    ASSERT_EQ(w().datasets().size(), 1u);
    list()->setCurrentRow(0);
    w().duplicateDataset();
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(2.004);
    computeModulus(1);
    const std::vector<double> computed = Access::entry(w(), 1).reader->getFeature("emodulus");
    releaseHeldBack(gamma);
    finish();
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(names(), (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Alpha (copy)"),
                                             QStringLiteral("Gamma"), QStringLiteral("alpha.rtdc (copy)")}));
    save(file("again.TN3"));
    const QJsonObject root = readJson(file("again.TN3"));
    for (const size_t i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        const DatasetEntry& entry = Access::entry(w(), i);
        EXPECT_TRUE(entry.emodApplied);
        ASSERT_TRUE(entry.emodulusSettings.has_value());
        EXPECT_EQ(entry.emodulusSettings->manualViscosity, 2.004);
        EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), computed));
        const QJsonObject saved = datasetObject(root, static_cast<int>(i));
        EXPECT_EQ(saved.value("emodulusSettings").toObject().value("manualViscosity").toDouble(), 2.004);
    }
}

// Catches a copy made while the session loaded, before the restored modulus was computed
// again: it showed the column of the reader it shares, but a Save recorded it as not computed.
TEST_F(MainWindowSessionModulusTest, ACopyMadeBeforeTheModulusIsRestoredRecordsTheRestoredColumn)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    ::Tervane3::Test::writeMeasurement(file("gamma.rtdc").toStdString(), measurement("Gamma"));
    open(file("alpha.rtdc"));
    open(file("gamma.rtdc"));
    list()->setCurrentRow(0);
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.5);
    computeModulus(0);
    save(file("s.TN3"));

    // Alpha caches; Gamma is held back while the copy is made, with no modulus computed.
    const auto gamma = loadHoldingBackTheLast(file("s.TN3"), 1);
    list()->setCurrentRow(0);
    w().duplicateDataset();
    ASSERT_FALSE(Access::entry(w(), 1).emodApplied);
    releaseHeldBack(gamma);
    finish();
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(names(), (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Gamma"),
                                             QStringLiteral("alpha.rtdc (copy)")}));
    const DatasetEntry& copy = Access::entry(w(), 2);
    ASSERT_TRUE(copy.reader->isComputedFeature("emodulus"));
    EXPECT_TRUE(copy.emodApplied);
    ASSERT_TRUE(copy.emodulusSettings.has_value());
    EXPECT_EQ(copy.emodulusSettings->manualViscosity, 1.5);
    save(file("again.TN3"));
    const QJsonObject saved = datasetObject(readJson(file("again.TN3")), 2);
    EXPECT_TRUE(saved.value("emodApplied").toBool());
    EXPECT_EQ(saved.value("emodulusSettings").toObject().value("manualViscosity").toDouble(), 1.5);
}

// Catches two faults of a copy made after its source's modulus (it shares the column but
// records no modulus of its own): the load gave it the modulus flag and settings, so Save ->
// Load -> Save changed the file; and its axis on the column computed again came back as
// another feature, since only datasets recording a modulus had their plot features taken up
// again. Shown or not when the load ends, the copy comes back as it was saved.
TEST_F(MainWindowSessionModulusTest, ACopyThatRecordsNoModulusComesBackAsSaved)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    open(file("alpha.rtdc"));
    list()->setCurrentRow(0);
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.5);
    computeModulus(0);
    w().duplicateDataset();
    ASSERT_EQ(w().datasets().size(), 2u);
    list()->setCurrentRow(1);
    ASSERT_FALSE(Access::entry(w(), 1).emodApplied);
    ASSERT_TRUE(Access::selectKey(Access::combo(w(), "yFeatureCombo"), QStringLiteral("emodulus")));
    for (const int active : {1, 0}) {
        SCOPED_TRACE(active == 1 ? "the copy shown" : "the source shown");
        list()->setCurrentRow(active);
        save(file("s.TN3"));
        const QJsonObject first = readJson(file("s.TN3"));
        ASSERT_EQ(datasetObject(first, 1).value("yFeatureName").toString(), QStringLiteral("emodulus"));
        load(file("s.TN3"));
        ASSERT_TRUE(waitIdle());
        const DatasetEntry& copy = Access::entry(w(), 1);
        ASSERT_TRUE(copy.reader->isComputedFeature("emodulus"));
        EXPECT_FALSE(copy.emodApplied);
        if (active == 1) {
            EXPECT_EQ(Access::combo(w(), "yFeatureCombo")->currentData().toString().toStdString(), "emodulus");
        }
        expectSavedAgainAs(first);
    }
}

// Catches a modulus that a closed copy had recorded: its source still showed the column (one
// reader) but recorded none, so the saved session computed nothing again and the source's
// axis on the modulus came back as another feature.
TEST_F(MainWindowSessionModulusTest, ClosingTheCopyThatRecordsTheModulusKeepsItForItsSource)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    open(file("alpha.rtdc"));
    list()->setCurrentRow(0);
    w().duplicateDataset();
    ASSERT_EQ(w().datasets().size(), 2u);
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.5);
    computeModulus(1);
    ASSERT_FALSE(Access::entry(w(), 0).emodApplied);
    list()->setCurrentRow(0);
    ASSERT_TRUE(Access::selectKey(Access::combo(w(), "xFeatureCombo"), QStringLiteral("emodulus")));
    const std::vector<double> modulus = Access::entry(w(), 0).reader->getFeature("emodulus");
    list()->setCurrentRow(1);
    w().removeDataset();
    ASSERT_EQ(names(), std::vector<QString>{QStringLiteral("Alpha")});

    save(file("s.TN3"));
    const QJsonObject first = readJson(file("s.TN3"));
    EXPECT_TRUE(datasetObject(first, 0).value("emodApplied").toBool());
    EXPECT_EQ(datasetObject(first, 0).value("emodulusSettings").toObject().value("manualViscosity").toDouble(), 1.5);
    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(sameBits(Access::entry(w(), 0).reader->getFeature("emodulus"), modulus));
    EXPECT_EQ(Access::combo(w(), "xFeatureCombo")->currentData().toString().toStdString(), "emodulus");
    expectSavedAgainAs(first);
}

// Catches the current event of a dataset shown with "Show Excluded Events" whose event was
// shown only for failing a rule on the modulus: while the load computed the modulus again
// the rule filtered nothing, the event was not plotted, and the first plotted event took its
// place for good (a later save recorded that one).
TEST_F(MainWindowSessionModulusTest, TheCurrentEventStaysWhileARuleOnItWaitsForItsColumn)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    open(file("alpha.rtdc"));
    list()->setCurrentRow(0);
    computeModulus(0);
    DatasetEntry& entry = Access::entry(w(), 0);
    const std::vector<double> modulus = entry.reader->getFeature("emodulus");
    const std::vector<double> area = entry.reader->getFeature("area_um");
    // The event of the largest modulus fails the modulus rule alone; the smallest area fails
    // the area rule (another event).
    int current = -1;
    for (int i = 0; i < static_cast<int>(modulus.size()); ++i)
        if (std::isfinite(modulus[i]) && (current < 0 || modulus[i] > modulus[current]))
            current = i;
    ASSERT_GE(current, 0);
    const int smallest = static_cast<int>(std::min_element(area.begin(), area.end()) - area.begin());
    ASSERT_NE(smallest, current);
    entry.filter.setEnabled(true);
    entry.filter.setCombineMode(1);
    entry.filter.addRule(rangeRule("area_um", area[smallest] + 1e-9, 1e9));
    entry.filter.addRule(rangeRule("emodulus", -1e9, modulus[current] - 1e-9));
    Access::activate(w(), 0);
    Access::updatePlot(w());
    Access::eventSpin(w())->setValue(current);
    ASSERT_EQ(entry.currentEventIndex, current);
    Access::updatePlot(w());
    ASSERT_EQ(entry.currentEventIndex, current) << "shown for failing the modulus rule";

    save(file("s.TN3"));
    const QJsonObject first = readJson(file("s.TN3"));
    load(file("s.TN3"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(Access::entry(w(), 0).currentEventIndex, current);
    EXPECT_EQ(Access::eventSpin(w())->value(), current);
    expectSavedAgainAs(first);
}

// Catches the load's second phase giving a dataset whose modulus was computed while its
// session loaded the file's flag and settings: the column shown was the user's, and a later
// Save recorded settings it was not computed with (or no modulus at all). The duplicate made
// in that phase shares the column, so it records the user's settings too.
TEST_F(MainWindowSessionModulusTest, AModulusComputedWhileTheSessionLoadsKeepsItsSettings)
{
    using ::Tervane3::Test::writeMeasurement;
    writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    writeMeasurement(file("beta.rtdc").toStdString(), mappable("Beta", "other"));
    writeMeasurement(file("gamma.rtdc").toStdString(), measurement("Gamma"));
    open(file("alpha.rtdc"));
    w().duplicateDataset();
    open(file("beta.rtdc"));
    open(file("gamma.rtdc"));
    const auto computeWithViscosity = [this](int row, double viscosity) {
        list()->setCurrentRow(row);
        dockChild<QDoubleSpinBox>("viscositySpin")->setValue(viscosity);
        computeModulus(row);
    };
    computeWithViscosity(1, 1.002); // the copy's record in the file; Alpha and Beta have none
    save(file("s.TN3"));

    // Alpha caches, Beta waits; Gamma is held back, so the load stands with Alpha and Beta
    // loaded until the user's calculations have ended.
    const auto gamma = loadHoldingBackTheLast(file("s.TN3"), 2);
    ASSERT_EQ(w().datasets().size(), 2u);

    std::vector<std::vector<double>> computed;
    for (int row = 0; row < 2; ++row) {
        computeWithViscosity(row, 2.004);
        computed.push_back(Access::entry(w(), static_cast<size_t>(row)).reader->getFeature("emodulus"));
    }
    releaseHeldBack(gamma);
    finish();
    ASSERT_TRUE(waitIdle());

    ASSERT_EQ(names(), (std::vector<QString>{QStringLiteral("Alpha"), QStringLiteral("Alpha (copy)"),
                                             QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    const std::vector<double>* columns[3] = {&computed[0], &computed[0], &computed[1]};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DatasetEntry& entry = Access::entry(w(), i);
        EXPECT_TRUE(entry.emodApplied);
        ASSERT_TRUE(entry.emodulusSettings.has_value());
        EXPECT_EQ(entry.emodulusSettings->manualViscosity, 2.004);
        EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), *columns[i]));
    }
    save(file("again.TN3"));
    const QJsonObject root = readJson(file("again.TN3"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(datasetObject(root, i).value("emodApplied").toBool());
        EXPECT_EQ(datasetObject(root, i).value("emodulusSettings").toObject().value("manualViscosity").toDouble(), 2.004);
    }
}

// Catches a duplicate that kept the settings of its own, earlier computation after its
// source was computed again: both show the one column of their shared reader.
TEST_F(MainWindowSessionModulusTest, ADuplicateRecordsTheSettingsOfTheColumnItShares)
{
    ::Tervane3::Test::writeMeasurement(file("alpha.rtdc").toStdString(), mappable("Alpha", "other"));
    open(file("alpha.rtdc"));
    w().duplicateDataset();
    for (const auto& [row, viscosity] : {std::pair<int, double>{1, 1.002}, std::pair<int, double>{0, 2.004}}) {
        list()->setCurrentRow(row);
        dockChild<QDoubleSpinBox>("viscositySpin")->setValue(viscosity);
        computeModulus(row);
    }
    save(file("s.TN3"));
    const QJsonObject root = readJson(file("s.TN3"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Access::entry(w(), static_cast<size_t>(i)).emodulusSettings->manualViscosity, 2.004);
        EXPECT_EQ(datasetObject(root, i).value("emodulusSettings").toObject().value("manualViscosity").toDouble(), 2.004);
    }
}

// Six events of growing ovals (masks 20 x 30, semi-axes 5 and 5 .. 10 pixels), with the
// conditions the fixture table maps, so that the deformation from the Fourier decomposition
// differs from the stored one.
void writeOvalMeasurement(const std::string& path)
{
    constexpr hsize_t rows = 20;
    constexpr hsize_t cols = 30;
    constexpr size_t events = 6;
    ::Tervane3::Test::RtdcFixture fixture(path);
    std::vector<double> area;
    std::vector<std::uint8_t> masks;
    for (size_t i = 0; i < events; ++i) {
        const double a = 5.0 + static_cast<double>(i);
        area.push_back(20.0 + 10.0 * static_cast<double>(i));
        for (hsize_t r = 0; r < rows; ++r)
            for (hsize_t c = 0; c < cols; ++c) {
                const double x = (static_cast<double>(c) - 15.0) / a;
                const double y = (static_cast<double>(r) - 10.0) / 5.0;
                masks.push_back(x * x + y * y <= 1.0 ? 1 : 0);
            }
    }
    fixture.addColumn("area_um", area);
    fixture.addColumn("deform", std::vector<double>(events, 0.01));
    fixture.addFrames("mask", masks, events, rows, cols);
    for (const auto& [key, value] : mappable("Ovals", "other").attributes)
        fixture.addStringAttribute(key, value);
    fixture.close();
}

// Catches a restored modulus computed from the Fourier deformation that failed to come back
// (the session keeps no computed columns, so that deformation was missing) and lost its
// record, so that the next Save dropped it.
TEST_F(MainWindowSessionModulusTest, AModulusFromTheFourierDeformationIsRestored)
{
    writeOvalMeasurement(file("ovals.rtdc").toStdString());
    open(file("ovals.rtdc"));
    dockChild<QDoubleSpinBox>("viscositySpin")->setValue(1.002);
    computeModulus(0);
    const std::vector<double> fromStoredDeform = Access::entry(w(), 0).reader->getFeature("emodulus");
    save(file("s.TN3"));
    // As the expert choice of the deformation source records it: the Fourier column,
    // without the pixelation correction.
    QJsonObject root = readJson(file("s.TN3"));
    QJsonArray datasets = root.value("datasets").toArray();
    QJsonObject dataset = datasets.at(0).toObject();
    QJsonObject settings = dataset.value("emodulusSettings").toObject();
    settings.insert("deformFeature", "deform_fc");
    settings.insert("pixelationCorrection", false);
    dataset.insert("emodulusSettings", settings);
    datasets.replace(0, dataset);
    root.insert("datasets", datasets);
    QFile edited(file("fourier.TN3"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(QJsonDocument(root).toJson());
    edited.close();

    // The same computation straight through the calculators, on a reader of its own.
    const std::optional<EmodulusSettings> recorded = emodulusSettingsFromJson(settings);
    ASSERT_TRUE(recorded.has_value());
    RTDCReader reference;
    ASSERT_TRUE(reference.open(file("ovals.rtdc").toStdString()));
    FourierDeform fourier;
    ASSERT_TRUE(fourier.compute(&reference));
    ASSERT_TRUE(w().emodulus()->compute(&reference, emodulusParamsOf(*recorded)));
    const std::vector<double> expected = reference.getFeature("emodulus");
    ASSERT_FALSE(sameBits(expected, fromStoredDeform));

    prompts().clear();
    load(file("fourier.TN3"));
    ASSERT_TRUE(waitIdle());
    const DatasetEntry& entry = Access::entry(w(), 0);
    EXPECT_TRUE(entry.fourierApplied);
    EXPECT_TRUE(sameBits(entry.reader->getFeature("deform_fc"), reference.getFeature("deform_fc")));
    EXPECT_TRUE(entry.emodApplied);
    ASSERT_TRUE(entry.reader->isComputedFeature("emodulus"));
    EXPECT_TRUE(sameBits(entry.reader->getFeature("emodulus"), expected));
    EXPECT_EQ(prompts().count(Kind::Message), 1); // the load's question only, no box
    save(file("again.TN3"));
    EXPECT_EQ(datasetObject(readJson(file("again.TN3")), 0).value("emodulusSettings").toObject(), settings);
}


// Catches stored numbers rounded to what their box holds without a word (a dataset's
// contour fraction 0.0049 shown and drawn as 1 %, 0.555 as 56 %, a statistics window's alpha
// 0.0123 as 0.012 and saved so, a combine window's xMin 1.23456789 as 1.2346): each is
// named in the load's report, the box, the program and the next save hold the same value.
TEST_F(MainWindowSessionsTest, NumbersRoundedToTheirBoxesAreNamedAndHeldAlike)
{
    ::Tervane3::Test::writeMeasurement(file("a.rtdc").toStdString(), measurement("A"));
    open(file("a.rtdc"));
    w().openCombinePlotWindow();
    w().openStatisticalEvalWindow();
    save(file("s.TN3"));
    const QJsonObject root = readJson(file("s.TN3"));

    // The box of each place after the load.
    const auto box = [&](const QString& array, const char* name) -> QDoubleSpinBox* {
        QWidget* owner = array == QLatin1String("combineWindows")    ? static_cast<QWidget*>(Access::combineWindows(w()).at(0))
                         : array == QLatin1String("statEvalWindows") ? static_cast<QWidget*>(Access::statEvalWindows(w()).at(0))
                                                                     : static_cast<QWidget*>(&w());
        return owner->findChild<QDoubleSpinBox*>(QLatin1String(name));
    };
    struct Case
    {
        QString array; // the list in the session, element 0
        QString object; // a member object of the element ("" for the element)
        const char* key;
        double stored;
        double held;
        const char* box; // the box that shows it, nullptr when not shown by a double box
        double boxScale;
        QString problem;
    };
    const QString percents = QStringLiteral("has more decimals than its box holds (whole percents)");
    const Case cases[] = {
        {"datasets", "", "contourFraction1", 0.555, 0.56, "contourInnerSpin", 100, percents},
        {"datasets", "", "contourFraction2", 0.0049, 0.01, "contourOuterSpin", 100,
         QStringLiteral("is outside what its box holds (0.01 to 0.99)")},
        {"statEvalWindows", "", "alpha", 0.0123, 0.012, "alphaSpin", 1,
         QStringLiteral("has more decimals than its box holds (3 decimals)")},
        {"combineWindows", "", "xMin", 1.23456789, 1.2346, "xMinSpin", 1,
         QStringLiteral("has more decimals than its box holds (4 decimals)")},
        {"combineWindows", "", "contourFraction1", 0.555, 0.56, "innerSpin", 100, percents},
        {"combineWindows", "exportSettings", "plotWidthMm", 100.4, 100, nullptr, 1,
         QStringLiteral("has more decimals than its box holds (whole numbers)")},
        {"combineWindows", "exportSettings", "axisLineWidth", 1.3, 1.5, nullptr, 1,
         QStringLiteral("has more decimals than its box holds (steps of 0.5)")},
    };
    const auto at = [](const QJsonObject& document, const Case& c) {
        QJsonObject element = document.value(c.array).toArray().at(0).toObject();
        if (!c.object.isEmpty())
            element = element.value(c.object).toObject();
        return element.value(QLatin1String(c.key));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.array + QLatin1Char(' ') + QLatin1String(c.key)).toStdString());
        QJsonObject edited = root;
        QJsonArray list = edited.value(c.array).toArray();
        QJsonObject element = list.at(0).toObject();
        if (c.object.isEmpty()) {
            element.insert(QLatin1String(c.key), c.stored);
        } else {
            QJsonObject inner = element.value(c.object).toObject();
            inner.insert(QLatin1String(c.key), c.stored);
            element.insert(c.object, inner);
        }
        list.replace(0, element);
        edited.insert(c.array, list);
        ASSERT_TRUE(::Tervane3::Test::writeJson(file("edited.TN3"), edited));
        prompts().clear();

        const ::Tervane3::Test::ExpectQtWarnings warnings;
        LoggedLines log;
        load(file("edited.TN3"));
        ASSERT_EQ(w().datasets().size(), 1u);
        QStringList named;
        for (const QString& line : log.lines())
            if (line.contains(QStringLiteral("The %1 %2").arg(QLatin1String(c.key), SavedStateReader::shown(c.stored))))
                named << line;
        ASSERT_EQ(named.size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(named[0].endsWith(QStringLiteral(" %1; %2 was taken.").arg(c.problem, SavedStateReader::shown(c.held))))
            << named[0].toStdString();
        EXPECT_EQ(warnings.count(), 1);
        if (c.box) {
            EXPECT_DOUBLE_EQ(box(c.array, c.box)->value(), c.held * c.boxScale);
        }
        if (c.array == QLatin1String("datasets")) {
            EXPECT_EQ(c.key == std::string("contourFraction1") ? w().datasets()[0]->contourFraction1
                                                                : w().datasets()[0]->contourFraction2,
                      c.held);
        }
        save(file("again.TN3"));
        EXPECT_EQ(at(readJson(file("again.TN3")), c).toDouble(), c.held) << "saved as held";
    }
}

} // namespace
} // namespace Tervane3
