/*
 * Registers a VFS that forwards every call to SQLite's default VFS. Before a named file is opened
 * or deleted, and before the main database's shared-memory file is first mapped, it checks that
 * file with lstat. vfs_open lays a GuardedFile header in front of the default VFS's file, within
 * the one allocation SQLite makes for it. It points SQLite at a method table whose entries forward
 * to the real file's methods. A refusal goes into the thread-local t_refusal, which
 * take_vfs_refusal hands to the SQLite wrapper.
 */
#include "lib/sqlite_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

namespace reelhaul {
namespace {

// Keeps one note per thread, so connections on different threads do not see each other's refusals.
// A new refusal replaces an unread one.
thread_local std::string t_refusal;

// The forwarding functions read this without a lock. It is written inside call_once before
// registration, so no forwarding call can run earlier.
sqlite3_vfs* g_base = nullptr;  // the wrapped VFS, set once before registration

std::string last_component(std::string_view name) {
  // Only the last component goes into a refusal: "dir/x.sqlite-wal" gives "x.sqlite-wal", and a
  // name with no slash is kept whole.
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// True when `name` is a regular file or nothing at all (SQLite then creates it or reports it
// missing itself). Otherwise the refusal is noted for the thread.
bool regular_or_absent(const char* name) {
  struct stat st {};
  // lstat, not stat, so a link is judged as itself and refused whatever it points to.
  if (::lstat(name, &st) != 0) {
    if (errno == ENOENT) return true;
    // Any other lstat failure, such as a permission error, is also a refusal, with the system's
    // text.
    t_refusal = last_component(name) + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(st.st_mode)) return true;
  t_refusal = last_component(name) + " is not a regular file";
  return false;
}

// The wrapper's file: its own methods in front, the wrapped VFS's file right behind.
struct GuardedFile {
  sqlite3_file base;       // methods: kMethods, or null while nothing is open
  sqlite3_file* real;      // the wrapped VFS's file, in the same allocation
  char* shm_path;          // the main database's "-shm" name (sqlite3_malloc), else null
  bool shm_mapped;         // the shared-memory file is open under this file
};

// The header is rounded up to a multiple of 8 so that the real file behind it stays aligned; a
// 25-byte header would take 32.
constexpr int kHeader = static_cast<int>((sizeof(GuardedFile) + 7) & ~std::size_t{7});

GuardedFile* guarded(sqlite3_file* file) {
  return reinterpret_cast<GuardedFile*>(file);
}

sqlite3_file* real(sqlite3_file* file) {
  return guarded(file)->real;
}

const sqlite3_io_methods& io(sqlite3_file* file) {
  return *real(file)->pMethods;
}

int file_close(sqlite3_file* file) {
  GuardedFile* g = guarded(file);
  // The real file is forwarded its close first, and the shm name is freed after. This table is
  // installed only once the real open has succeeded.
  int rc = io(file).xClose(g->real);
  sqlite3_free(g->shm_path);
  g->shm_path = nullptr;
  return rc;
}

int file_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return io(f).xRead(real(f), out, amount, offset);
}
int file_write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
  return io(f).xWrite(real(f), in, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return io(f).xTruncate(real(f), size);
}
int file_sync(sqlite3_file* f, int flags) {
  return io(f).xSync(real(f), flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) {
  return io(f).xFileSize(real(f), size);
}
int file_lock(sqlite3_file* f, int level) {
  return io(f).xLock(real(f), level);
}
int file_unlock(sqlite3_file* f, int level) {
  return io(f).xUnlock(real(f), level);
}
int file_check_reserved_lock(sqlite3_file* f, int* out) {
  return io(f).xCheckReservedLock(real(f), out);
}
int file_control(sqlite3_file* f, int op, void* arg) {
  return io(f).xFileControl(real(f), op, arg);
}
int file_sector_size(sqlite3_file* f) {
  return io(f).xSectorSize(real(f));
}
int file_device_characteristics(sqlite3_file* f) {
  return io(f).xDeviceCharacteristics(real(f));
}

// The first mapping opens "<database>-shm" inside the wrapped VFS: checked here, since it
// never passes through xOpen.
int file_shm_map(sqlite3_file* f, int page, int page_size, int extend, void volatile** out) {
  GuardedFile* g = guarded(f);
  // Only the first map is checked, because later calls reuse the open file. Files other than a
  // main database have no shm_path and pass straight through.
  if (!g->shm_mapped && g->shm_path != nullptr && !regular_or_absent(g->shm_path)) {
    return SQLITE_IOERR_SHMOPEN;
  }
  int rc = io(f).xShmMap(g->real, page, page_size, extend, out);
  // SQLITE_READONLY still leaves the file open, for a read-only mapping, so it counts as mapped.
  if (rc == SQLITE_OK || rc == SQLITE_READONLY) g->shm_mapped = true;
  return rc;
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return io(f).xShmLock(real(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) {
  io(f).xShmBarrier(real(f));
}
int file_shm_unmap(sqlite3_file* f, int delete_flag) {
  GuardedFile* g = guarded(f);
  // The wrapped VFS deletes the shm file by name, so the name is checked before the delete flag is
  // passed on.
  if (delete_flag != 0 && g->shm_path != nullptr && !regular_or_absent(g->shm_path)) {
    delete_flag = 0;  // not SQLite's file any more: left where it is
    // Unmapping still goes ahead and succeeds, so the note is cleared rather than reported by a
    // later statement.
    t_refusal.clear();
  }
  // The file is marked unmapped before forwarding, so the next map checks the name again.
  g->shm_mapped = false;
  return io(f).xShmUnmap(g->real, delete_flag);
}
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return io(f).xFetch(real(f), offset, amount, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return io(f).xUnfetch(real(f), offset, page);
}

// One table per method version, so SQLite never calls a method that the wrapped file lacks.
constexpr sqlite3_io_methods methods(int version) {
  // The tables hold the same functions; only iVersion differs, and it tells SQLite which of them
  // it may call.
  return sqlite3_io_methods{version,
                            file_close,
                            file_read,
                            file_write,
                            file_truncate,
                            file_sync,
                            file_size,
                            file_lock,
                            file_unlock,
                            file_check_reserved_lock,
                            file_control,
                            file_sector_size,
                            file_device_characteristics,
                            file_shm_map,
                            file_shm_lock,
                            file_shm_barrier,
                            file_shm_unmap,
                            file_fetch,
                            file_unfetch};
}
const sqlite3_io_methods kMethods[] = {methods(1), methods(2), methods(3)};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
             int* out_flags) {
  GuardedFile* g = guarded(file);
  // Methods are nulled first, so that on any early return SQLite treats the file as never opened.
  g->base.pMethods = nullptr;
  // The real file sits kHeader bytes into the same buffer, which szOsFile sized as kHeader plus
  // the default VFS's file size.
  g->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
  g->real->pMethods = nullptr;
  g->shm_path = nullptr;
  g->shm_mapped = false;
  // Temporary files have no name: SQLite creates them itself, exclusively.
  if (name != nullptr && !regular_or_absent(name)) return SQLITE_CANTOPEN;
  if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
    // Only a main database gets a shm name, as only its xShmMap opens "<database>-shm". A failed
    // allocation fails the open.
    g->shm_path = sqlite3_mprintf("%s-shm", name);
    if (g->shm_path == nullptr) return SQLITE_NOMEM;
  }
  int rc = g_base->xOpen(g_base, name, g->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // SQLite only closes files whose methods are set; ours are not, so close the real one.
    if (g->real->pMethods != nullptr) g->real->pMethods->xClose(g->real);
    sqlite3_free(g->shm_path);
    g->shm_path = nullptr;
    return rc;
  }
  // The real file's version picks the table, clamped to 1..3, so SQLite is never offered a method
  // version above the real file's.
  int version = std::clamp(g->real->pMethods->iVersion, 1, 3);
  g->base.pMethods = &kMethods[version - 1];
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  struct stat st {};
  // A missing file falls through, so the default VFS handles it as it would without the wrapper.
  if (::lstat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    t_refusal = last_component(name) + " is not a regular file";
    return SQLITE_IOERR_DELETE;
  }
  return g_base->xDelete(g_base, name, sync_dir);
}

int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) {
  return g_base->xDlOpen(g_base, name);
}
void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
  g_base->xDlError(g_base, size, out);
}
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) {
  g_base->xDlClose(g_base, handle);
}
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return g_base->xRandomness(g_base, size, out);
}
int vfs_sleep(sqlite3_vfs*, int microseconds) {
  return g_base->xSleep(g_base, microseconds);
}
int vfs_current_time(sqlite3_vfs*, double* out) {
  return g_base->xCurrentTime(g_base, out);
}
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError(g_base, size, out);
}
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}

constexpr char kName[] = "reelhaul-regular-files";

}  // namespace

const char* regular_files_vfs() {
  static sqlite3_vfs vfs{};
  static bool registered = false;
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) return;
    g_base = base;
    // Version 2 at most: the system-call hooks of version 3 are not offered.
    vfs.iVersion = std::min(base->iVersion, 2);
    // Each file SQLite allocates for this VFS must hold the header and the default VFS's file
    // behind it.
    vfs.szOsFile = kHeader + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    vfs.xAccess = vfs_access;
    vfs.xFullPathname = vfs_full_pathname;
    vfs.xDlOpen = vfs_dl_open;
    vfs.xDlError = vfs_dl_error;
    vfs.xDlSym = vfs_dl_sym;
    vfs.xDlClose = vfs_dl_close;
    vfs.xRandomness = vfs_randomness;
    vfs.xSleep = vfs_sleep;
    vfs.xCurrentTime = vfs_current_time;
    vfs.xGetLastError = vfs_last_error;
    if (vfs.iVersion >= 2) vfs.xCurrentTimeInt64 = vfs_current_time_int64;
    // The second argument of 0 leaves the default VFS in place; a database uses this one only when
    // opened by name, as SqliteDb::open does.
    registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  });
  // The name is empty when there was no default VFS or registration failed. call_once never
  // retries either failure.
  return registered ? kName : "";
}

std::string take_vfs_refusal() {
  return std::exchange(t_refusal, std::string());
}

}  // namespace reelhaul
