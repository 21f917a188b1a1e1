// Writes the clip tests' fixture (tests/fixture.h) to the file named and prints its clips'
// edges as JSON, [[start, length], ...], for the page's browser test.
#include <cstdio>

#include "tests/fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_fixture FILE\n", stderr);
        return 2;
    }
    write_file(argv[1], fixture_source());
    std::string json = "[";
    for (const FixtureEdges& clip : FIXTURE_EDGES) {
        json += (json.size() > 1 ? ",[" : "[") + std::to_string(clip.start) + "," + std::to_string(clip.length) + "]";
    }
    return std::printf("%s]\n", json.c_str()) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
