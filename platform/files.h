#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file for reading its bytes as they are; nullptr when it cannot be opened.
std::FILE* open_for_reading(const std::string& path);

// The size of the regular file a stream reads; false for anything else (a pipe, a device).
bool regular_file_size(std::FILE* stream, uint64_t& size);

// Reads count bytes from the offset of the file that a stream opened by open_for_reading
// reads, in one call to the system where it can; false unless all of them were read. The
// stream is not read from afterwards: where it would read next is unknown.
bool read_at(std::FILE* stream, uint64_t offset, unsigned char* bytes, size_t count);

// A file that appears whole or not at all. Its bytes go to a new file, created exclusively
// under a fresh name beside final_name with the permissions of a new file, and take
// final_name's place only when committed. Until then an interrupt (Ctrl-C or Ctrl-Break;
// SIGINT, SIGTERM or SIGHUP) removes the new file and then ends the process as an
// interrupted program ends there. One such file at a time; nullptr when it cannot be created.
std::FILE* create_temporary_output(const std::string& final_name);

// Closes the stream and puts the file in final_name's place. False when that fails; the
// new file is then removed and final_name left as it was.
bool commit_temporary_output(std::FILE* stream, const std::string& final_name);

// Closes the stream and removes the new file.
void discard_temporary_output(std::FILE* stream);

// Creates a directory; true when it exists afterwards.
bool make_directory(const std::string& path);

// True where the path names a directory (a folder, a drive's root).
bool is_directory(const std::string& path);

// The user's folder for temporary files: TMPDIR or /tmp on POSIX, GetTempPathW on Windows.
std::string temporary_folder();

// Where the file name starts in a path: just past the last directory separator (and on
// Windows past a drive's colon).
size_t file_name_start(const std::string& path);
