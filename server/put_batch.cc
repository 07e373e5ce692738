#include "server/put_batch.h"

#include <memory>
#include <optional>

#include "error/run_error.h"
#include "server/check.h"
#include "server/header.h"
#include "server/run_server.h"
#include "server/run_state.h"
#include "system/directory_lock.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

/// Refuses a batch that the service could not answer once it is put in
/// place, before it is: one that the service's user cannot read, and one
/// written with line feeds alone, with the line a run gives it. A batch
/// that is missing or no regular file is refused by the rename itself, and
/// so is one on another file system (whose device number alone cannot
/// tell: an overlay file system gives its files the device of the layer
/// below and its directories its own).
void check_batch(const Text& batch) {
  const std::optional<os::FileFacts> file = os::look_at(batch, FileStep::rename);
  if (!file || !file->regular) return;
  const std::optional<os::FileFacts> directory = os::look_at(exchange_directory_name, FileStep::rename);
  if (!directory) return;
  if (const Text missing = read_right_missing(*file, account_of_directory(*directory), batch); !missing.empty()) {
    throw RunError(ErrorCode::path_file_access_error, FileStep::rename, batch, request_file_name, missing);
  }
  const std::unique_ptr<LineFile> request = open_line_file(batch, OpenMode::read);
  HeaderLines header;
  read_first_header(*request, header);
}

}  // namespace

int put_batch(const Text& batch) {
  // Under the lock a run holds from before it opens the request file until
  // every file is closed: the batch goes in between two runs, never into
  // one that is reading.
  return trapped([&] {
    const DirectoryLock between_runs(exchange_directory_name, lock_file_name);
    check_batch(batch);
    rename_file(batch, request_file_name);
  });
}

namespace {

/// The set-aside batch's bytes, its line feeds alone made CR LF, written to
/// `mended`; the set-aside batch itself stays open, to be removed once the
/// copy is in place.
os::OpenedFile write_mended(const Text& set_aside, const Text& mended) {
  os::OpenedFile original = os::open_file(set_aside, OpenMode::read);
  Text bytes;
  char buffer[65536];
  char before = '\0';
  while (const std::size_t got = os::read_some(original.handle, set_aside, buffer, sizeof buffer)) {
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n' && before != '\r') bytes.push_back('\r');
      bytes.push_back(buffer[i]);
      before = buffer[i];
    }
  }
  const std::unique_ptr<LineFile> copy = open_line_file(mended, OpenMode::write);
  write_text(*copy, bytes);
  return original;
}

}  // namespace

int requeue_batch(const Text& set_aside, bool crlf) {
  return trapped([&] {
    if (set_aside_number(set_aside) == 0) {
      throw RunError(ErrorCode::bad_file_name, FileStep::rename, set_aside, request_file_name,
                     "not a set-aside batch (zelok.in.refused, or zelok.in.refused.N)");
    }
    const DirectoryLock between_runs(exchange_directory_name, lock_file_name);
    if (!crlf) {
      check_batch(set_aside);
      rename_file(set_aside, request_file_name);
      return;
    }
    // A batch still waiting is never replaced, and no copy is made for it.
    if (os::look_at(request_file_name, FileStep::rename)) {
      throw RunError(ErrorCode::file_already_exists, FileStep::rename, set_aside, request_file_name,
                     "zelok.in waits still: put this one back once it is answered");
    }
    const Text mended = Text(request_file_name) + ".mended";
    if (os::look_at(mended, FileStep::create)) {
      throw RunError(ErrorCode::file_already_exists, FileStep::create, mended,
                     "a mended copy is there already (remove it, or put it in place with --put-batch)");
    }
    const os::OpenedFile original = write_mended(set_aside, mended);
    struct Closing {
      os::Handle handle;
      ~Closing() { os::close_file(handle); }
    } const closing{original.handle};
    check_batch(mended);
    rename_file(mended, request_file_name);
    os::remove_opened_file(original.handle, set_aside, original.identity, set_aside + ".kept");
  });
}

}  // namespace zelok
