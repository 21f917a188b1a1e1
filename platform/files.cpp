/*
 * Builds the output-against-sources check and the one-call write on the per-system file functions.
 */
#include "platform/files.h"

int source_matching_output(const std::string& output, const std::vector<std::string>& sources) {
    for (size_t i = 0; i < sources.size(); ++i) {
        if (same_file(output, sources[i])) return static_cast<int>(i);
    }
    return -1;
}

bool write_whole_output(const std::string& path, std::string_view bytes) {
    std::FILE* stream = create_output(path);
    if (stream == nullptr) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        discard_output(stream);
        return false;
    }
    // Buffered bytes may reach the file only when this closes the stream, so a full fwrite count
    // is not yet success.
    return commit_output(stream, path);
}
