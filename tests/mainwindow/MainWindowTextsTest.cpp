// Every text of the main window, the statistical evaluation, the combine plot window and the
// filter groups' matrix at the sizes users have (1400 x 900 and 1600 x 1000), in the
// program's own look, with long feature labels, a long sample name and numbers as wide as the
// tables' format writes them: whole, or elided with "…" and whole in the tooltip; a number is
// never elided or cut. The lists, tables and trees draw through the program's delegates. The
// windows are as large as asked: at 1400 pixels in a font of the size desktops draw by
// default (14 px, 10.5 pt at 96 dpi), at 1600 in the offscreen platform's own, larger one
// (12 pt at 100 dpi, 17 px), in which the main window needs about 1490 pixels. The pictures
// the windows export are checked the same way, where the file draws them.
#include "MainWindowTestAccess.h"

#include "app/ElidingComboBox.h"
#include "app/ElidingItemDelegate.h"
#include "app/RichTextItemDelegate.h"
#include "calc/CalculationsDockWidget.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupsMatrixWindow.h"
#include "plots/PictureFile.h"
#include "stats/CategoryPanel.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/ApplicationFont.h"
#include "support/FilterRules.h"
#include "support/ProgramLook.h"
#include "support/ShownTexts.h"
#include "windows/CombineDatasetWidget.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

const QString kLongName = QStringLiteral("HL60 control, channel 20 um, 0.16 uL/s, afternoon series with the new buffer "
                                         "batch, run 3 of 5");
const QString kBackground = QStringLiteral("Median frame background brightness [a.u.]");
const QString kDistance = QStringLiteral("FL-1 distance between two first peaks [µs]");

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Eight events of features with long labels, with values whose 'g' format is as wide as it
// gets ("-0.000117284"), and three fluorescence channels; measurement n is shifted by n.
Measurement longLabels(int n)
{
    Measurement m;
    for (int i = 0; i < 8; ++i) {
        m.columns["bg_med"].push_back(123456.789 + 1000.0 * (i + n));
        m.columns["fl1_dist"].push_back(-1.234567e-05 * (i + 1 + n));
        m.columns["fl2_dist"].push_back(-2.345678e-05 * (i + 1));
        m.columns["bright_avg"].push_back(100.123456 + i + n);
        m.columns["bright_bc_avg"].push_back(-10.123456 - i);
        m.columns["inert_ratio_prnc"].push_back(1.0123456 + 0.01 * i);
        m.columns["fl1_max_ctc"].push_back(12345.6789 + i);
        m.columns["focus_tenengrad"].push_back(0.000123456 * (i + 1));
        m.columns["area_um"].push_back(10.0 * (i + 1) + n);
        m.columns["deform"].push_back(0.0123456 * (i + 1));
        for (const char* channel : {"fl1_max", "fl2_max", "fl3_max"})
            m.columns[channel].push_back(500.0 + 10.0 * i + n);
    }
    m.attributes["setup:flow rate"] = "0.160000";
    m.attributes["setup:channel width"] = "20.000000";
    m.attributes["imaging:pixel size"] = "0.340000";
    if (n == 0)
        m.attributes["experiment:sample"] = kLongName.toStdString();
    return m;
}

struct Screen
{
    QSize size;
    int fontPixels; // 0: the platform's own font
};

void PrintTo(const Screen& screen, std::ostream* out)
{
    *out << screen.size.width() << " x " << screen.size.height() << ", font "
         << (screen.fontPixels > 0 ? std::to_string(screen.fontPixels) + " px" : std::string("of the platform"));
}

// Six measurements open in the main window, the background brightness plotted against the
// first distance in all of them.
class MainWindowTextsTest : public ::testing::TestWithParam<Screen>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>();
        window->resize(GetParam().size);
        window->show();
        for (int n = 0; n < 6; ++n) {
            const QString path = dir.filePath(QStringLiteral("m%1.rtdc").arg(n));
            writeMeasurement(path.toStdString(), longLabels(n));
            Access::addDataset(*window, path);
        }
        ASSERT_TRUE(waitForCaching(*window));
        ASSERT_TRUE(Access::selectKey(Access::combo(*window, "xFeatureCombo"), QStringLiteral("bg_med")));
        ASSERT_TRUE(Access::selectKey(Access::combo(*window, "yFeatureCombo"), QStringLiteral("fl1_dist")));
        window->findChild<QPushButton*>(QStringLiteral("applyPlotSettingsButton"))->click();
        settle();
        // Checked where a user sees it: not wider than the screen it was sized for.
        ASSERT_EQ(window->size(), GetParam().size);
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A tool window of the main window, shown at the test's size.
    template<typename Window> Window* shown(Window* tool)
    {
        tool->resize(GetParam().size);
        tool->show();
        settle();
        EXPECT_EQ(tool->size(), GetParam().size);
        return tool;
    }

    // Set before the look: the style sheet keeps the font it resolved for a widget.
    std::unique_ptr<ApplicationFont> font =
        GetParam().fontPixels > 0 ? std::make_unique<ApplicationFont>(GetParam().fontPixels) : nullptr;
    ProgramLook look;
    MainWindowEnvironment env;
    QuietOffscreenPopups raised;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Catches the statistics dock's header cut without "…" ("Brightness average [a.u", the font
// the header is drawn in is bolder than the one it was elided for) and its columns cut
// mid-number, the Event Data tab's values elided ("-4.93827…") and names elided without
// the whole name in the tooltip, and the feature boxes of the plot settings and of a rule
// cutting "Median frame background brightness [a.u.]" without "…".
TEST_P(MainWindowTextsTest, TheMainWindowShowsEveryTextWholeOrElided)
{
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("viewTabs"));
    ASSERT_NE(tabs, nullptr);
    const ShownTexts image = checkShownTexts(window.get());
    EXPECT_TRUE(image.faults().empty()) << image.report();
    EXPECT_TRUE(image.drew(kBackground, QStringLiteral("statisticsTree")));
    EXPECT_TRUE(image.drew(QStringLiteral("-0.000117284"), QStringLiteral("statisticsTree")));
    EXPECT_TRUE(image.drew(QStringLiteral("Show Mask")));
    EXPECT_TRUE(image.drew(kBackground, QStringLiteral("xFeatureCombo")));
    EXPECT_TRUE(image.drew(kDistance, QStringLiteral("yFeatureCombo")));

    tabs->setCurrentIndex(1);
    settle();
    const ShownTexts values = checkShownTexts(window.get());
    EXPECT_TRUE(values.faults().empty()) << values.report();
    EXPECT_TRUE(values.drew(kDistance, QStringLiteral("eventDataTable")));
    EXPECT_TRUE(values.drew(QStringLiteral("-2.34568e-05"), QStringLiteral("eventDataTable")));

    Access::metadataDock(*window)->raise();
    Access::populateMetadataView(*window);
    settle();
    const ShownTexts metadata = checkShownTexts(window.get());
    EXPECT_TRUE(metadata.faults().empty()) << metadata.report();
    EXPECT_TRUE(metadata.drew(QStringLiteral("0.160000"), QStringLiteral("metadataTree")));

    // The calculations' page names and the read-only field of the measurement's temperature.
    window->findChild<QDockWidget*>(QStringLiteral("calculationsDock"))->raise();
    settle();
    const ShownTexts calculations = checkShownTexts(window.get());
    EXPECT_TRUE(calculations.faults().empty()) << calculations.report();
    EXPECT_TRUE(calculations.drew(Access::calculations(*window)
                                      ->findChild<QComboBox*>(QStringLiteral("calcPageSelector"))
                                      ->currentText(),
                                  QStringLiteral("calcPageSelector")));
    EXPECT_TRUE(calculations.drew(QStringLiteral("23.0 °C"), QStringLiteral("temperatureSpin")));

    // The crosstalk page with a stored matrix (as a compensated dataset shows it) and a value
    // the user typed, both wider than the "0.0" the columns first held.
    CalculationsDockWidget* calc = Access::calculations(*window);
    calc->findChild<QComboBox*>(QStringLiteral("calcPageSelector"))->setCurrentIndex(1);
    calc->setCrosstalkMatrix({{1.0, -0.0123456789, 0.5}, {0.25, 1.0, -0.00234567891}, {0.0, 0.125, 1.0}}, {1, 2, 3});
    auto* matrix = calc->findChild<QTableWidget*>(QStringLiteral("crosstalkTable"));
    ASSERT_EQ(matrix->columnCount(), 3);
    matrix->item(2, 0)->setText(QStringLiteral("-1.2345678e-05")); // as the cell editor stores it
    settle();
    const ShownTexts crosstalk = checkShownTexts(window.get());
    EXPECT_TRUE(crosstalk.faults().empty()) << crosstalk.report();
    EXPECT_TRUE(crosstalk.drew(QStringLiteral("-0.0123457"), QStringLiteral("crosstalkTable")));
    EXPECT_TRUE(crosstalk.drew(QStringLiteral("-0.00234568"), QStringLiteral("crosstalkTable")));
    EXPECT_TRUE(crosstalk.drew(QStringLiteral("-1.2345678e-05"), QStringLiteral("crosstalkTable")));
    // Every row in view, above the sideways scroll bar when the values need one.
    EXPECT_EQ(matrix->verticalScrollBar()->maximum(), 0);

    // A range rule on the long-labelled feature. Its row may widen the filter panel (the
    // panel is as wide as its widest row).
    DatasetEntry& first = Access::entry(*window, 0);
    first.filter.addRule(rangeRule("bg_med", 120000, 130000));
    Access::filterPanel(*window)->setDataset(&first);
    window->findChild<QDockWidget*>(QStringLiteral("filtersDock"))->raise();
    settle();
    const ShownTexts rule = checkShownTexts(window.get());
    EXPECT_TRUE(rule.faults().empty()) << rule.report();
    EXPECT_TRUE(rule.drew(kBackground, QStringLiteral("featureCombo")));
}

// Catches the statistical evaluation's "Sig. (α*=0.01667)" header cut at the table's edge
// without "…" (two categories, three features), its means, p values and ROC figures cut
// mid-number there ("1.28e+05 ± 1e+" for "1.28e+05 ± 1e+03") while the table scrolls or
// elided where a column lacked its grid line ("-6.79e-05 ± …"), and the long name in a
// category's list cut inside a number at the list's edge while it scrolls.
TEST_P(MainWindowTextsTest, TheStatisticsWindowShowsEveryTextWholeOrElided)
{
    window->openStatisticalEvalWindow();
    StatisticalEvalWindow* stats = shown(Access::statEvalWindows(*window).back());
    for (int n = 0; n < 6; ++n)
        ASSERT_TRUE(stats->categories()[n < 3 ? 0 : 1]->addDataset(Access::entry(*window, static_cast<size_t>(n)).id));
    auto* features = stats->findChild<QListWidget*>(QStringLiteral("featureList"));
    for (int row = 0; row < features->count(); ++row) {
        const QString key = features->item(row)->data(Qt::UserRole).toString();
        features->item(row)->setSelected(key == QLatin1String("bg_med") || key == QLatin1String("fl1_dist")
                                         || key == QLatin1String("bright_avg"));
    }
    stats->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
    settle();
    const ShownTexts comparison = checkShownTexts(stats);
    EXPECT_TRUE(comparison.faults().empty()) << comparison.report();
    EXPECT_TRUE(comparison.drew(QStringLiteral("Sig. (α*=0.01667)"), QStringLiteral("resultTable")));
    EXPECT_TRUE(comparison.drew(kDistance, QStringLiteral("resultTable")));
    EXPECT_TRUE(comparison.drew(QStringLiteral("Independent / No matching"), QStringLiteral("designCombo")));

    stats->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
    stats->findChild<QPushButton*>(QStringLiteral("runRocButton"))->click();
    settle();
    const ShownTexts roc = checkShownTexts(stats);
    EXPECT_TRUE(roc.faults().empty()) << roc.report();
    EXPECT_TRUE(roc.drew(kBackground, QStringLiteral("rocTable")));
    EXPECT_TRUE(env.prompts->calls().empty());
}

// Catches the combine window's statistics cut mid-number at the table's edge while it
// scrolls ("-5.5555" of "-5.55555e-05"), and its rows' feature boxes cutting their labels.
TEST_P(MainWindowTextsTest, TheCombineWindowShowsEveryTextWholeOrElided)
{
    window->openCombinePlotWindow();
    CombinePlotWindow* combine = shown(Access::combineWindows(*window).back());
    combine->addAllDatasets();
    combine->findChild<QDockWidget*>(QStringLiteral("statsDock"))->show();
    if (combine->rebuildPending())
        combine->rebuildPlots();
    settle();
    const ShownTexts texts = checkShownTexts(combine);
    EXPECT_TRUE(texts.faults().empty()) << texts.report();
    EXPECT_TRUE(texts.drew(kDistance + QStringLiteral(" IQR"), QStringLiteral("statsTable")));
    EXPECT_TRUE(texts.drew(QStringLiteral("-0.000117284"), QStringLiteral("statsTable")));
    EXPECT_TRUE(texts.drew(kBackground, QStringLiteral("xFeatureCombo")));
}

// Catches the matrix's dataset names elided by the style ("HL60 control, channel 20 u…")
// without the whole name in a tooltip, and where the style's cut falls, inside a number, once
// the user has dragged the name column narrower than the long name.
TEST_P(MainWindowTextsTest, TheFilterGroupsMatrixShowsEveryNameWholeOrElided)
{
    Access::groupModel(*window).add("Singlets", Access::entries(*window));
    Access::groupModel(*window).add("Cells of 12.5 to 40 µm² after gate 2", Access::entries(*window));
    window->openFilterGroupsMatrixWindow();
    FilterGroupsMatrixWindow* matrix = shown(Access::matrixWindows(*window).back());
    auto* tree = matrix->findChild<QTreeWidget*>(QStringLiteral("matrixTree"));
    ASSERT_NE(tree, nullptr);
    const ShownTexts fitted = checkShownTexts(matrix);
    EXPECT_TRUE(fitted.faults().empty()) << fitted.report();
    EXPECT_TRUE(fitted.drew(kLongName, QStringLiteral("matrixTree")));
    EXPECT_TRUE(fitted.drew(QStringLiteral("Cells of 12.5 to 40 µm² after gate 2"), QStringLiteral("matrixTree")));

    tree->header()->resizeSection(0, tree->header()->sectionSize(0) / 3);
    settle();
    const ShownTexts narrowed = checkShownTexts(matrix);
    EXPECT_TRUE(narrowed.faults().empty()) << narrowed.report();
    EXPECT_TRUE(narrowed.drew(kLongName, QStringLiteral("matrixTree")));
}

// Whether a list, table or tree draws its cells as the program's do: through the eliding
// delegate, or through one of the rich-text ones of the dataset and category lists.
bool drawnByAnElidingDelegate(const QAbstractItemView* view)
{
    QAbstractItemDelegate* delegate = view->itemDelegate();
    return qobject_cast<ElidingItemDelegate*>(delegate) || qobject_cast<RichTextItemDelegate*>(delegate);
}

// The lists, tables and trees of a window with cells of their own: no header, no drop-down
// box's list.
std::vector<QAbstractItemView*> itemViews(const QWidget* window)
{
    std::vector<QAbstractItemView*> views;
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        bool inBox = false;
        for (const QWidget* w = view->parentWidget(); w && !inBox; w = w->parentWidget())
            inBox = qobject_cast<const QComboBox*>(w) != nullptr;
        if (!inBox && !qobject_cast<QHeaderView*>(view))
            views.push_back(view);
    }
    return views;
}

// Catches a drop-down box left out of the eliding one (a plain box cuts its label at its edge
// and takes its longest item as its minimum width), and a list, table or tree left to the
// style's delegate, which elides a name or a value at any character, inside a number too, and
// offers no tooltip: every box and view of the main window (a rule's row and the calculation
// pages included), of its four tool windows and of the dialogs that choose datasets and
// filter groups.
TEST_P(MainWindowTextsTest, EveryDropDownBoxAndItemViewElides)
{
    DatasetEntry& first = Access::entry(*window, 0);
    first.filter.addRule(rangeRule("bg_med", 120000, 130000));
    Access::filterPanel(*window)->setDataset(&first);
    Access::groupModel(*window).add("Singlets", Access::entries(*window));
    window->openCombinePlotWindow();
    window->openStatisticalEvalWindow();
    window->openFilterGroupsMatrixWindow();

    int boxes = 0;
    QStringList views;
    const auto check = [&](const QWidget* shown) {
        SCOPED_TRACE(shown->metaObject()->className());
        for (QComboBox* box : shown->findChildren<QComboBox*>()) {
            EXPECT_NE(qobject_cast<ElidingComboBox*>(box), nullptr) << box->objectName().toStdString();
            ++boxes;
        }
        for (const QAbstractItemView* view : itemViews(shown)) {
            EXPECT_TRUE(drawnByAnElidingDelegate(view)) << view->objectName().toStdString();
            views << view->objectName();
        }
    };
    // The dialogs, while they are open.
    env.prompts->whileOpen = [&](const ScriptedPrompts::Call& call) {
        if (call.kind == ScriptedPrompts::Kind::Dialog && call.parent)
            for (const QDialog* dialog : call.parent->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
                check(dialog);
    };
    CombinePlotWindow* combine = Access::combineWindows(*window).back();
    combine->findChild<QPushButton*>(QStringLiteral("addDatasetsButton"))->click();
    StatisticalEvalWindow* stats = Access::statEvalWindows(*window).back();
    stats->categories()[0]->findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    emit Access::filterPanel(*window)->exportGroupsRequested();
    env.prompts->whileOpen = nullptr;
    EXPECT_EQ(env.prompts->count(ScriptedPrompts::Kind::Dialog), 3);

    combine->addAllDatasets();
    // The measurements have no images, which the menu's way asks for.
    ImageGalleryWindow gallery(window.get(), first.id, nullptr);
    for (const QWidget* shown :
         std::vector<const QWidget*>{window.get(), combine, stats, &gallery, Access::matrixWindows(*window).back()})
        check(shown);
    EXPECT_GE(boxes, 20);
    EXPECT_TRUE(Access::filterPanel(*window)->findChild<QComboBox*>(QStringLiteral("featureCombo")));
    for (const char* name : {"addDatasetsList", "datasetChoices", "exportGroupList", "dimRedFeatureList",
                             "crosstalkTable", "eventDataTable", "metadataTree", "datasetList", "featureList",
                             "entryList", "resultTable", "statsTable", "matrixTree"})
        EXPECT_TRUE(views.contains(QLatin1String(name))) << name;
}

// Catches exported pictures that cut their texts: the combine window's PNG of 2 x 80 mm by
// 60 mm cut the long axis titles at both ends without "…" ("ian frame background brightness
// [a"), drew a long plot title past its plot over the next one and ran the tick labels
// into each other. Every picture export of the program (the main plot, the combine window's
// grid in several looks, the statistics window's comparison and ROC plots) as PNG, each
// text checked where the file draws it.
TEST_P(MainWindowTextsTest, ExportedPicturesShowEveryTextWholeOrElided)
{
    window->openCombinePlotWindow();
    CombinePlotWindow* combine = shown(Access::combineWindows(*window).back());
    combine->addAllDatasets();
    window->openStatisticalEvalWindow();
    StatisticalEvalWindow* stats = shown(Access::statEvalWindows(*window).back());
    for (int n = 0; n < 6; ++n)
        ASSERT_TRUE(stats->categories()[n < 3 ? 0 : 1]->addDataset(Access::entry(*window, static_cast<size_t>(n)).id));
    auto* features = stats->findChild<QListWidget*>(QStringLiteral("featureList"));
    for (int row = 0; row < features->count(); ++row) {
        const QString key = features->item(row)->data(Qt::UserRole).toString();
        features->item(row)->setSelected(key == QLatin1String("bg_med") || key == QLatin1String("fl1_dist"));
    }
    stats->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
    stats->findChild<QPushButton*>(QStringLiteral("runRocButton"))->click();
    settle();

    const auto combineExport = [&](int widthMm, int heightMm) {
        combine->findChild<QSpinBox*>(QStringLiteral("widthSpin"))->setValue(widthMm);
        combine->findChild<QSpinBox*>(QStringLiteral("heightSpin"))->setValue(heightMm);
        env.prompts->answerFiles({dir.filePath(QStringLiteral("combine.png"))}, QStringLiteral("PNG Image (*.png)"));
        if (QFileInfo::exists(dir.filePath(QStringLiteral("combine.png"))))
            env.prompts->answerMessage(QStringLiteral("&Yes")); // to replacing the earlier picture
        env.prompts->answerMessage(QStringLiteral("Single Grid Image"));
        combine->exportPlots();
    };
    const auto answered = [&](const std::function<void()>& exportNow) {
        return [&, exportNow] {
            env.prompts->answerFiles({dir.filePath(QStringLiteral("picture.png"))}, QStringLiteral("PNG Image (*.png)"));
            if (QFileInfo::exists(dir.filePath(QStringLiteral("picture.png"))))
                env.prompts->answerMessage(QStringLiteral("&Yes")); // to replacing the earlier picture
            exportNow();
        };
    };
    const struct
    {
        const char* name;
        std::function<void()> exportNow;
    } cases[] = {
        {"main plot", answered([&] { window->exportPlot(); })},
        {"combine grid, 80 x 60 mm", [&] { combineExport(80, 60); }},
        {"combine grid, 100 x 100 mm", [&] { combineExport(100, 100); }},
        {"combine grid, logarithmic area", [&] {
             for (CombineDatasetWidget* row : combine->findChildren<CombineDatasetWidget*>()) {
                 ASSERT_TRUE(Access::selectKey(row->findChild<QComboBox*>(QStringLiteral("xFeatureCombo")),
                                               QStringLiteral("area_um")));
                 row->findChild<QComboBox*>(QStringLiteral("xScaleCombo"))->setCurrentIndex(1);
             }
             combineExport(80, 60);
         }},
        {"combine grid, no right and top axes", [&] {
             combine->findChild<QCheckBox*>(QStringLiteral("rightTopCheck"))->setChecked(false);
             combineExport(80, 60);
             combine->findChild<QCheckBox*>(QStringLiteral("rightTopCheck"))->setChecked(true);
         }},
        {"statistics comparison", answered([&] { stats->exportPlots(); })},
        {"statistics ROC", answered([&] { stats->exportROCPlots(); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShownTexts> pictures;
        setPictureWatcher([&pictures](const PictureArea& area, double dotsPerInch, const PictureDraw& draw) {
            pictures.push_back(checkPictureTexts(area.rect.size(), dotsPerInch,
                                                 [&](QPainter* painter) { draw(painter, area); }));
        });
        c.exportNow();
        setPictureWatcher(nullptr);
        ASSERT_EQ(pictures.size(), 1u);
        const ShownTexts& texts = pictures.front();
        EXPECT_TRUE(texts.faults().empty()) << texts.report();
        EXPECT_GE(texts.texts.size(), 6u);
    }
    EXPECT_EQ(env.prompts->countTitled(QStringLiteral("Export Error")), 0);
}

// Dark pixels in the last 20 pixels of a drop-down box inside its frame, where the style
// sheet puts the arrow (a grey triangle, #505560) and the box's text never reaches.
int arrowPixels(QComboBox* box)
{
    const QImage image = box->grab().toImage();
    int count = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = std::max(0, image.width() - 22); x < image.width() - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) < 170;
        }
    return count;
}

// Catches drop-down boxes drawn without their arrow, looking like text fields (the style
// sheet styled the box but gave its drop-down a width of one pixel and no arrow): every box
// of the main window (plot settings, scale modes, colour, contours, the dataset list's mode,
// a rule's feature, the calculation pages) and of the combine and statistics windows.
TEST_P(MainWindowTextsTest, EveryDropDownBoxShowsItsArrow)
{
    DatasetEntry& first = Access::entry(*window, 0);
    first.filter.addRule(rangeRule("bg_med", 120000, 130000));
    Access::filterPanel(*window)->setDataset(&first);
    window->openCombinePlotWindow();
    CombinePlotWindow* combine = shown(Access::combineWindows(*window).back());
    combine->addAllDatasets();
    combine->setExportPreview(true);
    combine->findChild<QComboBox*>(QStringLiteral("colorCombo"))->setCurrentIndex(CombineUniformColor);
    window->openStatisticalEvalWindow();
    StatisticalEvalWindow* stats = shown(Access::statEvalWindows(*window).back());
    settle();

    QStringList checked;
    const auto check = [&checked](QWidget* shownWindow) {
        for (QComboBox* box : shownWindow->findChildren<QComboBox*>()) {
            if (!box->isVisible())
                continue;
            SCOPED_TRACE(box->objectName().toStdString());
            EXPECT_GE(arrowPixels(box), 6) << box->width() << " x " << box->height();
            checked << box->objectName();
        }
    };
    check(combine);
    check(stats);
    // The filters and the calculations share a place: each raised in turn.
    for (const char* dock : {"filtersDock", "calculationsDock"}) {
        window->findChild<QDockWidget*>(QLatin1String(dock))->raise();
        settle();
        check(window.get());
    }
    for (const char* name : {"xFeatureCombo", "yFeatureCombo", "xScaleCombo", "yScaleCombo", "colorFeatureCombo",
                             "contourModeCombo", "datasetViewModeCombo", "featureCombo", "calcPageSelector",
                             "displayCombo", "colorCombo", "contourCombo", "uniformColorCombo", "designCombo"})
        EXPECT_TRUE(checked.contains(QLatin1String(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, MainWindowTextsTest,
                         ::testing::Values(Screen{QSize(1400, 900), 14}, Screen{QSize(1600, 1000), 0}),
                         [](const ::testing::TestParamInfo<Screen>& screen) {
                             return std::to_string(screen.param.size.width()) + "x"
                                    + std::to_string(screen.param.size.height());
                         });

} // namespace
