#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Opens a regular file for reading without ever waiting, and gives its size: a FIFO, a
// socket, a device or a directory is never read. nullptr when the path cannot be opened or
// names no regular file; not_regular then says which.
std::FILE* open_regular_file(const std::string& path, uint64_t& size, bool& not_regular);

// Reads count bytes from the offset of the file that a stream opened by open_regular_file
// reads, in one call to the system where it can; false unless all of them were read (a read
// error, or a file that has shrunk). The stream is not read from afterwards: where it would
// read next is unknown.
bool read_at(std::FILE* stream, uint64_t offset, unsigned char* bytes, size_t count);

// Whether the file that a stream opened by open_regular_file reads ends at offset: a read
// there finds nothing. False where it finds a byte, and where it fails.
bool ends_at(std::FILE* stream, uint64_t offset);

// Whether two paths may name one file, whether it exists yet or not: where both exist, the
// same device and inode (on Windows the same volume serial number and file index); or the
// same folder, by that identity, and names in it that differ at most in case, as a file
// system that ignores case compares them (on one that keeps case apart, this is on the safe
// side). Links are followed at any depth, by their text where they lead nowhere yet. A
// folder that does not exist yet counts by the nearest one above it that does, and the
// names below that, with . and .. taken as written.
bool same_file(const std::string& first, const std::string& second);

// The path that the name leads to: every link on the way, the last name's too, replaced by
// its text, at any depth, so that the path's last name is the file's own. The path as it is
// where that cannot be told.
std::string followed_path(const std::string& path);

// The name with each character folded by Unicode's simple case folding; bytes that are no
// UTF-8 stay as they are. Two names that differ only in case fold to one.
std::string case_folded(const std::string& name);
bool same_name_but_case(const std::string& first, const std::string& second);

// The one rule for every file the programs write. An output that is one of the run's
// sources is refused before anything is read or written: source_matching_output gives the
// index of the first source that is the same file, or -1. An existing output that is a
// directory is refused; one that is a device, a FIFO or a socket is written in place and
// never replaced, as cp does; anything else gets a new file that takes its place whole.
int source_matching_output(const std::string& output, const std::vector<std::string>& sources);
bool is_directory(const std::string& path);

// An output that appears whole or not at all. Its folder is opened once, and every step of
// the output (the new file, what an existing one is, the rename, any removal) goes through
// that folder as it was opened, whatever is renamed or swapped for a link later. An existing
// final_name is opened once, without waiting and without emptying it, and what it is
// decides, on that open file: a device or a FIFO with a reader is written in place through
// it; a FIFO without a reader or a socket is refused at once; anything else is closed
// unwritten, and the bytes go to a new file, created exclusively beside final_name under a
// short fresh name (.plom and six random letters, so that any name the file system takes
// can be written) with the permissions of a new file, which takes final_name's place only
// when committed. In a folder that others may write into, another user's link, FIFO or
// device is never written through, and another user's folder, or a link to one, is never
// written into (last_output_refusal says so). Until the new file is committed or
// discarded, a signal that would end the process removes it first and then ends the
// process as that signal does: on POSIX every one a process can catch but SIGPIPE and
// SIGXFSZ, which prepare_standard_streams ignores, and the faults of the program's own
// instructions; on Windows Ctrl-C, Ctrl-Break, closing the console window, logging off and
// shutting down. One output at a time; nullptr when it cannot be created.
std::FILE* create_output(const std::string& final_name);

// Why the last create_output gave no stream, or make_private_folder no folder.
enum class OutputRefusal {
    none,           // not refused: it could not be made (no right to write, a full disk)
    others_entry,   // another user's link, FIFO or device at the output's name
    others_folder,  // another user's folder, or a link of theirs to one, or a temporary
                    // folder where someone else can rename entries
};
OutputRefusal last_output_refusal();

// Closes the stream and puts the new file in final_name's place. False when that fails;
// the new file is then removed and final_name left as it was.
bool commit_output(std::FILE* stream, const std::string& final_name);

// Closes the stream and removes the new file.
void discard_output(std::FILE* stream);

// Writes bytes as one output, by the rule above: whole or not at all. False where it cannot.
bool write_whole_output(const std::string& path, std::string_view bytes);

// Creates a directory; true when it exists afterwards. One made now is the run's own:
// outputs in it go through the folder made, never through a link put in its place.
bool make_directory(const std::string& path);

// The path of name in folder: the system's separator between the two, unless the folder is
// empty or ends in a separator (or on Windows in a drive's colon). Windows takes only \ in a
// \\?\ path.
std::string path_in_folder(const std::string& folder, const std::string& name);

// Whether two file names, or two paths written alike but for case, name one file as the
// system compares names: byte for byte on POSIX, without regard to case on Windows.
bool same_file_name(const std::string& first, const std::string& second);

// The user's folder for temporary files: TMPDIR or /tmp on POSIX (an empty TMPDIR counts as
// none), GetTempPathW on Windows.
std::string temporary_folder();

// A new folder of the caller's own in the temporary folder, named prefix and six random
// letters, created exclusively (mode 0700) and used from then on through the descriptor
// that made it: no other user can have put anything in it or guess its name. On POSIX a
// TMPDIR where someone other than the user or root could rename an entry is passed over
// (named in passed_over) for /tmp, and /tmp likewise. Until a file is committed in it, an
// ending signal or a failed output removes it. Empty where it cannot be made.
std::string make_private_folder(const std::string& prefix, std::string& passed_over);

// Where the file name starts in a path: just past the last directory separator (and on
// Windows past a drive's colon).
size_t file_name_start(const std::string& path);
