// The test fixture writer. Holds the process-wide HDF5 lock for every library call, like
// the program's own HDF5 code, so fixtures may be written while readers run elsewhere.
#include "support/RtdcFixture.h"

#include "core/Hdf5Lock.h"
#include "support/DamagedCopy.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace Tervane3::Test {

// Creates the file, replacing any file at `path`, and holds the HDF5 lock for the whole setup.
// `sizes` sets the byte width of file addresses and of lengths alike, and `newest` pins both
// library version bounds to the latest, so the file uses the newest object formats. With
// `withEvents` false the file has no /events group, which is what writeHdf5WithoutEvents needs.
RtdcFixture::RtdcFixture(const std::string& path, bool withEvents, const FileFormat& format)
{
    Hdf5Locker lock(hdf5Mutex());
    // Turns off the library's printing of its error stack; failures still surface as
    // H5::Exception.
    H5::Exception::dontPrint();
    H5::FileCreatPropList create;
    create.setSizes(format.sizes, format.sizes);
    H5::FileAccPropList access;
    if (format.newest)
        access.setLibverBounds(H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    h5 = std::make_unique<H5::H5File>(path, H5F_ACC_TRUNC, create, access);
    if (withEvents)
        h5->createGroup("/events");
}

// close() does nothing when the file is already closed, so an explicit close followed by
// destruction closes only once.
RtdcFixture::~RtdcFixture()
{
    close();
}

// After this call, file() throws, and every add method fails through it; a second call finds h5
// empty and returns.
void RtdcFixture::close()
{
    Hdf5Locker lock(hdf5Mutex());
    if (h5) {
        // The explicit close runs under the lock, and releasing the object afterwards keeps every
        // library call of the close inside the lock.
        h5->close();
        h5.reset();
    }
}

// Every writer reaches the file through here, so use after close() throws std::logic_error instead
// of touching a released handle.
H5::H5File& RtdcFixture::file()
{
    if (!h5)
        throw std::logic_error("fixture already closed");
    return *h5;
}

// With `dims` empty, the dataset is a scalar. Chunking with deflate level 4 applies only when it
// is asked for and every dimension is nonzero; otherwise the layout is the library's default. Data
// is written only when it is given and the shape holds elements, so a zero-row column stays empty.
void RtdcFixture::addDataset(const std::string& path, const H5::DataType& fileType,
                             const std::vector<hsize_t>& dims, const H5::DataType& memoryType,
                             const void* data, bool chunked)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::DataSpace space = dims.empty() ? H5::DataSpace(H5S_SCALAR)
                                       : H5::DataSpace(static_cast<int>(dims.size()), dims.data());
    H5::DSetCreatPropList create;
    bool anyZero = false;
    for (hsize_t d : dims)
        anyZero = anyZero || d == 0;
    if (chunked && !dims.empty() && !anyZero) {
        std::vector<hsize_t> chunk = dims;
        // Only the first dimension is split: dims {6, 2} give chunks {2, 2}, which is three
        // chunks, and a single row gives one chunk {1, 2}.
        chunk[0] = std::min<hsize_t>(dims[0], 2); // several chunks even in tiny files
        create.setChunk(static_cast<int>(chunk.size()), chunk.data());
        create.setDeflate(4);
    }
    H5::DataSet set = file().createDataSet(path, fileType, space, create);
    if (data && !anyZero)
        set.write(data, memoryType);
}

// Builds a chunked dataset whose first dimension may grow, and writes only the row ranges in
// `written`, each half-open [first, last). Rows outside these ranges are never written and read
// back as the fill value: the one given in `fill` (in the memory type), or the library's default.
// `data` holds every row in memory order, not just the written ones.
void RtdcFixture::addPartlyWritten(const std::string& path, const H5::DataType& fileType,
                                   const std::vector<hsize_t>& dims, hsize_t chunkRows,
                                   const std::vector<std::pair<hsize_t, hsize_t>>& written,
                                   const H5::DataType& memoryType, const void* data, const void* fill)
{
    Hdf5Locker lock(hdf5Mutex());
    const int rank = static_cast<int>(dims.size());
    std::vector<hsize_t> maxDims = dims;
    // An unlimited dimension needs a chunked layout, which the chunk set below provides.
    maxDims[0] = H5S_UNLIMITED;
    std::vector<hsize_t> chunk = dims;
    chunk[0] = chunkRows;
    H5::DSetCreatPropList create;
    create.setChunk(rank, chunk.data());
    create.setDeflate(4);
    if (fill)
        create.setFillValue(memoryType, fill);
    H5::DataSet set = file().createDataSet(path, fileType, H5::DataSpace(rank, dims.data(), maxDims.data()), create);
    // Bytes per row in memory: for dims {10, 3} and a 2-byte memory type, rowValues is 3 and
    // rowBytes is 6, so the range (4, 7) reads from byte 24 and writes rows 4 to 6.
    std::size_t rowValues = 1;
    for (int i = 1; i < rank; ++i)
        rowValues *= static_cast<std::size_t>(dims[static_cast<std::size_t>(i)]);
    const std::size_t rowBytes = rowValues * memoryType.getSize();
    for (const auto& [first, last] : written) {
        std::vector<hsize_t> start(dims.size(), 0);
        std::vector<hsize_t> count = dims;
        start[0] = first;
        count[0] = last - first;
        // The file-side selection covers the range's rows across all other dimensions.
        H5::DataSpace part = set.getSpace();
        part.selectHyperslab(H5S_SELECT_SET, count.data(), start.data());
        // The memory space covers only the written rows, so the source pointer skips the `first`
        // rows that come before the range.
        set.write(static_cast<const std::uint8_t*>(data) + first * rowBytes, memoryType,
                  H5::DataSpace(rank, count.data()), part);
    }
}

void RtdcFixture::addGroup(const std::string& path)
{
    Hdf5Locker lock(hdf5Mutex());
    file().createGroup(path);
}

// Values go in as doubles and the library converts them to `storedType` on write, so one call
// makes a column of any numeric type; the /events group must already exist.
void RtdcFixture::addColumnAs(const std::string& name, const H5::DataType& storedType,
                              const std::vector<double>& values)
{
    addDataset("/events/" + name, storedType, {values.size()}, H5::PredType::NATIVE_DOUBLE,
               values.data());
}

// Variable-length strings: the pointers point into `values`, and they only need to stay valid for
// the write in this call.
void RtdcFixture::addStringColumn(const std::string& name, const std::vector<std::string>& values)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    std::vector<const char*> pointers;
    for (const auto& v : values)
        pointers.push_back(v.c_str());
    const hsize_t n = values.size();
    H5::DataSpace space(1, &n);
    H5::DataSet set = file().createDataSet("/events/" + name, type, space);
    set.write(pointers.data(), type);
}

// Each frame is its own compressed chunk {1, height, width}; copyWithDamagedFrames relies on this
// to damage one frame without touching the others. The pixel count is checked before any library
// call.
void RtdcFixture::addFrames(const std::string& name, const std::vector<std::uint8_t>& pixels,
                            hsize_t count, hsize_t height, hsize_t width)
{
    if (pixels.size() != count * height * width)
        throw std::invalid_argument("frame pixels do not match the dimensions");
    Hdf5Locker lock(hdf5Mutex());
    const hsize_t dims[3] = {count, height, width};
    const hsize_t chunk[3] = {1, height, width};
    H5::DataSpace space(3, dims);
    H5::DSetCreatPropList create;
    create.setChunk(3, chunk);
    create.setDeflate(4);
    H5::DataSet set = file().createDataSet("/events/" + name, H5::PredType::NATIVE_UINT8, space, create);
    set.write(pixels.data(), H5::PredType::NATIVE_UINT8);
}

// Reads the source's bytes and asks the library where the chunk starting at each listed (column,
// frame) lies. It then overwrites that byte range in the in-memory copy with garbleRange and
// writes the copy to `to`; the source file is only read. A missing chunk, a range past the end of
// the file or a library exception returns false, and `to` is then not written. The generator is
// seeded from `seed`, so the same seed gives the same random sequence.
bool copyWithDamagedFrames(const std::string& from, const std::string& to,
                           const std::vector<std::pair<std::string, hsize_t>>& frames, unsigned seed)
{
    std::vector<char> bytes = readFileBytes(from);
    std::mt19937 rng(seed);
    Hdf5Locker lock(hdf5Mutex());
    try {
        H5::H5File file(from, H5F_ACC_RDONLY);
        for (const auto& [name, frame] : frames) {
            H5::DataSet set = file.openDataSet("/events/" + name);
            // These are the chunk coordinates of the frame's first pixel; with one chunk per
            // frame, they select exactly that frame.
            const hsize_t offset[3] = {frame, 0, 0};
            unsigned filterMask = 0;
            haddr_t address = HADDR_UNDEF;
            hsize_t size = 0;
            // The chunk index gives where the library will look for the frame.
            if (H5Dget_chunk_info_by_coord(set.getId(), offset, &filterMask, &address, &size) < 0
                || address == HADDR_UNDEF || size == 0 || address + size > bytes.size())
                return false;
            // `address` is the chunk's offset in the file and `size` its stored byte count, both
            // checked above to lie within the bytes read.
            garbleRange(bytes, static_cast<std::size_t>(address), static_cast<std::size_t>(size), rng);
        }
    } catch (const H5::Exception&) {
        // The read-only file object closes as the scope is left, whether by return or by
        // exception.
        return false;
    }
    writeFileBytes(to, bytes);
    return true;
}

// The group is created only when the link does not exist; a negative result from the existence
// check is handled the same way as absence.
void RtdcFixture::ensureTraceGroup()
{
    Hdf5Locker lock(hdf5Mutex());
    if (H5Lexists(file().getId(), "/events/trace", H5P_DEFAULT) <= 0)
        file().createGroup("/events/trace");
}

namespace {

// Every root-level attribute goes through here; creating a name that already exists fails with an
// exception.
H5::Attribute createRootAttribute(H5::H5File& file, const std::string& name, const H5::DataType& type,
                                  const H5::DataSpace& space)
{
    H5::Group root = file.openGroup("/");
    return root.createAttribute(name, type, space);
}

} // namespace

// Stored as a little-endian IEEE double whatever the host's byte order; the library converts from
// the native value.
void RtdcFixture::addDoubleAttribute(const std::string& name, double value)
{
    Hdf5Locker lock(hdf5Mutex());
    createRootAttribute(file(), name, H5::PredType::IEEE_F64LE, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_DOUBLE, &value);
}

void RtdcFixture::addFloatAttribute(const std::string& name, float value)
{
    Hdf5Locker lock(hdf5Mutex());
    createRootAttribute(file(), name, H5::PredType::IEEE_F32LE, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_FLOAT, &value);
}

// The value is passed as int64 and converted to `storedType` on write, so one call covers every
// integer width and byte order, for example -250 into a 16-bit little-endian attribute.
void RtdcFixture::addIntAttribute(const std::string& name, std::int64_t value,
                                  const H5::PredType& storedType)
{
    Hdf5Locker lock(hdf5Mutex());
    createRootAttribute(file(), name, storedType, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_INT64, &value);
}

// Kept apart from addIntAttribute because values such as 2^63 do not fit in int64.
void RtdcFixture::addUInt64Attribute(const std::string& name, std::uint64_t value)
{
    Hdf5Locker lock(hdf5Mutex());
    createRootAttribute(file(), name, H5::PredType::STD_U64LE, H5::DataSpace(H5S_SCALAR))
        .write(H5::PredType::NATIVE_UINT64, &value);
}

// An int8 enum with a third member, OTHER = 7, beside FALSE and TRUE, so that readers meet an enum
// attribute that is not a plain two-valued flag.
void RtdcFixture::addEnumAttribute(const std::string& name, std::int8_t value)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::EnumType type(H5::IntType(H5::PredType::NATIVE_INT8));
    std::int8_t no = 0;
    std::int8_t yes = 1;
    std::int8_t other = 7;
    type.insert("FALSE", &no);
    type.insert("TRUE", &yes);
    type.insert("OTHER", &other);
    createRootAttribute(file(), name, type, H5::DataSpace(H5S_SCALAR)).write(type, &value);
}

// The same int8 enum with only FALSE = 0 and TRUE = 1; `value` picks which member is written.
void RtdcFixture::addBoolAttribute(const std::string& name, bool value)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::EnumType type(H5::IntType(H5::PredType::NATIVE_INT8));
    std::int8_t no = 0;
    std::int8_t yes = 1;
    type.insert("FALSE", &no);
    type.insert("TRUE", &yes);
    const std::int8_t stored = value ? yes : no;
    createRootAttribute(file(), name, type, H5::DataSpace(H5S_SCALAR)).write(type, &stored);
}

// The variable kinds write a pointer to the text, with the charset set to UTF-8 or ASCII. The
// fixed kinds size the type from the text: null-terminated adds six NUL bytes (10 characters give
// 16 bytes), null-padded is exactly the text with no terminator (8 characters give 8 bytes), and
// the remaining kind adds six spaces.
void RtdcFixture::addStringAttribute(const std::string& name, const std::string& value, StringKind kind)
{
    Hdf5Locker lock(hdf5Mutex());
    const H5::DataSpace scalar(H5S_SCALAR);
    if (kind == StringKind::VariableAscii || kind == StringKind::VariableUtf8) {
        H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
        type.setCset(kind == StringKind::VariableUtf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
        const char* text = value.c_str();
        createRootAttribute(file(), name, type, scalar).write(type, &text);
        return;
    }
    std::size_t size = value.size();
    H5T_str_t pad = H5T_STR_NULLTERM;
    char fill = '\0';
    if (kind == StringKind::FixedNullTerminated) {
        size = value.size() + 6;
    } else if (kind == StringKind::FixedNullPadded) {
        // A fixed-length string type needs at least one byte, so an empty text still gets a size
        // of 1.
        size = std::max<std::size_t>(value.size(), 1);
        pad = H5T_STR_NULLPAD;
    } else {
        size = value.size() + 6;
        pad = H5T_STR_SPACEPAD;
        fill = ' ';
    }
    H5::StrType type(H5::PredType::C_S1, size);
    type.setStrpad(pad);
    // The buffer starts as all fill characters; the text is copied over its front, leaving the
    // padding after it.
    std::string buffer(size, fill);
    std::memcpy(&buffer[0], value.data(), value.size());
    createRootAttribute(file(), name, type, scalar).write(type, buffer.data());
}

// Flattens the pairs row by row into an N × 2 array: three points give dims {3, 2} and the values
// x0, y0, x1, y1, x2, y2.
void RtdcFixture::addPointsAttribute(const std::string& name,
                                     const std::vector<std::pair<double, double>>& points,
                                     const H5::PredType& storedType)
{
    std::vector<double> values;
    for (const auto& p : points) {
        values.push_back(p.first);
        values.push_back(p.second);
    }
    addArrayAttribute(name, storedType, {points.size(), 2}, values);
}

// `values` are doubles in row-major order and must hold the product of `dims`; the library
// converts them to `storedType`. With no values, the attribute is created but left unwritten.
void RtdcFixture::addArrayAttribute(const std::string& name, const H5::DataType& storedType,
                                    const std::vector<hsize_t>& dims, const std::vector<double>& values)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::DataSpace space(static_cast<int>(dims.size()), dims.data());
    H5::Attribute attribute = createRootAttribute(file(), name, storedType, space);
    if (!values.empty())
        attribute.write(H5::PredType::NATIVE_DOUBLE, values.data());
}

// A one-dimensional array of UTF-8 variable-length strings; an empty list gives a zero-length
// attribute with nothing written.
void RtdcFixture::addStringArrayAttribute(const std::string& name, const std::vector<std::string>& values)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    type.setCset(H5T_CSET_UTF8);
    const hsize_t count = values.size();
    std::vector<const char*> texts;
    for (const std::string& value : values)
        texts.push_back(value.c_str());
    H5::Attribute attribute = createRootAttribute(file(), name, type, H5::DataSpace(1, &count));
    if (!texts.empty())
        attribute.write(type, texts.data());
}

namespace {

// Writes the attribute `name` on the object at `objectPath` (absolute), its value in `type`.
void writeAttributeAt(H5::H5File& file, const std::string& objectPath, const std::string& name,
                      const H5::DataType& type, const H5::DataSpace& space, const void* value)
{
    // The C object API opens a dataset as well as a group by path, so unlike createRootAttribute
    // this can put attributes on either.
    const hid_t object = H5Oopen(file.getId(), objectPath.c_str(), H5P_DEFAULT);
    if (object < 0)
        throw H5::AttributeIException("writeAttributeAt", "no object " + objectPath);
    const hid_t attribute = H5Acreate2(object, name.c_str(), type.getId(), space.getId(), H5P_DEFAULT, H5P_DEFAULT);
    // Both handles are closed before any throw, whether creation or writing failed, so a failed
    // call leaves neither handle open.
    const bool written = attribute >= 0 && H5Awrite(attribute, type.getId(), value) >= 0;
    if (attribute >= 0)
        H5Aclose(attribute);
    H5Oclose(object);
    if (!written)
        throw H5::AttributeIException("writeAttributeAt", "cannot write " + name);
}

} // namespace

void RtdcFixture::addTextAttributeAt(const std::string& objectPath, const std::string& name, const std::string& value)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    type.setCset(H5T_CSET_UTF8);
    // A variable-length string attribute is written from a pointer to the char pointer, not from
    // the characters themselves.
    const char* text = value.c_str();
    writeAttributeAt(file(), objectPath, name, type, H5::DataSpace(H5S_SCALAR), &text);
}

void RtdcFixture::addNumberAttributeAt(const std::string& objectPath, const std::string& name, double value)
{
    Hdf5Locker lock(hdf5Mutex());
    writeAttributeAt(file(), objectPath, name, H5::PredType::IEEE_F64LE, H5::DataSpace(H5S_SCALAR), &value);
}

// The same 32-bit little-endian type serves as both file type and memory type, so the library does
// no conversion.
void RtdcFixture::addIntArrayAttributeAt(const std::string& objectPath, const std::string& name,
                                         const std::vector<std::int32_t>& values)
{
    Hdf5Locker lock(hdf5Mutex());
    const hsize_t count = values.size();
    writeAttributeAt(file(), objectPath, name, H5::PredType::STD_I32LE, H5::DataSpace(1, &count), values.data());
}

void RtdcFixture::addReferenceAttributeAt(const std::string& objectPath, const std::string& name,
                                          const std::string& target)
{
    Hdf5Locker lock(hdf5Mutex());
    // An object reference to `target`; a missing target throws before any attribute is made.
    hobj_ref_t reference = 0;
    // -1 is the dataspace argument, which an object reference does not use.
    if (H5Rcreate(&reference, file().getId(), target.c_str(), H5R_OBJECT, -1) < 0)
        throw H5::AttributeIException("addReferenceAttributeAt", "no object " + target);
    writeAttributeAt(file(), objectPath, name, H5::PredType::STD_REF_OBJ, H5::DataSpace(H5S_SCALAR), &reference);
}

// Plain text with no HDF5 signature, so opening the file as HDF5 fails.
void writeNonHdf5File(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "This is a text file with the extension of a measurement.\n";
}

// A valid HDF5 file with a root attribute and a /logs group but no /events; the fixture closes the
// file at the end of the scope.
void writeHdf5WithoutEvents(const std::string& path)
{
    RtdcFixture fixture(path, false);
    fixture.addStringAttribute("experiment:sample", "no events");
    fixture.addGroup("/logs");
}

// Writes every stored form the reader meets into one file of six events. It holds a column per
// numeric type with that type's extremes, an enum column and a string column. It also holds a
// two-dimensional non-feature dataset, a contour group, image and mask frames, traces, and
// attributes of each kind.
void writeCompleteFixture(const std::string& path, const FileFormat& format)
{
    RtdcFixture f(path, true, format);
    const std::size_t n = 6;
    // Columns: one per stored type.
    f.addColumn<double>("deform", {0.01, 0.02, 0.03, 0.04, 0.05, 0.06}, true);
    f.addColumn<float>("area_um", {10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f});
    f.addColumn<std::uint8_t>("bright_avg", {0, 1, 127, 128, 254, 255});
    f.addColumn<std::int8_t>("tilt", {-128, -1, 0, 1, 2, 127});
    f.addColumn<std::int16_t>("fl1_max", {-32768, -1, 0, 1, 1000, 32767});
    f.addColumn<std::uint16_t>("fl2_max", {0, 1, 32767, 32768, 40000, 65535});
    f.addColumn<std::int32_t>("fl3_max", {-2147483647 - 1, -1, 0, 1, 100000, 2147483647});
    f.addColumn<std::uint32_t>("index", {1, 2, 3, 4, 5, 4294967295u});
    // 2^53 is the point past which doubles no longer hold every integer.
    f.addColumn<std::int64_t>("time", {-5, 0, 5, 1000000, (std::int64_t(1) << 53), -(std::int64_t(1) << 40)});
    // 2^63 lies beyond the int64 range, so this column needs the unsigned type.
    f.addColumn<std::uint64_t>("frame", {0, 1, 2, 3, (std::uint64_t(1) << 63), std::uint64_t(1) << 62});
    {
        // Building the enum type is itself a library call, so it runs under the lock.
        Hdf5Locker lock(hdf5Mutex());
        H5::EnumType type(H5::IntType(H5::PredType::NATIVE_INT8));
        std::int8_t a = 0, b = 1, c = 5;
        type.insert("A", &a);
        type.insert("B", &b);
        type.insert("C", &c);
        // The values use all three members, including the non-consecutive 5.
        const std::vector<std::int8_t> values{0, 1, 5, 5, 1, 0};
        f.addDataset("/events/ml_class", type, {n}, type, values.data());
    }
    f.addStringColumn("sample_name", {"a", "b", "c", "d", "e", "f"});
    // A two-dimensional dataset that is not a feature, and a contour group.
    std::vector<double> extra(n * 2, 1.0);
    f.addDataset("/events/extra", H5::PredType::NATIVE_DOUBLE, {n, 2}, H5::PredType::NATIVE_DOUBLE,
                 extra.data());
    f.addGroup("/events/contour");
    std::vector<std::int32_t> contour(8, 3);
    f.addDataset("/events/contour/0", H5::PredType::NATIVE_INT32, {4, 2}, H5::PredType::NATIVE_INT32,
                 contour.data());
    // Images: pixel (e, r, c) = 20 e + 5 r + c; masks: 255 where r + c + e is odd.
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> mask;
    for (std::size_t e = 0; e < n; ++e)
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 5; ++c) {
                // The largest pixel, at e = 5, r = 3, c = 4, is 100 + 15 + 4 = 119, which fits in
                // uint8.
                image.push_back(static_cast<std::uint8_t>(20 * e + 5 * r + c));
                // e = 0, r = 0, c = 1 sums to an odd number, so that pixel is 255; its neighbour
                // at c = 0 is 0.
                mask.push_back((r + c + e) % 2 ? 255 : 0);
            }
    f.addFrames("image", image, n, 4, 5);
    f.addFrames("mask", mask, n, 4, 5);
    // Traces: fl1_raw int16 (e, s) = 100 e + s - 50; fl1_median uint16 = 60000 - 1000 e + s;
    // fl2_raw 64-bit float = e + s / 8.
    std::vector<std::int16_t> raw;
    std::vector<std::uint16_t> median;
    std::vector<double> floats;
    for (std::size_t e = 0; e < n; ++e)
        for (std::size_t s = 0; s < 8; ++s) {
            // e = 0, s = 0 gives -50; e = 5, s = 7 gives 457.
            raw.push_back(static_cast<std::int16_t>(100 * e + s) - 50);
            // e = 5, s = 7 gives 60000 - 5000 + 7 = 55007, which fits in uint16.
            median.push_back(static_cast<std::uint16_t>(60000 - 1000 * e + s));
            // e = 1, s = 4 gives 1.5.
            floats.push_back(static_cast<double>(e) + static_cast<double>(s) / 8.0);
        }
    f.addTrace("fl1_raw", raw, n, 8);
    f.addTrace("fl1_median", median, n, 8);
    f.addTrace("fl2_raw", floats, n, 8);
    std::vector<float> notTrace(n * 8, 1.0f);
    f.addTrace("fl3_other", notTrace, n, 8);
    // Metadata of every kind.
    f.addStringAttribute("experiment:sample", "Blood µ-sample", StringKind::VariableUtf8);
    f.addStringAttribute("experiment:date", "2024-05-17", StringKind::FixedNullTerminated);
    f.addStringAttribute("experiment:time", "13:45:10", StringKind::FixedNullPadded);
    f.addStringAttribute("setup:medium", "TavrisolB", StringKind::FixedSpacePadded);
    f.addStringAttribute("setup:module composition", "Cell_Flow_2, Quorvantelis_Unit, Fluorescence");
    f.addStringAttribute("setup:chip region", "channel");
    f.addDoubleAttribute("setup:flow rate", 0.06);
    f.addFloatAttribute("setup:channel width", 20.0f);
    f.addDoubleAttribute("imaging:pixel size", 0.34);
    f.addIntAttribute("experiment:event count", 6, H5::PredType::STD_I32LE);
    f.addIntAttribute("imaging:roi size x", -250, H5::PredType::STD_I16LE);
    f.addUInt64Attribute("fluorescence:laser count", std::uint64_t(1) << 63);
    f.addEnumAttribute("online_contour:no absdiff", 1);
    // Three points, stored as a 3 × 2 array.
    f.addPointsAttribute("online_filter:area_um,deform polygon points", {{10, 0.01}, {20, 0.02}, {15, 0.05}});
    f.addArrayAttribute("online_filter:area_um,deform extra", H5::PredType::IEEE_F32LE, {3}, {1, 2, 3});
    f.addStringAttribute("version", "1.0");
}

// Writes a two-row file whose metadata spans string kinds, integer widths and byte orders,
// booleans, arrays, a compound and an empty attribute. `variant` appends that many x characters to
// several texts and adds variant × 1e-9 to the flow rate. Different variants therefore differ in
// both content and size, and 0 gives the base values.
void writeMetadataKindsFixture(const std::string& path, int variant)
{
    RtdcFixture f(path);
    f.addColumn<double>("deform", {0.01, 0.02});
    const std::string grow(static_cast<std::size_t>(variant), 'x');
    f.addStringAttribute("experiment:sample", "Blood µ-sample " + grow, StringKind::VariableUtf8);
    f.addStringAttribute("setup:chip region", "channel" + grow);
    f.addStringAttribute("experiment:date", "2024-05-17" + grow, StringKind::FixedNullTerminated);
    f.addStringAttribute("experiment:time", "13:45:10" + grow, StringKind::FixedNullPadded);
    f.addStringAttribute("setup:medium", "TavrisolB" + grow, StringKind::FixedSpacePadded);
    f.addStringAttribute("setup:module composition", "Cell_Flow_2, Quorvantelis_Unit" + grow);
    f.addDoubleAttribute("imaging:pixel size", 0.3412345678);
    f.addDoubleAttribute("setup:flow rate", 0.016 + variant * 1e-9);
    f.addFloatAttribute("setup:channel width", 20.5f);
    f.addIntAttribute("imaging:roi size x", -250, H5::PredType::STD_I16LE);
    f.addIntAttribute("experiment:event count", 20000, H5::PredType::STD_I64LE);
    // 2^63 + 5 lies beyond both the int64 range and the integers a double holds exactly.
    f.addUInt64Attribute("fluorescence:laser count", (std::uint64_t(1) << 63) + 5);
    // Stored big-endian; the library converts from the native value.
    f.addIntAttribute("user:big endian", -77777, H5::PredType::STD_I32BE);
    f.addBoolAttribute("online_contour:no absdiff", true);
    f.addBoolAttribute("online_contour:bin area min", false);
    f.addPointsAttribute("online_filter:area_um,deform polygon points", {{10.123456789, 0.0123456789}, {20, 0.02}, {15, 0.05}},
                         H5::PredType::IEEE_F64LE);
    f.addArrayAttribute("fluorescence:laser wavelengths", H5::PredType::STD_U16LE, {3}, {488, 561, 640});
    f.addArrayAttribute("imaging:roi", H5::PredType::STD_I32LE, {2, 3}, {-1, 2, -3, 4, -5, 6});
    f.addStringArrayAttribute("setup:chip names", {"alpha", "b" + grow, "Zürich"});
    // Because the lock is declared after `f`, it is released first at the end of the function,
    // before f's destructor takes it again in close().
    Hdf5Locker lock(hdf5Mutex());
    H5::Group root = f.file().openGroup("/");
    struct Pair
    {
        double value;
        std::int32_t count;
    };
    // The compound's size and member offsets come from the struct itself, padding included, so the
    // struct's bytes are written as they are.
    H5::CompType compound(sizeof(Pair));
    compound.insertMember("value", HOFFSET(Pair, value), H5::PredType::NATIVE_DOUBLE);
    compound.insertMember("count", HOFFSET(Pair, count), H5::PredType::NATIVE_INT32);
    const Pair pair{2.5, 42};
    root.createAttribute("user:compound", compound, H5::DataSpace(H5S_SCALAR)).write(compound, &pair);
    // A null dataspace holds no elements, so the attribute exists with no value to write.
    root.createAttribute("user:empty", H5::PredType::STD_I32LE, H5::DataSpace(H5S_NULL));
}

} // namespace Tervane3::Test
