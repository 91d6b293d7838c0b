/* The parallel floor: the floor's system calls per archive, on THREADS
 * threads. The threads share a stack of open directories: a thread takes
 * one, lists it, pushes each subdirectory it opens and brands each *.zip
 * it lists, with exactly the calls of floor.c (and, built with
 * -DWITH_STATUS_AND_LOCK, its status and lock too). The run ends when the
 * stack is empty and no thread is listing. Taking the newest directory
 * first keeps the walk close to depth first, so the directories held open
 * stay few (about the depth times the fan-out).
 *
 *   floor_parallel THREADS ROOT COMMENT_FILE
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxThreads = 256 };

static unsigned char comment[8192];
static int comment_length;

static pthread_mutex_t stack_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t stack_ready = PTHREAD_COND_INITIALIZER;
static int* stack;
static size_t stack_size, stack_capacity;
static int listing_threads; /* threads that hold a directory */

typedef struct {
  pthread_t thread;
  long branded;
  unsigned char tail[24576];
} Worker;

static int IsZipName(const char* name) {
  size_t length = strlen(name);
  return length >= 4 && strcasecmp(name + length - 4, ".zip") == 0;
}

static void Push(int directory) {
  pthread_mutex_lock(&stack_lock);
  if (stack_size == stack_capacity) {
    size_t capacity = stack_capacity ? stack_capacity * 2 : 256;
    int* grown = realloc(stack, capacity * sizeof *stack);
    if (grown == NULL) {
      pthread_mutex_unlock(&stack_lock);
      close(directory);
      return;
    }
    stack = grown;
    stack_capacity = capacity;
  }
  stack[stack_size++] = directory;
  pthread_cond_signal(&stack_ready);
  pthread_mutex_unlock(&stack_lock);
}

/* The next directory to list, or -1 when the walk is over. */
static int Take(void) {
  pthread_mutex_lock(&stack_lock);
  while (stack_size == 0 && listing_threads > 0) pthread_cond_wait(&stack_ready, &stack_lock);
  int directory = -1;
  if (stack_size > 0) {
    directory = stack[--stack_size];
    ++listing_threads;
  } else {
    pthread_cond_broadcast(&stack_ready);
  }
  pthread_mutex_unlock(&stack_lock);
  return directory;
}

static void Done(void) {
  pthread_mutex_lock(&stack_lock);
  if (--listing_threads == 0 && stack_size == 0) pthread_cond_broadcast(&stack_ready);
  pthread_mutex_unlock(&stack_lock);
}

static void Brand(Worker* worker, int directory, const char* name) {
  unsigned char* tail = worker->tail;
  const off_t tail_space = (off_t)sizeof worker->tail;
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
    int want = (int)(size < tail_space - 8192 - 22 ? size : tail_space - 8192 - 22);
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
          ++worker->branded;
          break;
        }
      }
    }
  }
  close(file);
}

static void List(Worker* worker, int directory) {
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
      if (sub >= 0) Push(sub);
    } else if (entry->d_type == DT_REG && IsZipName(entry->d_name)) {
      Brand(worker, dirfd(listing), entry->d_name);
    }
  }
  closedir(listing);
}

static void* Work(void* argument) {
  Worker* worker = argument;
  for (int directory; (directory = Take()) >= 0;) {
    List(worker, directory);
    Done();
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int threads = atoi(argv[1]);
  if (threads < 1 || threads > kMaxThreads) return 2;
  FILE* source = fopen(argv[3], "rb");
  if (source == NULL) return 2;
  comment_length = (int)fread(comment, 1, sizeof comment, source);
  fclose(source);
  int root = open(argv[2], O_RDONLY | O_DIRECTORY);
  if (root < 0) return 2;
  Worker* workers = calloc((size_t)threads, sizeof *workers);
  if (workers == NULL) return 2;
  Push(root);
  /* The main thread is worker 0, so one thread means no thread started. */
  for (int i = 1; i < threads; ++i) {
    if (pthread_create(&workers[i].thread, NULL, Work, &workers[i]) != 0) return 2;
  }
  Work(&workers[0]);
  long branded = 0;
  for (int i = 0; i < threads; ++i) {
    if (i > 0) pthread_join(workers[i].thread, NULL);
    branded += workers[i].branded;
  }
  printf("%ld\n", branded);
  return 0;
}
