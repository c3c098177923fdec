// A disk that runs full, without a device file or a mount: while an instance lives, this
// process may not make a file larger than `bytes` (RLIMIT_FSIZE, which binds root as well);
// a write beyond it fails with EFBIG ("File too large") instead of raising SIGXFSZ. Keep the
// window short: the test's own output, where it goes to a file rather than a pipe, is cut
// there too.
// Not for the .rtdc writer: HDF5 1.10 crashes on leaving the library after a file whose
// close failed.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace Tervane3::Test {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
    bool active = false;
};

} // namespace Tervane3::Test
