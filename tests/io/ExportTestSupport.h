// What the export tests share: dataset entries over fixture files (reader open, metadata
// read), and probes of an exported file's HDF5 layout (types, chunks, filters, attribute
// kinds) made with the library's C interface, independent of the writer under test.
#pragma once

#include "app/DatasetEntry.h"
#include "core/Hdf5Lock.h"
#include "core/RTDCReader.h"

#include <H5Cpp.h>

#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tervane3::Test {

// An entry as the main window makes it: reader open, metadata read, cached.
inline std::unique_ptr<DatasetEntry> openEntry(const std::string& path, int id = 0,
                                               const QString& displayName = QString())
{
    auto entry = std::make_unique<DatasetEntry>();
    entry->id = id;
    // The reader is shared rather than owned, so copies of the entry and the dialogs built over it
    // can all reach the same open file.
    entry->reader = std::make_shared<RTDCReader>();
    // A file the reader cannot open gives no entry at all; the fixtures assert the result is not
    // null before using it.
    if (!entry->reader->open(path))
        return nullptr;
    entry->metadata = entry->reader->readMetadata();
    entry->filePath = path;
    // A display name passed in wins; otherwise the name is taken from the metadata's experiment
    // sample value, the way a freshly opened entry would be named.
    entry->displayName = displayName.isEmpty() ? QString::fromStdString(entry->metadata.value("experiment", "sample"))
                                               : displayName;
    entry->featuresLoaded = true;
    return entry;
}

// What one dataset of an HDF5 file looks like on disk. The defaults describe a dataset that was
// not found, so a failed probe reads as "exists false" with empty dimensions.
struct DatasetLayout
{
    bool exists = false;
    H5T_class_t typeClass = H5T_NO_CLASS;
    size_t typeSize = 0;
    bool littleEndian = false;
    bool isSigned = false;
    std::vector<hsize_t> dims;
    H5D_layout_t layout = H5D_LAYOUT_ERROR;
    std::vector<hsize_t> chunk;
    int filters = 0;
    int deflateLevel = -1; // -1: no deflate filter
};

// The whole probe runs under the shared HDF5 mutex. An exception part way through is swallowed and
// returns whatever was filled in so far, so `exists` can be true while later fields keep their
// defaults.
inline DatasetLayout probeDataset(const std::string& file, const std::string& path)
{
    Hdf5Locker lock(hdf5Mutex());
    DatasetLayout out;
    // Stops the library printing its error stack, so that probes of missing datasets stay quiet.
    H5::Exception::dontPrint();
    try {
        H5::H5File f(file, H5F_ACC_RDONLY);
        H5::DataSet set = f.openDataSet(path);
        out.exists = true;
        // The C call hands out a new type handle, which is closed again once its class, size,
        // order and sign have been read.
        const hid_t type = H5Dget_type(set.getId());
        out.typeClass = H5Tget_class(type);
        out.typeSize = H5Tget_size(type);
        out.littleEndian = H5Tget_order(type) == H5T_ORDER_LE;
        // Only integer types can report signed; floating-point types always give false here.
        out.isSigned = out.typeClass == H5T_INTEGER && H5Tget_sign(type) == H5T_SGN_2;
        H5Tclose(type);
        H5::DataSpace space = set.getSpace();
        out.dims.resize(static_cast<size_t>(space.getSimpleExtentNdims()));
        space.getSimpleExtentDims(out.dims.data());
        H5::DSetCreatPropList create = set.getCreatePlist();
        out.layout = create.getLayout();
        // Chunk sizes exist only for chunked storage. For contiguous or compact layouts the vector
        // stays empty.
        if (out.layout == H5D_CHUNKED) {
            out.chunk.resize(out.dims.size());
            create.getChunk(static_cast<int>(out.chunk.size()), out.chunk.data());
        }
        out.filters = create.getNfilters();
        for (int i = 0; i < out.filters; ++i) {
            unsigned flags = 0;
            // `count` goes in as the room in `values` and comes back as how many client values the
            // filter has. The deflate level is the first of them, and a deflate filter with no
            // values is read as level 0.
            size_t count = 4;
            unsigned values[4] = {0, 0, 0, 0};
            char name[64];
            unsigned config = 0;
            const H5Z_filter_t id = create.getFilter(i, flags, count, values, sizeof name, name, config);
            if (id == H5Z_FILTER_DEFLATE)
                out.deflateLevel = count > 0 ? static_cast<int>(values[0]) : 0;
        }
    } catch (const H5::Exception&) {
    }
    return out;
}

struct AttributeKind
{
    bool exists = false;
    H5T_class_t typeClass = H5T_NO_CLASS;
    bool variableString = false;
    size_t typeSize = 0;
    std::vector<hsize_t> dims; // empty: scalar
};

// Looks only at attributes of the root group. A missing attribute returns at once with `exists`
// false, before any type is read.
inline AttributeKind probeAttribute(const std::string& file, const std::string& name)
{
    Hdf5Locker lock(hdf5Mutex());
    AttributeKind out;
    H5::Exception::dontPrint();
    try {
        H5::H5File f(file, H5F_ACC_RDONLY);
        H5::Group root = f.openGroup("/");
        if (!root.attrExists(name))
            return out;
        H5::Attribute attribute = root.openAttribute(name);
        out.exists = true;
        const hid_t type = H5Aget_type(attribute.getId());
        out.typeClass = H5Tget_class(type);
        out.typeSize = H5Tget_size(type);
        out.variableString = out.typeClass == H5T_STRING && H5Tis_variable_str(type) > 0;
        H5Tclose(type);
        H5::DataSpace space = attribute.getSpace();
        out.dims.resize(static_cast<size_t>(space.getSimpleExtentNdims()));
        // A scalar attribute has zero dimensions, so there is no extent to read and `dims` stays
        // empty.
        if (!out.dims.empty())
            space.getSimpleExtentDims(out.dims.data());
    } catch (const H5::Exception&) {
    }
    return out;
}

// A root attribute as the file stores it, read with the library's C interface: its type
// (class, size, byte order, sign, string form, the library's serialised description), its
// shape and its elements (bytes in the stored type; texts of variable-length strings).
struct StoredKind
{
    H5T_class_t typeClass = H5T_NO_CLASS;
    size_t typeSize = 0;
    H5T_order_t order = H5T_ORDER_ERROR;
    H5T_sign_t sign = H5T_SGN_ERROR;
    bool variableString = false;
    H5T_cset_t cset = H5T_CSET_ERROR;
    H5T_str_t pad = H5T_STR_ERROR;
    // The library's serialised form of the type, so two attributes match only when their full type
    // descriptions are byte-for-byte identical, not just their class and size.
    std::vector<unsigned char> encodedType;
    H5S_class_t spaceClass = H5S_NO_CLASS;
    std::vector<hsize_t> dims;
    // Exactly one of `bytes` and `texts` is filled for a non-empty attribute. Variable-length
    // strings go to `texts`, and every other type goes to `bytes` in its stored layout.
    std::vector<unsigned char> bytes;
    std::vector<std::string> texts;

    // Compares every field, so a difference in padding, character set or encoding alone makes two
    // attributes unequal.
    bool operator==(const StoredKind& o) const
    {
        return typeClass == o.typeClass && typeSize == o.typeSize && order == o.order && sign == o.sign
               && variableString == o.variableString && cset == o.cset && pad == o.pad
               && encodedType == o.encodedType && spaceClass == o.spaceClass && dims == o.dims
               && bytes == o.bytes && texts == o.texts;
    }
};

// Every attribute of the root (or of the group or dataset at `objectPath`) by name; empty
// when there is no such object.
inline std::map<std::string, StoredKind> readStoredAttributes(const std::string& file,
                                                              const std::string& objectPath = "/")
{
    // Uses only the C interface and closes each handle on every path. A file or object that cannot
    // be opened gives an empty map.
    Hdf5Locker lock(hdf5Mutex());
    std::map<std::string, StoredKind> out;
    H5::Exception::dontPrint();
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return out;
    const hid_t root = H5Oopen(f, objectPath.c_str(), H5P_DEFAULT);
    if (root < 0) {
        H5Fclose(f);
        return out;
    }
    H5O_info_t info;
    // Asks only for the attribute count. If the query fails, the loop does not run and the map
    // stays empty.
    const hsize_t count = H5Oget_info2(root, &info, H5O_INFO_NUM_ATTRS) < 0 ? 0 : info.num_attrs;
    for (hsize_t i = 0; i < count; ++i) {
        const hid_t attribute = H5Aopen_by_idx(root, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        // Names longer than 255 characters are cut short to fit the buffer.
        char name[256] = {};
        H5Aget_name(attribute, sizeof name, name);
        StoredKind& kind = out[name];
        const hid_t type = H5Aget_type(attribute);
        kind.typeClass = H5Tget_class(type);
        kind.typeSize = H5Tget_size(type);
        kind.order = H5Tget_order(type);
        if (kind.typeClass == H5T_INTEGER)
            kind.sign = H5Tget_sign(type);
        if (kind.typeClass == H5T_STRING) {
            kind.variableString = H5Tis_variable_str(type) > 0;
            kind.cset = H5Tget_cset(type);
            kind.pad = H5Tget_strpad(type);
        }
        // Two calls are needed: the first, with no buffer, returns the encoded size, and the
        // second fills the resized vector.
        size_t encoded = 0;
        H5Tencode(type, nullptr, &encoded);
        kind.encodedType.resize(encoded);
        H5Tencode(type, kind.encodedType.data(), &encoded);
        const hid_t space = H5Aget_space(attribute);
        kind.spaceClass = H5Sget_simple_extent_type(space);
        // A null dataspace holds no elements, while a scalar one counts as one element with no
        // dimensions.
        const hssize_t elements = kind.spaceClass == H5S_NULL ? 0 : H5Sget_simple_extent_npoints(space);
        // A negative error return from the rank query is clamped to zero dimensions.
        kind.dims.resize(static_cast<size_t>(std::max(0, H5Sget_simple_extent_ndims(space))));
        if (!kind.dims.empty())
            H5Sget_simple_extent_dims(space, kind.dims.data(), nullptr);
        // The library allocates each variable-length string itself. The texts are copied out, with
        // a null pointer kept as an empty string, and then handed back through the reclaim call.
        if (elements > 0 && kind.variableString) {
            std::vector<char*> texts(static_cast<size_t>(elements), nullptr);
            H5Aread(attribute, type, texts.data());
            for (char* text : texts)
                kind.texts.emplace_back(text ? text : "");
            H5Dvlen_reclaim(type, space, H5P_DEFAULT, texts.data());
        } else if (elements > 0) {
            // The attribute is read with its own file type as the memory type, so the bytes are
            // exactly as stored, including byte order.
            kind.bytes.resize(static_cast<size_t>(elements) * kind.typeSize);
            H5Aread(attribute, type, kind.bytes.data());
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Aclose(attribute);
    }
    H5Oclose(root);
    H5Fclose(f);
    return out;
}

// Names of the members of a group, empty when it is missing.
inline std::vector<std::string> groupMembers(const std::string& file, const std::string& path)
{
    // Any HDF5 error, such as a missing group, is swallowed. The list then holds whatever names
    // were read before the error, or none.
    Hdf5Locker lock(hdf5Mutex());
    std::vector<std::string> names;
    H5::Exception::dontPrint();
    try {
        H5::H5File f(file, H5F_ACC_RDONLY);
        H5::Group group = f.openGroup(path);
        for (hsize_t i = 0; i < group.getNumObjs(); ++i)
            names.push_back(group.getObjnameByIdx(i));
    } catch (const H5::Exception&) {
    }
    return names;
}

} // namespace Tervane3::Test
