// A file handed to the program is read from its own bytes only. HDF5 can make a dataset
// whose values lie elsewhere: raw data in other files (external storage, which may name any
// path, a device or a FIFO), a virtual dataset mapped onto datasets of other files, an
// external link to an object of another file, a filter loaded as a plugin from disk. None of
// these is followed: such a dataset is refused with its reason, and nothing is opened on its
// behalf.
#pragma once

#include <H5Ipublic.h>

#include <string>

namespace Tervane3 {

// Process-wide and idempotent; any thread. Switches the library's loading of filter plugins
// off and makes every external link fail to resolve instead of opening the file it names.
// Called before any file is opened (the reader and the reference files call it themselves).
void confineHdf5ToOwnFiles();

// Empty when every value of the open dataset lies in the file that holds it (compact,
// contiguous or chunked storage of its own); otherwise why not, in plain words ("its values
// are stored in another file ('raw.bin')", "it is a virtual dataset, mapped onto other
// datasets"). Caller holds hdf5Mutex().
std::string foreignStorageReason(hid_t dataset);

// Empty when `name` (one path element) in the group is a hard link, or a soft link that
// leads to an object of the file itself; otherwise why it is not followed ("it is a link into
// another file ('other.h5', object '/events/deform')", "it is a soft link to '/events/b',
// which leads in a loop"), also when there is no such link. A soft link is resolved element
// by element here, without the library traversing anything. Caller holds hdf5Mutex().
std::string linkReason(hid_t group, const std::string& name);
// Whether `name` in the group is a soft link (a name for an object of the same file: one
// that leads nowhere is damage, not data kept elsewhere). Caller holds hdf5Mutex().
bool isSoftLink(hid_t group, const std::string& name);
// Whether a member that linkReason() gave `reason` for is damage of the file: a soft link that
// loops or leads to nothing. One that leads into another file, directly or through a soft
// link, is data kept elsewhere on purpose: not read, but no damage. Caller holds hdf5Mutex().
bool isBrokenLink(hid_t group, const std::string& name, const std::string& reason);

} // namespace Tervane3
