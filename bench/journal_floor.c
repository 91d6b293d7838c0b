/* The journal's floor: what a journalled run cannot do without. For every
 * *.zip below ROOT, in batches of BATCH archives: each is opened, locked,
 * its size and tail read, and an entry of the size a journal entry has
 * (its path twice, its facts and its tail from the end record on) added to
 * the batch; the batch's entries go to JOURNAL in one write and one
 * fdatasync; then each archive of the batch gets its new end record, is
 * cut and has its time set. No checks beyond what keeps it from writing
 * garbage, no output but the count.
 *
 *   journal_floor ROOT COMMENT_FILE JOURNAL BATCH [AHEAD [KEEP]]
 *
 * BATCH 0 writes no journal (the plain floor). AHEAD > 0 writes the journal
 * into room of that many bytes written ahead with zeros and flushed once,
 * so that each batch's fdatasync has data to write but no size or block of
 * the file to record; 0 appends. KEEP 1 holds the batch's archives open
 * from the look to the rewrite instead of opening them again.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char comment[8192];
static int comment_length;
static long branded;

static int journal = -1;
static long batch_most;
static long ahead;
static int keep;
static off_t journal_end;
static off_t journal_room;

struct Looked {
  char path[4096];
  int file;
  off_t record;
  int tail_length;
  unsigned char tail[8192];
  struct stat status;
};
static struct Looked* looks;
static long looked;
static unsigned char* entries;
static size_t entries_used;

static int IsZipName(const char* name) {
  size_t length = strlen(name);
  return length >= 4 && strcasecmp(name + length - 4, ".zip") == 0;
}

static void Rewrite(int file, struct Looked* look) {
  unsigned char record[22 + 8192];
  memcpy(record, look->tail, 22);
  record[20] = (unsigned char)(comment_length & 0xFF);
  record[21] = (unsigned char)(comment_length >> 8);
  memcpy(record + 22, comment, (size_t)comment_length);
  pwrite(file, record, (size_t)(22 + comment_length), look->record);
  ftruncate(file, look->record + 22 + comment_length);
  struct timespec times[2] = {{0, UTIME_OMIT},
                              {look->status.st_mtime - look->status.st_mtime % 86400, 0}};
  futimens(file, times);
  ++branded;
}

static void Flush(void) {
  if (looked == 0) return;
  if (ahead > 0 && journal_end + (off_t)entries_used > journal_room) {
    /* More room, written and flushed once. */
    size_t more = (size_t)ahead;
    unsigned char* zeros = calloc(1, more);
    pwrite(journal, zeros, more, journal_room);
    free(zeros);
    fdatasync(journal);
    journal_room += (off_t)more;
  }
  pwrite(journal, entries, entries_used, journal_end);
  journal_end += (off_t)entries_used;
  fdatasync(journal);
  entries_used = 0;
  for (long i = 0; i < looked; ++i) {
    struct Looked* look = &looks[i];
    int file = look->file;
    if (!keep) {
      file = open(look->path, O_RDWR | O_NOFOLLOW);
      if (file < 0) continue;
      flock(file, LOCK_EX | LOCK_NB);
      struct stat now;
      fstat(file, &now);
      unsigned char again[8192];
      pread(file, again, (size_t)look->tail_length, look->record);
    }
    Rewrite(file, look);
    close(file);
  }
  looked = 0;
}

static void Look(const char* path) {
  int file = open(path, O_RDWR | O_NOFOLLOW);
  if (file < 0) return;
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    close(file);
    return;
  }
  struct Looked* look = &looks[looked];
  unsigned char tail[4096];
  if (fstat(file, &look->status) != 0 || look->status.st_size < 22) {
    close(file);
    return;
  }
  off_t size = look->status.st_size;
  int want = size < (off_t)sizeof tail ? (int)size : (int)sizeof tail;
  if (pread(file, tail, (size_t)want, size - want) != want) {
    close(file);
    return;
  }
  for (int i = want - 22; i >= 0; --i) {
    if (memcmp(tail + i, "PK\5\6", 4) != 0) continue;
    if (want - i > (int)sizeof look->tail) break;
    snprintf(look->path, sizeof look->path, "%s", path);
    look->record = size - want + i;
    look->tail_length = want - i;
    memcpy(look->tail, tail + i, (size_t)look->tail_length);
    /* The entry: a frame, the path twice, eleven numbers, the tail. */
    size_t length = strlen(path);
    size_t size_of_entry =
        8 + 4 + length + 4 + length + 8 * 7 + 4 * 3 + 4 + (size_t)look->tail_length + 4;
    memset(entries + entries_used, 'e', size_of_entry);
    memcpy(entries + entries_used + 12, path, length);
    entries_used += size_of_entry;
    if (keep) {
      look->file = file;
    } else {
      close(file);
    }
    if (++looked == batch_most) Flush();
    return;
  }
  close(file);
}

static void Plain(const char* path) {
  int file = open(path, O_RDWR | O_NOFOLLOW);
  if (file < 0) return;
  struct Looked look;
  unsigned char tail[4096];
  if (flock(file, LOCK_EX | LOCK_NB) == 0 && fstat(file, &look.status) == 0 &&
      look.status.st_size >= 22) {
    off_t size = look.status.st_size;
    int want = size < (off_t)sizeof tail ? (int)size : (int)sizeof tail;
    if (pread(file, tail, (size_t)want, size - want) == want) {
      for (int i = want - 22; i >= 0; --i) {
        if (memcmp(tail + i, "PK\5\6", 4) != 0) continue;
        look.record = size - want + i;
        memcpy(look.tail, tail + i, 22);
        Rewrite(file, &look);
        break;
      }
    }
  }
  close(file);
}

static void Walk(char* path, size_t length) {
  DIR* listing = opendir(path);
  if (listing == NULL) return;
  struct dirent* entry;
  while ((entry = readdir(listing)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    size_t name = strlen(entry->d_name);
    if (length + name + 2 > 4096) continue;
    path[length] = '/';
    memcpy(path + length + 1, entry->d_name, name + 1);
    if (entry->d_type == DT_DIR) {
      Walk(path, length + 1 + name);
    } else if (entry->d_type == DT_REG && IsZipName(entry->d_name)) {
      if (journal < 0) {
        Plain(path);
      } else {
        Look(path);
      }
    }
    path[length] = '\0';
  }
  closedir(listing);
}

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  FILE* source = fopen(argv[2], "rb");
  if (source == NULL) return 2;
  comment_length = (int)fread(comment, 1, sizeof comment, source);
  fclose(source);
  batch_most = atol(argv[4]);
  ahead = argc > 5 ? atol(argv[5]) : 0;
  keep = argc > 6 ? atoi(argv[6]) : 0;
  if (batch_most > 0) {
    journal = open(argv[3], O_RDWR | O_CREAT | O_EXCL, 0600);
    if (journal < 0) return 2;
    looks = calloc((size_t)batch_most, sizeof *looks);
    entries = malloc((size_t)batch_most * (2 * 4096 + 1024));
    if (looks == NULL || entries == NULL) return 2;
    /* The header, flushed with the directory as a run makes it. */
    pwrite(journal, "header", 6, 0);
    journal_end = 6;
    journal_room = 6;
    fdatasync(journal);
  }
  char path[4096];
  snprintf(path, sizeof path, "%s", argv[1]);
  size_t length = strlen(path);
  while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
  Walk(path, length);
  if (journal >= 0) {
    Flush();
    ftruncate(journal, journal_end);
    fdatasync(journal);
  }
  printf("%ld\n", branded);
  return 0;
}
