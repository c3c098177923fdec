// Inconsistent measurements exported in every format: a few hundred sources made from a
// fixed seed, each with columns of other lengths and types than the event count, frame
// stacks of odd sizes and lengths, traces of differing lengths, odd attribute names and
// values, polygons of any size and random filters. Nothing may be read outside a column,
// a frame or a trace (run under AddressSanitizer too), and every .rtdc file the export
// reports as written opens again.
#include "io/EventExport.h"

#include "ExportTestSupport.h"
#include "app/ScriptedPrompts.h"
#include "support/RtdcFixture.h"
#include "support/StandInHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <iostream>
#include <limits>
#include <random>
#include <sstream>

namespace Tervane3 {
namespace fx = ::Tervane3::Test;
namespace {

// Number of generated sources; the final check needs more than kCases / 10 of them (here 24) to
// end in an .rtdc export that is opened again.
constexpr int kCases = 240;

// Every random choice of the test comes from this one mt19937, so one seed gives the same sources,
// filters and options as long as the calls keep their order.
class Generator
{
public:
    explicit Generator(unsigned seed) : rng(seed) {}

    // Both ends are included, as with uniform_int_distribution: between(0, 9) gives one of ten
    // values.
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
    // Four draws in ten give an edge value (NaN, infinity, a huge negative number or zero); the
    // other six are uniform in [-100, 100).
    double value()
    {
        switch (between(0, 9)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -1e300;
        case 3:
            return 0.0;
        default:
            return std::uniform_real_distribution<double>(-100, 100)(rng);
        }
    }
    // Joins zero to four pieces, so the text may be empty; the pieces include control characters,
    // a non-ASCII character and the ':' and ',' that the attribute names below are built with.
    std::string text()
    {
        static const char* const pieces[] = {"a", "µ", "\t", "\n", "\r", " ", "x,y", ":", "%f", "polygon points"};
        std::string out;
        for (int i = between(0, 4); i > 0; --i)
            out += pieces[between(0, 9)];
        return out;
    }
    // The vector must not be empty: between(0, -1) would have lo greater than hi.
    template <typename T>
    const T& pick(const std::vector<T>& from) { return from[static_cast<size_t>(between(0, static_cast<int>(from.size()) - 1))]; }

    std::mt19937 rng;
};

// Shared by the columns, the filter rules, the polygon attribute names and the export options, so
// each draws from the same names.
const std::vector<std::string> featurePool = {"area_um", "deform", "frame", "bright_avg", "fl1_max", "zzz"};

// Writes one inconsistent measurement of nominally n events; each feature is present with a 70%
// chance.
void writeSource(const std::string& path, Generator& g, int n)
{
    fx::RtdcFixture f(path);
    for (const std::string& name : featurePool) {
        if (!g.chance(0.7))
            continue;
        // The length may differ from n: with n = 2 and an offset of -3, max(0, -1) gives an empty
        // column, while an offset of +2 gives four values.
        const int length = std::max(0, n + g.between(-3, 2));
        std::vector<double> values(static_cast<size_t>(length));
        for (double& v : values)
            v = g.value();
        // The same values are stored as a double, float, int16 or string column, so the exporter
        // meets a type it may not expect.
        switch (g.between(0, 3)) {
        case 0:
            f.addColumn<double>(name, values);
            break;
        case 1:
            f.addColumnAs(name, H5::PredType::NATIVE_FLOAT, values);
            break;
        case 2: {
            std::vector<std::int16_t> ints;
            for (double v : values)
                ints.push_back(static_cast<std::int16_t>(std::isfinite(v) ? std::fmod(v, 30000.0) : 0));
            f.addColumn<std::int16_t>(name, ints);
            break;
        }
        default:
            f.addStringColumn(name, std::vector<std::string>(static_cast<size_t>(length), "s"));
        }
    }
    for (const char* stack : {"image", "mask"}) {
        if (!g.chance(0.6))
            continue;
        // The frame count may differ from n by up to two; height is 1 to 5 and width 1 to 6.
        const hsize_t count = static_cast<hsize_t>(std::max(0, n + g.between(-2, 2)));
        const hsize_t height = static_cast<hsize_t>(g.between(1, 5));
        const hsize_t width = static_cast<hsize_t>(g.between(1, 6));
        // One stack in ten is two-dimensional (count × width), with every pixel set to 3.
        if (g.chance(0.1)) { // a stack of the wrong rank
            std::vector<std::uint8_t> flat(count * width, 3);
            f.addDataset(std::string("/events/") + stack, H5::PredType::NATIVE_UINT8, {count, width},
                         H5::PredType::NATIVE_UINT8, flat.data());
            continue;
        }
        std::vector<std::uint8_t> pixels(count * height * width);
        for (auto& p : pixels)
            p = static_cast<std::uint8_t>(g.between(0, 255));
        // An empty stack is written directly with the shape {0, height, width} and no data,
        // bypassing addFrames.
        if (count == 0)
            f.addDataset(std::string("/events/") + stack, H5::PredType::NATIVE_UINT8, {0, height, width},
                         H5::PredType::NATIVE_UINT8, nullptr);
        else
            f.addFrames(stack, pixels, count, height, width);
    }
    // Half of the sources get traces; each of the three is present with a 60% chance and has n±2
    // rows of 0 to 9 samples.
    if (g.chance(0.5)) {
        bool group = false;
        for (const char* name : {"fl1_raw", "fl2_median", "fl3_raw"}) {
            if (!g.chance(0.6))
                continue;
            const hsize_t rows = static_cast<hsize_t>(std::max(0, n + g.between(-2, 2)));
            const hsize_t samples = static_cast<hsize_t>(g.between(0, 9));
            std::vector<float> values(rows * samples);
            for (float& v : values)
                v = static_cast<float>(g.value());
            // A trace with no rows or no samples is written directly; the group is added first
            // only if no earlier trace went through addTrace.
            if (rows == 0 || samples == 0) {
                if (!group)
                    f.addGroup("/events/trace");
                f.addDataset(std::string("/events/trace/") + name, H5::PredType::NATIVE_FLOAT, {rows, samples},
                             H5::PredType::NATIVE_FLOAT, nullptr);
                break; // the group exists now; keep it to one odd trace
            }
            f.addTrace<float>(name, values, rows, samples);
            group = true;
        }
    }
    // Zero to six root attributes; the loop counter is the last character of each generated name,
    // so these names never repeat within one source.
    for (int i = g.between(0, 6); i > 0; --i) {
        const std::string name = g.pick(std::vector<std::string>{"experiment:", "setup:", "export:", "offline_filter:", "x"})
                                 + g.text() + std::to_string(i);
        switch (g.between(0, 3)) {
        case 0:
            f.addStringAttribute(name, g.text());
            break;
        case 1:
            f.addDoubleAttribute(name, g.value());
            break;
        case 2:
            f.addIntAttribute(name, g.between(-5, 5));
            break;
        default: {
            // The polygon case takes 0 to 4 points and builds its own name in the "<prefix><x>,<y>
            // polygon points" form from two pool features, ignoring `name`.
            std::vector<std::pair<double, double>> points(static_cast<size_t>(g.between(0, 4)));
            for (auto& p : points)
                p = {g.value(), g.value()};
            f.addPointsAttribute(g.pick(std::vector<std::string>{"online_filter:", "offline_filter:"})
                                     + g.pick(featurePool) + "," + g.pick(featurePool) + " polygon points",
                                 points);
        }
        }
    }
}

// The filter is enabled 80% of the time, has combine mode 1 in 20% of cases, and holds zero to
// four rules with random bounds and vertices.
EventFilter randomFilter(Generator& g)
{
    EventFilter filter;
    filter.setEnabled(g.chance(0.8));
    filter.setCombineMode(g.chance(0.2) ? 1 : 0);
    for (int i = g.between(0, 4); i > 0; --i) {
        FilterRule rule;
        // Type 7 comes from one draw in six; otherwise a second draw picks 0 or 1, so this choice
        // uses one or two draws.
        rule.type = g.between(0, 5) == 0 ? 7 : g.between(0, 1);
        rule.featureName = g.pick(featurePool);
        rule.featureNameY = g.pick(featurePool);
        rule.minValue = g.value();
        rule.maxValue = g.value();
        for (int v = g.between(0, 5); v > 0; --v)
            rule.polygonVertices.emplace_back(g.value(), g.value());
        // Both scale modes are drawn from -1 to 3.
        rule.scaleXMode = g.between(-1, 3);
        rule.scaleYMode = g.between(-1, 3);
        rule.enabled = g.chance(0.9);
        rule.inverted = g.chance(0.2);
        filter.addRule(rule);
    }
    return filter;
}

// Each case writes one source into its own folder, opens it as the host's only entry with a random
// filter and options, exports it, and opens any .rtdc result again.
TEST(EventExportFuzzTest, InconsistentSourcesInEveryFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fixed seed, so every run produces the same 240 cases.
    Generator g(20240517);
    ScriptedPromptsGuard prompts;
    // The writer's and the reader's messages about the damage are expected; keep them out of
    // the log. So are the export's own log lines (failures, unreadable events).
    std::ostringstream sink;
    // Standard error is redirected into the string sink until the loop ends; the old buffer is put
    // back afterwards.
    std::streambuf* previous = std::cerr.rdbuf(sink.rdbuf());
    fx::ExpectQtWarnings exportLog;
    int written = 0;
    for (int c = 0; c < kCases; ++c) {
        SCOPED_TRACE(c);
        const QString folder = dir.filePath(QString::number(c));
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string source = QDir(folder).filePath(QStringLiteral("s.rtdc")).toStdString();
        // Each source has between 0 and 8 nominal events.
        writeSource(source, g, g.between(0, 8));
        fx::StandInHost host;
        // The display name is random and may be empty; sources that cannot be opened as an entry
        // are skipped and not counted.
        auto entry = fx::openEntry(source, 0, QString::fromStdString(g.text()));
        if (!entry)
            continue;
        entry->filter = randomFilter(g);
        host.entries.push_back(std::move(entry));
        ExportOptions options;
        for (const std::string& name : featurePool)
            if (g.chance(0.6))
                options.features.push_back(name);
        options.images = g.chance(0.6);
        options.masks = g.chance(0.6);
        options.traces = g.chance(0.6);
        // Formats 0 and 3 both leave tsv and avi false, so half of the cases export .rtdc; 1
        // selects TSV and 2 selects AVI.
        const int format = g.between(0, 3);
        options.tsv = format == 1;
        options.avi = format == 2;
        options.aviMjpeg = g.chance(0.5);
        options.skipDuplicateFrames = g.chance(0.5);
        options.forReanalysis = g.chance(0.3);
        // This case marker goes into the redirected sink, not the log.
        fprintf(stderr, "CASE %d format %d\n", c, format);
        const bool ok = EventExporter(host, nullptr).exportDataset(*host.entries[0], options);
        // Only .rtdc exports reported as successful are counted and opened; the output name is
        // "TN3export_" followed by the source name "s.rtdc".
        if (ok && format != 1 && format != 2) {
            ++written;
            RTDCReader copy;
            EXPECT_TRUE(copy.open(QDir(folder).filePath(QStringLiteral("TN3export_s.rtdc")).toStdString()));
            copy.readMetadata();
        }
        // No file is left half-written: at most the source and one finished export.
        EXPECT_LE(QDir(folder).entryList(QDir::Files).size(), 2);
    }
    std::cerr.rdbuf(previous);
    EXPECT_GT(written, kCases / 10); // the table reaches the writer, not only the early exits
}

} // namespace
} // namespace Tervane3
