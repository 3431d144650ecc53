/*
 * Reads at most maxBytes from the start of a file. Open and read errors are reported next to
 * whatever bytes were read.
 */
#include "platform/file_probe.h"

namespace platform {

FileStart readFileStart(const std::filesystem::path& path, std::size_t maxBytes)
{
    FileStart result;
    ReadOnlyFile file(path);
    result.openError = file.openError();
    // On an open failure the bytes stay empty and only openError is meaningful.
    if (!file.isOpen()) return result;
    result.bytes.resize(maxBytes);
    // The buffer is sized to maxBytes for the read, then shrunk to the count actually read.
    result.bytes.resize(file.read(result.bytes.data(), maxBytes));
    result.readError = file.readFailed();
    return result;
}

}  // namespace platform
