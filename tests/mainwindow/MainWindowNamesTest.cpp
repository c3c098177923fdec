// A name is shown as it was typed wherever it appears: the dataset list and tree and their
// tooltips, the info line, the filter groups, the combine window's plot titles, legend and
// exported picture, the gallery's header, the statistical evaluation's lists and plots, the
// filter groups' matrix and the boxes that name a dataset. What is checked is what a user
// reads: the text runs a widget or plot draws (rich text as laid out), the text of the
// tooltip shown, and the text elements of an exported SVG file.
#include "MainWindowTestAccess.h"

#include "app/Prompts.h"
#include "calc/CalculationsDockWidget.h"
#include "calc/EModQualityDialog.h"
#include "filters/FilterDockWidget.h"
#include "filters/FilterGroupsMatrixWindow.h"
#include "plots/TracePlot.h"
#include "stats/CategoryPanel.h"
#include "stats/PlotPointTooltip.h"
#include "stats/StatisticalEvalWindow.h"
#include "support/ShownTexts.h"
#include "windows/CombinePlotWindow.h"
#include "windows/ImageGalleryWindow.h"

#include <qwt_plot.h>
#include <qwt_plot_renderer.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Keeps the text runs painted into it, in the order they are drawn.
class TextRunEngine final : public TextOnlyEngine
{
public:
    QStringList runs;
    void drawTextItem(const QPointF&, const QTextItem& item) override { runs << item.text(); }
};

class TextRunDevice final : public QPaintDevice
{
public:
    explicit TextRunDevice(QSize pixels)
        : size(pixels)
    {
    }
    QPaintEngine* paintEngine() const override { return &engine; }
    // Runs of one line follow each other; a name split into runs (a fallback font for "—")
    // reads whole in the joined text.
    QString text() const { return engine.runs.join(QString()); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            return qRound(size.width() * 25.4 / 96);
        case PdmHeightMM:
            return qRound(size.height() * 25.4 / 96);
        case PdmNumColors:
            return 1 << 24;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    mutable TextRunEngine engine;
};

// The text a plot draws, as its exports draw it (the title, the axes, the legend on the canvas).
QString plotText(QwtPlot* plot)
{
    TextRunDevice device(QSize(900, 700));
    QPainter painter(&device);
    QwtPlotRenderer().render(plot, &painter, QRectF(0, 0, 900, 700));
    return device.text();
}

// The text a widget and its children draw; its plots as they draw themselves in full.
QString paintedText(QWidget* widget)
{
    QString text;
    {
        TextRunDevice device(widget->size());
        widget->render(&device);
        text = device.text();
    }
    for (QwtPlot* plot : widget->findChildren<QwtPlot*>())
        if (plot->isVisibleTo(widget))
            text += QLatin1Char('\n') + plotText(plot);
    return text;
}

// The text elements of an SVG picture and whether each is set bold.
struct SvgRun
{
    QString text;
    bool bold = false;
};

std::vector<SvgRun> svgRuns(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString svg = QString::fromUtf8(file.readAll());
    static const QRegularExpression element(QStringLiteral("<text([^>]*)>([^<]*)</text>"));
    static const QRegularExpression weight(QStringLiteral("font-weight=\"(\\d+)\""));
    std::vector<SvgRun> runs;
    QRegularExpressionMatchIterator it = element.globalMatch(svg);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString text = match.captured(2);
        for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                                {"&amp;", "&"}})
            text.replace(QLatin1String(entity), QLatin1String(character));
        const QRegularExpressionMatch w = weight.match(match.captured(1));
        runs.push_back({text, w.hasMatch() && w.captured(1).toInt() >= 600});
    }
    return runs;
}

QString joined(const std::vector<SvgRun>& runs)
{
    QString text;
    for (const SvgRun& run : runs)
        text += run.text;
    return text;
}

// What the tooltip shows that a mouse move to `position` of `target` raises; empty when none.
QString tipAfterMove(QWidget* target, const QPoint& position)
{
    QToolTip::hideText();
    QMouseEvent move(QEvent::MouseMove, position, target->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// What a real box shows that `open` raises: it is read and closed as soon as it is up.
QString shownInBox(const std::function<void()>& open)
{
    QString shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            poll.stop();
            shown = paintedText(box);
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        }
    });
    poll.start();
    std::unique_ptr<Prompts> scripted = setPrompts(std::make_unique<DialogPrompts>());
    open();
    setPrompts(std::move(scripted));
    return shown;
}

// Whether a drawn text shows the name: lines wrap at spaces, and a wrapped line's space is
// not drawn.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

bool shows(const QString& drawn, const QString& name)
{
    return withoutSpaces(drawn).contains(withoutSpaces(name));
}

// Whether a drawn text shows the name, or its start (past its first "<", "&" or word) ended
// by "…" where the picture had no room for the rest.
bool showsWholeOrElided(const QString& drawn, const QString& name)
{
    if (shows(drawn, name))
        return true;
    const QString text = withoutSpaces(drawn);
    const QString whole = withoutSpaces(name);
    const int least = std::max(3, static_cast<int>(whole.indexOf(QRegularExpression(QStringLiteral("[<&]")))) + 1);
    for (int k = static_cast<int>(whole.size()) - 1; k >= least; --k)
        if (text.contains(whole.left(k) + QChar(0x2026)))
            return true;
    return false;
}

int timesShown(const QString& drawn, const QString& name)
{
    return withoutSpaces(drawn).count(withoutSpaces(name));
}

struct TypedName
{
    QString text;
};

void PrintTo(const TypedName& name, std::ostream* out)
{
    *out << '"' << name.text.toStdString() << '"';
}

const TypedName kNames[] = {
    {QStringLiteral("Blut Probe Nr. 1 — Größe <b>")},
    {QStringLiteral("CD4<CD8")},
    {QStringLiteral("A & B")},
    {QStringLiteral("<1 h")},
    // A copy's name: with "<b>" read as markup, " (copy)" came out bold.
    {QStringLiteral("Blut Probe Nr. 1 — Größe <b> (copy)")},
};

class MainWindowNamesTest : public ::testing::TestWithParam<TypedName>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The first measurement lies in a folder of the name: the folder view shows it.
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        window = std::make_unique<MainWindow>();
        // Beside the datasets dock made 650 pixels wide below, the line above the plot keeps
        // room for the longest name whole.
        window->resize(2000, 1000);
        window->show();
        for (int n = 0; n < 6; ++n) {
            const QString path = n == 0 ? dir.filePath(name + QStringLiteral("/m0.rtdc"))
                                        : dir.filePath(QStringLiteral("m%1.rtdc").arg(n));
            Measurement m = tenEvents();
            for (double& v : m.columns["area_um"])
                v += 40.0 * n; // the datasets' points of the statistics apart
            writeMeasurement(path.toStdString(), m);
            Access::addDataset(*window, path);
        }
        ASSERT_TRUE(waitForCaching(*window));
        Access::activate(*window, 0);
        auto* rename = window->findChild<QLineEdit*>(QStringLiteral("datasetNameEdit"));
        ASSERT_NE(rename, nullptr);
        rename->setText(name);
        emit rename->editingFinished();
        ASSERT_EQ(Access::entry(*window, 0).displayName, name);
        // Wide enough for every name whole.
        window->findChild<QDockWidget*>(QStringLiteral("datasetsDock"))->setMinimumWidth(650);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What a tooltip shows over the middle of `rect` of `widget`.
    static QString tipAt(QWidget* widget, const QRect& rect) { return shownTooltip(widget, rect.center()); }

    const QString name = GetParam().text;
    MainWindowEnvironment env;
    QuietOffscreenPopups raised;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Catches a name read as markup: "Größe <b>" shown as "Größe " with the rest set bold (in the
// combine window's titles on screen and in the exported picture, the gallery's header, the
// category axis of the statistics), "CD4<CD8" cut at "<" in rich-text lists, and "<1 h" or a
// path with the name lost from tooltips and boxes.
TEST_P(MainWindowNamesTest, EveryViewAndExportShowsTheNameAsTyped)
{
    {
        SCOPED_TRACE("dataset list, its tooltip and the info line");
        auto* list = window->findChild<QListWidget*>(QStringLiteral("datasetList"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(shows(paintedText(list), name));
        EXPECT_TRUE(shows(tipAt(list->viewport(), list->visualItemRect(list->item(0))), name));
        EXPECT_TRUE(shows(paintedText(Access::infoLabel(*window)), name));
    }
    {
        SCOPED_TRACE("the projection's reference, which names the datasets it was fitted on");
        window->findChild<QDockWidget*>(QStringLiteral("calculationsDock"))->raise();
        CalculationsDockWidget* calc = Access::calculations(*window);
        auto* pages = calc->findChild<QComboBox*>(QStringLiteral("calcPageSelector"));
        pages->setCurrentIndex(pages->findText(QStringLiteral("Dimension Reduction")));
        QCoreApplication::processEvents();
        calc->setReferenceText(QStringLiteral("Fitted: PCA, 2 features, fitted on 40 events from ") + name, true);
        EXPECT_TRUE(shows(paintedText(calc->findChild<QLabel*>(QStringLiteral("dimRedReferenceLabel"))), name));
    }
    {
        SCOPED_TRACE("folder view: the folder and the dataset, the path in the tooltip");
        auto* mode = window->findChild<QComboBox*>(QStringLiteral("datasetViewModeCombo"));
        mode->setCurrentIndex(1);
        QCoreApplication::processEvents();
        auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("datasetTree"));
        ASSERT_NE(tree, nullptr);
        const QString drawn = paintedText(tree);
        EXPECT_GE(timesShown(drawn, name), 2) << drawn.toStdString(); // the folder and the dataset
        QTreeWidgetItem* dataset = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == Access::entry(*window, 0).id)
                dataset = *it;
        ASSERT_NE(dataset, nullptr);
        EXPECT_TRUE(shows(tipAt(tree->viewport(), tree->visualItemRect(dataset)), name));
        mode->setCurrentIndex(0);
        QCoreApplication::processEvents();
    }
    {
        SCOPED_TRACE("filter group in the dock and the groups' matrix");
        Access::groupModel(*window).add(name.toStdString(), Access::entries(*window));
        Access::refreshFilterGroupPanel(*window);
        window->findChild<QDockWidget*>(QStringLiteral("filtersDock"))->raise();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(paintedText(Access::filterPanel(*window)), name));
        window->openFilterGroupsMatrixWindow();
        FilterGroupsMatrixWindow* matrix = Access::matrixWindows(*window).back();
        matrix->resize(1200, 700);
        matrix->show();
        QCoreApplication::processEvents();
        const QString drawn = paintedText(matrix);
        EXPECT_GE(timesShown(drawn, name), 2) << drawn.toStdString(); // the dataset and the group
    }
    {
        SCOPED_TRACE("combine window: titles on screen, legend, exported picture");
        window->openCombinePlotWindow();
        CombinePlotWindow* combine = Access::combineWindows(*window).back();
        combine->resize(1600, 1000);
        combine->show();
        combine->addAllDatasets();
        combine->rebuildPlots();
        // The plots alone: the rows' labels show the names too.
        const auto plotsText = [combine] {
            QString text;
            for (QwtPlot* plot : combine->findChildren<QwtPlot*>())
                text += plotText(plot) + QLatin1Char('\n');
            return text;
        };
        EXPECT_TRUE(shows(plotsText(), name)) << plotsText().toStdString();

        const QString svg = dir.filePath(QStringLiteral("plots.svg"));
        for (const bool bold : {false, true}) {
            combine->findChild<QCheckBox*>(QStringLiteral("titleBoldCheck"))->setChecked(bold);
            combine->onExportSettingsChanged();
            env.prompts->answerFiles({svg}, QStringLiteral("SVG Vector (*.svg)"));
            if (QFileInfo::exists(svg))
                env.prompts->answerMessage(QStringLiteral("&Yes")); // to replacing the first export
            env.prompts->answerMessage(QStringLiteral("Single Grid Image"));
            combine->exportPlots();
            const std::vector<SvgRun> runs = svgRuns(svg);
            EXPECT_TRUE(showsWholeOrElided(joined(runs), name)) << joined(runs).toStdString();
            // The title's runs are bold as the option says, whatever the name holds.
            for (const SvgRun& run : runs) {
                if (run.text.trimmed().size() >= 3 && name.contains(run.text)) {
                    EXPECT_EQ(run.bold, bold) << run.text.toStdString();
                }
            }
        }
        combine->findChild<QComboBox*>(QStringLiteral("displayCombo"))->setCurrentIndex(CombineSamePlot);
        combine->rebuildPlots();
        EXPECT_TRUE(shows(plotsText(), name)) << "legend";
    }
    {
        SCOPED_TRACE("gallery header and its tooltip");
        ImageGalleryWindow gallery(window.get(), Access::entry(*window, 0).id, nullptr);
        gallery.resize(1200, 800);
        auto* header = gallery.findChild<QLabel*>(QStringLiteral("galleryNameLabel"));
        ASSERT_NE(header, nullptr);
        EXPECT_TRUE(shows(paintedText(header), name));
        EXPECT_EQ(tipAt(header, header->rect()).toStdString(), name.toStdString());
    }
    {
        SCOPED_TRACE("statistical evaluation: category lists, axis, legend");
        window->openStatisticalEvalWindow();
        StatisticalEvalWindow* stats = Access::statEvalWindows(*window).back();
        stats->resize(1600, 1000);
        stats->show();
        for (int n = 0; n < 6; ++n)
            ASSERT_TRUE(stats->categories()[n < 3 ? 0 : 1]->addDataset(Access::entry(*window, static_cast<size_t>(n)).id));
        auto* category = stats->categories()[1]->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        category->setText(name);
        emit category->editingFinished();
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows(paintedText(stats->categories()[0]), name));
        auto* features = stats->findChild<QListWidget*>(QStringLiteral("featureList"));
        for (int row = 0; row < features->count(); ++row)
            features->item(row)->setSelected(features->item(row)->data(Qt::UserRole).toString() == QLatin1String("area_um"));
        stats->findChild<QPushButton*>(QStringLiteral("runAnalysisButton"))->click();
        QCoreApplication::processEvents();
        ASSERT_FALSE(stats->comparisonPlots().empty());
        EXPECT_TRUE(shows(plotText(stats->comparisonPlots().front()), name));
        // The tooltip of the named dataset's point.
        QwtPlot* comparison = stats->comparisonPlots().front();
        PlotPointTooltip* pointTips = nullptr; // no meta-object of its own: findChild cannot tell it
        for (QObject* child : comparison->children())
            if (auto* tips = dynamic_cast<PlotPointTooltip*>(child))
                pointTips = tips;
        ASSERT_NE(pointTips, nullptr);
        int named = 0;
        for (const PlotPoint& point : pointTips->points()) {
            if (point.label != name)
                continue;
            ++named;
            const QPoint at(qRound(comparison->transform(QwtPlot::xBottom, point.x)),
                            qRound(comparison->transform(QwtPlot::yLeft, point.y)));
            EXPECT_TRUE(shows(tipAfterMove(comparison->canvas(), at), name));
        }
        EXPECT_EQ(named, 1);
        stats->findChild<QComboBox*>(QStringLiteral("distributionModeCombo"))->setCurrentIndex(1);
        stats->findChild<QPushButton*>(QStringLiteral("updateDistributionsButton"))->click();
        QCoreApplication::processEvents();
        ASSERT_FALSE(stats->distributionPlotList().empty());
        EXPECT_TRUE(shows(plotText(stats->distributionPlotList().front()), name)) << "legend";
        // Titles given as plain text keep the look Qwt gives them: bold axis titles, wrapping.
        QwtPlot* distribution = stats->distributionPlotList().front();
        EXPECT_TRUE(distribution->axisTitle(QwtPlot::xBottom).font().bold());
        EXPECT_TRUE(distribution->title().renderFlags() & Qt::TextWordWrap);
    }
    {
        SCOPED_TRACE("boxes that name a dataset");
        EXPECT_TRUE(shows(shownInBox([&] {
                        prompts().warning(window.get(), QStringLiteral("Export"),
                                          QStringLiteral("No events pass the filter for: %1").arg(name));
                    }), name));
        EModQualityDialog quality(EModQualityReport{}, name);
        quality.resize(900, 400);
        EXPECT_TRUE(shows(paintedText(&quality), name)) << "quality assessment";
        // The identifiers of the named dataset: a prompt for one number, a dialog for three.
        window->openStatisticalEvalWindow();
        CategoryPanel* panel = Access::statEvalWindows(*window).back()->categories()[0];
        ASSERT_TRUE(panel->addDataset(Access::entry(*window, 0).id));
        panel->setShowIds(true);
        auto* entryList = panel->findChild<QListWidget*>(QStringLiteral("entryList"));
        ASSERT_NE(entryList, nullptr);
        const QString prompt = shownInBox([&] { panel->editItemIds(entryList->item(0)); });
        EXPECT_TRUE(shows(prompt, name)) << prompt.toStdString();
        panel->setShowReplicateIds(true);
        EXPECT_TRUE(shows(shownInBox([&] { panel->editItemIds(entryList->item(0)); }), name));
    }
}

INSTANTIATE_TEST_SUITE_P(TypedNames, MainWindowNamesTest, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<TypedName>& param) {
                             return "name" + std::to_string(param.index);
                         });

} // namespace
