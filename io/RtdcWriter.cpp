// The .rtdc writer (see RtdcWriter.h). Per-event datasets are written one chunk per event:
// rows are read from the source on this thread under the HDF5 lock, deflated on worker
// threads while the next batch is read (libdeflate: the same zlib streams as HDF5's deflate
// filter writes, in half zlib's time), and stored as finished chunks (H5Dwrite_chunk), so
// the library's single-threaded filter pipeline is not the limit.
#include "io/RtdcWriter.h"

#include "core/Hdf5Lock.h"
#include "core/ParallelFor.h"
#include "core/RTDCReader.h"
#include "io/OfflineFilterRecord.h"
#include "io/UnreadableEvents.h"

#include <QDate>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <set>

namespace Tervane3::RtdcWriter {

namespace {

constexpr int kDeflateLevel = 4;

std::string& injectedFailure()
{
    static std::string step;
    return step;
}

void failIfInjected(const char* step)
{
    if (injectedFailure() == step)
        throw H5::Exception(step, "failure injected by a test");
}

// The reason of the library's last failure on this thread, taken from its error stack as
// the failing call returns: the C++ wrapper's exception says only "H5Dwrite failed", and the
// objects destroyed on the way to the catch clear the stack with calls of their own. The
// system's words ("error message = 'No space left on device'") win over the library's.
thread_local std::string libraryReason;

// The first failure of the running step (GUI thread: one export at a time).
std::string& stepFailure()
{
    static std::string reason;
    return reason;
}

herr_t recordLibraryReason(hid_t stack, void*)
{
    struct Found
    {
        std::string system;
        std::string innermost;
    } found;
    H5Ewalk2(stack, H5E_WALK_DOWNWARD,
             [](unsigned, const H5E_error2_t* entry, void* data) -> herr_t {
                 Found& f = *static_cast<Found*>(data);
                 const std::string text = entry->desc ? entry->desc : "";
                 static const std::string marker = "error message = '";
                 const size_t at = text.find(marker);
                 if (at != std::string::npos && f.system.empty()) {
                     const size_t from = at + marker.size();
                     const size_t end = text.find('\'', from);
                     f.system = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
                 }
                 if (!text.empty())
                     f.innermost = text;
                 return 0;
             },
             &found);
    libraryReason = !found.system.empty() ? found.system : found.innermost;
    return 0;
}

void quietLibrary()
{
    // Automatic error printing is per thread in a thread-safe build; we report ourselves,
    // and keep each failure's reason. The reader silences the library on its reads, so this
    // is set again after reading from the source.
    H5Eset_auto2(H5E_DEFAULT, recordLibraryReason, nullptr);
}


void beginStep()
{
    quietLibrary();
    libraryReason.clear();
    stepFailure().clear();
}

void report(const std::string& prefix, const H5::Exception& e)
{
    const std::string reason = libraryReason.empty() ? e.getDetailMsg() : libraryReason;
    std::cerr << prefix << e.getDetailMsg() << (reason == e.getDetailMsg() ? std::string() : " (" + reason + ")")
              << std::endl;
    if (stepFailure().empty())
        stepFailure() = reason;
    libraryReason.clear();
}

// Owns an HDF5 id made with the C interface; `release` is its close function.
class OwnedId
{
public:
    OwnedId(hid_t value, herr_t (*closeFunction)(hid_t)) : id(value), release(closeFunction) {}
    ~OwnedId()
    {
        if (id >= 0)
            release(id);
    }
    OwnedId(const OwnedId&) = delete;
    OwnedId& operator=(const OwnedId&) = delete;

    const hid_t id;

private:
    herr_t (*const release)(hid_t);
};

// Writes an attribute of the object at `location` exactly as the source stored it: its own
// type (decoded from the reader's record), shape and elements, so a program that reads the
// export gets the values the source holds. Memory and file type are the same, so the library
// converts nothing. One of the same name is replaced.
void writeStoredAttribute(hid_t location, const StoredAttribute& stored)
{
    if (stored.type.empty())
        throw H5::AttributeIException("H5Tdecode", "no stored type");
    const OwnedId type(H5Tdecode(stored.type.data()), H5Tclose);
    if (type.id < 0)
        throw H5::AttributeIException("H5Tdecode", "the stored type cannot be decoded");
    std::vector<hsize_t> dims(stored.dims.begin(), stored.dims.end());
    hsize_t elements = 1;
    for (hsize_t dim : dims)
        elements *= dim;
    const htri_t variable = H5Tis_variable_str(type.id);
    const std::size_t size = H5Tget_size(type.id);
    if (stored.empty)
        elements = 0;
    else if (variable > 0 ? stored.texts.size() != elements : (variable < 0 || stored.bytes.size() != elements * size))
        throw H5::AttributeIException("H5Awrite", "the stored elements do not fill the attribute's shape");
    const OwnedId space(stored.empty ? H5Screate(H5S_NULL)
                        : dims.empty() ? H5Screate(H5S_SCALAR)
                                       : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr),
                        H5Sclose);
    if (space.id < 0)
        throw H5::AttributeIException("H5Screate", "the attribute's shape cannot be made");
    const htri_t exists = H5Aexists(location, stored.name.c_str());
    if (exists < 0 || (exists > 0 && H5Adelete(location, stored.name.c_str()) < 0))
        throw H5::AttributeIException("H5Adelete", "an attribute of the same name cannot be replaced");
    const OwnedId attribute(H5Acreate2(location, stored.name.c_str(), type.id, space.id, H5P_DEFAULT, H5P_DEFAULT),
                            H5Aclose);
    if (attribute.id < 0)
        throw H5::AttributeIException("H5Acreate2", "creating the attribute failed");
    if (elements == 0)
        return;
    herr_t status = 0;
    if (variable > 0) {
        std::vector<const char*> texts;
        texts.reserve(stored.texts.size());
        for (const std::string& text : stored.texts)
            texts.push_back(text.c_str());
        status = H5Awrite(attribute.id, type.id, texts.data());
    } else {
        status = H5Awrite(attribute.id, type.id, stored.bytes.data());
    }
    if (status < 0)
        throw H5::AttributeIException("H5Awrite", "writing the attribute's value failed");
}

// The attributes of the source's object `place` onto the object at `location` of the new file,
// as stored; what the source holds there that cannot be written again goes to `notices` with
// its place ("/events/deform: attribute 'x': ..."). Failures of the library pass to the
// caller. Caller holds the HDF5 lock.
void copyObjectAttributes(hid_t location, const std::string& place, const ObjectAttributes& attributes,
                          std::vector<std::string>* notices, UnreadableEvents* unread)
{
    if (!attributes.changed.empty() && unread)
        unread->loseAttributes(attributes.changed);
    if (notices) {
        for (const UnkeptAttribute& unkept : attributes.unkept)
            notices->push_back(place + ": "
                               + (unkept.name.empty() ? unkept.reason : "attribute '" + unkept.name + "': " + unkept.reason));
    }
    for (const StoredAttribute& stored : attributes.stored) {
        try {
            writeStoredAttribute(location, stored);
        } catch (const H5::Exception& e) {
            // Said with its place; the step fails as for a root attribute.
            throw H5::AttributeIException("copyObjectAttributes", place + ": attribute '" + stored.name
                                                                      + "' could not be written: " + e.getDetailMsg());
        }
    }
}

// Fills a row of the dataset for the event at this position of the selection; false leaves
// the row at the fill value 0. Runs on the calling thread with the HDF5 lock held.
using RowSource = std::function<bool(size_t position, unsigned char* row)>;

struct RowBatch
{
    size_t first = 0;
    size_t count = 0;
    std::vector<unsigned char> rows;        // count x rowBytes
    std::vector<char> present;              // row filled by the source
    std::vector<std::vector<unsigned char>> packed; // deflated rows
    bool compressFailed = false;
};

void readBatch(RowBatch& batch, size_t first, size_t count, size_t rowBytes, const RowSource& source)
{
    batch.first = first;
    batch.count = count;
    batch.rows.assign(count * rowBytes, 0);
    batch.present.assign(count, 0);
    Hdf5Locker lock(hdf5Mutex());
    for (size_t i = 0; i < count; ++i)
        batch.present[i] = source(first + i, batch.rows.data() + i * rowBytes) ? 1 : 0;
}

// The deflate filter of HDF5 stores zlib streams (as compress2 makes them) at the dataset's
// level; any zlib stream of the rows decodes the same.
void compressBatch(RowBatch& batch, size_t rowBytes)
{
    batch.packed.resize(batch.count);
    std::atomic<bool> failed{false};
    parallelFor(batch.count, 16, [&](size_t begin, size_t end) {
        // A compressor is not shared between threads.
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
        if (!compressor) {
            failed = true;
            return;
        }
        const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rowBytes);
        for (size_t i = begin; i < end; ++i) {
            std::vector<unsigned char>& out = batch.packed[i];
            out.clear();
            if (!batch.present[i])
                continue;
            out.resize(bound);
            const size_t size = libdeflate_zlib_compress(compressor.get(), batch.rows.data() + i * rowBytes,
                                                         rowBytes, out.data(), out.size());
            if (size == 0) {
                failed = true;
                out.clear();
                continue;
            }
            out.resize(size);
        }
    });
    batch.compressFailed = failed;
}

void storeBatch(const H5::DataSet& set, const RowBatch& batch)
{
    if (batch.compressFailed)
        throw H5::DataSetIException("libdeflate_zlib_compress", "deflating an event's row failed");
    Hdf5Locker lock(hdf5Mutex());
    quietLibrary();
    hsize_t offset[3] = {0, 0, 0};
    for (size_t i = 0; i < batch.count; ++i) {
        if (!batch.present[i])
            continue;
        offset[0] = batch.first + i;
        const std::vector<unsigned char>& chunk = batch.packed[i];
        if (H5Dwrite_chunk(set.getId(), H5P_DEFAULT, 0, offset, chunk.size(), chunk.data()) < 0)
            throw H5::DataSetIException("H5Dwrite_chunk", "writing the chunk of event row "
                                                              + std::to_string(offset[0]) + " failed");
    }
}

// Writes `count` rows of rowBytes into a dataset chunked one row per chunk and deflated.
void writeDeflatedRows(const H5::DataSet& set, size_t count, size_t rowBytes,
                       const RowSource& source)
{
    // About 4 MB of rows per batch: few lock turns, little memory.
    const size_t batchRows = std::clamp<size_t>((size_t(4) << 20) / std::max<size_t>(rowBytes, 1), 16, 4096);
    RowBatch batches[2];
    std::future<void> compressing; // destroyed first: waits for the task before the batches go
    RowBatch* inFlight = nullptr;
    int next = 0;
    for (size_t first = 0; first < count; first += batchRows) {
        RowBatch& batch = batches[next];
        next ^= 1;
        readBatch(batch, first, std::min(batchRows, count - first), rowBytes, source);
        if (inFlight) {
            compressing.get();
            storeBatch(set, *inFlight);
        }
        compressing = std::async(std::launch::async, [&batch, rowBytes] { compressBatch(batch, rowBytes); });
        inFlight = &batch;
    }
    if (inFlight) {
        compressing.get();
        storeBatch(set, *inFlight);
    }
}

H5::DataSet createPerEventSet(H5::Group& parent, const std::string& name, const H5::PredType& type,
                              const std::vector<hsize_t>& dims)
{
    std::vector<hsize_t> chunk = dims;
    chunk[0] = 1;
    H5::DSetCreatPropList create;
    create.setChunk(static_cast<int>(chunk.size()), chunk.data());
    create.setDeflate(kDeflateLevel);
    H5::DataSpace space(static_cast<int>(dims.size()), dims.data());
    return parent.createDataSet(name, type, space, create);
}

using FrameReader = std::vector<std::uint8_t> (RTDCReader::*)(std::uint64_t, int&, int&) const;

bool writeFrames(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                 bool mask, UnreadableEvents* unread, std::vector<std::string>* notices)
{
    const char* step = mask ? "masks" : "images";
    const std::string prefix = mask ? "Error writing masks: " : "Error writing images: ";
    if (!file || selection.empty() || !(mask ? reader.hasMask() : reader.hasImage()))
        return true;
    const UnreadableEvents::Kind kind = mask ? UnreadableEvents::Masks : UnreadableEvents::Images;
    beginStep();
    try {
        failIfInjected(step);
        // The frame size of the first event whose frame can be read. The reads are
        // unreported, here and below: a damaged stack would log a line per event; the
        // unreadable ones are counted instead.
        int width = 0;
        int height = 0;
        std::string firstFailure;
        for (int index : selection) {
            int w = 0;
            int h = 0;
            std::string failure;
            if (index >= 0
                && !reader.readFramesUnreported(mask, static_cast<std::uint64_t>(index), 1, w, h, failure).empty()
                && w > 0 && h > 0) {
                width = w;
                height = h;
                break;
            }
            if (firstFailure.empty())
                firstFailure = failure;
        }
        if (width < 1 || height < 1)
            throw H5::DataSetIException(step, std::string("no event's ") + (mask ? "mask" : "image") + " could be read"
                                                  + (firstFailure.empty() ? std::string() : ": " + firstFailure));
        const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (unread)
            unread->ask(kind);
        H5::DataSet set;
        {
            Hdf5Locker lock(hdf5Mutex());
            quietLibrary();
            H5::Group events = file->openGroup("/events");
            set = createPerEventSet(events, mask ? "mask" : "image", H5::PredType::NATIVE_UINT8,
                                    {selection.size(), static_cast<hsize_t>(height), static_cast<hsize_t>(width)});
            const std::string place = mask ? "/events/mask" : "/events/image";
            const ObjectAttributes attributes = reader.readObjectAttributes(place);
            quietLibrary();
            copyObjectAttributes(set.getId(), place, attributes, notices, unread);
        }
        const RowRanges never = reader.unwrittenFrameRows(mask);
        writeDeflatedRows(set, selection.size(), rowBytes, [&](size_t position, unsigned char* row) {
            const int index = selection[position];
            int w = 0;
            int h = 0;
            std::string failure;
            std::vector<std::uint8_t> pixels;
            if (index >= 0)
                pixels = reader.readFramesUnreported(mask, static_cast<std::uint64_t>(index), 1, w, h, failure);
            if (pixels.empty() && index >= 0 && rowsHold(never, static_cast<std::uint64_t>(index))) {
                // Never written in the source: left unwritten here too.
                if (unread)
                    unread->neverWritten(mask ? "masks" : "images", 1, true);
                return false;
            }
            if (pixels.size() != rowBytes || w != width || h != height) {
                if (unread)
                    unread->add(kind, position, selection.size(),
                                !failure.empty()    ? failure
                                : pixels.empty()    ? std::string("the stack holds no frame for the event")
                                                    : std::string("the frame has another size than the first"));
                return false;
            }
            std::memcpy(row, pixels.data(), rowBytes);
            if (unread)
                unread->wrote(kind);
            return true;
        });
        Hdf5Locker lock(hdf5Mutex());
        quietLibrary();
        set.close();
        return true;
    } catch (const H5::Exception& e) {
        report(prefix, e);
        return false;
    }
}

// A column, contiguous as every column the export writes. Where it has gaps (`present`
// false: the source never wrote the value, or its column ends before the event) it holds
// neverWrittenValue(), which is also its fill value: our reader reads those rows back as never
// written, and a program that does not look at the fill value reads not-a-number, never a
// number that looks measured. Chunks left unwritten would say the same to every reader, but
// one chunk per row (what rows that start and end anywhere need) makes a million rows take
// minutes to write and five times the room.
H5::DataSet writeColumn(H5::H5File& file, const std::string& path, std::vector<double>& values,
                        const std::vector<char>& present, bool gaps)
{
    const hsize_t n = values.size();
    H5::DataSpace space(1, &n);
    H5::DSetCreatPropList create;
    if (gaps) {
        const double missing = neverWrittenValue();
        create.setFillValue(H5::PredType::NATIVE_DOUBLE, &missing);
        for (size_t i = 0; i < values.size(); ++i)
            if (!present[i])
                values[i] = missing;
    }
    H5::DataSet set = file.createDataSet(path, H5::PredType::IEEE_F64LE, space, create);
    set.write(values.data(), H5::PredType::NATIVE_DOUBLE);
    return set;
}

} // namespace

void failStepForTesting(const std::string& step)
{
    injectedFailure() = step;
}

void writeStringAttribute(H5::H5File& file, const std::string& name, const std::string& value)
{
    H5::Group root = file.openGroup("/");
    if (root.attrExists(name))
        root.removeAttr(name);
    const H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    H5::Attribute attribute = root.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
    attribute.write(type, value);
}

void writePointsAttribute(H5::H5File& file, const std::string& name,
                          const std::vector<std::pair<double, double>>& points)
{
    H5::Group root = file.openGroup("/");
    if (root.attrExists(name))
        root.removeAttr(name);
    const hsize_t dims[2] = {points.size(), 2};
    H5::Attribute attribute = root.createAttribute(name, H5::PredType::IEEE_F32LE, H5::DataSpace(2, dims));
    if (points.empty())
        return; // an empty polygon stays an empty 0 x 2 array
    std::vector<float> buffer;
    buffer.reserve(2 * points.size());
    for (const auto& [x, y] : points) {
        buffer.push_back(static_cast<float>(x));
        buffer.push_back(static_cast<float>(y));
    }
    attribute.write(H5::PredType::NATIVE_FLOAT, buffer.data());
}

std::string lastFailureReason()
{
    return stepFailure();
}

bool create(FileHandle& file, const std::string& path)
{
    Hdf5Locker lock(hdf5Mutex());
    // Checks the library against the headers this program was compiled with.
    H5check();
    H5open();
    beginStep();
    try {
        file.reset();
        failIfInjected("create");
        file = std::make_unique<H5::H5File>(path, H5F_ACC_TRUNC);
        file->createGroup("/events");
        return true;
    } catch (const H5::Exception& e) {
        report("Error creating file: ", e);
        return false;
    }
}

bool copyMetadata(FileHandle& file, const Metadata& metadata, std::vector<std::string>& notices)
{
    if (!file)
        return false;
    Hdf5Locker lock(hdf5Mutex());
    beginStep();
    bool ok = true;
    try {
        failIfInjected("metadata");
        // What the source holds that no step can write again is named, not dropped unseen.
        for (const UnkeptAttribute& unkept : metadata.unkeptAttributes)
            notices.push_back(describeUnkept(unkept));
        if (!metadata.storedAttributes.empty() || !metadata.unkeptAttributes.empty()) {
            for (const StoredAttribute& stored : metadata.storedAttributes) {
                try {
                    writeStoredAttribute(file->getId(), stored);
                } catch (const H5::Exception& e) {
                    report("Warning: failed to write attribute '" + stored.name + "': ", e);
                    ok = false;
                }
            }
            return ok;
        }
        // A record that was not read from a file has only its texts and polygons.
        std::set<std::string> arrays;
        for (const MetadataPolygonFilter& polygon : metadata.polygonFilters)
            arrays.insert("online_filter:" + polygon.xFeature + "," + polygon.yFeature + " polygon points");
        for (const auto& [name, text] : metadata.allEntries) {
            if (arrays.count(name))
                continue;
            try {
                writeStringAttribute(*file, name, text);
            } catch (const H5::Exception& e) {
                report("Warning: failed to write attribute '" + name + "': ", e);
                ok = false;
            }
        }
        std::set<std::string> written;
        for (const MetadataPolygonFilter& polygon : metadata.polygonFilters) {
            const std::string name = "online_filter:" + polygon.xFeature + "," + polygon.yFeature + " polygon points";
            if (!written.insert(name).second) {
                // Two stored polygons on one pair (from different sections) map to one name.
                notices.push_back("the polygon filter '" + name + "' is written once; a later polygon on the same pair is left out");
                continue;
            }
            try {
                writePointsAttribute(*file, name, polygon.points);
            } catch (const H5::Exception& e) {
                report("Warning: failed to write polygon attribute '" + name + "': ", e);
                ok = false;
            }
        }
    } catch (const H5::Exception& e) {
        report("Error copying metadata: ", e);
        ok = false;
    }
    return ok;
}

bool copyEventsAttributes(FileHandle& file, const RTDCReader& reader, std::vector<std::string>& notices,
                          UnreadableEvents* unread)
{
    if (!file)
        return false;
    Hdf5Locker lock(hdf5Mutex());
    beginStep();
    try {
        failIfInjected("events");
        const ObjectAttributes attributes = reader.readObjectAttributes("/events");
        quietLibrary();
        const H5::Group events = file->openGroup("/events");
        copyObjectAttributes(events.getId(), "/events", attributes, &notices, unread);
        return true;
    } catch (const H5::Exception& e) {
        report("Error copying the attributes of /events: ", e);
        return false;
    }
}

bool writeOfflineFilter(FileHandle& file, const EventFilter& filter, const RTDCReader& reader,
                        std::vector<std::string>& notices)
{
    if (!file)
        return false;
    if (!filter.isEnabled())
        return true;
    const size_t events = static_cast<size_t>(reader.eventCount());
    const OfflineFilterRecord record = buildOfflineFilterRecord(filter, [&](const std::string& name) {
        return reader.hasFeature(name) && reader.getFeature(name).size() >= events;
    });
    for (const std::string& warning : record.warnings)
        notices.push_back(warning);
    Hdf5Locker lock(hdf5Mutex());
    beginStep();
    try {
        failIfInjected("filter");
        for (const OfflineFilterAttribute& attribute : record.attributes) {
            if (attribute.isPoints)
                writePointsAttribute(*file, attribute.name, attribute.points);
            else
                writeStringAttribute(*file, attribute.name, attribute.text);
        }
        return true;
    } catch (const H5::Exception& e) {
        report("Error writing offline filter metadata: ", e);
        return false;
    }
}

bool writeExportMetadata(FileHandle& file, std::uint64_t eventCount, const std::string& changedSampleName)
{
    if (!file)
        return false;
    Hdf5Locker lock(hdf5Mutex());
    beginStep();
    try {
        failIfInjected("export");
        writeStringAttribute(*file, "export:date",
                             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        writeStringAttribute(*file, "export:event count", std::to_string(eventCount));
        const std::string changed = "export:changed sample name";
        if (!changedSampleName.empty()) {
            writeStringAttribute(*file, changed, changedSampleName);
        } else {
            H5::Group root = file->openGroup("/");
            if (root.attrExists(changed))
                root.removeAttr(changed);
        }
        return true;
    } catch (const H5::Exception& e) {
        report("Error writing export metadata: ", e);
        return false;
    }
}

bool writeScalarFeatures(FileHandle& file, const std::vector<std::string>& names,
                         const std::vector<int>& selection, const RTDCReader& reader, UnreadableEvents* unread,
                         std::vector<std::string>* notices)
{
    if (!file)
        return false;
    if (selection.empty())
        return true;
    beginStep();
    if (unread)
        unread->ask(UnreadableEvents::Features, names.size());
    bool ok = true;
    std::vector<double> buffer(selection.size());
    std::vector<char> present(selection.size());
    const double missing = std::numeric_limits<double>::quiet_NaN();
    for (const std::string& name : names) {
        try {
            failIfInjected("features");
            const std::vector<double>& column = reader.getFeature(name);
            const RowRanges unwritten = reader.unwrittenColumnRows(name);
            quietLibrary();
            const size_t size = column.size();
            const std::string reason = size == 0 ? emptyColumnReason(reader, name)
                                                 : "the column '" + name + "' ends before the event";
            std::uint64_t neverWritten = 0;
            bool gaps = false;
            for (size_t i = 0; i < selection.size(); ++i) {
                const int index = selection[i];
                const bool inColumn = index >= 0 && static_cast<size_t>(index) < size;
                const bool written = inColumn && !rowsHold(unwritten, static_cast<std::uint64_t>(index));
                present[i] = written ? 1 : 0;
                gaps = gaps || !written;
                buffer[i] = written ? column[static_cast<size_t>(index)] : missing;
                if (inColumn && !written)
                    ++neverWritten;
                if (!inColumn && unread)
                    unread->add(UnreadableEvents::Features, i, selection.size(), reason, name);
            }
            if (column.empty()) {
                if (unread)
                    unread->leaveOut(UnreadableEvents::Features, name);
                continue;
            }
            if (neverWritten > 0 && unread)
                unread->neverWritten(name, neverWritten);
            Hdf5Locker lock(hdf5Mutex());
            const std::string path = "/events/" + name;
            // A computed column is no part of the source file: it has no attributes there, and
            // those of a file column it replaced describe other values.
            const ObjectAttributes attributes =
                reader.isComputedFeature(name) ? ObjectAttributes() : reader.readObjectAttributes(path);
            quietLibrary();
            H5::DataSet set = writeColumn(*file, path, buffer, present, gaps);
            copyObjectAttributes(set.getId(), path, attributes, notices, unread);
            if (unread)
                unread->wrote(UnreadableEvents::Features);
        } catch (const H5::Exception& e) {
            report("Error writing feature '" + name + "': ", e);
            ok = false;
        }
    }
    return ok;
}

bool writeImages(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                 UnreadableEvents* unread, std::vector<std::string>* notices)
{
    return writeFrames(file, reader, selection, false, unread, notices);
}

bool writeMasks(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                UnreadableEvents* unread, std::vector<std::string>* notices)
{
    return writeFrames(file, reader, selection, true, unread, notices);
}

bool writeTraces(FileHandle& file, const RTDCReader& reader, const std::vector<int>& selection,
                 UnreadableEvents* unread, std::vector<std::string>* notices)
{
    if (!file)
        return false;
    if (selection.empty() || !reader.hasTraces())
        return true;
    beginStep();
    try {
        failIfInjected("traces");
        H5::Group group;
        {
            Hdf5Locker lock(hdf5Mutex());
            group = file->createGroup("/events/trace");
            const ObjectAttributes attributes = reader.readObjectAttributes("/events/trace");
            quietLibrary();
            copyObjectAttributes(group.getId(), "/events/trace", attributes, notices, unread);
        }
        const std::uint64_t length = reader.traceLength();
        if (length == 0)
            return true;
        if (unread)
            unread->ask(UnreadableEvents::Traces);
        const size_t rowBytes = static_cast<size_t>(length) * sizeof(float);
        for (const std::string& name : reader.traceNames()) {
            H5::DataSet set;
            {
                Hdf5Locker lock(hdf5Mutex());
                quietLibrary();
                set = createPerEventSet(group, name, H5::PredType::IEEE_F32LE, {selection.size(), length});
                // A derived trace is no part of the source file.
                if (!reader.isDerivedTrace(name)) {
                    const std::string place = "/events/trace/" + name;
                    const ObjectAttributes attributes = reader.readObjectAttributes(place);
                    quietLibrary();
                    copyObjectAttributes(set.getId(), place, attributes, notices, unread);
                }
            }
            const RowRanges never = reader.unwrittenTraceRows(name);
            writeDeflatedRows(set, selection.size(), rowBytes, [&](size_t position, unsigned char* row) {
                const int index = selection[position];
                // Unreported: a damaged trace would log a line per event; counted instead.
                std::string failure;
                std::vector<float> trace;
                if (index >= 0)
                    trace = reader.getTraceUnreported(name, static_cast<std::uint64_t>(index), failure);
                if (trace.empty() && index >= 0 && rowsHold(never, static_cast<std::uint64_t>(index))) {
                    if (unread)
                        unread->neverWritten("trace " + name, 1, true);
                    return false;
                }
                if (trace.empty()) {
                    if (unread)
                        unread->add(UnreadableEvents::Traces, position, selection.size(),
                                    failure.empty() ? "the trace '" + name + "' holds no row for the event" : failure,
                                    name);
                    return false;
                }
                const size_t samples = std::min<size_t>(trace.size(), static_cast<size_t>(length));
                std::memcpy(row, trace.data(), samples * sizeof(float)); // the rest stays 0
                if (unread)
                    unread->wrote(UnreadableEvents::Traces);
                return true;
            });
            Hdf5Locker lock(hdf5Mutex());
            quietLibrary();
            set.close();
        }
        return true;
    } catch (const H5::Exception& e) {
        report("Error writing traces: ", e);
        return false;
    }
}

bool close(FileHandle& file)
{
    Hdf5Locker lock(hdf5Mutex());
    beginStep();
    if (!file)
        return true;
    try {
        failIfInjected("close");
    } catch (const H5::Exception& e) {
        report("Error closing file: ", e);
        return false;
    }
    try {
        file->close();
        file.reset();
        return true;
    } catch (const H5::Exception& e) {
        report("Error closing file: ", e);
        // The library (1.10) leaves a file whose close failed half taken down, and closing
        // it again, as the object's destructor would, crashes: the object is let go.
        static_cast<void>(file.release());
        return false;
    }
}

void closeNoThrow(FileHandle& file) noexcept
{
    Hdf5Locker lock(hdf5Mutex());
    try {
        file.reset();
    } catch (...) {
        // The file object is gone whatever its close reported; nothing else to do.
    }
}

} // namespace Tervane3::RtdcWriter
