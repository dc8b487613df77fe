#include "imaging/decode/PlainFile.h"

#include "platform/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qm {

bool DecodeRegularFile(const QString& path, size_t headBytes, const std::function<bool(const uint8_t* head)>& matches,
                       const std::function<bool(int fd, CellPicture& decoded)>& decode, CellPicture& out)
{
    // Opened without blocking, so that a FIFO does not hang the open itself.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st { };
    std::vector<uint8_t> head(headBytes);
    bool ok = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head.data(), headBytes, 0) == ssize_t(headBytes) &&
        matches(head.data())) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        CellPicture decoded;
        try {
            ok = decode(fd, decoded);
        } catch (...) {
            ok = false;   // a bitmap that could not be made: the general decoder reports it
        }
        if (ok) out = std::move(decoded);
    }
    ::close(fd);
    return ok;
}

}   // namespace qm
