#include "platform/files.h"

bool write_whole_output(const std::string& path, std::string_view bytes) {
    std::FILE* stream = create_output(path);
    if (stream == nullptr) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        discard_output(stream);
        return false;
    }
    return commit_output(stream, path);
}
