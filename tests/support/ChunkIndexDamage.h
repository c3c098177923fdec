// The index-damage table of chunked measurements: a measurement whose parts (a column, the
// image and mask stacks, a trace) are stored one row per chunk under an index of two levels,
// and the damage a few changed bytes of that index do (an entry dropped from an inner node or
// a leaf, a long part's key moved past its end, a chunk moved out), with the reason the reader
// and the probe give for each. Shared by the reader's tests and the probe runner's.
#pragma once

#include "core/Hdf5Lock.h"
#include "support/ChunkTreeBytes.h"
#include "support/DamagedCopy.h"
#include "support/StoredParts.h"

#include <H5Cpp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Tervane3::Test::ChunkIndexDamage {

// Enough rows of one row per chunk for an index of two levels (a node lists 64 chunks at most).
inline constexpr hsize_t kEvents = 100;
// Rows a long part holds past the events (resized past them, legal).
inline constexpr hsize_t kSurplus = 12;
inline constexpr hsize_t kHeight = 3;
inline constexpr hsize_t kWidth = 4;
inline constexpr hsize_t kSamples = 7;

using Test::Part;
enum class Damage { None, InnerNodeEntry, LeafEntry, LongKeyPastEnd, ChunkMovedOut };

inline double deformAt(hsize_t row)
{
    return 0.01 + 0.001 * static_cast<double>(row);
}

inline std::uint8_t pixelAt(hsize_t row, hsize_t i, bool mask)
{
    return static_cast<std::uint8_t>(mask ? 1 + (row + i) % 2 : 1 + (row * 7 + i) % 250);
}

inline float sampleAt(hsize_t row, hsize_t i)
{
    return static_cast<float>(1 + (row * 3 + i) % 900);
}

// A measurement of kEvents events, each part in chunks of one row (deflated where the
// instrument deflates); `longPart` holds kSurplus rows more, every one written, and may grow.
// Two contiguous columns hold the event count.
inline void writeMeasurement(const std::string& path, Part longPart, bool isLong)
{
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_TRUNC);
    H5::Group events = file.createGroup("/events");
    const auto rowsOf = [&](Part part) { return isLong && part == longPart ? kEvents + kSurplus : kEvents; };
    for (const char* name : {"area_um", "bright_avg"}) {
        const std::vector<double> values(kEvents, 1.5);
        events.createDataSet(name, H5::PredType::IEEE_F64LE, H5::DataSpace(1, &kEvents))
            .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
    // `part` is the one that may be long; nothing else is.
    const auto create = [&](H5::Group& group, const std::string& name, bool mayBeLong, Part part,
                            const H5::PredType& type, std::vector<hsize_t> dims, bool deflate) {
        std::vector<hsize_t> chunk = dims;
        chunk[0] = 1;
        const bool longOne = mayBeLong && isLong && part == longPart;
        dims[0] = longOne ? kEvents + kSurplus : kEvents;
        std::vector<hsize_t> most = dims;
        if (longOne)
            most[0] = H5S_UNLIMITED;
        H5::DSetCreatPropList plist;
        plist.setChunk(static_cast<int>(chunk.size()), chunk.data());
        if (deflate)
            plist.setDeflate(4);
        return group.createDataSet(name, type, H5::DataSpace(static_cast<int>(dims.size()), dims.data(), most.data()),
                                   plist);
    };
    {
        H5::DataSet set = create(events, "deform", true, Part::Column, H5::PredType::IEEE_F64LE, {kEvents}, false);
        std::vector<double> values(rowsOf(Part::Column));
        for (hsize_t i = 0; i < values.size(); ++i)
            values[i] = deformAt(i);
        set.write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
    for (const bool mask : {false, true}) {
        const Part part = mask ? Part::Mask : Part::Image;
        H5::DataSet set = create(events, mask ? "mask" : "image", true, part, H5::PredType::STD_U8LE,
                                 {kEvents, kHeight, kWidth}, true);
        std::vector<std::uint8_t> pixels;
        for (hsize_t e = 0; e < rowsOf(part); ++e)
            for (hsize_t i = 0; i < kHeight * kWidth; ++i)
                pixels.push_back(pixelAt(e, i, mask));
        set.write(pixels.data(), H5::PredType::NATIVE_UINT8);
    }
    H5::Group traces = events.createGroup("trace");
    for (const char* name : {"fl1_median", "fl2_median"}) {
        const bool first = std::string(name) == "fl1_median";
        const hsize_t rows = first ? rowsOf(Part::Trace) : kEvents;
        H5::DataSet set = create(traces, name, first, Part::Trace, H5::PredType::IEEE_F32LE, {kEvents, kSamples}, true);
        std::vector<float> samples;
        for (hsize_t e = 0; e < rows; ++e)
            for (hsize_t i = 0; i < kSamples; ++i)
                samples.push_back(sampleAt(e, i));
        set.write(samples.data(), H5::PredType::NATIVE_FLOAT);
    }
}

inline std::string partName(Part part)
{
    switch (part) {
    case Part::Column:
        return "deform";
    case Part::Image:
        return "image";
    case Part::Mask:
        return "mask";
    case Part::Trace:
        return "fl1_median";
    }
    return {};
}

inline std::string datasetOf(Part part)
{
    return part == Part::Trace ? "/events/trace/fl1_median" : "/events/" + partName(part);
}

inline std::size_t rankOf(Part part)
{
    return part == Part::Column ? 1 : part == Part::Trace ? 2 : 3;
}

inline std::string damageName(Damage damage)
{
    switch (damage) {
    case Damage::None:
        return "sound";
    case Damage::InnerNodeEntry:
        return "entry dropped from an inner node";
    case Damage::LeafEntry:
        return "entry dropped from a leaf";
    case Damage::LongKeyPastEnd:
        return "a long part's key moved past its end";
    case Damage::ChunkMovedOut:
        return "a chunk moved out";
    }
    return {};
}

// Damages the part's index as the case says; returns the reason the reader must give and the
// rows whose chunk the index no longer lists where it should. `ok` false when the index is not
// the one the case is made for.
inline std::string damageIndex(const std::string& file, Part part, Damage damage, std::vector<hsize_t>& lostRows, bool& ok)
{
    ok = false;
    std::vector<char> bytes = readFileBytes(file);
    const std::vector<ChunkTreeNode> nodes = chunkTreeNodes(bytes, file, datasetOf(part));
    const std::size_t rank = rankOf(part);
    if (nodes.size() < 3 || nodes.front().level != 1 || nodes[1].level != 0) {
        ADD_FAILURE() << "no index of two levels";
        return {};
    }
    const ChunkTreeNode& root = nodes.front();
    std::string reason;
    const auto rowsText = [](hsize_t from, hsize_t to) {
        return "its index of chunks no longer lists the chunks of rows " + std::to_string(from) + "–"
               + std::to_string(to);
    };
    switch (damage) {
    case Damage::None:
        ok = true;
        return {};
    case Damage::InnerNodeEntry: {
        // The root's last child: every row from its first key to the end.
        const hsize_t from = keyRow(bytes, root, rank, root.entries - 1);
        dropLastEntry(bytes, root);
        for (hsize_t r = from; r < kEvents; ++r)
            lostRows.push_back(r);
        reason = rowsText(from, kEvents - 1);
        break;
    }
    case Damage::LeafEntry: {
        // The first leaf's last chunk, which the next leaf does not take up.
        const ChunkTreeNode& leaf = nodes[1];
        const hsize_t row = keyRow(bytes, leaf, rank, leaf.entries - 1);
        if (keyRow(bytes, leaf, rank, leaf.entries) != row + 1) {
            ADD_FAILURE() << "the next leaf does not start at row " << row + 1;
            return {};
        }
        dropLastEntry(bytes, leaf);
        lostRows.push_back(row);
        reason = "its index of chunks no longer lists the chunks of row " + std::to_string(row);
        break;
    }
    case Damage::LongKeyPastEnd: {
        // The chunk of the last event's row moved just past the part's end: it reads as one
        // of the rows the part holds past the events.
        for (const ChunkTreeNode& node : nodes) {
            if (node.level != 0)
                continue;
            for (std::size_t i = 0; i < node.entries; ++i) {
                if (keyRow(bytes, node, rank, i) == kEvents - 1)
                    setKeyRow(bytes, node, rank, i, kEvents + kSurplus);
            }
        }
        lostRows.push_back(kEvents - 1);
        reason = "its index of chunks no longer lists the chunks of row " + std::to_string(kEvents - 1);
        break;
    }
    case Damage::ChunkMovedOut: {
        const ChunkTreeNode& leaf = nodes[1];
        if (keyRow(bytes, leaf, rank, 0) != 0) {
            ADD_FAILURE() << "the first leaf does not start at row 0";
            return {};
        }
        setKeyRow(bytes, leaf, rank, 0, 5000);
        lostRows.push_back(0);
        reason = "its index of chunks no longer lists the chunks of row 0";
        break;
    }
    }
    writeFileBytes(file, bytes);
    ok = true;
    return reason;
}

inline std::vector<double> storedRow(Part part, hsize_t e)
{
    std::vector<double> row;
    if (part == Part::Column)
        return {deformAt(e)};
    const hsize_t n = part == Part::Trace ? kSamples : kHeight * kWidth;
    for (hsize_t i = 0; i < n; ++i)
        row.push_back(part == Part::Trace ? sampleAt(e, i) : pixelAt(e, i, part == Part::Mask));
    return row;
}

inline std::string problemOf(Part part, const std::string& reason)
{
    switch (part) {
    case Part::Column:
        return "The feature 'deform' is damaged (" + reason + ").";
    case Part::Image:
        return "The image stack is damaged (" + reason + ").";
    case Part::Mask:
        return "The mask stack is damaged (" + reason + ").";
    case Part::Trace:
        return "The trace 'fl1_median' is damaged (" + reason + ").";
    }
    return {};
}

// One case's file: the measurement, written long where the damage needs it, and the damage.
// Returns the reason as damageIndex() does.
inline std::string writeCase(const std::string& file, Part part, Damage damage, std::vector<hsize_t>& lostRows,
                             bool& ok)
{
    writeMeasurement(file, part, damage == Damage::LongKeyPastEnd);
    return damageIndex(file, part, damage, lostRows, ok);
}

// What the reader's check and the probe say of a case: nothing for a sound file.
inline std::string caseProblem(Part part, Damage damage, const std::string& reason)
{
    return damage == Damage::None ? std::string() : problemOf(part, reason);
}

// Every case of the table, in the order the tests walk it.
constexpr Part kParts[] = {Part::Column, Part::Image, Part::Mask, Part::Trace};
constexpr Damage kDamages[] = {Damage::None, Damage::InnerNodeEntry, Damage::LeafEntry, Damage::LongKeyPastEnd,
                               Damage::ChunkMovedOut};

} // namespace Tervane3::Test::ChunkIndexDamage
