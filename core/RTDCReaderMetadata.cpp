// Metadata of the .rtdc reader: the root attributes as texts, filed by section, the stored
// polygon filters, every attribute as stored (for exports), and the instrument flag that
// selects instrument-specific labels.
//
// The library keeps every pair of types it has converted between in a global table until the
// process ends, and a pair with a variable-length type belongs to one open file. So nothing
// here asks the library to convert a variable-length string: its stored reference is taken
// over byte for byte (a conversion of our own, unregistered with its paths after each file)
// and the text is read from the file's heap by us. Everything else is read either in its own
// type (no conversion at all) or into the standard native types (a fixed set of pairs).
#include "core/RTDCReader.h"

#include "core/Hdf5Lock.h"
#include "core/Hdf5OwnFile.h"
#include "core/RTDCReaderPrivate.h"

#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tervane3 {

using namespace Hdf5Detail;

namespace {

const char polygonEnding[] = " polygon points";
constexpr std::size_t polygonEndingLength = sizeof(polygonEnding) - 1; // 15

// Owns an HDF5 type id made with the C interface.
struct TypeId
{
    hid_t id;
    explicit TypeId(hid_t value) : id(value) {}
    ~TypeId()
    {
        if (id >= 0)
            H5Tclose(id);
    }
    TypeId(const TypeId&) = delete;
    TypeId& operator=(const TypeId&) = delete;
};

// Owns a group id opened with the C interface.
struct GroupId
{
    hid_t id;
    explicit GroupId(hid_t value) : id(value) {}
    ~GroupId()
    {
        if (id >= 0)
            H5Gclose(id);
    }
    GroupId(const GroupId&) = delete;
    GroupId& operator=(const GroupId&) = delete;
};

// Owns a property list id made with the C interface.
struct PropertyListId
{
    hid_t id;
    explicit PropertyListId(hid_t value) : id(value) {}
    ~PropertyListId()
    {
        if (id >= 0)
            H5Pclose(id);
    }
    PropertyListId(const PropertyListId&) = delete;
    PropertyListId& operator=(const PropertyListId&) = delete;
};

// Where the file keeps what its addresses count from, and how wide they are: what a check
// of stored references needs to find the bytes they point to.
struct FileLayout
{
    std::string path;
    hsize_t fileSize = 0;
    hsize_t base = 0; // the user block comes before address 0
    std::size_t sizeofAddr = 8;
    std::size_t sizeofSize = 8;
};

// The global heap collection read last: the texts of a file's attributes mostly share one.
struct HeapCache
{
    std::uint64_t start = 0;
    std::vector<unsigned char> bytes; // empty: none read yet
};

std::uint64_t littleEndian(const unsigned char* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

const char storedReferenceName[] = "tervane3 stored reference";

// A conversion that leaves the stored bytes as they are: reading a variable-length string
// attribute through it into an opaque type of the stored size yields the stored reference
// (length, heap collection address, object number) without following it.
herr_t keepStoredBytes(hid_t source, hid_t target, H5T_cdata_t* cdata, size_t, size_t, size_t, void*, void*, hid_t)
{
    if (cdata->command == H5T_CONV_INIT) {
        cdata->need_bkg = H5T_BKG_NO;
        // In place only: the target must be exactly as wide as the stored form.
        return H5Tget_size(source) == H5Tget_size(target) ? 0 : -1;
    }
    return 0;
}

// Registers keepStoredBytes for the walk over one file and removes it afterwards with every
// path the library made for it, each of which names the file it was made for. The caller
// holds the HDF5 lock for the whole lifetime, so no other reader's walk overlaps.
class StoredReferenceConversion
{
public:
    StoredReferenceConversion()
    {
        const TypeId anyVariable(H5Tvlen_create(H5T_NATIVE_UCHAR));
        const TypeId anyOpaque(H5Tcreate(H5T_OPAQUE, 1));
        registered = anyVariable.id >= 0 && anyOpaque.id >= 0
                     && H5Tregister(H5T_PERS_SOFT, storedReferenceName, anyVariable.id, anyOpaque.id, keepStoredBytes) >= 0;
    }
    ~StoredReferenceConversion()
    {
        if (registered)
            H5Tunregister(H5T_PERS_SOFT, storedReferenceName, H5I_INVALID_HID, H5I_INVALID_HID, keepStoredBytes);
    }
    StoredReferenceConversion(const StoredReferenceConversion&) = delete;
    StoredReferenceConversion& operator=(const StoredReferenceConversion&) = delete;

private:
    bool registered = false;
};

// Object `index` of the global heap collection at `address` as the file stores it: empty
// when it is there and holds exactly `length` bytes (then `object` is its bytes), else what
// is wrong. The library would follow such a reference without checking it (HDF5 1.10 indexes
// its table of the collection's objects with the stored number and copies the object's full
// size into a buffer of the stored length), so a damaged reference crashed the process or
// gave garbage.
std::string readHeapObject(const FileLayout& layout, HeapCache& cache, std::uint64_t address, std::uint64_t index,
                           std::uint64_t length, std::string& object)
{
    // The collection's header (signature, version, reserved bytes, its size) and each
    // object's header (number, references, reserved bytes, its size) are padded to 8 bytes so
    // that what follows is aligned: 16 bytes for lengths of 2, 4 and 8 bytes alike.
    const std::size_t header = (8 + layout.sizeofSize + 7) / 8 * 8;
    const std::size_t objectHeader = (8 + layout.sizeofSize + 7) / 8 * 8;
    const std::uint64_t start = layout.base + address;
    if (index == 0 || index > 0xFFFF)
        return "it refers to no object of a heap";
    if (start >= layout.fileSize || layout.fileSize - start < header)
        return "it points beyond the end of the file";
    if (cache.bytes.empty() || cache.start != start) {
        cache.bytes.clear();
        std::ifstream in(layout.path, std::ios::binary);
        std::vector<unsigned char> bytes(header);
        in.seekg(static_cast<std::streamoff>(start));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(header)))
            return "its heap cannot be read";
        if (std::memcmp(bytes.data(), "GCOL", 4) != 0 || bytes[4] != 1)
            return "it points to no heap";
        const std::uint64_t size = littleEndian(&bytes[8], layout.sizeofSize);
        if (size < header || size > layout.fileSize - start)
            return "its heap is damaged";
        bytes.resize(static_cast<std::size_t>(size));
        if (!in.read(reinterpret_cast<char*>(&bytes[header]), static_cast<std::streamsize>(size - header)))
            return "its heap cannot be read";
        cache.start = start;
        cache.bytes = std::move(bytes);
    }
    const std::vector<unsigned char>& bytes = cache.bytes;
    const std::uint64_t size = bytes.size();
    // The objects follow one another, each padded to 8 bytes; number 0 is free space, whose
    // size counts its own header.
    std::uint64_t offset = header;
    while (size - offset >= objectHeader) {
        const std::uint64_t number = littleEndian(&bytes[offset], 2);
        const std::uint64_t objectSize = littleEndian(&bytes[offset + 8], layout.sizeofSize);
        if (number == 0) {
            if (objectSize < objectHeader || objectSize > size - offset)
                break;
            offset += objectSize;
            continue;
        }
        if (objectSize > size - offset - objectHeader)
            return "its heap is damaged";
        if (number == index) {
            if (objectSize != length)
                return "its length does not match its text";
            const auto* data = reinterpret_cast<const char*>(&bytes[offset + objectHeader]);
            object.assign(data, static_cast<std::size_t>(objectSize));
            return std::string();
        }
        offset += objectHeader + ((objectSize + 7) / 8) * 8;
    }
    return "its text is missing from its heap";
}

// The `count` elements of a variable-length string attribute, each read from the file's
// heap through its checked stored reference (readHeapObject). A text ends at its first NUL,
// as the library's own reading gives it. Throws when a reference is damaged.
std::vector<std::string> readVariableTexts(const H5::Attribute& attribute, const FileLayout& layout,
                                           HeapCache& cache, hsize_t count)
{
    if (layout.sizeofAddr == 0 || layout.sizeofAddr > 8 || layout.sizeofSize == 0 || layout.sizeofSize > 8)
        throw H5::AttributeIException("readMetadata", "the file's addresses have an unusual width");
    const std::size_t width = 4 + layout.sizeofAddr + 4;
    // Every stored reference is in the file (attribute values are never compressed).
    if (count > layout.fileSize / width)
        throw H5::AttributeIException("readMetadata", "implausible number of texts");
    const TypeId stored(H5Tcreate(H5T_OPAQUE, width));
    if (stored.id < 0)
        throw H5::AttributeIException("readMetadata", "cannot make a type for the stored reference");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * width);
    if (count > 0 && H5Aread(attribute.getId(), stored.id, bytes.data()) < 0)
        throw H5::AttributeIException("readMetadata", "cannot read the stored reference of the text");
    std::vector<std::string> texts(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const unsigned char* reference = &bytes[i * width];
        const std::uint64_t length = littleEndian(reference, 4);
        const std::uint64_t address = littleEndian(reference + 4, layout.sizeofAddr);
        const std::uint64_t index = littleEndian(reference + 4 + layout.sizeofAddr, 4);
        if (length == 0)
            continue; // nothing is read from a heap
        const std::string problem = readHeapObject(layout, cache, address, index, length, texts[i]);
        if (!problem.empty())
            throw H5::AttributeIException("readMetadata", "the text is damaged: " + problem);
        texts[i].resize(strnlen(texts[i].data(), texts[i].size()));
    }
    return texts;
}

// Reads a scalar string attribute with its own string type: variable or fixed length,
// ASCII or UTF-8. A single memory type for all (variable-length ASCII) fails for fixed
// strings and UTF-8 strings, and with it sample names, media and the instrument flag.
std::string readStringAttribute(const H5::Attribute& attribute, const FileLayout& layout, HeapCache& cache)
{
    const hsize_t fileSize = layout.fileSize;
    const TypeId fileType(H5Aget_type(attribute.getId()));
    if (fileType.id < 0)
        throw H5::AttributeIException("readMetadata", "cannot get the string type");
    const htri_t variable = H5Tis_variable_str(fileType.id);
    if (variable < 0)
        throw H5::AttributeIException("readMetadata", "cannot inspect the string type");
    if (variable > 0)
        return readVariableTexts(attribute, layout, cache, 1).front();
    const std::size_t size = H5Tget_size(fileType.id);
    if (size == 0 || !plausibleSize(fileSize, size, 1))
        throw H5::AttributeIException("readMetadata", "implausible string size");
    // The file's own type: equal types need no conversion path.
    std::string buffer(size + 1, '\0');
    if (H5Aread(attribute.getId(), fileType.id, &buffer[0]) < 0)
        throw H5::AttributeIException("readMetadata", "cannot read the fixed-length string");
    // Null-terminated and null-padded strings end at the first NUL; space-padded ones
    // carry trailing blanks up to the fixed size.
    buffer.resize(strnlen(buffer.c_str(), size));
    if (H5Tget_strpad(fileType.id) == H5T_STR_SPACEPAD) {
        const auto last = buffer.find_last_not_of(' ');
        buffer.resize(last == std::string::npos ? 0 : last + 1);
    }
    return buffer;
}

// Why a type's bytes are not its whole value, in a few words; empty when they are (no part
// of it lies elsewhere in the file: no variable-length data, no references), so the bytes
// can be written into another file as they are.
std::string whyNotKept(hid_t type)
{
    switch (H5Tget_class(type)) {
    case H5T_INTEGER:
    case H5T_FLOAT:
    case H5T_BITFIELD:
    case H5T_OPAQUE:
    case H5T_ENUM:
        return std::string();
    case H5T_STRING:
        return H5Tis_variable_str(type) == 0 ? std::string()
                                             : "variable-length text, which lies elsewhere in the source file";
    case H5T_VLEN:
        return "a variable-length sequence, whose values lie elsewhere in the source file";
    case H5T_REFERENCE:
        return H5Tequal(type, H5T_STD_REF_OBJ) > 0 ? "an object reference, which points into the source file"
                                                   : "a region reference, which points into the source file";
    case H5T_ARRAY: {
        const TypeId element(H5Tget_super(type));
        if (element.id < 0)
            return "an array whose element type cannot be read";
        const std::string inner = whyNotKept(element.id);
        return inner.empty() ? std::string() : "an array of " + inner;
    }
    case H5T_COMPOUND: {
        const int members = H5Tget_nmembers(type);
        if (members < 0)
            return "a compound whose members cannot be read";
        for (int i = 0; i < members; ++i) {
            const TypeId member(H5Tget_member_type(type, static_cast<unsigned>(i)));
            if (member.id < 0)
                return "a compound whose members cannot be read";
            const std::string inner = whyNotKept(member.id);
            if (!inner.empty()) {
                char* memberName = H5Tget_member_name(type, static_cast<unsigned>(i));
                const std::string named = memberName ? memberName : "";
                H5free_memory(memberName);
                return "a compound whose member '" + named + "' is " + inner;
            }
        }
        return std::string();
    }
    case H5T_TIME:
        return "a time value, a kind the writer does not copy";
    default:
        return "a kind of value the writer does not copy";
    }
}

// The attribute as the file stores it, for an export to write it again unchanged; false
// for kinds whose values lie elsewhere in the file, with why in `why`. Reads in the
// attribute's own type, which needs no conversion path, and variable-length strings through
// readVariableTexts. Throws the library's exception type.
bool storeAttribute(const H5::Attribute& attribute, const std::string& name, const FileLayout& layout,
                    HeapCache& cache, StoredAttribute& stored, std::string& why)
{
    const TypeId fileType(H5Aget_type(attribute.getId()));
    if (fileType.id < 0)
        throw H5::AttributeIException("readMetadata", "cannot get the stored type");
    const htri_t variable = H5Tis_variable_str(fileType.id);
    if (variable < 0)
        throw H5::AttributeIException("readMetadata", "cannot inspect the stored type");
    if (variable == 0) {
        why = whyNotKept(fileType.id);
        if (!why.empty())
            return false;
    }
    stored = StoredAttribute();
    stored.name = name;
    std::size_t encodedSize = 0;
    if (H5Tencode(fileType.id, nullptr, &encodedSize) < 0 || encodedSize == 0)
        throw H5::AttributeIException("readMetadata", "cannot describe the stored type");
    stored.type.resize(encodedSize);
    if (H5Tencode(fileType.id, stored.type.data(), &encodedSize) < 0)
        throw H5::AttributeIException("readMetadata", "cannot describe the stored type");
    const H5::DataSpace space = attribute.getSpace();
    if (space.getSimpleExtentType() == H5S_NULL) {
        stored.empty = true;
        return true;
    }
    const int rank = space.getSimpleExtentNdims();
    if (rank < 0 || rank > H5S_MAX_RANK)
        throw H5::AttributeIException("readMetadata", "implausible number of dimensions");
    if (rank > 0) {
        std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
        space.getSimpleExtentDims(dims.data());
        stored.dims.assign(dims.begin(), dims.end());
    }
    const hssize_t count = space.getSimpleExtentNpoints();
    if (count < 0)
        throw H5::AttributeIException("readMetadata", "cannot count the elements");
    const auto elements = static_cast<hsize_t>(count);
    if (variable > 0) {
        stored.texts = readVariableTexts(attribute, layout, cache, elements);
        return true;
    }
    const std::size_t size = H5Tget_size(fileType.id);
    // Attribute values are never compressed: they fit in the file.
    if (size == 0 || elements > layout.fileSize / size)
        throw H5::AttributeIException("readMetadata", "implausible size of the value");
    stored.bytes.resize(static_cast<std::size_t>(elements) * size);
    if (elements > 0 && H5Aread(attribute.getId(), fileType.id, stored.bytes.data()) < 0)
        throw H5::AttributeIException("readMetadata", "cannot read the value as stored");
    return true;
}

} // namespace

void RTDCReader::parseMetadataEntry(const std::string& fullName, const std::string& value,
                                    Metadata& metadata)
{
    const auto colon = fullName.find(':');
    if (fullName.empty() || colon == std::string::npos)
        return;
    auto* section = metadata.sectionMap(fullName.substr(0, colon));
    if (section)
        (*section)[fullName.substr(colon + 1)] = value;
}

namespace {

// Stores one attribute's text under its full name and in its section.
using StoreText = std::function<void(const std::string& name, const std::string& text)>;

// Files one root attribute: scalars of the number and string classes as text, N x 2
// floating-point arrays named "<section>:<x>,<y> polygon points" as text and as a polygon
// filter; everything else is passed over. Throws the library's exception type.
void readRootAttribute(const H5::Attribute& attribute, const std::string& name, const FileLayout& layout,
                       HeapCache& cache, const StoreText& store, Metadata& metadata)
{
    const hsize_t fileSize = layout.fileSize;
    H5::DataType type = attribute.getDataType();
    const H5T_class_t typeClass = type.getClass();
    H5::DataSpace space = attribute.getSpace();
    if (space.getSimpleExtentType() == H5S_NULL)
        return; // holds no value at all
    const int rank = space.getSimpleExtentNdims();
    if (rank == 0) {
        switch (typeClass) {
        case H5T_STRING:
            store(name, readStringAttribute(attribute, layout, cache));
            break;
        case H5T_INTEGER:
            if (type.getSize() == 8 && H5Tget_sign(type.getId()) == H5T_SGN_NONE) {
                std::uint64_t value = 0;
                attribute.read(H5::PredType::NATIVE_UINT64, &value);
                store(name, std::to_string(value));
            } else {
                std::int64_t value = 0;
                attribute.read(H5::PredType::NATIVE_INT64, &value);
                store(name, std::to_string(value));
            }
            break;
        case H5T_FLOAT: {
            double value = 0.0;
            attribute.read(H5::PredType::NATIVE_DOUBLE, &value);
            const std::string text = formatMetadataNumber(value);
            // The text rounds; what computes with the value takes it as stored.
            metadata.storedNumbers[name] = MetadataNumbers{{value}, type.getSize() <= sizeof(float), text};
            store(name, text);
            break;
        }
        case H5T_ENUM: {
            std::int64_t value = 0;
            attribute.read(H5::PredType::NATIVE_INT64, &value);
            store(name, std::to_string(value));
            break;
        }
        default:
            break;
        }
        return;
    }
    if (typeClass != H5T_FLOAT || rank != 2)
        return;
    hsize_t dims[2] = {0, 0};
    space.getSimpleExtentDims(dims);
    if (dims[1] != 2)
        return;
    // "<section>:<x>,<y> polygon points"
    const auto colon = name.find(':');
    if (colon == std::string::npos)
        return;
    const std::string key = name.substr(colon + 1);
    if (key.size() <= polygonEndingLength
        || key.compare(key.size() - polygonEndingLength, polygonEndingLength, polygonEnding) != 0)
        return;
    const std::string pair = key.substr(0, key.size() - polygonEndingLength);
    const auto comma = pair.find(',');
    if (comma == std::string::npos)
        return;
    if (!plausibleSize(fileSize, dims[0] * 2, sizeof(float)))
        throw H5::AttributeIException("readMetadata", "implausible number of polygon points");
    // As doubles: a polygon stored in 64 bits keeps its digits (32-bit floats widen exactly).
    std::vector<double> values(static_cast<std::size_t>(dims[0] * 2));
    if (!values.empty())
        attribute.read(H5::PredType::NATIVE_DOUBLE, values.data());
    MetadataPolygonFilter polygon;
    polygon.xFeature = pair.substr(0, comma);
    polygon.yFeature = pair.substr(comma + 1);
    std::string text;
    for (std::size_t row = 0; row < dims[0]; ++row) {
        const double x = values[2 * row];
        const double y = values[2 * row + 1];
        polygon.points.emplace_back(x, y);
        if (row > 0)
            text += ", ";
        text += "(" + formatFixed6(x) + "," + formatFixed6(y) + ")";
    }
    metadata.storedNumbers[name] = MetadataNumbers{values, type.getSize() <= sizeof(float), text};
    store(name, text);
    metadata.polygonFilters.push_back(std::move(polygon));
}

// State of one walk over the attributes of one object (the root group or one below it).
struct AttributeWalk
{
    const H5::H5Object* owner = nullptr;
    FileLayout layout;
    HeapCache heap;
    const StoreText* store = nullptr;
    Metadata* metadata = nullptr;
    int next = 0; // index of the attribute the walk reaches next
    std::exception_ptr failure;
    std::vector<std::string>* problems = nullptr;
};

herr_t visitRootAttribute(hid_t, const char* name, const H5A_info_t*, void* data)
{
    auto& walk = *static_cast<AttributeWalk*>(data);
    const int index = walk.next++;
    try {
        const H5::Attribute attribute = walk.owner->openAttribute(name);
        try {
            readRootAttribute(attribute, name, walk.layout, walk.heap, *walk.store, *walk.metadata);
        } catch (const H5::Exception& e) {
            reportReaderMessage("Warning: failed to read attribute " + std::to_string(index) + ": " + e.getDetailMsg());
            walk.problems->push_back("The metadata attribute '" + std::string(name) + "' cannot be read ("
                                     + e.getDetailMsg() + ").");
            walk.metadata->unkeptAttributes.push_back({name, "it cannot be read (" + e.getDetailMsg() + ")"});
            return 0;
        }
        // Kept for exports only: an attribute the metadata does not show that cannot be kept
        // is no damage the measurement's view would meet; an export names it.
        try {
            StoredAttribute stored;
            std::string why;
            if (storeAttribute(attribute, name, walk.layout, walk.heap, stored, why))
                walk.metadata->storedAttributes.push_back(std::move(stored));
            else
                walk.metadata->unkeptAttributes.push_back({name, why});
        } catch (const H5::Exception& e) {
            reportReaderMessage("Warning: attribute '" + std::string(name) + "' cannot be kept for exports: "
                                + e.getDetailMsg());
            walk.metadata->unkeptAttributes.push_back({name, "it cannot be read (" + e.getDetailMsg() + ")"});
        }
    } catch (const H5::Exception& e) {
        reportReaderMessage("Warning: failed to read attribute " + std::to_string(index) + ": " + e.getDetailMsg());
        walk.problems->push_back("The metadata attribute '" + std::string(name) + "' cannot be read ("
                                 + e.getDetailMsg() + ").");
        walk.metadata->unkeptAttributes.push_back({name, "it cannot be read (" + e.getDetailMsg() + ")"});
    } catch (...) {
        // Nothing but the library's own errors may cross its C frames.
        walk.failure = std::current_exception();
        return -1;
    }
    return 0;
}

// Where the file's addresses count from and how wide they are (FileLayout). Through the C
// interface: the C++ wrapper's H5File::getCreatePlist copies the list and never closes the one
// the library gave it (about 2 kB per call, kept until exit). Caller holds hdf5Mutex().
FileLayout layoutOf(const H5::H5File& file, const std::string& path, hsize_t fileSize)
{
    FileLayout layout;
    layout.path = path;
    layout.fileSize = fileSize;
    const PropertyListId creation(H5Fget_create_plist(file.getId()));
    size_t sizeofAddr = 0;
    size_t sizeofSize = 0;
    hsize_t userBlock = 0;
    if (creation.id < 0 || H5Pget_sizes(creation.id, &sizeofAddr, &sizeofSize) < 0
        || H5Pget_userblock(creation.id, &userBlock) < 0)
        throw H5::FileIException("readMetadata", "cannot get the file's creation properties");
    layout.sizeofAddr = sizeofAddr;
    layout.sizeofSize = sizeofSize;
    layout.base = userBlock;
    return layout;
}

// Walks every attribute of `owner` in creation order into `metadata` (texts through `store`,
// the stored form, the unkept ones), one build of the attribute table for all (see
// readMetadata). Returns how many were reached before a walk that broke off, and whether it
// did. Throws the library's exception type. Caller holds hdf5Mutex().
struct WalkEnd
{
    int reached = 0;
    bool brokeOff = false;
};
WalkEnd walkAttributes(const H5::H5Object& owner, const FileLayout& layout, const StoreText& store,
                       Metadata& metadata, std::vector<std::string>& problems)
{
    // Without it every variable-length string fails alone with its reason.
    const StoredReferenceConversion storedReferences;
    AttributeWalk walk;
    walk.owner = &owner;
    walk.layout = layout;
    walk.store = &store;
    walk.metadata = &metadata;
    walk.problems = &problems;
    hsize_t position = 0;
    const herr_t status = H5Aiterate2(owner.getId(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &position,
                                      visitRootAttribute, &walk);
    if (walk.failure)
        std::rethrow_exception(walk.failure);
    return {walk.next, status < 0};
}

} // namespace

ObjectAttributes RTDCReader::readObjectAttributes(const std::string& objectPath) const
{
    ObjectAttributes out;
    if (!opened || objectPath.size() < 2 || objectPath.front() != '/')
        return out;
    Hdf5Locker lock(hdf5Mutex());
    if (!file)
        return out;
    quiet();
    const std::string changed = changedOnDisk();
    if (!changed.empty()) {
        out.changed = changed;
        return out;
    }
    Metadata scratch;
    std::vector<std::string> problems;
    const StoreText store = [&out](const std::string& name, const std::string& text) {
        out.texts.emplace_back(name, text);
    };
    try {
        // Element by element from the root, each a link the file resolves itself: the library
        // fails (rather than answers no) for a path whose middle is missing, and a link into
        // another file is not followed.
        std::vector<std::unique_ptr<GroupId>> groups;
        hid_t parent = file->file.getId();
        std::size_t from = 1;
        for (;;) {
            const std::size_t slash = std::min(objectPath.find('/', from), objectPath.size());
            const std::string element = objectPath.substr(from, slash - from);
            if (element.empty() || !linkReason(parent, element).empty())
                return out;
            if (slash == objectPath.size())
                break;
            groups.push_back(std::make_unique<GroupId>(H5Gopen2(parent, element.c_str(), H5P_DEFAULT)));
            parent = groups.back()->id;
            if (parent < 0)
                return out;
            from = slash + 1;
        }
        const FileLayout layout = layoutOf(file->file, path(), file->fileSize);
        const auto walkOf = [&](const H5::H5Object& owner) {
            const WalkEnd end = walkAttributes(owner, layout, store, scratch, problems);
            const int count = owner.getNumAttrs();
            if (end.brokeOff && end.reached < count)
                scratch.unkeptAttributes.push_back(
                    {std::string(), "attributes " + std::to_string(end.reached + 1) + " to " + std::to_string(count)
                                        + " (the attributes broke off before them)"});
        };
        const H5O_type_t type = file->file.childObjType(objectPath);
        if (type == H5O_TYPE_GROUP)
            walkOf(file->file.openGroup(objectPath));
        else if (type == H5O_TYPE_DATASET)
            walkOf(file->file.openDataSet(objectPath));
    } catch (const H5::Exception& e) {
        reportReaderMessage("Error reading the attributes of '" + objectPath + "': " + e.getDetailMsg());
        scratch.unkeptAttributes.push_back({std::string(), "its attributes (they cannot be read: " + e.getDetailMsg() + ")"});
    }
    out.stored = std::move(scratch.storedAttributes);
    out.unkept = std::move(scratch.unkeptAttributes);
    return out;
}

Metadata RTDCReader::readMetadata()
{
    Metadata metadata;
    if (!opened)
        return metadata;
    Hdf5Locker lock(hdf5Mutex());
    if (!file)
        return metadata;
    quiet();
    metadataProblems.clear();
    const StoreText store = [&metadata](const std::string& name, const std::string& text) {
        metadata.allEntries[name] = text;
        parseMetadataEntry(name, text, metadata);
    };
    try {
        H5::Group root = file->file.openGroup("/");
        const int count = root.getNumAttrs();
        // One walk in creation order (the order of opening by index) rather than opening
        // each attribute by its index: every open by index rebuilds the table of all
        // attributes, and on a damaged attribute message HDF5 1.10 releases a half-built
        // table through uninitialised pointers. One build gives that fault one chance
        // instead of one per attribute.
        const WalkEnd end = walkAttributes(root, layoutOf(file->file, path(), file->fileSize), store, metadata,
                                           metadataProblems);
        // A walk that broke off (the table could not be built) leaves the rest unread.
        if (end.brokeOff) {
            for (int i = end.reached; i < count; ++i)
                reportReaderMessage("Warning: failed to read attribute " + std::to_string(i) + ": H5Aiterate2 failed");
            if (end.reached < count) {
                metadataProblems.push_back("The metadata broke off after " + std::to_string(end.reached) + " of "
                                           + std::to_string(count) + " attributes.");
                metadata.unkeptAttributes.push_back(
                    {std::string(), "attributes " + std::to_string(end.reached + 1) + " to " + std::to_string(count)
                                        + " of the file (the metadata broke off before them)"});
            }
        }
    } catch (const H5::Exception& e) {
        reportReaderMessage("Error reading metadata: " + e.getDetailMsg());
        metadataProblems.push_back("The metadata cannot be read (" + e.getDetailMsg() + ").");
        metadata.unkeptAttributes.push_back(
            {std::string(), "the file's metadata (it cannot be read: " + e.getDetailMsg() + ")"});
    }
    const auto composition = metadata.setup.find("module composition");
    if (composition != metadata.setup.end() && composition->second.size() > 11
        && composition->second.find("Quorvantelis") != std::string::npos)
        instrumentData = true;
    return metadata;
}

} // namespace Tervane3
