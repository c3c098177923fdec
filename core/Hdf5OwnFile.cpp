// Keeping the HDF5 library inside the file it was handed.
#include "core/Hdf5OwnFile.h"

#include "core/Hdf5Lock.h"

#include <H5Dpublic.h>
#include <H5Lpublic.h>
#include <H5PLpublic.h>
#include <H5Ppublic.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Tervane3 {

namespace {

// Replaces the library's own class of external links: the link's value stays readable (for
// the reason shown to the user), but following it fails, so no other file is opened.
hid_t refuseTraversal(const char*, hid_t, const void*, size_t, hid_t, hid_t)
{
    return -1;
}

ssize_t copyLinkValue(const char*, const void* value, size_t valueSize, void* buffer, size_t bufferSize)
{
    if (buffer && value)
        std::memcpy(buffer, value, std::min(valueSize, bufferSize));
    return static_cast<ssize_t>(valueSize);
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

} // namespace

void confineHdf5ToOwnFiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Hdf5Locker lock(hdf5Mutex());
        H5open();
        H5PLset_loading_state(0);
        H5L_class_t external{};
        external.version = H5L_LINK_CLASS_T_VERS;
        external.id = H5L_TYPE_EXTERNAL;
        external.comment = "external link (not followed)";
        external.trav_func = refuseTraversal;
        external.query_func = copyLinkValue;
        H5Lregister(&external);
    });
}

std::string foreignStorageReason(hid_t dataset)
{
    const hid_t create = H5Dget_create_plist(dataset);
    if (create < 0)
        return "its storage properties cannot be read";
    std::string reason;
    if (H5Pget_layout(create) == H5D_VIRTUAL) {
        reason = "it is a virtual dataset, mapped onto other datasets";
        std::size_t mappings = 0;
        if (H5Pget_virtual_count(create, &mappings) >= 0 && mappings > 0) {
            const ssize_t length = H5Pget_virtual_filename(create, 0, nullptr, 0);
            if (length > 0) {
                std::vector<char> name(static_cast<std::size_t>(length) + 1, '\0');
                H5Pget_virtual_filename(create, 0, name.data(), name.size());
                const std::string source(name.data());
                reason += source == "." ? " of this file" : " of the file " + quoted(source);
            }
        }
    } else if (H5Pget_external_count(create) != 0) {
        reason = "its values are stored in another file";
        char name[512] = {};
        off_t offset = 0;
        hsize_t size = 0;
        if (H5Pget_external_count(create) > 0 && H5Pget_external(create, 0, sizeof name - 1, name, &offset, &size) >= 0)
            reason += " (" + quoted(name) + ")";
    }
    H5Pclose(create);
    return reason;
}

std::string linkReason(hid_t group, const std::string& name)
{
    H5L_info_t info{};
    if (H5Lexists(group, name.c_str(), H5P_DEFAULT) <= 0 || H5Lget_info(group, name.c_str(), &info, H5P_DEFAULT) < 0)
        return "there is no such object";
    if (info.type == H5L_TYPE_HARD || info.type == H5L_TYPE_SOFT)
        return {};
    if (info.type == H5L_TYPE_EXTERNAL) {
        std::vector<char> value(info.u.val_size + 1, '\0');
        const char* file = nullptr;
        const char* object = nullptr;
        unsigned flags = 0;
        if (H5Lget_val(group, name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) >= 0
            && H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &file, &object) >= 0 && file && object)
            return "it is a link into another file (" + quoted(file) + ", object " + quoted(object) + ")";
        return "it is a link into another file";
    }
    return "it is a link of a kind this program does not follow";
}

} // namespace Tervane3
