// Every layout the HDF5 library reads is read as the library reads it: one measurement written
// with the library's C interface in each legal layout (sizes of offsets and lengths, a user
// block, the newest file format with its chunk indexes and dense attributes, contiguous,
// compact and chunked storage, both byte orders, every built-in filter alone and in
// pipelines, fill values defined or not), and every column, frame, trace row and root
// attribute the reader gives compared value by value with a plain read of the same object
// through the library. The probe finds each file usable.
#include "core/RTDCReader.h"

#ifdef TERVANE3_PROBE_PROGRAM
#include "app/MeasurementProbeRunner.h"
#endif
#include "core/ChunkIndexWalk.h"
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "core/Metadata.h"
#include "support/DamagedCopy.h"

#include "ReaderFileTest.h"

#include <hdf5.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Tervane3;
using namespace Tervane3::Test;

namespace {

// Every dataset's first dimension is this many events. With the base case's five rows per chunk,
// 24 rows make five chunks, and the last one holds only 4 rows, so it is a partial edge chunk.
constexpr hsize_t kEvents = 24;
// Each image and mask frame is kHeight by kWidth, so 3 × 4 = 12 bytes per event and 288 bytes for
// the whole stack.
constexpr hsize_t kHeight = 3;
constexpr hsize_t kWidth = 4;
// Each trace row holds this many samples per event, so every trace dataset is 24 × 6.
constexpr hsize_t kSamples = 6;

// Contiguous is the library's default layout, Compact asks for H5D_COMPACT, and Chunked sets chunk
// dimensions in creation(), which is the only path that also adds filters and a fill value.
enum class Storage { Contiguous, Compact, Chunked };
// The library picks the chunk index itself from the file format, the chunk shape, the maximum
// dimensions and the filters. creation() shapes these so that the wanted index results, and
// expectedIndex() names the index the file must then report.
enum class Index { BTree1, SingleChunk, Implicit, FixedArray, ExtensibleArray, BTree2 };
// SkippedPlugin: an optional filter of a plugin the library does not have, which it skips
// when it writes each chunk (the chunk's mask says so) and reads the chunk without.
enum class Filter { Deflate, Shuffle, Fletcher32, ScaleOffset, NBit, SkippedPlugin };
// This filter id is only set as optional, so the library can write chunks without it. The plugin
// test checks that the reader's messages name this number.
constexpr H5Z_filter_t kPluginFilter = 32001;
// With Default no fill value is set. Defined sets the value 7, and Undefined passes no value so
// the fill is marked undefined.
enum class Fill { Default, Defined, Undefined };

// A LayoutCase describes one written file. Its defaults are the base case: 8-byte sizes, chunked
// storage of 5 rows under a version-1 B-tree, deflate, little-endian.
struct LayoutCase
{
    const char* name;
    // The same value is passed to H5Pset_sizes for both offsets and lengths, and it is read back
    // from the file to confirm.
    std::size_t sizes = 8; // of offsets and of lengths
    // Zero means no user block. The library accepts only powers of two from 512 up, and both
    // values used here are.
    hsize_t userBlock = 0;
    // When true, both library-version bounds are set to the latest. The fixed-array,
    // extensible-array, version-2 B-tree, single-chunk and implicit indexes all depend on it.
    bool newest = false;
    // A phase change of (0, 0) keeps no attributes compact, so even the first root attribute goes
    // into dense storage.
    bool denseAttributes = false;
    // With K = 2 a node holds up to 4 children, so 24 one-row chunks need at least 6 leaves, which
    // need 2 nodes above them and then a root. That makes three levels, which the test looks for
    // in the bytes.
    unsigned btreeK = 0; // 0: the library's; small: B-trees of several levels
    Storage storage = Storage::Chunked;
    Index index = Index::BTree1;
    // The filters are added in this order, which is the order they run on write.
    std::vector<Filter> filters = {Filter::Deflate};
    bool bigEndian = false;
    Fill fill = Fill::Default;
    // This many rows go in each chunk unless the index is SingleChunk, which takes all rows.
    hsize_t chunkRows = 5;
    // When true, partial edge chunks (the 4-row chunk of 24 rows in fives) are stored without the
    // filter pipeline.
    bool edgeUnfiltered = false;
};

// The case is taken by value, so the change touches only the copy. Deriving from base or newest
// leaves those untouched.
LayoutCase with(LayoutCase c, const std::function<void(LayoutCase&)>& change)
{
    change(c);
    return c;
}

const std::vector<LayoutCase>& layoutCases()
{
    // The list is built once, on the first call, and the same vector is returned afterwards. Its
    // order fixes the file names layout1.rtdc, layout2.rtdc, and so on.
    static const std::vector<LayoutCase> cases = [] {
        const LayoutCase base{"deflated chunks under a version-1 B-tree (the usual writers' layout)"};
        // The fixed array needs fixed maximum dimensions, which creation() keeps for FixedArray.
        // Every case derived from newest starts from it.
        const LayoutCase newest = with(base, [](LayoutCase& c) {
            c.newest = true;
            c.index = Index::FixedArray;
        });
        return std::vector<LayoutCase>{
            base,
            with(base,
                 [](LayoutCase& c) {
                     // One row per chunk gives 24 chunks per column, which with K = 2 forces the
                     // three-level B-tree.
                     c.name = "offsets and lengths of 2 bytes, a B-tree of three levels";
                     c.sizes = 2;
                     c.btreeK = 2;
                     c.chunkRows = 1;
                 }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "offsets and lengths of 4 bytes, shuffled and deflated";
                     c.sizes = 4;
                     c.filters = {Filter::Shuffle, Filter::Deflate};
                 }),
            with(base,
                 [](LayoutCase& c) {
                     // A contiguous layout has no chunk index, so this case checks that data
                     // addresses are taken relative to the end of the user block.
                     c.name = "a user block of 512 bytes, 4-byte sizes, contiguous";
                     c.sizes = 4;
                     c.userBlock = 512;
                     c.storage = Storage::Contiguous;
                 }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "a user block before chunks";
                     c.userBlock = 1024;
                 }),
            with(base, [](LayoutCase& c) {
                c.name = "compact";
                c.storage = Storage::Compact;
            }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "contiguous, big-endian";
                     c.storage = Storage::Contiguous;
                     c.bigEndian = true;
                 }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "chunked big-endian, shuffled, deflated";
                     c.bigEndian = true;
                     c.filters = {Filter::Shuffle, Filter::Deflate};
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format: fixed array, attributes in dense storage";
                     c.denseAttributes = true;
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format: extensible array";
                     c.index = Index::ExtensibleArray;
                     c.filters = {Filter::Shuffle, Filter::Deflate, Filter::Fletcher32};
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format: version-2 B-tree";
                     c.index = Index::BTree2;
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format: a single chunk";
                     // The whole 24-row extent is one chunk. Fletcher-32 is its only filter, so a
                     // filtered single chunk is read.
                     c.index = Index::SingleChunk;
                     c.filters = {Filter::Fletcher32};
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format: implicit index";
                     // The library gives an implicit index only with no filters, fixed dimensions
                     // and early allocation, so the filters are cleared here and creation() sets
                     // the allocation time.
                     c.index = Index::Implicit;
                     c.filters = {};
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     c.name = "newest format, 4-byte sizes, a user block, dense attributes";
                     c.sizes = 4;
                     c.userBlock = 512;
                     c.denseAttributes = true;
                 }),
            with(newest,
                 [](LayoutCase& c) {
                     // The fifth chunk of each dataset, rows 20 to 23, is stored raw, while the
                     // full chunks are deflated.
                     c.name = "newest format, partial chunks stored unfiltered";
                     c.edgeUnfiltered = true;
                 }),
            with(base, [](LayoutCase& c) {
                c.name = "Fletcher-32 alone";
                c.filters = {Filter::Fletcher32};
            }),
            with(base, [](LayoutCase& c) {
                c.name = "shuffle alone";
                c.filters = {Filter::Shuffle};
            }),
            with(base, [](LayoutCase& c) {
                c.name = "no filter";
                c.filters = {};
            }),
            with(base, [](LayoutCase& c) {
                c.name = "scale-offset";
                c.filters = {Filter::ScaleOffset};
            }),
            with(base, [](LayoutCase& c) {
                c.name = "N-bit";
                c.filters = {Filter::NBit};
            }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "scale-offset, deflate, Fletcher-32";
                     c.filters = {Filter::ScaleOffset, Filter::Deflate, Filter::Fletcher32};
                 }),
            with(base,
                 [](LayoutCase& c) {
                     c.name = "N-bit, shuffle, deflate";
                     c.filters = {Filter::NBit, Filter::Shuffle, Filter::Deflate};
                 }),
            with(base,
                 [](LayoutCase& c) {
                     // Scale-offset is dropped by filterTakes() for the f16 column and for any
                     // long double that is neither 4 nor 8 bytes, so those columns keep only
                     // N-bit.
                     c.name = "big-endian scale-offset and N-bit in the newest format";
                     c.newest = true;
                     c.index = Index::ExtensibleArray;
                     c.bigEndian = true;
                     c.filters = {Filter::ScaleOffset, Filter::NBit};
                 }),
            with(base,
                 [](LayoutCase& c) {
                     // The optional plugin comes first in the pipeline. Each chunk's filter mask
                     // then records it as skipped, and the chunk is only deflated.
                     c.name = "a filter plugin every chunk skipped, then deflate";
                     c.filters = {Filter::SkippedPlugin, Filter::Deflate};
                 }),
            with(base, [](LayoutCase& c) {
                c.name = "deflate twice";
                c.filters = {Filter::Deflate, Filter::Deflate};
            }),
            with(base,
                 [](LayoutCase& c) {
                     // The pipeline runs Fletcher-32 first on write, so on read the checksum is
                     // checked last, after shuffle and deflate are undone.
                     c.name = "deflate before shuffle, Fletcher-32 first";
                     c.filters = {Filter::Fletcher32, Filter::Deflate, Filter::Shuffle};
                 }),
            with(base, [](LayoutCase& c) {
                c.name = "a defined fill value";
                c.fill = Fill::Defined;
            }),
            with(base, [](LayoutCase& c) {
                // This only takes effect for chunked storage, because creation() returns before
                // the fill-value step for contiguous and compact layouts.
                c.name = "an undefined fill value";
                c.fill = Fill::Undefined;
            }),
        };
    }();
    return cases;
}

// Owns an id of the C interface.
struct Id
{
    // A negative id means the call that produced it failed, so the destructor does not close it.
    hid_t id;
    herr_t (*close)(hid_t);
    // The closer fits the kind of id: H5Pclose, H5Sclose, H5Dclose, H5Tclose, H5Gclose, H5Aclose
    // or H5Fclose.
    Id(hid_t value, herr_t (*closer)(hid_t)) : id(value), close(closer) {}
    ~Id()
    {
        if (id >= 0)
            close(id);
    }
    // Copying is forbidden so that each id is closed exactly once, by the one Id that holds it.
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    // The implicit conversion lets an Id be passed straight to any C call that takes a hid_t.
    operator hid_t() const { return id; }
};

// This returns a new type that the caller owns and must close. Copying first leaves predefined
// types such as H5T_STD_I32LE unchanged.
hid_t ordered(hid_t type, bool bigEndian)
{
    const hid_t copy = H5Tcopy(type);
    H5Tset_order(copy, bigEndian ? H5T_ORDER_BE : H5T_ORDER_LE);
    return copy;
}

// IEEE half precision: 1 sign bit, 5 exponent bits, 10 mantissa bits.
hid_t halfFloat(bool bigEndian)
{
    // The layout is built from a 32-bit float. The fields and precision are narrowed before the
    // size drops to 2 bytes, so they already fit.
    const hid_t type = H5Tcopy(H5T_IEEE_F32LE);
    // The sign is at bit 15, the exponent at bit 10 over 5 bits, and the mantissa at bit 0 over 10
    // bits.
    H5Tset_fields(type, 15, 10, 5, 0, 10);
    H5Tset_precision(type, 16);
    H5Tset_size(type, 2);
    H5Tset_ebias(type, 15);
    H5Tset_order(type, bigEndian ? H5T_ORDER_BE : H5T_ORDER_LE);
    return type;
}

// A 32-bit integer keeping 20 bits: what the N-bit filter packs.
hid_t twentyBits(bool bigEndian)
{
    // Only the low 20 bits carry the value. The range −524288 to 524287 holds the i20 column's
    // −500000 to 420000.
    const hid_t type = ordered(H5T_STD_I32LE, bigEndian);
    H5Tset_precision(type, 20);
    return type;
}

// A ColumnKind gives a dataset name under /events, its file type for a given byte order, and the
// value of each event. The values are written as doubles and converted by the library.
struct ColumnKind
{
    const char* name;
    std::function<hid_t(bool bigEndian)> type;
    std::function<double(hsize_t event)> value;
};

const std::vector<ColumnKind>& columnKinds()
{
    // The values reach near each type's limits. For example, i8 runs −128 to 125 (23·11−128), u8
    // runs 0 to 253, i16 ends at 31632, i32 ends at 1992516352, u32 ends at 4.14e9, and u64 starts
    // at 2^63, past any signed 64-bit value. Every f16 value is a multiple of 0.5 between −6 and
    // 5.5.
    static const std::vector<ColumnKind> kinds = {
        {"f64", [](bool b) { return ordered(H5T_IEEE_F64LE, b); }, [](hsize_t e) { return 0.1 * double(e) - 1.25; }},
        {"f32", [](bool b) { return ordered(H5T_IEEE_F32LE, b); }, [](hsize_t e) { return 107.363 + double(e); }},
        {"f16", halfFloat, [](hsize_t e) { return (double(e) - 12.0) * 0.5; }},
        {"f128", [](bool b) { return ordered(H5T_NATIVE_LDOUBLE, b); }, [](hsize_t e) { return 1e300 / double(e + 1); }},
        {"i8", [](bool b) { return ordered(H5T_STD_I8LE, b); }, [](hsize_t e) { return double(e) * 11.0 - 128.0; }},
        {"u8", [](bool b) { return ordered(H5T_STD_U8LE, b); }, [](hsize_t e) { return double(e) * 11.0; }},
        {"i16", [](bool b) { return ordered(H5T_STD_I16LE, b); }, [](hsize_t e) { return double(e) * 2800.0 - 32768.0; }},
        {"u16", [](bool b) { return ordered(H5T_STD_U16LE, b); }, [](hsize_t e) { return double(e) * 2800.0; }},
        {"i32", [](bool b) { return ordered(H5T_STD_I32LE, b); }, [](hsize_t e) { return double(e) * 1.8e8 - 2147483648.0; }},
        {"u32", [](bool b) { return ordered(H5T_STD_U32LE, b); }, [](hsize_t e) { return double(e) * 1.8e8; }},
        {"i64", [](bool b) { return ordered(H5T_STD_I64LE, b); },
         [](hsize_t e) { return double(e) * 4096.0 - 1099511627776.0; }},
        {"u64", [](bool b) { return ordered(H5T_STD_U64LE, b); },
         [](hsize_t e) { return 9223372036854775808.0 + double(e) * 4096.0; }},
        {"i20", twentyBits, [](hsize_t e) { return double(e) * 40000.0 - 500000.0; }},
    };
    return kinds;
}

// Unlike ColumnKind, the type here is a fixed library type. writeLayout() copies it into the
// case's byte order with ordered().
struct TraceKind
{
    const char* name;
    hid_t type;
    double (*value)(hsize_t event, hsize_t sample);
};

const std::vector<TraceKind>& traceKinds()
{
    // The library reads every trace back as native float. Within these ranges, such as fl1_median
    // from 60000 down to 37005, every written value is exact in a float.
    static const std::vector<TraceKind> kinds = {
        {"fl1_raw", H5T_STD_I16LE, [](hsize_t e, hsize_t s) { return double(e) * 100.0 + double(s) - 1000.0; }},
        {"fl1_median", H5T_STD_U16LE, [](hsize_t e, hsize_t s) { return 60000.0 - double(e) * 1000.0 + double(s); }},
        {"fl2_raw", H5T_IEEE_F32LE, [](hsize_t e, hsize_t s) { return double(e) + double(s) / 8.0; }},
        {"fl2_median", H5T_IEEE_F64LE, [](hsize_t e, hsize_t s) { return double(e) * 0.25 - double(s); }},
    };
    return kinds;
}

// Only scale-offset is restricted: integers of up to 8 bytes, and floats of exactly 4 or 8 bytes.
// A column outside that skips only this filter and keeps the rest of its pipeline.
bool filterTakes(Filter filter, hid_t type)
{
    const H5T_class_t typeClass = H5Tget_class(type);
    const std::size_t size = H5Tget_size(type);
    if (filter != Filter::ScaleOffset)
        return true;
    return typeClass == H5T_INTEGER ? size <= 8 : size == 4 || size == 8;
}

// The creation properties of a dataset of the case: storage, chunks, index and filters.
hid_t creation(const LayoutCase& c, hid_t type, std::vector<hsize_t>& dims, std::vector<hsize_t>& maxDims)
{
    // The caller owns the returned list; writeDataset() wraps it in an Id.
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    // The maximum dimensions start equal to dims, so the dataset cannot grow. Only the
    // ExtensibleArray and BTree2 cases widen them below.
    maxDims = dims;
    // Contiguous and compact datasets return here, before filters and fill values are set.
    if (c.storage == Storage::Contiguous)
        return plist;
    if (c.storage == Storage::Compact) {
        H5Pset_layout(plist, H5D_COMPACT);
        return plist;
    }
    std::vector<hsize_t> chunk = dims;
    // Apart from the first dimension, chunks span the whole extent. The base case's image chunk,
    // for example, is 5 × 3 × 4.
    chunk[0] = c.index == Index::SingleChunk ? dims[0] : c.chunkRows;
    // One unlimited dimension leads the newest format to an extensible-array index.
    if (c.index == Index::ExtensibleArray)
        maxDims[0] = H5S_UNLIMITED;
    // With every dimension unlimited the index becomes a version-2 B-tree. A column has only one
    // dimension, which gives an extensible array instead, as expectedIndex() allows.
    if (c.index == Index::BTree2)
        for (hsize_t& most : maxDims)
            most = H5S_UNLIMITED;
    H5Pset_chunk(plist, static_cast<int>(chunk.size()), chunk.data());
    // The implicit index needs the chunks allocated when the dataset is created, and no filters.
    if (c.index == Index::Implicit)
        H5Pset_alloc_time(plist, H5D_ALLOC_TIME_EARLY);
    if (c.edgeUnfiltered)
        H5Pset_chunk_opts(plist, H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS);
    // A filter that filterTakes() refuses for this type is skipped, so each dataset runs the
    // remaining filters in the case's order.
    for (const Filter filter : c.filters) {
        if (!filterTakes(filter, type))
            continue;
        switch (filter) {
        case Filter::Deflate:
            H5Pset_deflate(plist, 5);
            break;
        case Filter::Shuffle:
            H5Pset_shuffle(plist);
            break;
        case Filter::Fletcher32:
            H5Pset_fletcher32(plist);
            break;
        case Filter::ScaleOffset:
            // Integers let the library compute the minimum bits. Floats keep 2 decimal digits,
            // which is lossy, so every check compares against the library's own reading rather
            // than the generated values.
            if (H5Tget_class(type) == H5T_INTEGER)
                H5Pset_scaleoffset(plist, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT);
            else
                H5Pset_scaleoffset(plist, H5Z_SO_FLOAT_DSCALE, 2);
            break;
        case Filter::NBit:
            H5Pset_nbit(plist);
            break;
        case Filter::SkippedPlugin:
            H5Pset_filter(plist, kPluginFilter, H5Z_FLAG_OPTIONAL, 0, nullptr);
            break;
        }
    }
    if (c.fill == Fill::Defined) {
        // The value is given as a native double, and the library converts the 7 into each
        // dataset's type.
        const double fill = 7;
        H5Pset_fill_value(plist, H5T_NATIVE_DOUBLE, &fill);
    } else if (c.fill == Fill::Undefined) {
        // A null value for the dataset's type marks the fill value as undefined.
        H5Pset_fill_value(plist, type, nullptr);
    }
    return plist;
}

// The values are doubles in row-major order, one per element. dims is copied because creation()
// fills maxDims from it.
void writeDataset(const LayoutCase& c, hid_t location, const std::string& name, hid_t type, std::vector<hsize_t> dims,
                  const std::vector<double>& values)
{
    std::vector<hsize_t> maxDims;
    const Id plist(creation(c, type, dims, maxDims), H5Pclose);
    const Id space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), maxDims.data()), H5Sclose);
    const Id set(H5Dcreate2(location, name.c_str(), type, space, H5P_DEFAULT, plist, H5P_DEFAULT), H5Dclose);
    // A failed ASSERT leaves only this helper. The test loop checks HasFatalFailure() after
    // writeLayout() to stop.
    ASSERT_GE(set.id, 0) << name;
    // The memory type is native double, and the library narrows each value into the file type, for
    // example 253.0 to the u8 byte 253.
    ASSERT_GE(H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0) << name;
}

void writeStringAttribute(hid_t root, const char* name, const std::string& text, bool variable, H5T_cset_t cset,
                          H5T_str_t pad = H5T_STR_NULLTERM)
{
    // Each call builds its own string type, so the character set and padding chosen here apply
    // only to this attribute.
    const Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_cset(type, cset);
    const Id space(H5Screate(H5S_SCALAR), H5Sclose);
    // A variable-length text keeps its exact bytes with no padding.
    if (variable) {
        H5Tset_size(type, H5T_VARIABLE);
        const Id attribute(H5Acreate2(root, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
        const char* value = text.c_str();
        // A variable-length string is written through a pointer to its char pointer, not the
        // characters themselves.
        H5Awrite(attribute, type, &value);
        return;
    }
    // A fixed string is four bytes longer than its text. For example, the 8 characters of the time
    // become a 12-byte string with four pad bytes.
    H5Tset_size(type, text.size() + 4);
    H5Tset_strpad(type, pad);
    std::string padded = text;
    // The pad bytes match the declared padding, so the space-padded attribute really ends in
    // spaces, which libraryAttributes() trims.
    padded.resize(text.size() + 4, pad == H5T_STR_SPACEPAD ? ' ' : '\0');
    const Id attribute(H5Acreate2(root, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(attribute, type, padded.data());
}

// The value is given as a native double and converted by the library to the attribute's type.
void writeNumberAttribute(hid_t root, const char* name, hid_t type, double value)
{
    const Id space(H5Screate(H5S_SCALAR), H5Sclose);
    const Id attribute(H5Acreate2(root, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(attribute, H5T_NATIVE_DOUBLE, &value);
}

void writeLayout(const std::string& path, const LayoutCase& c)
{
    // The lock is held for the whole write. Every Id declared after it closes before the lock is
    // released, in reverse order.
    Hdf5Locker lock(hdf5Mutex());
    const Id fcpl(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    H5Pset_sizes(fcpl, c.sizes, c.sizes);
    if (c.userBlock > 0)
        H5Pset_userblock(fcpl, c.userBlock);
    if (c.btreeK > 0)
        H5Pset_istore_k(fcpl, c.btreeK);
    if (c.denseAttributes)
        H5Pset_attr_phase_change(fcpl, 0, 0);
    const Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (c.newest)
        H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    const Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl, fapl), H5Fclose);
    ASSERT_GE(file.id, 0);
    const Id events(H5Gcreate2(file, "/events", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    // Thirteen columns are written, each as a 24-element dataset with the case's layout and
    // filters.
    for (const ColumnKind& kind : columnKinds()) {
        const Id type(kind.type(c.bigEndian), H5Tclose);
        std::vector<double> values(kEvents);
        for (hsize_t e = 0; e < kEvents; ++e)
            values[e] = kind.value(e);
        writeDataset(c, events, kind.name, type, {kEvents}, values);
    }
    // The image and mask share one u8 type and shape. The mask holds only 0 or 255, 255 where (e +
    // i) % 3 == 0. Image bytes follow (13e + 7i) % 256, for example e = 1, i = 2 gives 27.
    for (const bool mask : {false, true}) {
        const Id type(ordered(H5T_STD_U8LE, c.bigEndian), H5Tclose);
        std::vector<double> pixels;
        for (hsize_t e = 0; e < kEvents; ++e)
            for (hsize_t i = 0; i < kHeight * kWidth; ++i)
                pixels.push_back(mask ? ((e + i) % 3 == 0 ? 255 : 0) : double((e * 13 + i * 7) % 256));
        writeDataset(c, events, mask ? "mask" : "image", type, {kEvents, kHeight, kWidth}, pixels);
    }
    const Id traces(H5Gcreate2(events, "trace", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    for (const TraceKind& kind : traceKinds()) {
        const Id type(ordered(kind.type, c.bigEndian), H5Tclose);
        std::vector<double> samples;
        for (hsize_t e = 0; e < kEvents; ++e)
            for (hsize_t s = 0; s < kSamples; ++s)
                samples.push_back(kind.value(e, s));
        writeDataset(c, traces, kind.name, type, {kEvents, kSamples}, samples);
    }
    // Nine root attributes follow, five texts and four numbers, matching the count the test
    // asserts.
    const Id root(H5Gopen2(file, "/", H5P_DEFAULT), H5Gclose);
    // The first two texts are variable-length, one in UTF-8 and one in ASCII. The fixed ones that
    // follow cover null-terminated, space-padded and null-padded strings.
    writeStringAttribute(root, "experiment:sample", "Blood \xC2\xB5-sample", true, H5T_CSET_UTF8);
    writeStringAttribute(root, "setup:chip region", "channel", true, H5T_CSET_ASCII);
    writeStringAttribute(root, "experiment:date", "2024-05-17", false, H5T_CSET_ASCII);
    writeStringAttribute(root, "setup:medium", "Tavrisol \xC2\xB5", false, H5T_CSET_UTF8, H5T_STR_SPACEPAD);
    writeStringAttribute(root, "experiment:time", "13:45:10", false, H5T_CSET_ASCII, H5T_STR_NULLPAD);
    const Id f64(ordered(H5T_IEEE_F64LE, c.bigEndian), H5Tclose);
    writeNumberAttribute(root, "imaging:pixel size", f64, 0.34);
    const Id f32(ordered(H5T_IEEE_F32LE, c.bigEndian), H5Tclose);
    writeNumberAttribute(root, "setup:flow rate", f32, 0.25);
    const Id i32(ordered(H5T_STD_I32LE, c.bigEndian), H5Tclose);
    writeNumberAttribute(root, "experiment:event count", i32, double(kEvents));
    const Id u64(ordered(H5T_STD_U64LE, c.bigEndian), H5Tclose);
    // 2^63 fits only in an unsigned 64-bit integer, so the unsigned path of both reader and
    // library is exercised.
    writeNumberAttribute(root, "fluorescence:laser count", u64, 9223372036854775808.0);
}

// ---- the library's own reading ----------------------------------------------------------

std::vector<double> libraryColumn(hid_t file, const std::string& name)
{
    // The dataset is opened by its path under /events, so name is a column name such as "u64".
    const Id set(H5Dopen2(file, ("/events/" + name).c_str(), H5P_DEFAULT), H5Dclose);
    const Id type(H5Dget_type(set), H5Tclose);
    std::vector<double> values(kEvents);
    // Eight-byte integers are read as native 64-bit integers and cast in C++. Every other type is
    // converted to double by the library.
    if (H5Tget_class(type) == H5T_INTEGER && H5Tget_size(type) == 8) {
        const bool unsignedValues = H5Tget_sign(type) == H5T_SGN_NONE;
        // One unsigned buffer serves both signs. Signed values are reinterpreted with static_cast
        // before they become doubles.
        std::vector<std::uint64_t> raw(kEvents);
        EXPECT_GE(H5Dread(set, unsignedValues ? H5T_NATIVE_UINT64 : H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                          raw.data()),
                  0);
        for (hsize_t e = 0; e < kEvents; ++e)
            values[e] = unsignedValues ? double(raw[e]) : double(static_cast<std::int64_t>(raw[e]));
        return values;
    }
    EXPECT_GE(H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0) << name;
    return values;
}

// The buffer holds count elements of the memory type's size. Trace floats, for example, take
// 24·6·4 bytes and are later copied into a float vector.
std::vector<std::uint8_t> libraryBytes(hid_t file, const std::string& dataset, hid_t memoryType, std::size_t count)
{
    const Id set(H5Dopen2(file, dataset.c_str(), H5P_DEFAULT), H5Dclose);
    std::vector<std::uint8_t> bytes(count * H5Tget_size(memoryType));
    EXPECT_GE(H5Dread(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0) << dataset;
    return bytes;
}

// Each root attribute as text, as the library reads it: texts in their own type (variable
// ones through a string of their character set), integers and floats in the metadata's form.
std::map<std::string, std::string> libraryAttributes(hid_t file)
{
    // The map is keyed by attribute name, and each name's text is what the reader's metadata must
    // hold.
    std::map<std::string, std::string> texts;
    const Id root(H5Gopen2(file, "/", H5P_DEFAULT), H5Gclose);
    H5O_info_t info{};
    // Only the attribute count is requested. It bounds the loop that opens attributes by their
    // index in name order.
    H5Oget_info2(root, &info, H5O_INFO_NUM_ATTRS);
    for (hsize_t i = 0; i < info.num_attrs; ++i) {
        const Id attribute(H5Aopen_by_idx(root, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT),
                           H5Aclose);
        // Names longer than 255 bytes would be cut, but all nine written names are shorter.
        char name[256] = {};
        H5Aget_name(attribute, sizeof name, name);
        const Id type(H5Aget_type(attribute), H5Tclose);
        std::string text;
        switch (H5Tget_class(type)) {
        case H5T_STRING:
            if (H5Tis_variable_str(type) > 0) {
                const Id memory(H5Tcopy(H5T_C_S1), H5Tclose);
                H5Tset_size(memory, H5T_VARIABLE);
                // The memory string takes the attribute's own character set, so the read converts
                // nothing between ASCII and UTF-8.
                H5Tset_cset(memory, H5Tget_cset(type));
                char* value = nullptr;
                EXPECT_GE(H5Aread(attribute, memory, &value), 0) << name;
                text = value ? value : "";
                // The library allocated the string, so it is freed with the library's own call.
                H5free_memory(value);
            } else {
                // The text ends at the first null. Space-padded strings also lose trailing spaces.
                // A string of only spaces gives npos + 1 = 0 and becomes empty.
                std::string value(H5Tget_size(type), '\0');
                EXPECT_GE(H5Aread(attribute, type, value.data()), 0) << name;
                text = value.substr(0, value.find('\0'));
                if (H5Tget_strpad(type) == H5T_STR_SPACEPAD)
                    text.erase(text.find_last_not_of(' ') + 1);
            }
            break;
        case H5T_INTEGER:
            if (H5Tget_sign(type) == H5T_SGN_NONE) {
                std::uint64_t value = 0;
                EXPECT_GE(H5Aread(attribute, H5T_NATIVE_UINT64, &value), 0);
                text = std::to_string(value);
            } else {
                std::int64_t value = 0;
                EXPECT_GE(H5Aread(attribute, H5T_NATIVE_INT64, &value), 0);
                text = std::to_string(value);
            }
            break;
        case H5T_FLOAT: {
            double value = 0;
            EXPECT_GE(H5Aread(attribute, H5T_NATIVE_DOUBLE, &value), 0);
            // The float is formatted the way the metadata formats numbers, so 0.34 in f64 and 0.25
            // in f32 compare as text with the reader.
            text = formatMetadataNumber(value);
            break;
        }
        // Any other class is still recorded, with empty text, so the count still covers it.
        default:
            break;
        }
        texts[name] = text;
    }
    return texts;
}

H5D_chunk_index_t indexOf(hid_t file, const std::string& dataset)
{
    const Id set(H5Dopen2(file, dataset.c_str(), H5P_DEFAULT), H5Dclose);
    // H5D_CHUNK_IDX_NTYPES is no real index, so a failed query can never match an expected one.
    H5D_chunk_index_t index = H5D_CHUNK_IDX_NTYPES;
    H5Dget_chunk_index_type(set, &index);
    return index;
}

// The rank is 1 for columns, 2 for traces and 3 for image stacks.
H5D_chunk_index_t expectedIndex(const LayoutCase& c, std::size_t rank)
{
    switch (c.index) {
    case Index::BTree1:
        return H5D_CHUNK_IDX_BTREE;
    case Index::SingleChunk:
        return H5D_CHUNK_IDX_SINGLE;
    case Index::Implicit:
        return H5D_CHUNK_IDX_NONE;
    case Index::FixedArray:
        return H5D_CHUNK_IDX_FARRAY;
    case Index::ExtensibleArray:
        return H5D_CHUNK_IDX_EARRAY;
    case Index::BTree2:
        // One unlimited dimension is all a column has: its index is an extensible array.
        return rank == 1 ? H5D_CHUNK_IDX_EARRAY : H5D_CHUNK_IDX_BT2;
    }
    return H5D_CHUNK_IDX_NTYPES;
}

// The reader's own walk of a version-1 B-tree index gives every chunk the library lists.
void expectWalkedAsTheLibraryLists(hid_t file, const std::string& dataset)
{
    // The walk's count of chunks and its number of callback visits must both equal
    // H5Dget_num_chunks over the whole dataspace.
    const Id set(H5Dopen2(file, dataset.c_str(), H5P_DEFAULT), H5Dclose);
    const Id space(H5Dget_space(set), H5Sclose);
    const Id plist(H5Dget_create_plist(set), H5Pclose);
    const int rank = H5Sget_simple_extent_ndims(space);
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    std::vector<hsize_t> chunk(static_cast<std::size_t>(rank));
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    H5Pget_chunk(plist, rank, chunk.data());
    hsize_t listed = 0;
    H5Dget_num_chunks(set, space, &listed);
    std::uint64_t visited = 0;
    // The callback counts each chunk offset it is handed and returns true every time.
    const ChunkIndexWalk walk = walkChunkIndex(set, dims, chunk, [&](const hsize_t*) {
        ++visited;
        return true;
    });
    EXPECT_EQ(walk.outcome, ChunkIndexWalk::Outcome::Walked) << dataset << ": " << walk.damage;
    EXPECT_EQ(walk.chunks, listed) << dataset;
    EXPECT_EQ(visited, listed) << dataset;
}

H5D_layout_t layoutOf(hid_t file, const std::string& dataset)
{
    const Id set(H5Dopen2(file, dataset.c_str(), H5P_DEFAULT), H5Dclose);
    const Id plist(H5Dget_create_plist(set), H5Pclose);
    return H5Pget_layout(plist);
}

// The shared fixture supplies path(), readFileBytes() and readerMessagesOf().
class RTDCReaderLayoutsTest : public ReaderFileTest
{
};

// Regression: files with offsets and lengths of 4 bytes were refused ("The metadata attribute
// 'experiment:sample' cannot be read (the text is damaged: its text is missing from its
// heap)"), and a column stored with the library's built-in scale-offset filter read as no
// values while the probe found the file usable. Every legal layout: the probe finds it usable,
// the reader says nothing is wrong, and every value is the library's.
TEST_F(RTDCReaderLayoutsTest, EveryLegalLayoutReadsAsTheLibraryReadsIt)
{
#ifdef TERVANE3_PROBE_PROGRAM
    // The probe program is set for the whole test and cleared at its end, so
    // probeMeasurementFile() runs it for every case.
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
#endif
    int number = 0;
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered file, and SCOPED_TRACE names the case in every failure.
        const std::string file = path("layout" + std::to_string(++number) + ".rtdc");
        writeLayout(file, c);
        // An ASSERT failing inside writeLayout() or its helpers only leaves that helper, so the
        // test stops here.
        if (HasFatalFailure())
            return;

        // What the library reads, and that the file is in the layout the case names.
        std::map<std::string, std::vector<double>> columns;
        std::vector<std::uint8_t> images;
        std::vector<std::uint8_t> masks;
        std::map<std::string, std::vector<float>> traces;
        std::map<std::string, std::string> attributes;
        {
            // The library reads happen under the lock. The block closes h5 and then releases the
            // lock before the reader opens the file.
            Hdf5Locker lock(hdf5Mutex());
            const Id h5(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
            ASSERT_GE(h5.id, 0);
            // The expected layout follows from the case's storage, and the index checks run only
            // for chunked files.
            const H5D_layout_t layout = c.storage == Storage::Contiguous ? H5D_CONTIGUOUS
                                        : c.storage == Storage::Compact  ? H5D_COMPACT
                                                                         : H5D_CHUNKED;
            for (const ColumnKind& kind : columnKinds()) {
                columns[kind.name] = libraryColumn(h5, kind.name);
                EXPECT_EQ(layoutOf(h5, std::string("/events/") + kind.name), layout) << kind.name;
                if (layout == H5D_CHUNKED) {
                    EXPECT_EQ(indexOf(h5, std::string("/events/") + kind.name), expectedIndex(c, 1)) << kind.name;
                }
            }
            // The reader's own B-tree walk is checked only for version-1 B-tree indexes, on one
            // dataset of each rank.
            if (layout == H5D_CHUNKED && c.index == Index::BTree1) {
                for (const char* dataset : {"/events/f64", "/events/image", "/events/trace/fl1_raw"})
                    expectWalkedAsTheLibraryLists(h5, dataset);
            }
            images = libraryBytes(h5, "/events/image", H5T_NATIVE_UINT8, kEvents * kHeight * kWidth);
            masks = libraryBytes(h5, "/events/mask", H5T_NATIVE_UINT8, kEvents * kHeight * kWidth);
            if (layout == H5D_CHUNKED) {
                EXPECT_EQ(indexOf(h5, "/events/image"), expectedIndex(c, 3));
            }
            for (const TraceKind& kind : traceKinds()) {
                const std::vector<std::uint8_t> bytes =
                    libraryBytes(h5, std::string("/events/trace/") + kind.name, H5T_NATIVE_FLOAT, kEvents * kSamples);
                std::vector<float>& samples = traces[kind.name];
                samples.resize(kEvents * kSamples);
                // bytes holds exactly kEvents·kSamples floats, so the copy fills the vector
                // completely.
                std::memcpy(samples.data(), bytes.data(), bytes.size());
                if (layout == H5D_CHUNKED) {
                    EXPECT_EQ(indexOf(h5, std::string("/events/trace/") + kind.name), expectedIndex(c, 2));
                }
            }
            attributes = libraryAttributes(h5);
            // A raw hid_t, not an Id, so it is closed by hand right after the sizes are read.
            hid_t fcpl = H5Fget_create_plist(h5);
            std::size_t offsets = 0;
            std::size_t lengths = 0;
            H5Pget_sizes(fcpl, &offsets, &lengths);
            H5Pclose(fcpl);
            EXPECT_EQ(offsets, c.sizes);
            EXPECT_EQ(lengths, c.sizes);
        }
        if (c.btreeK > 0) {
            // Nodes of the chunks' B-trees (type 1) two levels above the leaves: three levels.
            const std::vector<char> bytes = readFileBytes(file);
            bool threeLevels = false;
            for (std::size_t i = 0; i + 8 <= bytes.size(); ++i)
                threeLevels = threeLevels || (std::memcmp(&bytes[i], "TREE", 4) == 0 && bytes[i + 4] == 1 && bytes[i + 5] == 2);
            EXPECT_TRUE(threeLevels);
        }
        // The nine written attributes must all be listed before the reader's metadata is compared
        // key by key.
        ASSERT_EQ(attributes.size(), 9u);

        // Every reader message raised inside the lambda is collected, and the list must be empty
        // for every case.
        const std::vector<std::string> messages = readerMessagesOf([&] {
            const ProbeFindings findings = probeMeasurement(file);
            EXPECT_TRUE(findings.usable) << findings.reason;
            // The same file is read twice, once on demand and once after preloading every feature,
            // and both reads must give identical values.
            for (const bool preload : {false, true}) {
                SCOPED_TRACE(preload ? "preloaded" : "read alone");
                RTDCReader reader;
                ASSERT_TRUE(reader.open(file));
                EXPECT_EQ(reader.eventCount(), kEvents);
                EXPECT_TRUE(reader.openNotes().empty());
                if (preload) {
                    EXPECT_TRUE(reader.preloadAllFeatures());
                }
                for (const auto& [name, values] : columns)
                    EXPECT_EQ(reader.getFeature(name), values) << name;
                for (hsize_t e = 0; e < kEvents; ++e) {
                    int width = 0;
                    int height = 0;
                    // frameOf slices event e's 12 bytes out of the whole stack the library read.
                    const auto frameOf = [&](const std::vector<std::uint8_t>& all) {
                        return std::vector<std::uint8_t>(all.begin() + e * kHeight * kWidth,
                                                         all.begin() + (e + 1) * kHeight * kWidth);
                    };
                    EXPECT_EQ(reader.readImage(e, width, height), frameOf(images)) << "image " << e;
                    EXPECT_EQ(reader.readMask(e, width, height), frameOf(masks)) << "mask " << e;
                    EXPECT_EQ(width, int(kWidth));
                    EXPECT_EQ(height, int(kHeight));
                    for (const auto& [name, samples] : traces)
                        EXPECT_EQ(reader.getTrace(name, e),
                                  std::vector<float>(samples.begin() + e * kSamples, samples.begin() + (e + 1) * kSamples))
                            << name << " " << e;
                }
                int width = 0;
                int height = 0;
                // One call for all 24 events must return the same bytes as the library's whole
                // stack.
                EXPECT_EQ(reader.readImages(0, kEvents, width, height), images);
                const Metadata metadata = reader.readMetadata();
                // Each attribute the library reads must appear in allEntries under its full name,
                // with the same text.
                for (const auto& [name, text] : attributes) {
                    const auto found = metadata.allEntries.find(name);
                    ASSERT_NE(found, metadata.allEntries.end()) << name;
                    EXPECT_EQ(found->second, text) << name;
                }
                // The experiment map is keyed by the name after "experiment:", and the UTF-8 text
                // must arrive unchanged.
                EXPECT_EQ(metadata.experiment.at("sample"), "Blood \xC2\xB5-sample");
                const std::vector<std::string> problems = reader.checkStructure();
                EXPECT_TRUE(problems.empty()) << problems.front();
            }
        });
        EXPECT_TRUE(messages.empty()) << messages.front();
#ifdef TERVANE3_PROBE_PROGRAM
        // The separate probe program must also call the file usable, not only the in-process
        // probe.
        const ProbeVerdict verdict = probeMeasurementFile(QString::fromStdString(file));
        EXPECT_EQ(verdict.outcome, ProbeVerdict::Outcome::Usable) << verdict.reason.toStdString();
#endif
    }
#ifdef TERVANE3_PROBE_PROGRAM
    setProbeProgram(QString());
#endif
}

// Chunks that went through a filter the library does not have (a plugin, which the program
// never loads) are read by nobody: the column, stack or trace gives nothing, and says which
// filter; that is no damage of the file, whose other parts read as stored.
TEST_F(RTDCReaderLayoutsTest, ChunksThroughAFilterPluginAreNotReadAndNoDamage)
{
    // This file uses default file properties, so only the filters set below differ from a plain
    // file.
    const std::string file = path("plugin.rtdc");
    {
        Hdf5Locker lock(hdf5Mutex());
        const Id h5(H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        const Id events(H5Gcreate2(h5, "/events", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        const Id traces(H5Gcreate2(events, "trace", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        const hsize_t n = 4;
        const Id space(H5Screate_simple(1, &n, nullptr), H5Sclose);
        // deform is contiguous and unfiltered, so it must still read in full beside the unreadable
        // datasets.
        const Id sound(H5Dcreate2(events, "deform", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       H5Dclose);
        const double values[4] = {0.1, 0.2, 0.3, 0.4};
        H5Dwrite(sound, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
        struct Part
        {
            hid_t group;
            const char* name;
            std::vector<hsize_t> dims;
        };
        // A column, an image stack and a trace, each u8 with one row per chunk, all carry the
        // optional plugin filter.
        for (const Part& part : {Part{events, "area_um", {n}}, Part{events, "image", {n, kHeight, kWidth}},
                                 Part{traces, "fl1_raw", {n, kSamples}}}) {
            std::vector<hsize_t> chunk = part.dims;
            chunk[0] = 1;
            const Id plist(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
            H5Pset_chunk(plist, static_cast<int>(chunk.size()), chunk.data());
            H5Pset_filter(plist, kPluginFilter, H5Z_FLAG_OPTIONAL, 0, nullptr);
            const Id dataSpace(H5Screate_simple(static_cast<int>(part.dims.size()), part.dims.data(), nullptr), H5Sclose);
            const Id set(H5Dcreate2(part.group, part.name, H5T_STD_U8LE, dataSpace, H5P_DEFAULT, plist, H5P_DEFAULT),
                         H5Dclose);
            ASSERT_GE(set.id, 0);
            // Each chunk as the plugin stored it: its mask says the filter was applied.
            const std::vector<std::uint8_t> stored(7, 0x5a);
            for (hsize_t row = 0; row < n; ++row) {
                std::vector<hsize_t> offset(part.dims.size(), 0);
                offset[0] = row;
                // H5Dwrite_chunk bypasses the pipeline. Mask 0 records every filter, the plugin
                // included, as applied, so reading a chunk needs the plugin.
                ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset.data(), stored.size(), stored.data()), 0);
            }
        }
    }
    RTDCReader reader;
    // The reader is declared outside the lambda so deform and checkStructure() can still be called
    // after the messages are collected.
    std::vector<std::string> lines = readerMessagesOf([&] {
        ASSERT_TRUE(reader.open(file));
        EXPECT_TRUE(reader.getFeature("area_um").empty());
        int width = 0;
        int height = 0;
        EXPECT_TRUE(reader.readImage(1, width, height).empty());
        EXPECT_TRUE(reader.getTrace("fl1_raw", 2).empty());
    });
    const std::string filter = "is stored with the filter 32001, which this program does not read";
    // Exactly one message comes from each failed read, in call order, and each names the plugin's
    // filter id.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Error reading feature 'area_um': chunk 1 of 4 " + filter);
    EXPECT_EQ(lines[1], "Error reading image at index 1: the chunk at row 1 " + filter);
    EXPECT_EQ(lines[2], "Error reading trace 'fl1_raw' at index 2: the chunk at row 2 " + filter);
    // The unfiltered column still reads every value, so one unreadable filter leaves the rest of
    // the file readable.
    EXPECT_EQ(reader.getFeature("deform"), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    const std::vector<std::string> problems = reader.checkStructure();
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The probe still calls the file usable, since the unreadable chunks are not counted as
    // damage.
    EXPECT_TRUE(probeMeasurement(file).usable);
}

} // namespace
