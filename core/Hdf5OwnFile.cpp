// Keeping the HDF5 library inside the file it was handed.
#include "core/Hdf5OwnFile.h"

#include "core/Hdf5Lock.h"

#include <H5Dpublic.h>
#include <H5Epublic.h>
#include <H5Opublic.h>
#include <H5Lpublic.h>
#include <H5PLpublic.h>
#include <H5Ppublic.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Tervane3 {

namespace {

// How a soft link that leaves the file is described; told apart from broken links by it.
const std::string kIntoAnotherFile = "leads into another file";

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

// "('other.h5', object '/events/deform')" for an external link, empty when its value cannot
// be read.
std::string externalTarget(hid_t group, const std::string& name, const H5L_info_t& info)
{
    std::vector<char> value(info.u.val_size + 1, '\0');
    const char* file = nullptr;
    const char* object = nullptr;
    unsigned flags = 0;
    if (H5Lget_val(group, name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) >= 0
        && H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &file, &object) >= 0 && file && object)
        return "(" + quoted(file) + ", object " + quoted(object) + ")";
    return {};
}

// Soft links followed before one counts as a chain no file needs (the library's own limit).
constexpr std::size_t kMostSoftLinks = 16;

// An object id that closes itself.
struct OwnedObject
{
    hid_t id = H5I_INVALID_HID;
    OwnedObject() = default;
    explicit OwnedObject(hid_t object)
        : id(object)
    {
    }
    ~OwnedObject()
    {
        if (id >= 0)
            H5Oclose(id);
    }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
    OwnedObject& operator=(OwnedObject&& other) noexcept
    {
        std::swap(id, other.id);
        return *this;
    }
};

// Follows `path` (absolute, or relative to `base`) one element at a time, each hard link
// opened by us and each soft link resolved by us, so that the library traverses nothing it
// would refuse or loop in. Empty when the path ends at an object of this file; otherwise
// what it meets ("leads in a loop", "does not exist", ...). `followed` holds the soft links
// taken so far (the group's address and the link's name).
std::string followPath(hid_t base, const std::string& path, std::vector<std::pair<haddr_t, std::string>>& followed)
{
    OwnedObject location(H5Oopen(base, path.rfind('/', 0) == 0 ? "/" : ".", H5P_DEFAULT));
    if (location.id < 0)
        return "does not exist";
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string element = path.substr(begin, end - begin);
        begin = end + 1;
        if (element.empty() || element == ".")
            continue;
        H5O_info_t here{};
        if (H5Oget_info2(location.id, &here, H5O_INFO_BASIC) < 0 || here.type != H5O_TYPE_GROUP
            || H5Lexists(location.id, element.c_str(), H5P_DEFAULT) <= 0)
            return "does not exist";
        H5L_info_t info{};
        if (H5Lget_info(location.id, element.c_str(), &info, H5P_DEFAULT) < 0)
            return "does not exist";
        if (info.type == H5L_TYPE_HARD) {
            OwnedObject next(H5Oopen(location.id, element.c_str(), H5P_DEFAULT));
            if (next.id < 0)
                return "does not exist";
            location = std::move(next);
            continue;
        }
        if (info.type == H5L_TYPE_EXTERNAL) {
            const std::string target = externalTarget(location.id, element, info);
            return kIntoAnotherFile + (target.empty() ? std::string() : " " + target);
        }
        if (info.type != H5L_TYPE_SOFT)
            return "passes through a link of a kind this program does not follow";
        const std::pair<haddr_t, std::string> link{here.addr, element};
        if (std::find(followed.begin(), followed.end(), link) != followed.end())
            return "leads in a loop";
        if (followed.size() >= kMostSoftLinks)
            return "passes through more than " + std::to_string(kMostSoftLinks) + " soft links";
        followed.push_back(link);
        std::vector<char> value(info.u.val_size + 1, '\0');
        if (H5Lget_val(location.id, element.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) < 0)
            return "does not exist";
        const std::string rest = path.substr(std::min(begin, path.size()));
        // The rest of the path continues from where the soft link leads.
        const std::string target(value.data());
        if (rest.empty())
            return followPath(location.id, target, followed);
        return followPath(location.id, target + "/" + rest, followed);
    }
    return {};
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
    if (info.type == H5L_TYPE_HARD)
        return {};
    if (info.type == H5L_TYPE_SOFT) {
        // Resolved here: the library would give up on a loop or a link into another file with
        // an error that says neither, and the member would be dropped without a word.
        std::vector<char> value(info.u.val_size + 1, '\0');
        if (H5Lget_val(group, name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) < 0)
            return "it is a soft link whose target cannot be read";
        const std::string target(value.data());
        std::string outcome;
        H5E_BEGIN_TRY
        {
            H5O_info_t here{};
            std::vector<std::pair<haddr_t, std::string>> followed;
            if (H5Oget_info2(group, &here, H5O_INFO_BASIC) >= 0)
                followed.emplace_back(here.addr, name);
            outcome = followPath(group, target, followed);
        }
        H5E_END_TRY;
        if (outcome.empty())
            return {};
        return "it is a soft link to " + quoted(target) + ", which " + outcome;
    }
    if (info.type == H5L_TYPE_EXTERNAL) {
        const std::string target = externalTarget(group, name, info);
        return "it is a link into another file" + (target.empty() ? std::string() : " " + target);
    }
    return "it is a link of a kind this program does not follow";
}

bool isBrokenLink(hid_t group, const std::string& name, const std::string& reason)
{
    return isSoftLink(group, name) && reason.find(kIntoAnotherFile) == std::string::npos;
}

bool isSoftLink(hid_t group, const std::string& name)
{
    H5L_info_t info{};
    return H5Lexists(group, name.c_str(), H5P_DEFAULT) > 0 && H5Lget_info(group, name.c_str(), &info, H5P_DEFAULT) >= 0
           && info.type == H5L_TYPE_SOFT;
}

} // namespace Tervane3
