/* The floor: only the system calls that branding needs, nothing else.
 * For every *.zip below ROOT: open, read the first 4 bytes, size, read the
 * tail, write the end record with the new comment, cut, set the time,
 * close. No checks beyond what keeps it from writing garbage, no output.
 * Built with -DWITH_STATUS_AND_LOCK it also reads each listed archive's
 * status and holds an exclusive lock while it writes, the two calls that
 * kestovan's behaviour adds (the mark test and the lock).
 *
 *   floor ROOT COMMENT_FILE
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char comment[8192];
static int comment_length;
static unsigned char tail[24576];
static long branded;

static int IsZipName(const char* name) {
  size_t length = strlen(name);
  return length >= 4 && strcasecmp(name + length - 4, ".zip") == 0;
}

static void Brand(int directory, const char* name) {
#ifdef WITH_STATUS_AND_LOCK
  struct stat listed;
  if (fstatat(directory, name, &listed, AT_SYMLINK_NOFOLLOW) != 0) return;
#endif
  int file = openat(directory, name, O_RDWR | O_NOFOLLOW);
  if (file < 0) return;
#ifdef WITH_STATUS_AND_LOCK
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return;
  }
#endif
  unsigned char head[4];
  struct stat status;
  if (pread(file, head, 4, 0) == 4 && memcmp(head, "PK\3\4", 4) == 0 && fstat(file, &status) == 0) {
    off_t size = status.st_size;
    int want = (int)(size < (off_t)sizeof tail - 8192 - 22 ? size : (off_t)sizeof tail - 8192 - 22);
    off_t start = size - want;
    if (pread(file, tail, (size_t)want, start) == want) {
      for (int i = want - 22; i >= 0; --i) {
        if (memcmp(tail + i, "PK\5\6", 4) == 0) {
          tail[i + 20] = (unsigned char)(comment_length & 0xFF);
          tail[i + 21] = (unsigned char)(comment_length >> 8);
          memcpy(tail + i + 22, comment, (size_t)comment_length);
          off_t record = start + i;
          pwrite(file, tail + i, (size_t)(22 + comment_length), record);
          ftruncate(file, record + 22 + comment_length);
          struct timespec times[2] = {{0, UTIME_OMIT},
                                      {status.st_mtime - status.st_mtime % 86400, 0}};
          futimens(file, times);
          ++branded;
          break;
        }
      }
    }
  }
  close(file);
}

static void Walk(int directory) {
  DIR* listing = fdopendir(directory);
  if (listing == NULL) {
    close(directory);
    return;
  }
  struct dirent* entry;
  while ((entry = readdir(listing)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      int sub = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) Walk(sub);
    } else if (entry->d_type == DT_REG && IsZipName(entry->d_name)) {
      Brand(dirfd(listing), entry->d_name);
    }
  }
  closedir(listing);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* source = fopen(argv[2], "rb");
  if (source == NULL) return 2;
  comment_length = (int)fread(comment, 1, sizeof comment, source);
  fclose(source);
  int root = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (root < 0) return 2;
  Walk(root);
  printf("%ld\n", branded);
  return 0;
}
