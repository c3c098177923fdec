// The reference record and its file: bit-exact round trips, the storage layout, every
// message of the reader, hostile files (declared sizes the file cannot hold, labels that are
// no cluster ids, numbers of absurd size), references of fits with other settings that load
// and transform, and saves that fail midway.
#include "DimRedTestData.h"
#include "support/TestSupport.h"

#include "dimred/DimRedReference.h"
#include "dimred/UmapSpectral.h"

#include <H5Cpp.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>

using namespace Tervane3;
namespace TD = Tervane3::Test;

namespace {

// Quiet NaN used to plant non-finite values in edited datasets and attributes; since NaN never
// equals itself under ==, round trips that may carry it are compared with sameBits instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a fitted three-feature PCA record with fixed numbers. The third loading is a quotient
// with no short decimal form, so the bit-exact round trip would show any lossy conversion on the
// way to the file and back.
DimRedReference pcaReference()
{
    DimRedReference ref;
    ref.kind = DimRedMethodPca;
    ref.pca.features = {"area_um", "deform", "bright_avg"};
    ref.pca.center = {50.0, 0.031, 120.5};
    ref.pca.scale = {12.25, 0.0071, 3.0};
    ref.pca.component1 = {0.6, -0.7, 0.1 / 3.0};
    ref.pca.component2 = {0.2, 0.3, -0.9};
    ref.pca.explained1 = 0.5234;
    ref.pca.explained2 = 0.2511;
    ref.pca.fitEventCount = 500;
    // One feature is listed as degenerate so the round trip has a non-empty string list to compare
    // besides the feature names.
    ref.pca.degenerateFeatures = {"bright_avg"};
    ref.pca.fitted = true;
    ref.created = "2024-05-01T10:00:00Z";
    ref.appVersion = "3.2.97";
    ref.fitDatasets = "S1";
    ref.valid = true;
    return ref;
}

// Builds a fitted UMAP record of n training rows in F features. The values come from a SplitMix
// with a fixed seed, so equal arguments give the same numbers on every call. The training data
// holds n * F values and the embedding 2 * n, matching the {n, F} and {n, 2} extents the layout
// tests read back. With `clusters` false the cluster block stays default and invalid.
DimRedReference umapReference(uint64_t n, uint64_t F = 5, bool clusters = true)
{
    DimRedReference ref;
    ref.kind = DimRedMethodUmap;
    // The fixed seed 3 makes the file contents, and so each bit-exact comparison, repeat across
    // runs.
    TD::SplitMix r(3);
    for (uint64_t j = 0; j < F; ++j) {
        ref.pca.features.push_back("f" + std::to_string(j));
        ref.pca.center.push_back(r.uniform() * 10.0);
        ref.pca.scale.push_back(0.5 + r.uniform());
    }
    // fitEventCount is set to n, so the summary of umapReference(950, 4, false) reports "fitted on
    // 950 events".
    ref.pca.fitEventCount = n;
    ref.pca.fitted = true;
    // A reference into the record, so every field set through `u` lands in the returned value.
    UmapModel& u = ref.umap;
    u.n = n;
    u.dims = F;
    // Training values in row order, F per row: with n = 20 and F = 2 that is 40 values, the count
    // the edit cases rewrite.
    for (uint64_t i = 0; i < n * F; ++i)
        u.trainData.push_back(r.uniform() * 4.0 - 2.0);
    for (uint64_t i = 0; i < 2 * n; ++i)
        u.embedding.push_back(r.uniform() * 20.0 - 10.0);
    // Numbers the calculations page can give: it sets neighbours, minimum distance, epochs
    // and seed; spread, learning rate, repulsion and negative samples keep their defaults,
    // and a and b follow from the minimum distance and the spread.
    u.nNeighbors = 12;
    u.minDist = 0.25;
    u.spread = 1.0;
    u.nEpochs = 200;
    u.learningRate = 1.0;
    u.repulsionStrength = 1.0;
    u.negativeSampleRate = 5;
    u.seed = 123456;
    // Derives a and b from the minimum distance and spread just set, so the saved pair is
    // consistent with them; the reader also accepts pairs given directly, as the other-fits test
    // shows.
    umapFindAbParams(u.minDist, u.spread, u.a, u.b);
    u.initUsed = UmapInitSpectral;
    u.fitted = true;
    if (clusters) {
        DimRedClusterModel& c = ref.clusters;
        // Three cluster points of two coordinates each, so six values and three labels. Labels 0
        // and 1 stay below clusterCount 2; the damaged-cluster cases break exactly these
        // relations.
        c.embedding = {0.5, 1.5, -2.25, 3.0, 7.125, -1.0};
        c.labels = {0, 1, 1};
        c.clusterCount = 2;
        c.eps = 0.375;
        c.minPts = 10;
        c.valid = true;
    }
    ref.created = "2024-05-01T10:00:00Z";
    // A name list with a comma and a space, which the summary prints as it stands.
    ref.fitDatasets = "Sample A, Sample B";
    ref.appVersion = "3.2.97";
    ref.valid = true;
    return ref;
}

// Bitwise equality of doubles (NaN payloads and signed zeros included).
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares raw bytes: == would call NaN unequal to itself and -0.0 equal to 0.0, so memcmp is
    // what shows the file gave back the very same bits. The empty check keeps memcmp away from
    // data pointers of empty vectors.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// What HDF5 stored for one dataset: its extent, its storage layout, the chunk shape when chunked,
// and whether deflate at level 4 is among its filters.
struct Layout
{
    std::vector<hsize_t> dims;
    H5D_layout_t layout = H5D_CONTIGUOUS;
    std::vector<hsize_t> chunk;
    bool deflate = false;
};

// Opens the file read-only and reads the extent and creation properties. Chunk shape and filters
// are read only for chunked datasets, since contiguous storage has neither; the file closes when
// `file` leaves scope.
Layout layoutOf(const std::string& path, const std::string& name)
{
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::DataSet set = file.openDataSet(name);
    Layout out;
    H5::DataSpace space = set.getSpace();
    out.dims.resize(static_cast<size_t>(space.getSimpleExtentNdims()));
    space.getSimpleExtentDims(out.dims.data());
    H5::DSetCreatPropList create = set.getCreatePlist();
    out.layout = create.getLayout();
    if (out.layout == H5D_CHUNKED) {
        out.chunk.resize(out.dims.size());
        create.getChunk(static_cast<int>(out.dims.size()), out.chunk.data());
        // Walks every filter of the pipeline. With count 1 the library returns one client value in
        // `level`, which for deflate is the compression level, so `deflate` is true only for
        // deflate at level 4 and false for any other level.
        for (int i = 0; i < create.getNfilters(); ++i) {
            unsigned flags = 0, level = 0;
            size_t count = 1;
            char filterName[32];
            unsigned config = 0;
            if (create.getFilter(i, flags, count, &level, sizeof(filterName), filterName, config) == H5Z_FILTER_DEFLATE)
                out.deflate = level == 4;
        }
    }
    return out;
}

// Edits a saved file with the library directly, as a damaged or foreign writer would.
void edit(const std::string& path, const std::function<void(H5::Group&)>& change)
{
    H5::H5File file(path, H5F_ACC_RDWR);
    H5::Group root = file.openGroup("/");
    change(root);
}

// Any existing attribute of that name is removed first, since creating one whose name exists
// fails. The value is stored as a scalar 64-bit little-endian signed integer, so tests can write
// numbers that do not fit 32 bits, such as 2^32 + 200.
void replaceIntAttribute(H5::Group& root, const char* name, int64_t value)
{
    if (root.attrExists(name))
        root.removeAttr(name);
    root.createAttribute(name, H5::PredType::STD_I64LE, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_INT64, &value);
}

// Same pattern for a scalar 64-bit float; this also puts floats where the reader wants whole
// numbers, as for format_version 1.0 or fit_event_count 1e30.
void replaceDoubleAttribute(H5::Group& root, const char* name, double value)
{
    if (root.attrExists(name))
        root.removeAttr(name);
    root.createAttribute(name, H5::PredType::IEEE_F64LE, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_DOUBLE, &value);
}

// Writes a scalar variable-length C string, which lets tests place text where the reader expects a
// number, as with umap_a "1.5".
void replaceStringAttribute(H5::Group& root, const char* name, const std::string& value)
{
    if (root.attrExists(name))
        root.removeAttr(name);
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    root.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, value);
}

// Replaces a dataset with one of the given extent and 64-bit floats. With `values` empty nothing
// is written. With `chunkedUnwritten` the set is chunked by 4096 rows with deflate 4 and never
// written, so an extent of 2^40 rows costs the file almost no space; that is how the tests declare
// sizes the file cannot hold.
void replaceDoubles(H5::Group& root, const char* name, const std::vector<hsize_t>& dims,
                    const std::vector<double>& values, bool chunkedUnwritten = false)
{
    if (root.nameExists(name))
        root.unlink(name);
    H5::DSetCreatPropList create;
    if (chunkedUnwritten) {
        std::vector<hsize_t> chunk = dims;
        // Only the first dimension is replaced, so the chunk keeps the dataset's full width, e.g.
        // {4096, 2} for {2^40, 2}.
        chunk[0] = 4096;
        create.setChunk(static_cast<int>(chunk.size()), chunk.data());
        create.setDeflate(4);
    }
    H5::DataSet set = root.createDataSet(name, H5::PredType::IEEE_F64LE,
                                         H5::DataSpace(static_cast<int>(dims.size()), dims.data()), create);
    if (!values.empty())
        set.write(values.data(), H5::PredType::NATIVE_DOUBLE);
}

// Fixture for the file tests: a fresh temporary folder per test, removed with the QTemporaryDir.
class DimRedReferenceFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    // Saves `ref` and expects success with an empty error, then returns the path. The default name
    // means two calls without a name write the same file, which the replacement test relies on.
    std::string saved(const DimRedReference& ref, const char* name = "ref.tn3dr") const
    {
        const std::string p = path(name);
        std::string error;
        EXPECT_TRUE(saveDimRedReference(p, ref, error)) << error;
        EXPECT_TRUE(error.empty());
        return p;
    }
    // Expects the load to fail and returns the reader's message for exact comparison.
    static std::string loadError(const std::string& p)
    {
        DimRedReference ref;
        std::string error;
        EXPECT_FALSE(DimRedReference::load(p, ref, error));
        return error;
    }
    // Only the saved file itself is in the folder (no temporary left behind).
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    QTemporaryDir dir;
};

// The summary joins kind, feature count, event count, dataset names and creation time. A record
// from makeDimRedReference gives the no-reference text.
TEST(DimRedReferenceRecord, Summary)
{
    EXPECT_EQ(makeDimRedReference()->summary(), "No reference loaded.");
    DimRedReference pca = pcaReference();
    EXPECT_EQ(pca.summary(), "PCA, 3 features, fitted on 500 events from S1 (2024-05-01T10:00:00Z)");
    // With event count, dataset names and creation time all cleared, the whole "fitted on ... from
    // ... (...)" tail is dropped, leaving only kind and feature count.
    pca.pca.fitEventCount = 0;
    pca.fitDatasets.clear();
    pca.created.clear();
    EXPECT_EQ(pca.summary(), "PCA, 3 features");
    // Four features and no clusters: the feature count comes from pca.features, the 950 from
    // fitEventCount.
    DimRedReference umap = umapReference(950, 4, false);
    EXPECT_EQ(umap.summary(), "UMAP, 4 features, fitted on 950 events from Sample A, Sample B (2024-05-01T10:00:00Z)");
}

// A PCA save must read back bit for bit, leave the UMAP and cluster parts at their defaults, write
// none of their items, and stay below 16 KiB.
TEST_F(DimRedReferenceFile, PcaRoundTripIsBitExactAndSmall)
{
    const DimRedReference original = pcaReference();
    const std::string p = saved(original);
    DimRedReference back;
    std::string error;
    ASSERT_TRUE(DimRedReference::load(p, back, error)) << error;
    EXPECT_TRUE(back.valid);
    EXPECT_TRUE(back.pca.fitted);
    EXPECT_EQ(back.kind, DimRedMethodPca);
    EXPECT_EQ(back.pca.features, original.pca.features);
    EXPECT_EQ(back.pca.degenerateFeatures, original.pca.degenerateFeatures);
    EXPECT_TRUE(sameBits(back.pca.center, original.pca.center));
    EXPECT_TRUE(sameBits(back.pca.scale, original.pca.scale));
    EXPECT_TRUE(sameBits(back.pca.component1, original.pca.component1));
    EXPECT_TRUE(sameBits(back.pca.component2, original.pca.component2));
    EXPECT_EQ(back.pca.explained1, original.pca.explained1);
    EXPECT_EQ(back.pca.explained2, original.pca.explained2);
    EXPECT_EQ(back.pca.fitEventCount, 500u);
    EXPECT_EQ(back.created, original.created);
    EXPECT_EQ(back.appVersion, "3.2.97");
    EXPECT_EQ(back.fitDatasets, "S1");
    EXPECT_FALSE(back.umap.fitted);
    // Equal to a default-constructed model's value, so a PCA load leaves UMAP settings untouched.
    EXPECT_EQ(back.umap.nNeighbors, UmapModel().nNeighbors);
    EXPECT_FALSE(back.clusters.valid);

    // Both components are stored as one contiguous 2 x 3 dataset: one row per component, one
    // column per feature.
    const Layout loadings = layoutOf(p, "loadings");
    EXPECT_EQ(loadings.dims, (std::vector<hsize_t>{2, 3}));
    EXPECT_EQ(loadings.layout, H5D_CONTIGUOUS);
    H5::H5File file(p, H5F_ACC_RDONLY);
    EXPECT_FALSE(file.nameExists("train_data"));
    EXPECT_FALSE(file.attrExists("umap_a"));
    EXPECT_FALSE(file.attrExists("cluster_count"));
    // 16 KiB bounds the file: three features, two components and a few attributes need far less.
    EXPECT_LT(std::filesystem::file_size(p), 16u * 1024);
}

// 10000 rows lie above the chunking threshold, so the large datasets are checked for chunks and
// deflate while the small ones stay contiguous.
TEST_F(DimRedReferenceFile, UmapRoundTripWithClustersIsBitExact)
{
    const DimRedReference original = umapReference(10000);
    const std::string p = saved(original);
    DimRedReference back;
    std::string error;
    ASSERT_TRUE(DimRedReference::load(p, back, error)) << error;
    const UmapModel& u = back.umap;
    EXPECT_TRUE(u.fitted);
    EXPECT_EQ(u.n, 10000u);
    EXPECT_EQ(u.dims, 5u);
    EXPECT_TRUE(sameBits(u.trainData, original.umap.trainData));
    EXPECT_TRUE(sameBits(u.embedding, original.umap.embedding));
    EXPECT_EQ(u.a, original.umap.a);
    EXPECT_EQ(u.b, original.umap.b);
    EXPECT_EQ(u.nNeighbors, 12);
    EXPECT_EQ(u.minDist, 0.25);
    EXPECT_EQ(u.spread, 1.0);
    EXPECT_EQ(u.nEpochs, 200);
    EXPECT_EQ(u.learningRate, 1.0);
    EXPECT_EQ(u.repulsionStrength, 1.0);
    EXPECT_EQ(u.negativeSampleRate, 5);
    EXPECT_EQ(u.seed, 123456);
    EXPECT_EQ(u.initUsed, UmapInitSpectral);
    // umapReference leaves randomInit unset, and it reads back as 0.
    EXPECT_EQ(u.randomInit, 0);
    ASSERT_TRUE(back.clusters.valid);
    EXPECT_TRUE(sameBits(back.clusters.embedding, original.clusters.embedding));
    EXPECT_EQ(back.clusters.labels, original.clusters.labels);
    EXPECT_EQ(back.clusters.clusterCount, 2);
    EXPECT_EQ(back.clusters.eps, 0.375);
    EXPECT_EQ(back.clusters.minPts, 10);

    const Layout data = layoutOf(p, "train_data");
    // The stored extent is rows by features, 10000 x 5, and chunks hold 4096 full rows.
    EXPECT_EQ(data.dims, (std::vector<hsize_t>{10000, 5}));
    EXPECT_EQ(data.chunk, (std::vector<hsize_t>{4096, 5}));
    EXPECT_TRUE(data.deflate);
    const Layout embed = layoutOf(p, "train_embed");
    EXPECT_EQ(embed.chunk, (std::vector<hsize_t>{4096, 2}));
    EXPECT_TRUE(embed.deflate);
    // Small datasets such as the centre and the cluster labels stay contiguous whatever the row
    // count.
    EXPECT_EQ(layoutOf(p, "center").layout, H5D_CONTIGUOUS);
    EXPECT_EQ(layoutOf(p, "cluster_labels").layout, H5D_CONTIGUOUS);
}

// The embedding holds two values per row, so 2047 rows give 4094 values and stay contiguous, while
// 2048 rows give 4096 values and are chunked. The chunk then equals the whole extent, {2048, 2},
// since it is below the 4096-row chunk height.
TEST_F(DimRedReferenceFile, EmbeddingIsChunkedFrom4096Values)
{
    struct Case { uint64_t rows; H5D_layout_t layout; std::vector<hsize_t> chunk; };
    for (const Case& c : {Case{2047, H5D_CONTIGUOUS, {}}, Case{2048, H5D_CHUNKED, {2048, 2}}}) {
        SCOPED_TRACE(c.rows);
        const std::string p = saved(umapReference(c.rows, 2, false));
        const Layout embed = layoutOf(p, "train_embed");
        EXPECT_EQ(embed.layout, c.layout);
        EXPECT_EQ(embed.chunk, c.chunk);
    }
}

// The kind must be a scalar, variable-length ASCII string attribute and the format version a
// 64-bit little-endian integer; the features dataset holds one entry per feature, two here.
TEST_F(DimRedReferenceFile, StringsWrittenAsTheLibraryDefinesThem)
{
    const std::string p = saved(umapReference(20, 2, false));
    H5::H5File file(p, H5F_ACC_RDONLY);
    H5::Attribute kind = file.openAttribute("kind");
    H5::StrType type = kind.getStrType();
    EXPECT_TRUE(type.isVariableStr());
    EXPECT_EQ(type.getCset(), H5T_CSET_ASCII);
    EXPECT_EQ(kind.getSpace().getSimpleExtentNdims(), 0);
    std::string text;
    kind.read(type, text);
    EXPECT_EQ(text, "umap");
    H5::Attribute version = file.openAttribute("format_version");
    EXPECT_TRUE(version.getDataType() == H5::PredType::STD_I64LE);
    EXPECT_EQ(file.openDataSet("features").getSpace().getSimpleExtentNpoints(), 2);
}

// Each edit of a good file and the reader's answer: the message, or "" for a load that
// succeeds.
struct EditCase
{
    const char* name;
    bool umap;
    std::function<void(H5::Group&)> change;
    const char* message;
};

// A load's outcome against a case's message: "" for success, a text ending in "..." for a
// message that starts so, else the whole message.
void expectOutcome(bool ok, const std::string& error, const std::string& message)
{
    if (message.empty()) {
        EXPECT_TRUE(ok) << error;
        EXPECT_TRUE(error.empty());
        return;
    }
    EXPECT_FALSE(ok);
    const std::string dots = "...";
    if (message.size() > dots.size() && message.compare(message.size() - dots.size(), dots.size(), dots) == 0)
        EXPECT_EQ(error.substr(0, message.size() - dots.size()), message.substr(0, message.size() - dots.size()));
    else
        EXPECT_EQ(error, message);
}

// Each case starts from a freshly saved file, so edits never accumulate. UMAP cases use 20 rows in
// two features without clusters, which fixes the 40-value and 20 x 2 extents the cases write.
TEST_F(DimRedReferenceFile, ReaderMessages)
{
    const std::vector<EditCase> cases = {
        {"no format version", false, [](H5::Group& g) { g.removeAttr("format_version"); },
         "not a Tervane3 dimension-reduction reference"},
        {"no kind", false, [](H5::Group& g) { g.removeAttr("kind"); }, "not a Tervane3 dimension-reduction reference"},
        {"newer format", false, [](H5::Group& g) { replaceIntAttribute(g, "format_version", 2); },
         "the file was written by a newer version of Tervane3 (format 2)"},
        {"format 0", false, [](H5::Group& g) { replaceIntAttribute(g, "format_version", 0); }, ""},
        {"upper-case kind", false, [](H5::Group& g) { replaceStringAttribute(g, "kind", "PCA"); },
         "unknown projection kind 'PCA'"},
        {"one feature", false,
         [](H5::Group& g) {
             // Replaces the feature list by a one-entry variable-length string dataset; write
             // takes an array of char pointers, so `&name` passes an array of one.
             g.unlink("features");
             H5::StrType t(H5::PredType::C_S1, H5T_VARIABLE);
             const hsize_t one[1] = {1};
             const char* name = "area_um";
             g.createDataSet("features", t, H5::DataSpace(1, one)).write(&name, t);
         },
         "the reference lists fewer than two input features"},
        {"centre too long", false, [](H5::Group& g) { replaceDoubles(g, "center", {4}, {1, 2, 3, 4}); },
         "dataset 'center' does not have the expected size"},
        {"centre of rank 3", false, [](H5::Group& g) { replaceDoubles(g, "center", {1, 1, 3}, {1, 2, 3}); },
         "dataset 'center' has an unexpected rank"},
        {"infinite centre", false,
         [](H5::Group& g) { replaceDoubles(g, "center", {3}, {1, std::numeric_limits<double>::infinity(), 3}); },
         "the reference's centre or scale is not finite"},
        {"zero scale", false, [](H5::Group& g) { replaceDoubles(g, "scale", {3}, {1, 0, 3}); },
         "the reference has a non-positive scale"},
        {"NaN loading", false, [](H5::Group& g) { replaceDoubles(g, "loadings", {2, 3}, {1, 2, 3, 4, kNaN, 6}); },
         "the reference's loadings are not finite"},
        {"loadings transposed", false,
         [](H5::Group& g) { replaceDoubles(g, "loadings", {3, 2}, {0.1, 0.2, 0.3, 0.4, 0.5, -1.0}); }, ""},
        {"no loadings", false, [](H5::Group& g) { g.unlink("loadings"); }, "the dataset 'loadings' is missing"},
        {"training rows of rank 1", true, [](H5::Group& g) { replaceDoubles(g, "train_data", {40}, std::vector<double>(40, 1.0)); },
         "the reference's training data is malformed"},
        {"training rows of another width", true,
         [](H5::Group& g) { replaceDoubles(g, "train_data", {10, 4}, std::vector<double>(40, 1.0)); },
         "the reference's training data does not match its feature list"},
        {"no training rows", true, [](H5::Group& g) { replaceDoubles(g, "train_data", {0, 2}, {}); },
         "the reference carries no training events"},
        {"NaN in the embedding", true,
         [](H5::Group& g) {
             // 40 values for 20 rows of two coordinates; index 7 is the second coordinate of row
             // 3.
             std::vector<double> e(40, 0.5);
             e[7] = kNaN;
             replaceDoubles(g, "train_embed", {20, 2}, e);
         },
         "the reference's training data or embedding is not finite"},
        {"embedding too short", true, [](H5::Group& g) { replaceDoubles(g, "train_embed", {19, 2}, std::vector<double>(38, 0.5)); },
         "dataset 'train_embed' does not have the expected size"},
        {"b zero", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_b", 0.0); },
         "the reference's UMAP parameters are out of range: umap_b is 0, outside 1e-6 .. 1e6"},
        {"one neighbour", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_n_neighbors", 1); },
         "the reference's UMAP parameters are out of range: umap_n_neighbors is 1, outside 2 .. 1000"},
        {"201 neighbours", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_n_neighbors", 201); }, ""},
        {"epochs 2^31 - 1", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_n_epochs", 2147483647); },
         "the reference's UMAP parameters are out of range: umap_n_epochs is 2147483647, outside 0 .. 100000"},
        {"epochs 2^32 + 200 (narrows to 200)", true,
         [](H5::Group& g) { replaceIntAttribute(g, "umap_n_epochs", (int64_t(1) << 32) + 200); },
         "the reference's UMAP parameters are out of range: umap_n_epochs is 4294967496, outside 0 .. 100000"},
        {"negative samples 101", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_negative_sample_rate", 101); },
         "the reference's UMAP parameters are out of range: umap_negative_sample_rate is 101, outside 0 .. 100"},
        {"infinite learning rate", true,
         [](H5::Group& g) { replaceDoubleAttribute(g, "umap_learning_rate", std::numeric_limits<double>::infinity()); },
         "the reference's UMAP parameters are out of range: umap_learning_rate is inf, outside 0 .. 1000"},
        {"no spread", true, [](H5::Group& g) { g.removeAttr("umap_spread"); }, "the attribute 'umap_spread' is missing"},
        {"no init record", true, [](H5::Group& g) { g.removeAttr("umap_init_used"); }, ""},
        // Declared far beyond what the file stores: refused before anything is reserved.
        {"(2^40, F) training rows never written", true,
         [](H5::Group& g) { replaceDoubles(g, "train_data", {hsize_t(1) << 40, 2}, {}, true); },
         "dataset 'train_data' is larger than the file can hold"},
        {"2^40 feature names", false,
         [](H5::Group& g) {
             // A feature list declared with 2^40 entries, chunked by 4096 and never written; the
             // reader must refuse it from the declared size alone.
             g.unlink("features");
             H5::StrType t(H5::PredType::C_S1, H5T_VARIABLE);
             const hsize_t dims[1] = {hsize_t(1) << 40};
             const hsize_t chunk[1] = {4096};
             H5::DSetCreatPropList create;
             create.setChunk(1, chunk);
             g.createDataSet("features", t, H5::DataSpace(1, dims), create);
         },
         "dataset 'features' is larger than the file can hold"},
    };
    // Each case is traced by name, so a failing expectation shows which edit caused it.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // UMAP cases need the UMAP items in the file to edit; the others use the PCA record.
        const std::string p = saved(c.umap ? umapReference(20, 2, false) : pcaReference());
        edit(p, c.change);
        DimRedReference ref;
        std::string error;
        const bool ok = DimRedReference::load(p, ref, error);
        expectOutcome(ok, error, c.message);
        // A refused file leaves the lock and the library in order: a good file loads next.
        DimRedReference good;
        // A separate good file, rewritten on each pass, must load after every refused file, so a
        // failed load cannot leave state behind that spoils the next.
        EXPECT_TRUE(DimRedReference::load(saved(pcaReference(), "good.tn3dr"), good, error)) << error;
    }
}

// Optional items fall back when absent: a missing init record reads as random initialisation, a
// missing creation time as empty, a missing event count as 0. A missing explained_1 reads as 0
// while explained_2 keeps its stored value.
TEST_F(DimRedReferenceFile, ReadDefaultsOfOptionalItems)
{
    const std::string p = saved(umapReference(20, 2, false));
    edit(p, [](H5::Group& g) {
        g.removeAttr("umap_init_used");
        g.removeAttr("created");
        g.removeAttr("fit_event_count");
    });
    DimRedReference ref;
    std::string error;
    ASSERT_TRUE(DimRedReference::load(p, ref, error)) << error;
    EXPECT_EQ(ref.umap.initUsed, UmapInitRandom);
    EXPECT_TRUE(ref.created.empty());
    EXPECT_EQ(ref.pca.fitEventCount, 0u);

    const std::string q = saved(pcaReference(), "pca.tn3dr");
    edit(q, [](H5::Group& g) { g.removeAttr("explained_1"); });
    ASSERT_TRUE(DimRedReference::load(q, ref, error)) << error;
    EXPECT_EQ(ref.pca.explained1, 0.0);
    EXPECT_EQ(ref.pca.explained2, 0.2511);
}

// Each edit damages only the cluster block. The load must still succeed with an empty error and a
// fitted UMAP, and drop the clusters. Labels must be whole, non-negative and below cluster_count
// 2, points finite and two wide, the radius positive and finite, and the count no larger than the
// three points.
TEST_F(DimRedReferenceFile, DamagedClusterBlockIsDroppedAndTheRestLoads)
{
    const std::vector<EditCase> cases = {
        {"no labels", true, [](H5::Group& g) { g.unlink("cluster_labels"); }, ""},
        {"NaN label", true, [](H5::Group& g) { replaceDoubles(g, "cluster_labels", {3}, {0, kNaN, 1}); }, ""},
        {"label 2.5", true, [](H5::Group& g) { replaceDoubles(g, "cluster_labels", {3}, {0, 2.5, 1}); }, ""},
        {"label equal to the count", true, [](H5::Group& g) { replaceDoubles(g, "cluster_labels", {3}, {0, 2, 1}); }, ""},
        {"negative label", true, [](H5::Group& g) { replaceDoubles(g, "cluster_labels", {3}, {0, -1, 1}); }, ""},
        {"embedding of width 3", true, [](H5::Group& g) { replaceDoubles(g, "cluster_embed", {2, 3}, {1, 2, 3, 4, 5, 6}); }, ""},
        {"infinite point", true,
         [](H5::Group& g) { replaceDoubles(g, "cluster_embed", {3, 2}, {1, 2, 3, std::numeric_limits<double>::infinity(), 5, 6}); },
         ""},
        {"zero radius", true, [](H5::Group& g) { replaceDoubleAttribute(g, "cluster_eps", 0.0); }, ""},
        {"NaN radius", true, [](H5::Group& g) { replaceDoubleAttribute(g, "cluster_eps", kNaN); }, ""},
        {"count above the points", true, [](H5::Group& g) { replaceIntAttribute(g, "cluster_count", 4); }, ""},
        {"2^40 points never written", true,
         [](H5::Group& g) { replaceDoubles(g, "cluster_embed", {hsize_t(1) << 40, 2}, {}, true); }, ""},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = saved(umapReference(20, 2, true));
        edit(p, c.change);
        DimRedReference ref;
        std::string error;
        ASSERT_TRUE(DimRedReference::load(p, ref, error)) << error;
        EXPECT_TRUE(error.empty());
        EXPECT_TRUE(ref.valid);
        EXPECT_TRUE(ref.umap.fitted);
        EXPECT_FALSE(ref.clusters.valid);
    }
}

// Two messages are told apart: a text file and a missing path both get the not-a-file message,
// while a valid but empty HDF5 file, lacking the format attributes, gets the not-a-reference
// message.
TEST_F(DimRedReferenceFile, NotAReferenceFile)
{
    const std::string text = path("notes.tn3dr");
    std::ofstream(text) << "not hdf5\n";
    EXPECT_EQ(loadError(text), "not a Tervane3 reference file");
    EXPECT_EQ(loadError(path("missing.tn3dr")), "not a Tervane3 reference file");
    const std::string empty = path("empty.h5");
    // Truncating creates an HDF5 file with nothing in it; closing at once leaves it complete on
    // disk.
    H5::H5File(empty, H5F_ACC_TRUNC).close();
    EXPECT_EQ(loadError(empty), "not a Tervane3 dimension-reduction reference");
}

// Each refused save must overwrite the preset "stale" error and create no file in the folder. A
// record marked invalid is refused even though its PCA part is fitted; a UMAP record whose UMAP
// part alone is unfitted gets its own message.
TEST_F(DimRedReferenceFile, NothingToSave)
{
    struct Case { const char* name; DimRedReference ref; const char* message; };
    DimRedReference invalid = pcaReference();
    invalid.valid = false;
    DimRedReference unfittedPca = pcaReference();
    unfittedPca.pca.fitted = false;
    DimRedReference unfittedUmap = umapReference(20, 2);
    unfittedUmap.umap.fitted = false;
    for (const Case& c : {Case{"fresh", DimRedReference(), "there is no fitted projection to save"},
                          Case{"invalid", invalid, "there is no fitted projection to save"},
                          Case{"PCA part unfitted", unfittedPca, "there is no fitted projection to save"},
                          Case{"UMAP part unfitted", unfittedUmap, "the UMAP model is not fitted"}}) {
        SCOPED_TRACE(c.name);
        std::string error = "stale";
        EXPECT_FALSE(saveDimRedReference(path("x.tn3dr"), c.ref, error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(folderEntries().empty());
    }
}

TEST_F(DimRedReferenceFile, SaveReplacesAnOlderFile)
{
    // The second save writes the same name; the load then sees the UMAP kind, and the folder holds
    // a single file.
    const std::string p = saved(pcaReference());
    saved(umapReference(30, 2), "ref.tn3dr");
    DimRedReference back;
    std::string error;
    ASSERT_TRUE(DimRedReference::load(p, back, error)) << error;
    EXPECT_EQ(back.kind, DimRedMethodUmap);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"ref.tn3dr"});
}

// No folder can be made below a regular file, so the save fails whatever the process's privileges,
// and only the plain file remains.
TEST_F(DimRedReferenceFile, UnwritableFolder)
{
    // A path below a regular file fails even for root.
    const std::string file = path("plain");
    std::ofstream(file) << "x";
    std::string error;
    EXPECT_FALSE(saveDimRedReference(file + "/ref.tn3dr", pcaReference(), error));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"plain"});
}

// A save that runs out of room midway once destroyed the older reference or left a half
// file behind that loaded without its clusters.
TEST_F(DimRedReferenceFile, FailedSaveKeepsTheOlderFile)
{
    const DimRedReference old = umapReference(30, 2);
    const std::string p = saved(old);
    const auto oldSize = std::filesystem::file_size(p);

    // The previous file-size limit is kept so it can be restored right after the save.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. With it
    // ignored, the write fails with an error instead and the save can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Caps files written by this process at 65536 bytes, while 20000 rows of five doubles alone
    // are 800000 bytes before compression, so the save fails partway.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    const bool ok = saveDimRedReference(p, umapReference(20000, 5), error);
    // Limit and handler are restored before any expectation, so later writes of the test run are
    // not cut short.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    // An unchanged size and a single entry show the older file was not touched and no partial file
    // remains.
    EXPECT_EQ(std::filesystem::file_size(p), oldSize);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"ref.tn3dr"});
    DimRedReference back;
    ASSERT_TRUE(DimRedReference::load(p, back, error)) << error;
    // 30 rows and a valid cluster block confirm the content is still the older reference.
    EXPECT_EQ(back.umap.n, 30u);
    EXPECT_TRUE(back.clusters.valid);
}

// Regression: numbers of sizes no fit gives were taken: a learning rate of 1e300 put events
// 1e299 away (their cluster ids NaN) and was reported as applied, loadings, training rows or
// an embedding of 1e300 gave infinite or NaN coordinates, and a fit_event_count stored as
// 1e30 was reported as 9223372036854775807 events. Missing items and items of another type
// were reported in the library's words ("H5Dopen2 failed").
TEST_F(DimRedReferenceFile, AbsurdNumbersAndItemsOfAnotherTypeAreRefused)
{
    // Copies the values with one entry replaced, so each case changes a single number and keeps
    // the rest as fitted.
    const auto scaled = [](const std::vector<double>& values, size_t at, double value) {
        std::vector<double> out = values;
        out[at] = value;
        return out;
    };
    const DimRedReference umap = umapReference(20, 2, false);
    // Copied out of the record so the lambdas can capture them by value.
    const std::vector<double> train = umap.umap.trainData;
    const std::vector<double> embed = umap.umap.embedding;
    const std::vector<EditCase> cases = {
        {"learning rate 1e300", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_learning_rate", 1e300); },
         "the reference's UMAP parameters are out of range: umap_learning_rate is 1e+300, outside 0 .. 1000"},
        {"learning rate -50", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_learning_rate", -50); },
         "the reference's UMAP parameters are out of range: umap_learning_rate is -50, outside 0 .. 1000"},
        {"spread 1e300", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_spread", 1e300); },
         "the reference's UMAP parameters are out of range: umap_spread is 1e+300, outside 1e-6 .. 1e6"},
        {"a of 1e300", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_a", 1e300); },
         "the reference's UMAP parameters are out of range: umap_a is 1e+300, outside 1e-6 .. 1e6"},
        {"training row of 1e300", true,
         [train, scaled](H5::Group& g) { replaceDoubles(g, "train_data", {20, 2}, scaled(train, 5, 1e300)); },
         "the reference's training data or embedding holds values beyond 1e15 in size"},
        {"embedding of -1e300", true,
         [embed, scaled](H5::Group& g) { replaceDoubles(g, "train_embed", {20, 2}, scaled(embed, 3, -1e300)); },
         "the reference's training data or embedding holds values beyond 1e15 in size"},
        {"loading of 1e300", false,
         [](H5::Group& g) { replaceDoubles(g, "loadings", {2, 3}, {0.6, 1e300, 0.1, 0.2, 0.3, -0.9}); },
         "the reference's loadings lie outside -1 .. 1"},
        {"centre of 1e300", false, [](H5::Group& g) { replaceDoubles(g, "center", {3}, {1, 1e300, 3}); },
         "the reference's centre or scale lies outside 1e-15 .. 1e15 in size"},
        {"scale of 1e-300", false, [](H5::Group& g) { replaceDoubles(g, "scale", {3}, {1, 1e-300, 3}); },
         "the reference's centre or scale lies outside 1e-15 .. 1e15 in size"},
        {"event count stored as 1e30", false, [](H5::Group& g) { replaceDoubleAttribute(g, "fit_event_count", 1e30); },
         "the attribute 'fit_event_count' is not a whole number"},
        {"negative event count", false, [](H5::Group& g) { replaceIntAttribute(g, "fit_event_count", -5); },
         "the reference's fit_event_count -5 is not a number of events"},
        {"format version 1.0", false, [](H5::Group& g) { replaceDoubleAttribute(g, "format_version", 1.0); },
         "the attribute 'format_version' is not a whole number"},
        {"kind as a number", false, [](H5::Group& g) { replaceIntAttribute(g, "kind", 0); },
         "the attribute 'kind' is not a text"},
        {"a as a text", true, [](H5::Group& g) { replaceStringAttribute(g, "umap_a", "1.5"); },
         "the attribute 'umap_a' is not a number"},
        {"no degenerate features", false, [](H5::Group& g) { g.unlink("degenerate_features"); },
         "the dataset 'degenerate_features' is missing"},
        {"no training embedding", true, [](H5::Group& g) { g.unlink("train_embed"); },
         "the dataset 'train_embed' is missing"},
        {"centre as texts", false,
         [](H5::Group& g) {
             // A centre of three strings where three numbers belong.
             g.unlink("center");
             H5::StrType t(H5::PredType::C_S1, H5T_VARIABLE);
             const hsize_t three[1] = {3};
             const char* texts[3] = {"1", "2", "3"};
             g.createDataSet("center", t, H5::DataSpace(1, three)).write(texts, t);
         },
         "the dataset 'center' does not hold numbers"},
        {"features as numbers", false, [](H5::Group& g) { replaceDoubles(g, "features", {3}, {1, 2, 3}); },
         "the dataset 'features' does not hold texts"},
        {"loadings as a group", false,
         [](H5::Group& g) {
             // A group under the dataset's name, so the name exists but is not a dataset.
             g.unlink("loadings");
             g.createGroup("loadings");
         },
         "'loadings' is not a dataset"},
        {"the page's largest numbers", true,
         [](H5::Group& g) {
             // The largest numbers the calculations page gives, 200 neighbours, 5000 epochs, seed
             // 1000000 and min_dist 0.99 with a and b derived at spread 1, must load.
             replaceIntAttribute(g, "umap_n_neighbors", 200);
             replaceIntAttribute(g, "umap_n_epochs", 5000);
             replaceIntAttribute(g, "umap_seed", 1000000);
             double a = 0.0, b = 0.0;
             umapFindAbParams(0.99, 1.0, a, b);
             replaceDoubleAttribute(g, "umap_min_dist", 0.99);
             replaceDoubleAttribute(g, "umap_a", a);
             replaceDoubleAttribute(g, "umap_b", b);
         },
         ""},
    };
    // Every case edits a fresh save of the same UMAP record or a new PCA record.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = saved(c.umap ? umap : pcaReference());
        edit(p, c.change);
        DimRedReference ref;
        std::string error;
        expectOutcome(DimRedReference::load(p, ref, error), error, c.message);
    }
}

// A reference of a real fit: two groups of 30 rows, 5 apart in each of 3 features, given
// to the fit as they are (centre 0, scale 1).
DimRedReference fittedReference(const UmapParams& params)
{
    // Centre 0 and scale 1 leave rows unchanged by standardisation, so the fitted embedding lies
    // in the rows' own terms; 60 is the two groups of 30.
    DimRedReference ref;
    ref.kind = DimRedMethodUmap;
    ref.pca.features = {"f0", "f1", "f2"};
    ref.pca.center = {0.0, 0.0, 0.0};
    ref.pca.scale = {1.0, 1.0, 1.0};
    ref.pca.fitEventCount = 60;
    ref.pca.fitted = true;
    // The model comes from an actual fit of the two groups, so transform results can be checked
    // against where each group's rows were placed.
    ref.umap = fitUmap(TD::blobMatrix(2, 30, 3, 5.0, 7), params, {});
    ref.valid = true;
    return ref;
}

// Regression: a reference whose UMAP numbers were not exactly those of the calculations page
// was refused, though any fit with other settings transforms fine: the usual a and b rounded
// (1.58 and 0.9 at min_dist 0.1) gave "umap_a 1.58 and umap_b 0.9 do not follow from
// umap_min_dist 0.1", and another spread, learning rate, repulsion, neighbour count, seed or
// negative sample rate was "out of range". Each such file loads as written and places new
// rows of each group beside that group's fitted rows, finite and the same on every run.
TEST_F(DimRedReferenceFile, ReferencesOfOtherFitsLoadAndTransform)
{
    // One case: `fit` adjusts the fit settings, `change` edits the saved file afterwards, `read`
    // checks the loaded numbers, and `besideItsGroup` says whether placement is checked group by
    // group.
    struct Case
    {
        const char* name;
        std::function<void(UmapParams&)> fit;
        std::function<void(H5::Group&)> change; // may be empty
        std::function<void(const UmapModel&)> read;
        bool besideItsGroup;
    };
    // Leaves the settings as set in the loop, for cases that only edit the file.
    const auto none = [](UmapParams&) {};
    const std::vector<Case> cases = {
        {"the usual a and b rounded", none,
         [](H5::Group& g) {
             // Rounded a and b no longer follow exactly from the default min_dist; the load must
             // keep both as stored.
             replaceDoubleAttribute(g, "umap_a", 1.58);
             replaceDoubleAttribute(g, "umap_b", 0.9);
         },
         [](const UmapModel& u) {
             EXPECT_EQ(u.a, 1.58);
             EXPECT_EQ(u.b, 0.9);
             EXPECT_EQ(u.minDist, 0.1);
         },
         true},
        {"spread 1.5", [](UmapParams& p) { p.spread = 1.5; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.spread, 1.5); }, true},
        {"learning rate 0.5", [](UmapParams& p) { p.learningRate = 0.5; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.learningRate, 0.5); }, true},
        {"learning rate 2", [](UmapParams& p) { p.learningRate = 2.0; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.learningRate, 2.0); }, true},
        {"repulsion 2", [](UmapParams& p) { p.repulsionStrength = 2.0; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.repulsionStrength, 2.0); }, true},
        {"two neighbours", [](UmapParams& p) { p.nNeighbors = 2; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.nNeighbors, 2); }, true},
        {"250 neighbours, more than the training rows", [](UmapParams& p) { p.nNeighbors = 250; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.nNeighbors, 250); }, true},
        {"negative seed and 10 negative samples",
         [](UmapParams& p) {
             // A negative seed and ten negative samples must load as fitted.
             p.seed = -7;
             p.negativeSampleRate = 10;
         },
         {},
         [](const UmapModel& u) {
             EXPECT_EQ(u.seed, -7);
             EXPECT_EQ(u.negativeSampleRate, 10);
         },
         true},
        {"seed 2^40", [](UmapParams& p) { p.seed = int64_t(1) << 40; }, {},
         [](const UmapModel& u) { EXPECT_EQ(u.seed, int64_t(1) << 40); }, true},
        {"a and b given directly, min_dist beyond the spread", none,
         [](H5::Group& g) {
             // a and b are kept as given even with min_dist beyond what they would follow from.
             replaceDoubleAttribute(g, "umap_min_dist", 5.0);
             replaceDoubleAttribute(g, "umap_a", 1.0);
             replaceDoubleAttribute(g, "umap_b", 1.0);
         },
         [](const UmapModel& u) { EXPECT_EQ(u.minDist, 5.0); }, true},
        {"no negative samples, epochs stored as 0 (automatic)", none,
         [](H5::Group& g) {
             // Zero negative samples and zero epochs are both inside the accepted ranges.
             replaceIntAttribute(g, "umap_negative_sample_rate", 0);
             replaceIntAttribute(g, "umap_n_epochs", 0);
         },
         [](const UmapModel& u) {
             EXPECT_EQ(u.negativeSampleRate, 0);
             EXPECT_EQ(u.nEpochs, 0);
         },
         true},
        // The largest and smallest numbers taken: events land far off, but finite.
        {"every number at its bound", none,
         [](H5::Group& g) {
             // Every number at the limits the refusal messages name: a and b 1e-6 .. 1e6, up to
             // 1000 neighbours, learning rate and repulsion up to 1000, 100 negative samples.
             // Events land far off, so only finiteness is checked.
             replaceDoubleAttribute(g, "umap_a", 1e-6);
             replaceDoubleAttribute(g, "umap_b", 1e6);
             replaceIntAttribute(g, "umap_n_neighbors", 1000);
             replaceDoubleAttribute(g, "umap_min_dist", 1e6);
             replaceDoubleAttribute(g, "umap_spread", 1e-6);
             replaceDoubleAttribute(g, "umap_learning_rate", 1000.0);
             replaceDoubleAttribute(g, "umap_repulsion_strength", 1000.0);
             replaceIntAttribute(g, "umap_negative_sample_rate", 100);
             replaceIntAttribute(g, "umap_n_epochs", 3000);
         },
         [](const UmapModel& u) { EXPECT_EQ(u.b, 1e6); }, false},
        {"the other bounds", none,
         [](H5::Group& g) {
             // The opposite limits, with min_dist, learning rate and repulsion at their lower
             // bound 0.
             replaceDoubleAttribute(g, "umap_a", 1e6);
             replaceDoubleAttribute(g, "umap_b", 1e-6);
             replaceDoubleAttribute(g, "umap_min_dist", 0.0);
             replaceDoubleAttribute(g, "umap_spread", 1e6);
             replaceDoubleAttribute(g, "umap_learning_rate", 0.0);
             replaceDoubleAttribute(g, "umap_repulsion_strength", 0.0);
         },
         [](const UmapModel& u) { EXPECT_EQ(u.a, 1e6); }, false},
    };
    // Three new rows of each group.
    const DimRedMatrix rows = TD::blobMatrix(2, 3, 3, 5.0, 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UmapParams params;
        // Fewer epochs keep each fit short; set before `c.fit`, so a case could still override it.
        params.nEpochs = 60;
        c.fit(params);
        const DimRedReference fitted = fittedReference(params);
        ASSERT_TRUE(fitted.umap.fitted);
        const std::string p = saved(fitted);
        // Cases with no edit load the file as saved.
        if (c.change)
            edit(p, c.change);
        DimRedReference ref;
        std::string error;
        ASSERT_TRUE(DimRedReference::load(p, ref, error)) << error;
        EXPECT_TRUE(error.empty());
        ASSERT_TRUE(ref.umap.fitted);
        c.read(ref.umap);

        std::vector<double> placed;
        std::vector<double> again;
        // Two transforms of the same rows must give identical bits, so placement repeats on every
        // run.
        transformUmap(ref.umap, rows, placed, {});
        transformUmap(ref.umap, rows, again, {});
        // 12 = 6 rows x 2 coordinates.
        ASSERT_EQ(placed.size(), 12u);
        EXPECT_TRUE(sameBits(placed, again));
        for (double v : placed)
            EXPECT_TRUE(std::isfinite(v));
        if (!c.besideItsGroup)
            continue;
        // The nearest fitted row of each placed row is one of its own group.
        const std::vector<double>& e = ref.umap.embedding;
        // For each placed row, the nearest of the 60 fitted points by Euclidean distance. Placed
        // rows 0..2 belong to the first group and 3..5 to the second (i / 3); fitted rows 0..29
        // and 30..59 likewise (j / 30). Example: row 4 must land nearest some j in 30..59.
        for (size_t i = 0; i < 6; ++i) {
            size_t nearest = 0;
            double best = std::numeric_limits<double>::infinity();
            for (size_t j = 0; j < 60; ++j) {
                const double d = std::hypot(placed[2 * i] - e[2 * j], placed[2 * i + 1] - e[2 * j + 1]);
                if (d < best) {
                    best = d;
                    nearest = j;
                }
            }
            EXPECT_EQ(nearest / 30, i / 3) << "row " << i;
        }
    }
}

// What still makes a transform meaningless is refused, named in the file's terms: numbers
// that are not finite, negative where only sizes make sense, or absurd in size. A reference
// refused for its numbers leaves the caller's record for the caller to drop.
TEST_F(DimRedReferenceFile, UmapNumbersThatMakeTheTransformMeaninglessAreRefused)
{
    // Every refusal here shares this prefix; the cases give only the part naming the attribute,
    // its value and the accepted range.
    const std::string prefix = "the reference's UMAP parameters are out of range: ";
    const std::vector<EditCase> cases = {
        {"a 0", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_a", 0.0); },
         "umap_a is 0, outside 1e-6 .. 1e6"},
        {"a NaN", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_a", kNaN); },
         "umap_a is nan, outside 1e-6 .. 1e6"},
        {"b -0.9", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_b", -0.9); },
         "umap_b is -0.9, outside 1e-6 .. 1e6"},
        {"b 1e300", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_b", 1e300); },
         "umap_b is 1e+300, outside 1e-6 .. 1e6"},
        {"1001 neighbours", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_n_neighbors", 1001); },
         "umap_n_neighbors is 1001, outside 2 .. 1000"},
        {"neighbours 2^32 + 15 (narrows to 15)", true,
         [](H5::Group& g) { replaceIntAttribute(g, "umap_n_neighbors", (int64_t(1) << 32) + 15); },
         "umap_n_neighbors is 4294967311, outside 2 .. 1000"},
        {"min_dist -0.1", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_min_dist", -0.1); },
         "umap_min_dist is -0.1, outside 0 .. 1e6"},
        {"min_dist infinite", true,
         [](H5::Group& g) { replaceDoubleAttribute(g, "umap_min_dist", std::numeric_limits<double>::infinity()); },
         "umap_min_dist is inf, outside 0 .. 1e6"},
        {"spread 0", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_spread", 0.0); },
         "umap_spread is 0, outside 1e-6 .. 1e6"},
        {"epochs -1", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_n_epochs", -1); },
         "umap_n_epochs is -1, outside 0 .. 100000"},
        {"learning rate 1001", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_learning_rate", 1001.0); },
         "umap_learning_rate is 1001, outside 0 .. 1000"},
        {"repulsion -1", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_repulsion_strength", -1.0); },
         "umap_repulsion_strength is -1, outside 0 .. 1000"},
        {"repulsion NaN", true, [](H5::Group& g) { replaceDoubleAttribute(g, "umap_repulsion_strength", kNaN); },
         "umap_repulsion_strength is nan, outside 0 .. 1000"},
        {"negative samples -5", true, [](H5::Group& g) { replaceIntAttribute(g, "umap_negative_sample_rate", -5); },
         "umap_negative_sample_rate is -5, outside 0 .. 100"},
    };
    // Each case saves a fresh 20-row, two-feature UMAP record without clusters and applies a
    // single edit.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = saved(umapReference(20, 2, false));
        edit(p, c.change);
        DimRedReference ref;
        std::string error;
        EXPECT_FALSE(DimRedReference::load(p, ref, error));
        // The 64-bit value is reported as stored, e.g. 4294967311 for 2^32 + 15, not as it would
        // read after narrowing.
        EXPECT_EQ(error, prefix + c.message);
        // After a refusal the caller's record stays marked invalid and unfitted.
        EXPECT_FALSE(ref.valid);
        EXPECT_FALSE(ref.umap.fitted);
    }
}

// Adds to the reference at `path` an item whose values lie in other files.
void addForeign(const std::string& path, const std::function<void(hid_t root)>& change)
{
    // Hands the root group's raw identifier to `change`, so C API calls for external links,
    // external storage and virtual datasets can edit it; the file closes when `file` leaves scope.
    H5::H5File file(path, H5F_ACC_RDWR);
    H5::Group root = file.openGroup("/");
    change(root.getId());
}

// A contiguous double dataset of `count` values stored in the external file `source`.
void externalDoubles(hid_t root, const char* name, hsize_t rows, hsize_t cols, const std::string& source)
{
    // Removes the existing link first; the new dataset keeps the name. Its values lie from offset
    // 0 in `source`: rows x max(cols, 1) x 8 bytes, e.g. 48 bytes for 2 x 3 loadings.
    H5Ldelete(root, name, H5P_DEFAULT);
    const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_external(create, source.c_str(), 0, rows * std::max<hsize_t>(cols, 1) * sizeof(double));
    const hsize_t dims[2] = {rows, cols};
    // With cols 0 the dataset is one-dimensional with `rows` values, as the centre needs.
    const hid_t space = H5Screate_simple(cols ? 2 : 1, dims, nullptr);
    const hid_t set = H5Dcreate2(root, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, create, H5P_DEFAULT);
    // Checks that the dataset was created, so a case cannot pass merely because the edit failed.
    EXPECT_GE(set, 0);
    H5Dclose(set);
    H5Sclose(space);
    H5Pclose(create);
}

// Regression: a reference read values from wherever the file pointed: through an external
// link, from raw data stored in another file (any readable file, /dev/zero) or a virtual
// dataset, so that another file's bytes became loadings or a centre.
TEST_F(DimRedReferenceFile, AReferenceReadsOnlyItsOwnFile)
{
    // A complete reference to serve as an external link target.
    const std::string other = saved(pcaReference(), "other.tn3dr");
    const std::string raw = path("raw.bin");
    {
        const std::vector<double> values = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
        // Six doubles of 0.5, 48 bytes, enough to back the 2 x 3 loadings.
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(values.data()), 48);
    }
    const std::string source = path("source.h5");
    {
        // A separate HDF5 file with a 20 x 2 dataset, the extent of train_embed for 20 rows, as a
        // virtual dataset's source.
        H5::H5File file(source, H5F_ACC_TRUNC);
        const hsize_t dims[2] = {20, 2};
        const std::vector<double> values(40, 0.25);
        file.createDataSet("embed", H5::PredType::IEEE_F64LE, H5::DataSpace(2, dims))
            .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
    struct Case
    {
        const char* name;
        bool umap;
        std::function<void(hid_t)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"centre through an external link", false,
         [other](hid_t root) {
             // The centre becomes an external link to another file's /center; the message must
             // name both that file and the object.
             H5Ldelete(root, "center", H5P_DEFAULT);
             H5Lcreate_external(other.c_str(), "/center", root, "center", H5P_DEFAULT, H5P_DEFAULT);
         },
         "the dataset 'center' is refused: it is a link into another file ('" + other + "', object '/center')"},
        {"loadings stored in /dev/zero", false, [](hid_t root) { externalDoubles(root, "loadings", 2, 3, "/dev/zero"); },
         "the dataset 'loadings' is refused: its values are stored in another file ('/dev/zero')"},
        {"loadings stored in a readable file", false,
         [raw](hid_t root) { externalDoubles(root, "loadings", 2, 3, raw); },
         "the dataset 'loadings' is refused: its values are stored in another file ('" + raw + "')"},
        {"embedding mapped onto another file", true,
         [source](hid_t root) {
             // A virtual dataset mapping the whole 20 x 2 extent onto the source file's /embed,
             // with the same space as both selections.
             H5Ldelete(root, "train_embed", H5P_DEFAULT);
             const hsize_t dims[2] = {20, 2};
             const hid_t space = H5Screate_simple(2, dims, nullptr);
             const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
             H5Pset_virtual(create, space, source.c_str(), "/embed", space);
             const hid_t set = H5Dcreate2(root, "train_embed", H5T_IEEE_F64LE, space, H5P_DEFAULT, create, H5P_DEFAULT);
             EXPECT_GE(set, 0);
             H5Dclose(set);
             H5Pclose(create);
             H5Sclose(space);
         },
         "the dataset 'train_embed' is refused: it is a virtual dataset, mapped onto other datasets of the file '"
             + source + "'"},
        {"cluster points stored in /dev/zero", true,
         [](hid_t root) { externalDoubles(root, "cluster_embed", 3, 2, "/dev/zero"); },
         "the dataset 'cluster_embed' is refused: its values are stored in another file ('/dev/zero')"},
        {"a soft link inside the file is followed", false,
         [](hid_t root) {
             // The loadings are moved to another name and reached through a soft link inside the
             // same file, which must load.
             H5Lmove(root, "loadings", root, "pca_loadings", H5P_DEFAULT, H5P_DEFAULT);
             H5Lcreate_soft("/pca_loadings", root, "loadings", H5P_DEFAULT, H5P_DEFAULT);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cluster case needs a cluster block to replace, so the UMAP record is saved with
        // clusters.
        const std::string p = saved(c.umap ? umapReference(20, 2, true) : pcaReference());
        addForeign(p, c.change);
        DimRedReference ref;
        std::string error;
        expectOutcome(DimRedReference::load(p, ref, error), error, c.message);
    }
}

// Regression: raw data stored in a FIFO (or a FIFO handed over as the reference itself)
// blocked DimRedReference::load on the GUI thread for good. The load runs on its own thread;
// should it block, the FIFO is opened for writing so that the thread ends, and the test fails.
TEST_F(DimRedReferenceFile, AFifoNeverBlocksTheLoad)
{
    const std::string fifo = path("values.fifo");
    // A named pipe readable only by the owner; opening it for reading blocks until a writer
    // appears.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string named = saved(pcaReference());
    // The centre's three values (cols 0, so one-dimensional, 24 bytes) are declared as stored in
    // the pipe.
    addForeign(named, [fifo](hid_t root) { externalDoubles(root, "center", 3, 0, fifo); });
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"values stored in a FIFO", named,
         "the dataset 'center' is refused: its values are stored in another file ('" + fifo + "')"},
        {"the FIFO as the reference", fifo, "not a Tervane3 reference file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The load runs on its own thread so a blocked open cannot hang the test; `c` and `error`
        // outlive it, since the loop waits for the thread before moving on.
        std::future<bool> loaded = std::async(std::launch::async, [&c, &error] {
            DimRedReference ref;
            return DimRedReference::load(c.file, ref, error);
        });
        // 30 seconds without an answer counts as blocked.
        if (loaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Unblocks the reader's open(), which then reads an empty stream.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
            // Waits so the thread ends before `c` and `error` go out of scope.
            loaded.wait();
            ADD_FAILURE() << "the load blocked on the FIFO";
            continue;
        }
        // Both must be refused with their exact message rather than read.
        EXPECT_FALSE(loaded.get());
        EXPECT_EQ(error, c.message);
    }
}

} // namespace
