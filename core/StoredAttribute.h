// One root attribute of a measurement as its file stores it, kept so that an export can
// write it again unchanged: its type in the library's serialised form, its shape and its
// elements. A plain value like the metadata that holds it; needs no lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tervane3 {

struct StoredAttribute
{
    std::string name;
    // The type as H5Tencode writes it; H5Tdecode gives it back.
    std::vector<unsigned char> type;
    // No elements at all (a null data space, as h5py stores an empty value).
    bool empty = false;
    // The dimensions; none for a scalar.
    std::vector<std::uint64_t> dims;
    // The elements in the stored type, byte for byte; empty for variable-length strings.
    std::vector<unsigned char> bytes;
    // The elements of a variable-length string attribute, in storage order.
    std::vector<std::string> texts;
};

// A root attribute an export cannot write again, with why in a few words ("an object
// reference, which points into the source file"). Without a name the reason names what is
// missing itself (attributes past a break in the file's table of them).
struct UnkeptAttribute
{
    std::string name;
    std::string reason;
};

// The attributes of one object below the root of a measurement (its /events group, a column,
// the image or mask stack, the trace group or a trace), for an export to carry over as the
// source stores them: those kept, those that cannot be kept (with why), and the text of those
// that have one (scalar numbers and texts, in the metadata's text form), each in the order
// read.
struct ObjectAttributes
{
    std::vector<StoredAttribute> stored;
    std::vector<UnkeptAttribute> unkept;
    std::vector<std::pair<std::string, std::string>> texts;
    // None could be read because the file changed on disk since it was opened: the change
    // (RTDCReader::changedOnDisk), which an export names once for the whole file.
    std::string changed;
};

// "'<name>': <reason>", or the reason alone without a name: one line of what an export
// leaves out.
inline std::string describeUnkept(const UnkeptAttribute& unkept)
{
    return unkept.name.empty() ? unkept.reason : "'" + unkept.name + "': " + unkept.reason;
}

} // namespace Tervane3
