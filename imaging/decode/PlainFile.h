#pragma once
// How the cells' own readers open a file: only a regular file (a FIFO would block the reader),
// only when its first bytes are the format's, and any failure or exception of the decode is a
// plain "no", after which the general decoder decides.
#include "imaging/decode/CellDecode.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qm {

// `decode` gets the open file (blocking reads, at offset 0) and a picture to fill; `out` is set
// only when it returns true. `matches` is called with the file's first `headBytes` bytes.
bool DecodeRegularFile(const QString& path, size_t headBytes, const std::function<bool(const uint8_t* head)>& matches,
                       const std::function<bool(int fd, CellPicture& decoded)>& decode, CellPicture& out);

}   // namespace qm
