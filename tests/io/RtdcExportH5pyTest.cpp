// An exported .rtdc file as an independent reader sees it: h5py, run by Debian's own python3,
// describes every dataset and attribute, which must match the instrument layout and the
// source's values read through our reader. Skipped with a message where python3 or h5py
// is missing.
#include "ExportTestSupport.h"
#include "app/ScriptedPrompts.h"
#include "io/EventExport.h"
#include "support/RtdcFixture.h"
#include "support/RuleBuilders.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace Tervane3 {
namespace fx = ::Tervane3::Test;
namespace {

std::vector<double> numbers(const QJsonValue& value)
{
    std::vector<double> out;
    for (const QJsonValue& v : value.toArray())
        out.push_back(v.isDouble() ? v.toDouble() : std::nan(""));
    return out;
}

std::vector<qint64> dims(const QJsonValue& value)
{
    std::vector<qint64> out;
    for (const QJsonValue& v : value.toArray())
        out.push_back(static_cast<qint64>(v.toDouble()));
    return out;
}

// h5py's description of a file (describe_rtdc.py); false with the reason when Debian's
// python3 with h5py is missing.
bool describe(const QString& file, QJsonObject& description, std::string& missing)
{
    QProcess python;
    python.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                             QStringLiteral("PATH=$(getconf PATH) exec python3 \"$0\" \"$1\""),
                                             QStringLiteral(TERVANE3_DESCRIBE_SCRIPT), file});
    EXPECT_TRUE(python.waitForFinished(60000));
    const QByteArray output = python.readAllStandardOutput();
    if (python.exitCode() == 127 || python.exitCode() == 77) {
        missing = "Debian's python3 with h5py is needed: " + output.toStdString()
                  + python.readAllStandardError().toStdString();
        return false;
    }
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    description = QJsonDocument::fromJson(output).object();
    return true;
}

// The attributes of the source as h5py sees them are in the export as they are, apart from
// what the export writes itself.
void expectSourceAttributesAsStored(const QJsonObject& source, const QJsonObject& exported)
{
    const QJsonObject from = source.value(QStringLiteral("attributes")).toObject();
    const QJsonObject to = exported.value(QStringLiteral("attributes")).toObject();
    ASSERT_FALSE(from.isEmpty());
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (it.key().startsWith(QLatin1String("export:")) || it.key().startsWith(QLatin1String("offline_filter:")))
            continue;
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(to.contains(it.key()));
        EXPECT_EQ(to.value(it.key()).toObject(), it.value().toObject())
            << QJsonDocument(to.value(it.key()).toObject()).toJson().toStdString() << " instead of "
            << QJsonDocument(it.value().toObject()).toJson().toStdString();
    }
}

TEST(RtdcExportH5pyTest, IndependentReaderSeesTheInstrumentLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath(QStringLiteral("source.rtdc")).toStdString();
    fx::writeCompleteFixture(source);
    fx::StandInHost host;
    host.entries.push_back(fx::openEntry(source, 0, QStringLiteral("renamed")));
    ASSERT_TRUE(host.entries[0]);
    DatasetEntry& entry = *host.entries[0];
    entry.filter.addRule(fx::rangeRule("deform", 0.015, 0.045)); // events 1, 2, 3

    ExportOptions options;
    options.features = {"deform", "area_um", "frame", "fl2_max"};
    options.images = options.masks = options.traces = true;
    ScriptedPromptsGuard prompts;
    ASSERT_TRUE(EventExporter(host, nullptr).exportDataset(entry, options));
    const QString exported = dir.filePath(QStringLiteral("TN3export_source.rtdc"));

    QJsonObject description;
    std::string missing;
    if (!describe(exported, description, missing))
        GTEST_SKIP() << missing;
    const QJsonObject datasets = description.value(QStringLiteral("datasets")).toObject();
    const QJsonObject attributes = description.value(QStringLiteral("attributes")).toObject();
    const std::vector<int> selection = {1, 2, 3};

    // Scalars: float64, contiguous, uncompressed, the source's values ("frame" too).
    for (const std::string& name : options.features) {
        SCOPED_TRACE(name);
        const QJsonObject set = datasets.value(QString::fromStdString("/events/" + name)).toObject();
        EXPECT_EQ(set.value(QStringLiteral("dtype")).toString().toStdString(), "<f8");
        EXPECT_EQ(dims(set.value(QStringLiteral("shape"))), (std::vector<qint64>{3}));
        EXPECT_TRUE(set.value(QStringLiteral("chunks")).isNull());
        EXPECT_TRUE(set.value(QStringLiteral("compression")).isNull());
        const std::vector<double>& column = entry.reader->getFeature(name);
        std::vector<double> expected;
        for (int i : selection)
            expected.push_back(column[static_cast<size_t>(i)]);
        EXPECT_EQ(numbers(set.value(QStringLiteral("values"))), expected);
    }
    // Per-event data: one chunk per event, gzip level 4.
    struct PerEvent
    {
        const char* path;
        const char* dtype;
        std::vector<qint64> shape;
        std::vector<qint64> chunks;
    };
    const PerEvent perEvent[] = {
        {"/events/image", "|u1", {3, 4, 5}, {1, 4, 5}},
        {"/events/mask", "|u1", {3, 4, 5}, {1, 4, 5}},
        {"/events/trace/fl1_raw", "<f4", {3, 8}, {1, 8}},
        {"/events/trace/fl1_median", "<f4", {3, 8}, {1, 8}},
        {"/events/trace/fl2_raw", "<f4", {3, 8}, {1, 8}},
    };
    for (const PerEvent& p : perEvent) {
        SCOPED_TRACE(p.path);
        const QJsonObject set = datasets.value(QLatin1String(p.path)).toObject();
        EXPECT_EQ(set.value(QStringLiteral("dtype")).toString().toStdString(), p.dtype);
        EXPECT_EQ(dims(set.value(QStringLiteral("shape"))), p.shape);
        EXPECT_EQ(dims(set.value(QStringLiteral("chunks"))), p.chunks);
        EXPECT_EQ(set.value(QStringLiteral("compression")).toString().toStdString(), "gzip");
        EXPECT_EQ(set.value(QStringLiteral("level")).toInt(), 4);
    }
    // Pixels and samples as the source has them (image (e, r, c) = 20 e + 5 r + c).
    const std::vector<double> pixels = numbers(datasets.value(QStringLiteral("/events/image")).toObject().value(QStringLiteral("values")));
    ASSERT_EQ(pixels.size(), 60u);
    EXPECT_EQ(pixels[0], 20.0);
    EXPECT_EQ(pixels[59], 20.0 * 3 + 5 * 3 + 4);
    const std::vector<double> raw = numbers(datasets.value(QStringLiteral("/events/trace/fl1_raw")).toObject().value(QStringLiteral("values")));
    ASSERT_EQ(raw.size(), 24u);
    EXPECT_EQ(raw[0], 100.0 * 1 - 50);
    EXPECT_EQ(raw[23], 100.0 * 3 + 7 - 50);

    // Metadata: the source's attributes as stored; this export's record as text.
    QJsonObject sourceDescription;
    ASSERT_TRUE(describe(QString::fromStdString(source), sourceDescription, missing));
    expectSourceAttributesAsStored(sourceDescription, description);
    const QJsonObject polygon = attributes.value(QStringLiteral("online_filter:area_um,deform polygon points")).toObject();
    EXPECT_EQ(polygon.value(QStringLiteral("kind")).toString().toStdString(), "<f4");
    EXPECT_EQ(dims(polygon.value(QStringLiteral("shape"))), (std::vector<qint64>{3, 2}));
    EXPECT_EQ(attributes.value(QStringLiteral("setup:flow rate")).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("<f8"));
    EXPECT_EQ(numbers(attributes.value(QStringLiteral("setup:flow rate")).toObject().value(QStringLiteral("value"))),
              (std::vector<double>{0.06}));
    for (const char* name : {"export:event count", "export:changed sample name", "offline_filter:deform min"})
        EXPECT_EQ(attributes.value(QLatin1String(name)).toObject().value(QStringLiteral("kind")).toString(),
                  QStringLiteral("vlen-str"))
            << name;
    EXPECT_EQ(attributes.value(QStringLiteral("export:event count")).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(attributes.value(QStringLiteral("export:changed sample name")).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("renamed"));
    EXPECT_EQ(attributes.value(QStringLiteral("offline_filter:deform min")).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("0.015000"));
}

// Catches an export that turned the source's numbers and booleans into six-digit text: as
// h5py reads it, every attribute of the source (numbers with all their digits, an h5py
// boolean, arrays, a compound, an empty value, fixed and variable strings) is in the export
// with its own type, shape and value.
TEST(RtdcExportH5pyTest, AttributesOfEveryKindKeepTheirStoredForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("kinds.rtdc"));
    fx::writeMetadataKindsFixture(source.toStdString(), 2);
    fx::StandInHost host;
    host.entries.push_back(fx::openEntry(source.toStdString()));
    ASSERT_TRUE(host.entries[0]);
    ExportOptions options;
    options.features = {"deform"};
    ScriptedPromptsGuard prompts;
    ASSERT_TRUE(EventExporter(host, nullptr).exportDataset(*host.entries[0], options));

    QJsonObject before;
    QJsonObject after;
    std::string missing;
    if (!describe(source, before, missing))
        GTEST_SKIP() << missing;
    ASSERT_TRUE(describe(dir.filePath(QStringLiteral("TN3export_kinds.rtdc")), after, missing));
    expectSourceAttributesAsStored(before, after);
    const QJsonObject attributes = after.value(QStringLiteral("attributes")).toObject();
    const QJsonObject pixelSize = attributes.value(QStringLiteral("imaging:pixel size")).toObject();
    EXPECT_EQ(pixelSize.value(QStringLiteral("kind")).toString(), QStringLiteral("<f8"));
    EXPECT_EQ(numbers(pixelSize.value(QStringLiteral("value"))), (std::vector<double>{0.3412345678}));
    const QJsonObject absdiff = attributes.value(QStringLiteral("online_contour:no absdiff")).toObject();
    EXPECT_EQ(absdiff.value(QStringLiteral("kind")).toString(), QStringLiteral("|b1"));
    EXPECT_EQ(attributes.value(QStringLiteral("experiment:event count")).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("<i8"));
}

// What another program sees of an export of a measurement with attributes below the root and
// values it never wrote: h5py finds every attribute of /events, of the columns, the stacks, the
// trace group and the trace as the source stores it (but the reference, which no file but the
// source can hold), and not-a-number, the column's fill value, where the source never wrote a
// value, never the number the source's fill value (7) would have been.
TEST(RtdcExportH5pyTest, EveryLevelsAttributesAndValuesNeverWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath(QStringLiteral("levels.rtdc")).toStdString();
    {
        fx::RtdcFixture f(source);
        f.addColumn<double>("area_um", {10, 11, 12, 13, 14, 15});
        const std::vector<double> deform = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
        const double fill = 7.0;
        f.addPartlyWritten("/events/deform", H5::PredType::IEEE_F64LE, {6}, 2, {{0, 2}, {4, 6}},
                           H5::PredType::NATIVE_DOUBLE, deform.data(), &fill);
        f.addFrames("image", std::vector<std::uint8_t>(6 * 2 * 4, 9), 6, 2, 4);
        f.addTrace<float>("fl1_raw", std::vector<float>(6 * 3, 1.5f), 6, 3);
        f.addStringAttribute("experiment:sample", "levels");
        f.addTextAttributeAt("/events", "note", "sorted");
        f.addReferenceAttributeAt("/events", "ref", "/events/area_um");
        f.addTextAttributeAt("/events/area_um", "unit", "\xC2\xB5m\xC2\xB2");
        f.addIntArrayAttributeAt("/events/area_um", "limits", {1, 2, 3});
        f.addNumberAttributeAt("/events/deform", "scale", 0.25);
        f.addTextAttributeAt("/events/image", "CLASS", "IMAGE");
        f.addNumberAttributeAt("/events/trace", "sampling rate", 1e6);
        f.addTextAttributeAt("/events/trace/fl1_raw", "channel", "one");
    }
    fx::StandInHost host;
    host.entries.push_back(fx::openEntry(source));
    ASSERT_TRUE(host.entries[0]);
    ExportOptions options;
    options.features = {"area_um", "deform"};
    options.images = options.traces = true;
    ScriptedPromptsGuard prompts;
    {
        fx::ExpectQtWarnings log; // the reference left out, named with its place
        ASSERT_TRUE(EventExporter(host, nullptr).exportDataset(*host.entries[0], options));
        EXPECT_EQ(log.count(), 1);
    }

    QJsonObject before;
    QJsonObject after;
    std::string missing;
    if (!describe(QString::fromStdString(source), before, missing))
        GTEST_SKIP() << missing;
    ASSERT_TRUE(describe(dir.filePath(QStringLiteral("TN3export_levels.rtdc")), after, missing));
    const QJsonObject from = before.value(QStringLiteral("objects")).toObject();
    const QJsonObject to = after.value(QStringLiteral("objects")).toObject();
    for (const char* place : {"/events", "/events/area_um", "/events/deform", "/events/image", "/events/trace",
                              "/events/trace/fl1_raw"}) {
        SCOPED_TRACE(place);
        QJsonObject expected = from.value(QLatin1String(place)).toObject();
        ASSERT_FALSE(expected.isEmpty());
        if (std::string(place) == "/events")
            expected.remove(QStringLiteral("ref"));
        EXPECT_EQ(to.value(QLatin1String(place)).toObject(), expected)
            << QJsonDocument(to.value(QLatin1String(place)).toObject()).toJson().toStdString();
    }
    const QJsonObject deform = after.value(QStringLiteral("datasets")).toObject().value(QStringLiteral("/events/deform")).toObject();
    const std::vector<double> values = numbers(deform.value(QStringLiteral("values")));
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], 0.1);
    EXPECT_EQ(values[1], 0.2);
    EXPECT_TRUE(std::isnan(values[2]) && std::isnan(values[3])) << values[2] << " " << values[3];
    EXPECT_EQ(values[4], 0.5);
    EXPECT_TRUE(std::isnan(numbers(deform.value(QStringLiteral("fillvalue"))).at(0)));
    // The source as h5py sees it: the fill value where nothing was written.
    const std::vector<double> stored = numbers(
        before.value(QStringLiteral("datasets")).toObject().value(QStringLiteral("/events/deform")).toObject().value(QStringLiteral("values")));
    EXPECT_EQ(stored[2], 7.0);
}

} // namespace
} // namespace Tervane3
