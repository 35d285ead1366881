/* Loaded with LD_PRELOAD, turns every way a process asks for its data to be on the disk into
 * a no-op that reports success, so that a benchmark shows what a run costs without waiting for
 * the disk. Debian's eatmydata does much the same; this needs no package, and
 * bench/run_hyperfine.sh checks with strace that no flush reaches the kernel through it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int fsync(int fd) {
    (void)fd;
    return 0;
}
int fdatasync(int fd) {
    (void)fd;
    return 0;
}
int syncfs(int fd) {
    (void)fd;
    return 0;
}
void sync(void) {}
int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    (void)fd;
    (void)offset;
    (void)count;
    (void)flags;
    return 0;
}
int msync(void* address, size_t length, int flags) {
    (void)address;
    (void)length;
    (void)flags;
    return 0;
}
