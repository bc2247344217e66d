// A preloaded library for the fault tests of the whole program: it stands
// between qel-runner and the C library's write, sync, rename and link
// calls, counts those on paths inside one folder, and at one of them stops
// the process with SIGKILL, fails the call with ENOSPC or EIO, or first
// swaps a file into place. It can also shorten the trial's ten-second wait.
//
// QEL_SHIM_WITHIN   only calls on paths holding this text count
// QEL_SHIM_LOG      a file to which each counted call adds "op path"
// QEL_SHIM_AT       the 1-based number of the counted call to act on
// QEL_SHIM_MATCH    instead: the first counted call whose path holds one of
//                   these texts (separated by '|')
// QEL_SHIM_DO       kill | ENOSPC | EIO | swap
// QEL_SHIM_SWAP     for swap: "from|to", renamed before the call runs
// QEL_SHIM_SLEEP_MS a wait of exactly ten seconds takes this long instead
// QEL_SHIM_CREATE   when set, an openat that would make a file counts too
//                   (as "create")
// QEL_SHIM_AS_USER  when set, the owner's permission bits hold for calls on
//                   paths inside QEL_SHIM_WITHIN as they do for a user who
//                   is not root: an openat of an existing file needs its
//                   read or write bit (EACCES), an unlinkat needs the write
//                   bit of the folder the name is in
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static atomic_long counted;
static atomic_int acted;

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

static ssize_t real_write(int fd, const void* bytes, size_t n) {
  static ssize_t (*call)(int, const void*, size_t);
  if (!call) call = (ssize_t (*)(int, const void*, size_t))next_symbol("write");
  return call(fd, bytes, n);
}

static int fd_path(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  if (n < 0) return -1;
  out[n] = '\0';
  return 0;
}

// A path of a call given relative to a folder descriptor, made whole.
static void at_path(int dirfd, const char* name, char* out, size_t size) {
  if (name[0] == '/' || dirfd == AT_FDCWD) {
    snprintf(out, size, "%s", name);
    return;
  }
  char folder[4096];
  if (fd_path(dirfd, folder, sizeof folder) != 0) folder[0] = '\0';
  snprintf(out, size, "%s/%s", folder, name);
}

static int matches(const char* path, const char* list) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", list);
  for (char* save = NULL, *part = strtok_r(copy, "|", &save); part; part = strtok_r(NULL, "|", &save)) {
    if (strstr(path, part)) return 1;
  }
  return 0;
}

static void note(const char* op, const char* path) {
  const char* log = getenv("QEL_SHIM_LOG");
  if (!log) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[8300];
  const int n = snprintf(line, sizeof line, "%s %s\n", op, path);
  real_write(fd, line, (size_t)n);
  close(fd);
}

// Whether the call fails, with errno set; 0 when it goes ahead.
static int fault(const char* op, const char* path) {
  const char* within = getenv("QEL_SHIM_WITHIN");
  if (!within || !strstr(path, within)) return 0;
  const long number = atomic_fetch_add(&counted, 1) + 1;
  note(op, path);
  const char* action = getenv("QEL_SHIM_DO");
  if (!action) return 0;
  const char* at = getenv("QEL_SHIM_AT");
  const char* match = getenv("QEL_SHIM_MATCH");
  const int chosen = (at && atol(at) == number) || (match && matches(path, match));
  if (!chosen || atomic_exchange(&acted, 1)) return 0;
  if (strcmp(action, "kill") == 0) kill(getpid(), SIGKILL);
  if (strcmp(action, "swap") == 0) {
    char pair[8192];
    snprintf(pair, sizeof pair, "%s", getenv("QEL_SHIM_SWAP") ? getenv("QEL_SHIM_SWAP") : "");
    char* bar = strchr(pair, '|');
    if (bar) {
      *bar = '\0';
      static int (*call)(const char*, const char*);
      if (!call) call = (int (*)(const char*, const char*))next_symbol("rename");
      call(pair, bar + 1);
    }
    return 0;
  }
  errno = strcmp(action, "ENOSPC") == 0 ? ENOSPC : EIO;
  return -1;
}

static int fd_fault(const char* op, int fd) {
  char path[4096];
  if (fd_path(fd, path, sizeof path) != 0) return 0;
  return fault(op, path);
}

ssize_t write(int fd, const void* bytes, size_t n) {
  if (fd > 2 && fd_fault("write", fd)) return -1;
  return real_write(fd, bytes, n);
}

ssize_t pwrite(int fd, const void* bytes, size_t n, off_t at) {
  static ssize_t (*call)(int, const void*, size_t, off_t);
  if (!call) call = (ssize_t (*)(int, const void*, size_t, off_t))next_symbol("pwrite");
  if (fd_fault("write", fd)) return -1;
  return call(fd, bytes, n, at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at) { return pwrite(fd, bytes, n, at); }

int fsync(int fd) {
  static int (*call)(int);
  if (!call) call = (int (*)(int))next_symbol("fsync");
  if (fd_fault("sync", fd)) return -1;
  return call(fd);
}

int fdatasync(int fd) {
  static int (*call)(int);
  if (!call) call = (int (*)(int))next_symbol("fdatasync");
  if (fd_fault("sync", fd)) return -1;
  return call(fd);
}

static int rename_fault(int from_dir, const char* from, int to_dir, const char* to, const char* op) {
  char source[4096], target[4096], both[8200];
  at_path(from_dir, from, source, sizeof source);
  at_path(to_dir, to, target, sizeof target);
  snprintf(both, sizeof both, "%s -> %s", source, target);
  return fault(op, both);
}

int rename(const char* from, const char* to) {
  static int (*call)(const char*, const char*);
  if (!call) call = (int (*)(const char*, const char*))next_symbol("rename");
  if (rename_fault(AT_FDCWD, from, AT_FDCWD, to, "rename")) return -1;
  return call(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static int (*call)(int, const char*, int, const char*);
  if (!call) call = (int (*)(int, const char*, int, const char*))next_symbol("renameat");
  if (rename_fault(from_dir, from, to_dir, to, "rename")) return -1;
  return call(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static int (*call)(int, const char*, int, const char*, unsigned);
  if (!call) call = (int (*)(int, const char*, int, const char*, unsigned))next_symbol("renameat2");
  if (rename_fault(from_dir, from, to_dir, to, "rename")) return -1;
  return call(from_dir, from, to_dir, to, flags);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static int (*call)(int, const char*, int, const char*, int);
  if (!call) call = (int (*)(int, const char*, int, const char*, int))next_symbol("linkat");
  if (rename_fault(from_dir, from, to_dir, to, "link")) return -1;
  return call(from_dir, from, to_dir, to, flags);
}

// The creation of a file the call would make (O_CREAT, nothing at the
// name yet), counted only when asked for.
static int create_fault(int dirfd, const char* name, int flags) {
  if (!(flags & O_CREAT) || !getenv("QEL_SHIM_CREATE")) return 0;
  struct stat info;
  if (fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  char path[4096];
  at_path(dirfd, name, path, sizeof path);
  return fault("create", path);
}

// The mode an open that makes a file passes after its flags; 0 otherwise.
#define MODE_ARGUMENT(flags, mode)       \
  do {                                   \
    if ((flags) & (O_CREAT | __O_TMPFILE)) { \
      va_list more;                      \
      va_start(more, flags);             \
      (mode) = va_arg(more, mode_t);     \
      va_end(more);                      \
    }                                    \
  } while (0)

// Whether a user who is not root is refused the call on `name` (EACCES
// set): the owner bits `needed` of the file itself, or with `of_folder`
// of the folder that holds it.
static int refused_as_user(int dirfd, const char* name, mode_t needed, int of_folder, int follow) {
  const char* within = getenv("QEL_SHIM_WITHIN");
  if (!getenv("QEL_SHIM_AS_USER") || !within) return 0;
  char path[4096];
  at_path(dirfd, name, path, sizeof path);
  if (!strstr(path, within)) return 0;
  if (of_folder) {
    char* slash = strrchr(path, '/');
    if (!slash || slash == path) return 0;
    *slash = '\0';
  }
  struct stat info;
  const int found = follow ? stat(path, &info) : lstat(path, &info);
  if (found != 0 || S_ISLNK(info.st_mode) || (info.st_mode & needed) == needed) return 0;
  errno = EACCES;
  return 1;
}

int openat(int dirfd, const char* name, int flags, ...) {
  static int (*call)(int, const char*, int, ...);
  if (!call) call = (int (*)(int, const char*, int, ...))next_symbol("openat");
  mode_t mode = 0;
  MODE_ARGUMENT(flags, mode);
  if (create_fault(dirfd, name, flags)) return -1;
  if (!(flags & O_PATH)) {
    const int access = flags & O_ACCMODE;
    const mode_t needed = access == O_RDONLY ? S_IRUSR : access == O_WRONLY ? S_IWUSR : S_IRUSR | S_IWUSR;
    if (refused_as_user(dirfd, name, needed, 0, !(flags & O_NOFOLLOW))) return -1;
  }
  return call(dirfd, name, flags, mode);
}

int unlinkat(int dirfd, const char* name, int flags) {
  static int (*call)(int, const char*, int);
  if (!call) call = (int (*)(int, const char*, int))next_symbol("unlinkat");
  if (refused_as_user(dirfd, name, S_IWUSR, 1, 1)) return -1;
  return call(dirfd, name, flags);
}

int openat64(int dirfd, const char* name, int flags, ...) {
  mode_t mode = 0;
  MODE_ARGUMENT(flags, mode);
  return openat(dirfd, name, flags, mode);
}

static int shortened(const struct timespec* wait, struct timespec* instead) {
  const char* ms = getenv("QEL_SHIM_SLEEP_MS");
  if (!ms || wait->tv_sec != 10 || wait->tv_nsec != 0) return 0;
  const long n = atol(ms);
  instead->tv_sec = n / 1000;
  instead->tv_nsec = (n % 1000) * 1000000L;
  return 1;
}

int nanosleep(const struct timespec* wait, struct timespec* left) {
  static int (*call)(const struct timespec*, struct timespec*);
  if (!call) call = (int (*)(const struct timespec*, struct timespec*))next_symbol("nanosleep");
  struct timespec instead;
  return call(shortened(wait, &instead) ? &instead : wait, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
  static int (*call)(clockid_t, int, const struct timespec*, struct timespec*);
  if (!call) call = (int (*)(clockid_t, int, const struct timespec*, struct timespec*))next_symbol("clock_nanosleep");
  struct timespec instead;
  if (flags == 0 && shortened(wait, &instead)) return call(clock, flags, &instead, left);
  return call(clock, flags, wait, left);
}
