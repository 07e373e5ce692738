/* The floor of a whole run: exactly the system calls that a run must make to
 * answer a batch durably, and nothing else. It links the C library alone.
 *
 *   lock the exchange directory (one run at a time): open it, flock it;
 *   open zelok.in for reading and read its first 128-byte block;
 *   create zelok.out, open zelok.log for appending (created when missing);
 *   the reads and writes of PLAN, in its order;
 *   flush zelok.out, then zelok.log, then their directory once;
 *   delete zelok.in; close the three files, then the locked directory.
 *
 * PLAN is the server's own run on the same zelok.in after its first read,
 * one token a call: "r" reads the next 128-byte block of zelok.in, "oN"
 * writes N bytes to zelok.out, "lN" writes N bytes to zelok.log
 * (bench/small_runs.sh takes it from strace). The bytes written are blanks:
 * the sizes and the order are the server's, not the text.
 *
 * Usage: zelok_run_floor PLAN   (in the directory of zelok.in)
 */
#define _DEFAULT_SOURCE

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { block_size = 128, largest_write = 65536 };

static int fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  static char blanks[largest_write];
  char block[block_size];
  if (argc != 2) {
    fprintf(stderr, "usage: %s PLAN\n", argv[0]);
    return 2;
  }
  memset(blanks, ' ', sizeof blanks);

  const int lock = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return fail("lock .");
  const int in = open("zelok.in", O_RDONLY | O_CLOEXEC);
  if (in < 0 || read(in, block, block_size) < 0) return fail("zelok.in");
  const int out = open("zelok.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return fail("zelok.out");
  const int log = open("zelok.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (log < 0) return fail("zelok.log");

  for (const char* p = argv[1]; *p != '\0';) {
    const char call = *p++;
    if (call == 'r') {
      if (read(in, block, block_size) < 0) return fail("zelok.in");
      continue;
    }
    long size = 0;
    while (*p >= '0' && *p <= '9') size = size * 10 + (*p++ - '0');
    if ((call != 'o' && call != 'l') || size < 1 || size > largest_write) {
      fprintf(stderr, "%s: bad plan at '%c'\n", argv[0], call);
      return 2;
    }
    if (write(call == 'o' ? out : log, blanks, (size_t)size) != size) return fail("write");
  }

  if (fsync(out) != 0 || fsync(log) != 0) return fail("fsync");
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return fail("fsync .");
  close(directory);
  if (unlink("zelok.in") != 0) return fail("unlink zelok.in");
  close(log);
  close(out);
  close(in);
  close(lock);
  return 0;
}
