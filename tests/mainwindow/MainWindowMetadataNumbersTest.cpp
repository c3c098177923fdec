// Every number the program computes with that it takes from a measurement's metadata, on a
// file whose floating-point attributes hold more digits than their six-decimal texts: the
// imported limits and polygon, the Young's-modulus records (from the metadata, from the page,
// for the isoelastic lines), the trace plot, the refinement's inputs, the gallery's pixel size,
// the metadata view's tooltip and an exported copy of the attributes.
#include "MainWindowTestAccess.h"

#include "calc/CalculationsDockWidget.h"
#include "calc/FLRefinement.h"
#include "core/RTDCReader.h"
#include "filters/MeasurementLimits.h"
#include "io/RtdcWriter.h"
#include "plots/TracePlot.h"
#include "windows/ImageGalleryWindow.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace Tervane3 {
class ImageGalleryWindowTestAccess
{
public:
    static double pixelSize(const DatasetEntry* entry) { return ImageGalleryWindow::galleryPixelSize(entry); }
};
} // namespace Tervane3

using namespace Tervane3;
using namespace Tervane3::Test;
using Access = MainWindowTestAccess;

namespace {

// Values whose texts ("%f", or six significant digits) are not the values.
constexpr double kChannelWidth = 20.123456789;
constexpr double kFlowRate = 0.0612345678;
constexpr double kTemperature = 24.123456789;
constexpr double kPixelSize = 0.34567891234;
constexpr double kAreaMin = 10.1234567;
constexpr double kAreaMax = 80.987654321;
constexpr double kSampleRate = 312500.123456789;
constexpr double kOffset = 1.23456789012;
const std::vector<std::pair<double, double>> kPolygon = {
    {10.1234567, 0.0123456789}, {90.987654321, 0.0123456789}, {50.5555557, 0.0987654321}};

// Events on and just inside the stored area limits, which the rounded limits 10.123457 and
// 80.987654 leave out, and two plainly inside: all eight pass the stored limits.
const std::vector<double> kAreas = {kAreaMin, 10.12345675, 10.1234569, 30, 50, 80.9876542, 80.98765430, kAreaMax,
                                    10.0, 81.0};
constexpr size_t kInsideStoredLimits = 8;

std::string writeFile(const QTemporaryDir& dir)
{
    const std::string path = dir.filePath(QStringLiteral("digits.rtdc")).toStdString();
    RtdcFixture f(path);
    std::vector<double> deform(kAreas.size(), 0.05);
    f.addColumn<double>("area_um", kAreas);
    f.addColumn<double>("deform", deform);
    std::vector<std::int16_t> trace;
    for (size_t e = 0; e < kAreas.size(); ++e)
        for (int s = 0; s < 4; ++s)
            trace.push_back(static_cast<std::int16_t>(10 * s));
    f.addTrace<std::int16_t>("fl1_median", trace, kAreas.size(), 4);
    f.addStringAttribute("setup:medium", "TavrisolB");
    f.addDoubleAttribute("setup:channel width", kChannelWidth);
    f.addDoubleAttribute("setup:flow rate", kFlowRate);
    f.addDoubleAttribute("setup:temperature", kTemperature);
    f.addDoubleAttribute("imaging:pixel size", kPixelSize);
    f.addDoubleAttribute("fluorescence:sample rate", kSampleRate);
    f.addDoubleAttribute("fluorescence:baseline 1 offset", kOffset);
    f.addDoubleAttribute("online_filter:area_um min", kAreaMin);
    f.addDoubleAttribute("online_filter:area_um max", kAreaMax);
    f.addBoolAttribute("online_filter:area_um soft limit", true);
    f.addPointsAttribute("online_filter:area_um,deform polygon points", kPolygon, H5::PredType::IEEE_F64LE);
    f.addBoolAttribute("online_filter:area_um,deform soft limit", true);
    f.close();
    return path;
}

class MetadataNumbersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Access::addDataset(w, QString::fromStdString(writeFile(dir)));
        ASSERT_TRUE(waitForCaching(w));
        Access::activate(w, 0);
    }

    DatasetEntry& entry() { return Access::entry(w, 0); }

    MainWindowEnvironment env;
    QTemporaryDir dir;
    MainWindow w;
};

// Each place that computes with a metadata number once took it from its six-decimal text:
// a limit of 10.1234567 became a rule at 10.123457, a pixel size of 0.34567891234 was used as
// 0.345679.
TEST_F(MetadataNumbersTest, EveryConsumerTakesTheStoredNumber)
{
    DatasetEntry& dataset = entry();
    ASSERT_TRUE(dataset.reader);
    ASSERT_NE(dataset.metadata.setup.at("flow rate"), "0.0612345678"); // the text rounds

    DatasetEntry imported;
    imported.metadata = dataset.metadata;
    ASSERT_EQ(importMeasurementSoftLimits(imported).added, 2);
    const std::vector<FilterRule>& rules = imported.filter.rules;
    const FilterRule& range = rules[0].type == RangeRule ? rules[0] : rules[1];
    const FilterRule& polygon = rules[0].type == RangeRule ? rules[1] : rules[0];

    CalculationsDockWidget* page = w.calcDock();
    const EModulusParams fromMetadata = page->emodulusParams(dataset.metadata, false);
    const EModulusParams fromPage = page->emodulusParamsFromUi();
    const EModulusParams forLines = Access::isoelasticParams(w, dataset);

    Access::configureTracePlot(w);
    const TracePlot* tracePlot = Access::tracePlot(w);
    ASSERT_FALSE(tracePlot->channelList().empty());
    const FLRefinement::TraceMetadata refinement = FLRefinement::readTraceMetadata(dataset.metadata);

    // The attributes copied into an exported file, read back.
    const std::string copyPath = dir.filePath(QStringLiteral("copy.rtdc")).toStdString();
    {
        RtdcWriter::FileHandle file;
        std::vector<std::string> notices;
        ASSERT_TRUE(RtdcWriter::create(file, copyPath));
        ASSERT_TRUE(RtdcWriter::copyMetadata(file, dataset.metadata, notices));
        ASSERT_TRUE(RtdcWriter::close(file));
    }
    RTDCReader copyReader;
    ASSERT_TRUE(copyReader.open(copyPath));
    const Metadata copied = copyReader.readMetadata();

    const struct
    {
        const char* consumer;
        std::function<double()> used;
        double stored;
    } cases[] = {
        {"imported range rule, min", [&] { return range.minValue; }, kAreaMin},
        {"imported range rule, max", [&] { return range.maxValue; }, kAreaMax},
        {"imported polygon, first x", [&] { return polygon.polygonVertices.at(0).first; }, kPolygon[0].first},
        {"imported polygon, first y", [&] { return polygon.polygonVertices.at(0).second; }, kPolygon[0].second},
        {"modulus from the metadata, channel width", [&] { return fromMetadata.channelWidth; }, kChannelWidth},
        {"modulus from the metadata, flow rate", [&] { return fromMetadata.flowRate; }, kFlowRate},
        {"modulus from the metadata, pixel size", [&] { return fromMetadata.pixelSize; }, kPixelSize},
        {"modulus from the metadata, temperature", [&] { return fromMetadata.temperature; }, kTemperature},
        {"modulus from the page, channel width", [&] { return fromPage.channelWidth; }, kChannelWidth},
        {"modulus from the page, flow rate", [&] { return fromPage.flowRate; }, kFlowRate},
        {"modulus from the page, pixel size", [&] { return fromPage.pixelSize; }, kPixelSize},
        {"modulus from the page, temperature", [&] { return fromPage.temperature; }, kTemperature},
        {"the page's metadata temperature", [&] { return page->metadataTemperature(); }, kTemperature},
        {"temperature of a run", [&] { return EModulusParams::temperatureFromMetadata(dataset.metadata); }, kTemperature},
        {"isoelastic lines, channel width", [&] { return forLines.channelWidth; }, kChannelWidth},
        {"isoelastic lines, flow rate", [&] { return forLines.flowRate; }, kFlowRate},
        {"isoelastic lines, pixel size", [&] { return forLines.pixelSize; }, kPixelSize},
        {"isoelastic lines, temperature", [&] { return forLines.temperature; }, kTemperature},
        {"trace plot, sample rate", [&] { return tracePlot->sampleRateHz(); }, kSampleRate},
        {"trace plot, baseline offset", [&] { return tracePlot->channelList().at(0).baselineOffset; }, kOffset},
        {"refinement, sample rate", [&] { return refinement.sampleRate; }, kSampleRate},
        {"refinement, baseline offset", [&] { return refinement.offsets.at(1); }, kOffset},
        {"refinement, pixel size", [&] { return FLRefinement::pixelSizeOf(dataset.metadata); }, kPixelSize},
        {"gallery, pixel size", [&] { return ImageGalleryWindowTestAccess::pixelSize(&dataset); }, kPixelSize},
        {"exported copy, pixel size", [&] { return copied.number("imaging", "pixel size").value_or(0); }, kPixelSize},
        {"exported copy, area min", [&] { return copied.number("online_filter", "area_um min").value_or(0); }, kAreaMin},
        {"exported copy, polygon x",
         [&] { return copied.polygonFilters.empty() ? 0.0 : copied.polygonFilters[0].points.at(2).first; },
         kPolygon[2].first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.consumer);
        EXPECT_EQ(c.used(), c.stored);
    }

    // What the rule means to the events: each one on or inside the stored limits passes.
    EventFilter limits;
    limits.addRule(range);
    FeatureColumnMap columns;
    columns["area_um"] = &dataset.reader->getFeature("area_um");
    EXPECT_EQ(limits.apply(columns, kAreas.size()).size(), kInsideStoredLimits);
}

// The metadata view shows the Part's six-decimal texts; a value they round can be read as the
// file stores it from its tooltip.
TEST_F(MetadataNumbersTest, TheMetadataViewTellsTheStoredValue)
{
    Access::populateMetadataView(w);
    const QTreeWidget* tree = Access::metadataTree(w);
    const auto row = [tree](const QString& section, const QString& key) -> const QTreeWidgetItem* {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* top = tree->topLevelItem(i);
            for (int k = 0; top->text(0) == section && k < top->childCount(); ++k) {
                if (top->child(k)->text(0) == key)
                    return top->child(k);
            }
        }
        return nullptr;
    };
    const struct
    {
        const char* section;
        const char* key;
        const char* shown;
        const char* tooltip;
    } cases[] = {
        {"Imaging", "pixel size", "0.345679", "0.34567891234 (as stored)"},
        {"Setup", "flow rate", "0.0612346", "0.0612345678 (as stored)"},
        {"Online Filter", "area_um,deform polygon points",
         "(10.123457,0.012346), (90.987654,0.012346), (50.555556,0.098765)",
         "(10.1234567,0.0123456789), (90.987654321,0.0123456789), (50.5555557,0.0987654321) (as stored)"},
        // A text that is the whole value keeps it as its tooltip.
        {"Setup", "medium", "TavrisolB", "TavrisolB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QTreeWidgetItem* item = row(QString::fromLatin1(c.section), QString::fromLatin1(c.key));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(1), QString::fromLatin1(c.shown));
        EXPECT_EQ(item->toolTip(1), QString::fromLatin1(c.tooltip));
    }
}

} // namespace
