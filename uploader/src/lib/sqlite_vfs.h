// The file layer under every SQLite database of the program: SQLite's default file system
// (VFS), wrapped so that SQLite only ever opens regular files.
//
// SQLite opens a database's side files by name, whenever it needs them and not only when the
// database is opened: the rollback journal at the start of every transaction (to look for a
// hot journal, read-only and blocking), the write-ahead log and the shared-memory index when a
// WAL database is first read. Anyone can leave something else under those names in the data
// folder: a FIFO holds a blocking open for ever (and a pause cannot end it), a link to a device
// such as /dev/zero reads without end, a link elsewhere sends SQLite's writes out of the
// folder, and SQLite deletes its journal and log by name, whatever has taken their place.
//
// The wrapper therefore
// - checks with lstat, before SQLite's own open, that every named file it opens (the
//   database, its rollback journal, its write-ahead log) is a regular file or absent; a link,
//   a FIFO, a socket, a directory or a device is refused with SQLITE_CANTOPEN, so the
//   statement that needed it fails at once;
// - does the same for the shared-memory file, which SQLite does not open through xOpen but
//   inside the database file's xShmMap: the wrapper's own file methods forward every call and
//   check "<database>-shm" before the mapping that opens it;
// - deletes (xDelete, and xShmUnmap's delete flag) only regular files, so what was planted in
//   SQLite's place is never removed.
// The check and SQLite's open are two steps: an entry swapped in between them by a racing
// process is not seen. What this guards against is what is left lying in the folder, which
// the check always sees.
//
// A refusal is remembered for the calling thread, named by the file's last component (errors
// travel to the receiver in the journal, so they never carry the data folder's path), and the
// SQLite wrapper puts it in place of SQLite's generic "unable to open database file".
#pragma once

#include <string>

namespace reelhaul {

// The name of the wrapping VFS, registered (not as the default) on the first call. Empty when
// SQLite has no default VFS to wrap.
const char* regular_files_vfs();

// The description of the last file the VFS refused on this thread ("x.sqlite-wal is not a
// regular file"), or empty; the note is cleared by the call.
std::string take_vfs_refusal();

}  // namespace reelhaul
