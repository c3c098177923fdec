// The Young's-modulus page and the isoelastic lines through the main window, on tiny
// measurements and a linear look-up table the test writes: the settings the page shows for
// each dataset after a session load, the label of every line against the modulus the
// window computes for events lying on it, and lines that follow the page's choices at once
// on the main plot and in a combine plot window.
#include "HeldCalculation.h"
#include "MainWindowTestAccess.h"

#include "calc/CalculationRun.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModulus.h"
#include "calc/IsoelasticLine.h"
#include "calc/LutFixture.h"
#include "core/RTDCReader.h"
#include "mainwindow/DatasetListWidget.h"
#include "plots/IsoelasticItems.h"
#include "plots/IsoelasticLabel.h"
#include "plots/PictureFile.h"
#include "plots/ScatterPlot.h"
#include "support/ShownTexts.h"
#include "support/TestSupport.h"
#include "windows/CombinePlotWindow.h"

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tervane3 {
namespace {

using Access = MainWindowTestAccess;
using ::Tervane3::Test::Measurement;

// An event on a line's point has the line's modulus up to what the line's bisection leaves
// open: the point's deformation is within 5e-9 of the crossing, the fixture table's modulus
// changes by 10 kPa per unit of deformation, and the measurements' scale factors stay below
// 10, so the two differ by less than 5e-7 kPa; the rest is rounding.
constexpr double kOnLineTolerance = 1e-6; // kPa

// A measurement in a channel of this width at 0.16 µL/s in the medium, with a recorded
// temperature, and events at the given (area, deformation) points.
Measurement measurement(const std::string& width, const std::string& medium, const std::string& temperature,
                        const std::vector<std::pair<double, double>>& events = {{5.0, 0.05}, {6.0, 0.06}})
{
    Measurement m;
    for (const auto& [area, deform] : events) {
        m.columns["area_um"].push_back(area);
        m.columns["deform"].push_back(deform);
    }
    m.attributes = {{"setup:channel width", width},
                    {"setup:flow rate", "0.16"},
                    {"setup:medium", medium},
                    {"setup:temperature", temperature},
                    {"imaging:pixel size", "0.34"}};
    return m;
}

// The labels of lines, in their order, as one text ("0.91 kPa; 1.4 kPa; ...").
std::string labelsOf(const std::vector<IsoelasticLine>& lines)
{
    QStringList labels;
    for (const IsoelasticLine& line : lines)
        labels << isoelasticLabel(line.modulus);
    return labels.join(QStringLiteral("; ")).toStdString();
}

std::string labelsOn(const QwtPlot* plot)
{
    QStringList labels;
    for (const QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotMarker)) {
        if (const auto* label = dynamic_cast<const IsoelasticLabel*>(item))
            labels << label->label().text();
    }
    return labels.join(QStringLiteral("; ")).toStdString();
}

class MainWindowIsoelasticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace ::Tervane3::Test;
        ASSERT_TRUE(dir.isValid());
        const QString table = writeLutFile(dir, QStringLiteral("table.txt"),
                                           gridTable(steps(0, 10, 11), steps(0, 0.01, 11),
                                                     [](double a, double d) { return 0.1 * a + 10.0 * d; }),
                                           tableMetadata);
        ASSERT_TRUE(w.emodulus()->setLutFile(0, table));
    }

    // Opens the measurement (it becomes the shown dataset) and waits for its caching.
    DatasetEntry& open(const Measurement& m)
    {
        const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(files++));
        ::Tervane3::Test::writeMeasurement(path.toStdString(), m);
        Access::addDataset(w, path);
        EXPECT_TRUE(::Tervane3::Test::waitForCaching(w));
        return Access::entry(w, Access::entries(w).size() - 1);
    }
    template<typename T>
    T* panel(const char* name)
    {
        T* widget = w.calcDock()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QRadioButton* radio(const char* name) { return panel<QRadioButton>(name); }
    QDoubleSpinBox* temperature() { return panel<QDoubleSpinBox>("temperatureSpin"); }
    QDoubleSpinBox* viscosity() { return panel<QDoubleSpinBox>("viscositySpin"); }
    void manualTemperature(double celsius)
    {
        radio("manualTemperatureRadio")->click();
        temperature()->setValue(celsius);
    }
    bool waitIdle()
    {
        return ::Tervane3::Test::waitUntil([this] { return !Access::calcBusy(w); });
    }
    // The Young's modulus of the shown dataset with the panel as it is.
    void compute()
    {
        panel<QPushButton>("computeEmodulusButton")->click();
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(Access::entry(w, static_cast<size_t>(Access::activeIndex(w))).emodApplied);
    }
    void show(size_t row)
    {
        w.findChild<DatasetListWidget*>(QStringLiteral("datasetList"))->setCurrentRow(static_cast<int>(row));
        ASSERT_EQ(Access::activeIndex(w), static_cast<int>(row));
    }
    void plotIsoelasticsWithLabels()
    {
        w.findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"))->setChecked(true);
        w.findChild<QCheckBox*>(QStringLiteral("isoLabelsCheck"))->setChecked(true);
    }
    void saveAndLoad()
    {
        const QString session = dir.filePath(QStringLiteral("s.TN3"));
        env.prompts->answerFiles({session});
        w.saveSession();
        env.prompts->answerMessage(QStringLiteral("OK"));
        env.prompts->answerFiles({session});
        w.loadSession();
        ASSERT_TRUE(::Tervane3::Test::waitUntil([this] { return !Access::sessionLoading(w); }));
        ASSERT_TRUE(::Tervane3::Test::waitForCaching(w));
    }
    std::vector<IsoelasticLine> linesOf(const DatasetEntry& entry) { return w.isoelasticLines(w.isoelasticParams(entry)); }
    std::string mainPlotLabels() { return labelsOn(Access::scatterPlot(w)); }

    // Every event of the dataset lies on a point of one of its lines and has that line's
    // modulus; the main plot, when it shows the dataset, draws the same labels.
    void expectLabelsAreTheModuliOfTheEventsOnThem(const DatasetEntry& entry)
    {
        ASSERT_TRUE(entry.reader->isComputedFeature("emodulus"));
        const std::vector<double>& area = entry.reader->getFeature("area_um");
        const std::vector<double>& deform = entry.reader->getFeature("deform");
        const std::vector<double>& modulus = entry.reader->getFeature("emodulus");
        std::map<std::pair<double, double>, size_t> eventAt;
        for (size_t i = 0; i < area.size(); ++i)
            eventAt[{area[i], deform[i]}] = i;
        const std::vector<IsoelasticLine> lines = linesOf(entry);
        ASSERT_GE(lines.size(), 5u);
        size_t onLines = 0;
        for (const IsoelasticLine& line : lines) {
            for (const std::pair<double, double>& point : line.points) {
                const auto found = eventAt.find(point);
                ASSERT_NE(found, eventAt.end()) << "the line moved";
                EXPECT_NEAR(modulus[found->second], line.modulus, kOnLineTolerance)
                    << "line labelled " << isoelasticLabel(line.modulus).toStdString();
                ++onLines;
            }
        }
        EXPECT_EQ(onLines, area.size());
        if (Access::entries(w)[static_cast<size_t>(Access::activeIndex(w))].get() == &entry) {
            EXPECT_EQ(mainPlotLabels(), labelsOf(lines));
        }
    }

    ::Tervane3::Test::MainWindowEnvironment env;
    QTemporaryDir dir;
    int files = 0;
    MainWindow w;
};

// Catches the page showing the file's metadata temperature (or the user's last choice) after
// a session load for a dataset whose modulus was computed again with the saved settings.
TEST_F(MainWindowIsoelasticsTest, AfterLoadingThePanelShowsEachDatasetsOwnSettings)
{
    // A 20 µm dataset at a typed 25 °C; a 30 µm one in a medium of typed viscosity at its
    // recorded 24 °C; one never computed.
    open(measurement("20", "TavrisolB", "23"));
    manualTemperature(25.0);
    compute();
    const DatasetEntry& thirty = open(measurement("30", "other", "24"));
    radio("metaTemperatureRadio")->click();
    viscosity()->setValue(2.5);
    compute();
    open(measurement("20", "TavrisolB", "22"));
    // The user's own choices when saving, made while the 30 µm dataset is shown.
    show(1);
    manualTemperature(30.0);
    viscosity()->setValue(1.5);
    show(2);
    const Metadata other = thirty.metadata;

    saveAndLoad();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(w.datasets().size(), 3u);
    for (size_t row : {0u, 1u}) {
        ASSERT_TRUE(Access::entry(w, row).emodApplied);
        ASSERT_TRUE(Access::entry(w, row).reader->isComputedFeature("emodulus"));
    }
    const struct
    {
        size_t row;
        const char* source;
        double temperature;
        double typedViscosity; // what lines of a Manual-viscosity medium take from the page
    } shown[] = {
        {0, "manualTemperatureRadio", 25.0, 1.5},
        {2, "manualTemperatureRadio", 30.0, 1.5}, // never computed: the user's choices
        {1, "metaTemperatureRadio", 24.0, 2.5},
        {2, "manualTemperatureRadio", 30.0, 1.5},
        {0, "manualTemperatureRadio", 25.0, 1.5},
        {1, "metaTemperatureRadio", 24.0, 2.5},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.row);
        show(c.row);
        EXPECT_TRUE(radio(c.source)->isChecked());
        EXPECT_DOUBLE_EQ(temperature()->value(), c.temperature);
        EXPECT_DOUBLE_EQ(w.calcDock()->emodulusParams(other, false).manualViscosity, c.typedViscosity);
        if (c.row == 1) {
            EXPECT_DOUBLE_EQ(viscosity()->value(), 2.5);
        }
    }
}

// Catches lines labelled from the panel's choices instead of the settings the dataset's
// modulus was computed with: after loading (the page then showed the file's 23 °C) the line
// labelled 3.0 kPa ran through events of 2.79 kPa.
TEST_F(MainWindowIsoelasticsTest, EachLineIsLabelledWithTheModulusOfTheEventsOnIt)
{
    const struct
    {
        const char* width;
        double temperature;
    } cases[] = {{"20", 25.0}, {"30", 27.0}};
    std::vector<size_t> rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The lines the panel gives this measurement; then a measurement of events on them.
        const DatasetEntry& probe = open(measurement(c.width, "TavrisolB", "23"));
        manualTemperature(c.temperature);
        std::vector<std::pair<double, double>> points;
        for (const IsoelasticLine& line : linesOf(probe))
            points.insert(points.end(), line.points.begin(), line.points.end());
        ASSERT_GT(points.size(), 100u);
        open(measurement(c.width, "TavrisolB", "23", points));
        compute();
        rows.push_back(Access::entries(w).size() - 1);
    }
    plotIsoelasticsWithLabels();
    // A copy shares the reader and its column; it records no settings of its own.
    show(rows[0]);
    w.duplicateDataset();
    ASSERT_EQ(Access::entry(w, Access::entries(w).size() - 1).reader, Access::entry(w, rows[0]).reader);
    rows.push_back(Access::entries(w).size() - 1);
    // Other choices on the page do not relabel lines of computed moduli.
    radio("metaTemperatureRadio")->click();
    for (size_t row : rows) {
        SCOPED_TRACE(row);
        show(row);
        expectLabelsAreTheModuliOfTheEventsOnThem(Access::entry(w, row));
    }

    saveAndLoad();
    ASSERT_TRUE(waitIdle());
    for (size_t row : rows) {
        SCOPED_TRACE(row);
        show(row);
        expectLabelsAreTheModuliOfTheEventsOnThem(Access::entry(w, row));
    }
}

// Catches a dataset whose modulus was still being computed again after a load that showed
// (and drew lines from) the panel's choices instead of its saved settings, and a panel that
// kept showing settings of a modulus a Cancel left uncomputed.
TEST_F(MainWindowIsoelasticsTest, WhileItsModulusIsComputedAgainADatasetShowsItsSettings)
{
    const DatasetEntry& computed = open(measurement("20", "TavrisolB", "23"));
    manualTemperature(25.0);
    compute();
    const EModulusParams saved = emodulusParamsOf(*computed.emodulusSettings);
    const std::vector<IsoelasticLine> savedLines = w.isoelasticLines(saved);
    plotIsoelasticsWithLabels();
    radio("metaTemperatureRadio")->click();

    ::Tervane3::Test::HeldCalculation held;
    saveAndLoad();
    ASSERT_TRUE(held.waitHeld());
    const DatasetEntry& restoring = Access::entry(w, 0);
    ASSERT_TRUE(restoring.emodApplied);
    ASSERT_FALSE(restoring.reader->hasFeature("emodulus"));
    EXPECT_TRUE(radio("manualTemperatureRadio")->isChecked());
    EXPECT_DOUBLE_EQ(temperature()->value(), 25.0);
    EXPECT_EQ(mainPlotLabels(), labelsOf(savedLines));

    // Cancelled, the modulus is not computed again: the page is the user's again.
    panel<QPushButton>("cancelCalculationButton")->click();
    held.release();
    ASSERT_TRUE(waitIdle());
    ASSERT_FALSE(restoring.emodApplied);
    EXPECT_TRUE(radio("metaTemperatureRadio")->isChecked());
    EXPECT_DOUBLE_EQ(temperature()->value(), 23.0);
}

// Catches lines that kept the labels of the panel's earlier choices until the plot was
// drawn again, on the main plot and in combine plot windows.
TEST_F(MainWindowIsoelasticsTest, ChangingThePanelRelabelsTheLinesAtOnce)
{
    // Never computed: their lines follow the page. A computed one keeps its own.
    open(measurement("20", "TavrisolB", "22"));
    open(measurement("20", "other", "22"));
    open(measurement("30", "TavrisolB", "26"));
    compute(); // under Meta: 26 °C
    plotIsoelasticsWithLabels();
    w.openCombinePlotWindow();
    CombinePlotWindow* combine = Access::combineWindows(w).back();
    for (const auto& entry : w.datasets())
        combine->addDataset(entry->id);
    combine->findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"))->setChecked(true);
    combine->findChild<QCheckBox*>(QStringLiteral("isoLabelsCheck"))->setChecked(true);
    combine->rebuildPlots();
    ASSERT_EQ(combine->plotWidgets().size(), 3u);

    const auto labelsNow = [&] {
        std::vector<std::string> labels;
        for (const QwtPlot* plot : combine->plotWidgets())
            labels.push_back(labelsOn(plot));
        return labels;
    };
    const auto expectedLabels = [&] {
        std::vector<std::string> labels;
        for (const auto& entry : w.datasets())
            labels.push_back(labelsOf(linesOf(*entry)));
        return labels;
    };
    const std::string computedLabels = expectedLabels()[2];
    ASSERT_FALSE(computedLabels.empty());
    const struct
    {
        const char* name;
        std::function<void()> change;
        size_t shown;    // the dataset the main plot shows
        size_t relabels; // a dataset whose labels the change must alter
        // What the change does to those labels when known in closed form: TavrisolB's
        // viscosity goes as (T / 23.6 °C)^-0.866 at one channel and flow rate.
        double labelRatio;
    } changes[] = {
        {"source Manual (26 °C of the shown dataset)", [&] { radio("manualTemperatureRadio")->click(); }, 2, 0,
         std::pow(26.0 / 22.0, -0.866)},
        {"typed temperature", [&] { temperature()->setValue(30.0); }, 2, 0, std::pow(30.0 / 26.0, -0.866)},
        {"typed viscosity", [&] { viscosity()->setValue(2.0); }, 1, 1, 0.0},
        {"source Meta", [&] { radio("metaTemperatureRadio")->click(); }, 1, 0, std::pow(22.0 / 30.0, -0.866)},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        show(c.shown);
        ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !combine->rebuildPending(); }));
        const std::vector<std::string> before = labelsNow();
        ASSERT_EQ(before, expectedLabels());
        const std::vector<IsoelasticLine> linesBefore = linesOf(Access::entry(w, c.relabels));
        c.change();
        // No redraw of either plot in between.
        const std::vector<std::string> expected = expectedLabels();
        EXPECT_NE(expected[c.relabels], before[c.relabels]) << "the change alters these lines";
        EXPECT_EQ(labelsNow(), expected);
        EXPECT_EQ(mainPlotLabels(), expected[c.shown]);
        EXPECT_EQ(expected[2], computedLabels);
        const std::vector<IsoelasticLine> linesAfter = linesOf(Access::entry(w, c.relabels));
        ASSERT_EQ(linesAfter.size(), linesBefore.size());
        for (size_t k = 0; c.labelRatio > 0.0 && k < linesAfter.size(); ++k)
            EXPECT_NEAR_REL(linesAfter[k].modulus / linesBefore[k].modulus, c.labelRatio, 1e-12);
    }
}

// The labels of the lines that cross the plot's shown ranges.
std::set<std::string> labelsOfLinesShownOn(const QwtPlot* plot, const std::vector<IsoelasticLine>& lines)
{
    const QwtScaleDiv x = plot->axisScaleDiv(QwtPlot::xBottom);
    const QwtScaleDiv y = plot->axisScaleDiv(QwtPlot::yLeft);
    std::set<std::string> labels;
    for (const IsoelasticLine& line : lines) {
        for (const auto& [area, deform] : line.points) {
            if (x.contains(area) && y.contains(deform)) {
                labels.insert(isoelasticLabel(line.modulus).toStdString());
                break;
            }
        }
    }
    return labels;
}

// What a plot shows on screen: its items drawn into the canvas, clipped to it, as the canvas
// draws them.
Test::ShownTexts canvasTexts(QwtPlot* plot)
{
    QWidget* canvas = plot->canvas();
    const QRectF canvasRect = canvas->contentsRect();
    return Test::checkPictureTexts(QSizeF(canvas->size()), canvas->logicalDpiX(), [&](QPainter* painter) {
        QwtScaleMap maps[QwtPlot::axisCnt];
        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
            maps[axis] = plot->canvasMap(axis);
        painter->setClipRect(canvasRect);
        plot->drawItems(painter, canvasRect, maps);
    });
}

// Catches isoelastic lines drawn without their label: the SVG export of a 30 µm measurement
// at 25 °C carried 10 labels for 11 lines, "1.3 kPa" missing. Its line runs close above the
// canvas' bottom edge, and the label was placed only left of and below a point of the line,
// where there was no room for it. Every export and view of the main plot and of a combine
// plot, each label checked where it is drawn: whole, inside the canvas, over no other text.
TEST_F(MainWindowIsoelasticsTest, EveryDrawnLineIsLabelledWholeInsideTheCanvas)
{
    using ::Tervane3::Test::ShownText;
    using ::Tervane3::Test::ShownTexts;
    ASSERT_TRUE(w.emodulus()->setLutFile(0, QStringLiteral(TERVANE3_SOURCE_DIR "/data/LUT_LE_2D_FEM.txt")));
    // Events that make the axes 0 .. 120 µm² and 0 .. 0.5, as a blood-cell measurement shows.
    const DatasetEntry& entry = open(measurement(
        "30", "TavrisolB", "25", {{3.0, 0.005}, {115.0, 0.47}, {20.0, 0.03}, {60.0, 0.04}, {90.0, 0.06}, {12.0, 0.2}}));
    plotIsoelasticsWithLabels();
    w.resize(1400, 900);
    w.show();
    w.openCombinePlotWindow();
    CombinePlotWindow* combine = Access::combineWindows(w).back();
    combine->addDataset(entry.id);
    combine->findChild<QCheckBox*>(QStringLiteral("isoelasticsCheck"))->setChecked(true);
    combine->findChild<QCheckBox*>(QStringLiteral("isoLabelsCheck"))->setChecked(true);
    combine->resize(900, 700);
    combine->show();
    ASSERT_TRUE(::Tervane3::Test::waitUntil([&] { return !combine->rebuildPending(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(combine->plotWidgets().size(), 1u);
    QwtPlot* mainPlot = Access::scatterPlot(w);
    mainPlot->replot();
    // The combine window builds its plots anew after an export.
    const auto combinePlot = [&]() -> QwtPlot* {
        EXPECT_TRUE(::Tervane3::Test::waitUntil([&] { return !combine->rebuildPending(); }));
        return combine->plotWidgets().size() == 1 ? combine->plotWidgets().front() : nullptr;
    };
    const auto main = [&] { return mainPlot; };

    const std::vector<IsoelasticLine> lines = linesOf(entry);
    ASSERT_EQ(lines.size(), 11u);
    // Every line crosses the shown range, among them the one labelled 1.3 kPa.
    const std::set<std::string> shownOnMain = labelsOfLinesShownOn(mainPlot, lines);
    ASSERT_EQ(shownOnMain.size(), 11u) << labelsOf(lines);
    ASSERT_EQ(shownOnMain.count("1.3 kPa"), 1u) << labelsOf(lines);

    const QString svgFilter = QStringLiteral("SVG Vector (*.svg)");
    const QString pngFilter = QStringLiteral("PNG Image (*.png)");
    const auto exportMain = [&](const char* name, const QString& filter) {
        return [&, name] {
            env.prompts->answerFiles({dir.filePath(QLatin1String(name))}, filter);
            w.exportPlot();
        };
    };
    const auto exportCombine = [&](const char* name, const QString& filter) {
        return [&, name] {
            env.prompts->answerFiles({dir.filePath(QLatin1String(name))}, filter);
            combine->exportPlots();
        };
    };
    const struct
    {
        const char* name;
        std::function<QwtPlot*()> plot;
        std::function<void()> picture; // draws the pictures watched; none: the plot on screen
        const char* svg;                // the SVG file written, whose text names every label
    } cases[] = {
        {"main plot, SVG", main, exportMain("main.svg", svgFilter), "main.svg"},
        {"main plot, PNG", main, exportMain("main.png", pngFilter), nullptr},
        {"main plot on screen", main, nullptr, nullptr},
        {"combine plot, SVG", combinePlot, exportCombine("combine.svg", svgFilter), "combine.svg"},
        {"combine plot, PNG", combinePlot, exportCombine("combine.png", pngFilter), nullptr},
        {"combine plot, export preview", combinePlot, [&] { combine->setExportPreview(true); }, nullptr},
        {"combine plot on screen", combinePlot, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShownTexts> pictures;
        if (c.picture) {
            setPictureWatcher([&pictures](const PictureArea& area, double dotsPerInch, const PictureDraw& draw) {
                pictures.push_back(::Tervane3::Test::checkPictureTexts(area.rect.size(), dotsPerInch,
                                                                       [&](QPainter* painter) { draw(painter, area); }));
            });
            c.picture();
            setPictureWatcher(nullptr);
        } else {
            pictures.push_back(canvasTexts(c.plot()));
        }
        ASSERT_EQ(pictures.size(), 1u);
        QwtPlot* plot = c.plot();
        ASSERT_NE(plot, nullptr);
        const std::set<std::string> expected = labelsOfLinesShownOn(plot, lines);
        EXPECT_EQ(expected, shownOnMain);
        std::set<std::string> labelled;
        for (const ShownText& text : pictures.front().texts) {
            if (!text.whole.endsWith(QLatin1String(" kPa")))
                continue;
            labelled.insert(text.whole.toStdString());
            EXPECT_TRUE(text.fault.isEmpty()) << text.whole.toStdString() << ": " << text.fault.toStdString();
        }
        EXPECT_EQ(labelled, expected);
        if (c.svg) {
            QFile file(dir.filePath(QLatin1String(c.svg)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString svg = QString::fromUtf8(file.readAll());
            std::set<std::string> inFile;
            const QRegularExpression label(QStringLiteral(">\\s*([0-9.]+ kPa)\\s*<"));
            for (auto match = label.globalMatch(svg); match.hasNext();)
                inFile.insert(match.next().captured(1).toStdString());
            EXPECT_EQ(inFile, expected);
        }
    }
    combine->setExportPreview(false);
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Export Error")), 0);
}

} // namespace
} // namespace Tervane3
