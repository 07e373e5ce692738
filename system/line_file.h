#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "system/os.h"
#include "text/text.h"

namespace zelok {

/// One open sequential file, read as lines through a 128-byte block buffer
/// or written as text with one system write per piece. Its owner holds it,
/// and it is closed when its owner lets it go, or by `close`.
class LineFile {
 public:
  static constexpr int block_size = 128;
  static constexpr int max_line_length = 255;

  /// Opens or creates the file as `mode` says, refusing what is not a
  /// regular file (os::open_file), a file to be written that has another
  /// name, and a file that is one of `others` under another name; mode
  /// write then empties it, and mode read reads its first block.
  LineFile(const Text& name, OpenMode mode, std::initializer_list<const LineFile*> others = {});
  /// A line file on the process's own standard input (mode read) or
  /// output (mode write), named `name` in failures; it is left open when
  /// the file is closed.
  LineFile(const Text& name, OpenMode mode, StandardStream stream);
  /// Closes the file if it is still open.
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  const Text& name() const { return name_; }
  bool is_open() const { return handle_ != os::no_handle; }
  /// Which file was opened, whatever happens to its name afterwards.
  const os::FileIdentity& identity() const { return identity_; }
  /// The system's open file.
  os::Handle handle() const { return handle_; }

  /// The next byte (0 to 255) without consuming it; -1 at the physical end.
  /// Run error `bad_file_mode` unless the file is in mode read. A byte still in the block
  /// is given at once: only a file in mode read has one.
  int peek() { return pos_ < len_ ? static_cast<unsigned char>(block_[pos_]) : peek_next_block(); }
  /// Consumes the byte that `peek` gave.
  void advance() { ++pos_; }
  /// True when the line read last was cut at the longest line and the rest
  /// passed over held a line feed: the line came from a file written with
  /// line feeds alone, though its first 255 bytes hold none.
  bool passed_over_line_feed() const { return passed_over_line_feed_; }
  /// When `passed_over_line_feed` is true, what the part passed over held
  /// after its last line feed, up to the longest line: the start of what
  /// follows a text written with line feeds alone in the same line.
  const Text& passed_over_last_part() const { return passed_over_last_part_; }
  /// Hands all of `bytes` to the system in one write; nothing for none.
  /// Run error `bad_file_mode` in mode read, `disk_full` when the system takes only a part.
  void write_bytes(const char* bytes, std::size_t count);
  /// Flushes the file's data to stable storage (not its directory entry).
  /// Run error `bad_file_mode` in mode read; a refusal carries its code.
  void sync();
  /// Closes the system handle, ignoring failures: a handle that does not
  /// close properly is dropped all the same. A closed file is not used again.
  void close() noexcept;

 private:
  void require_mode(bool reading) const;
  void fill();
  int peek_next_block();

  Text name_;
  OpenMode mode_;
  os::Handle handle_ = os::no_handle;
  os::FileIdentity identity_;
  bool owns_handle_ = true;
  char block_[block_size];
  int len_ = 0;  // bytes in block_
  int pos_ = 0;  // next byte of block_ not yet delivered
  bool eof_ = false;
  bool passed_over_line_feed_ = false;
  Text passed_over_last_part_;

  friend void read_line(LineFile& file, Text& line);
};

/// Opens or creates `name` as `mode` says. A file that is one of `others`
/// under another name is refused (run error `path_file_access_error`) before
/// it is emptied.
std::unique_ptr<LineFile> open_line_file(const Text& name, OpenMode mode,
                                         std::initializer_list<const LineFile*> others = {});

/// A line file on standard input, to be read ("standard input"), or on
/// standard output, to be written ("standard output").
std::unique_ptr<LineFile> open_standard_stream(StandardStream stream);

/// The next line: up to a carriage return (and the line feeds after it), the
/// end mark 1Ah or the physical end; a longer line than 255 bytes gives its
/// first 255, and the rest of it is passed over. Run error `input_past_end`
/// when nothing is left.
Text read_line(LineFile& file);
/// The same line put into `line`, whose storage is kept from line to line.
void read_line(LineFile& file, Text& line);
/// True when nothing is left: the physical end, or the end mark 1Ah next.
bool at_end(LineFile& file);
/// Writes the bytes of `text` at once, in one system write.
void write_text(LineFile& file, const Text& text);
/// Writes the line end 0Dh 0Ah in one system write.
void end_line(LineFile& file);
/// Puts everything written to `files` on stable storage, with the directory
/// entries that name them, so that a power loss cannot take it back: each
/// file in turn, then each directory that holds one of them, once. A failure
/// is a run error like that of a write, naming the file.
void sync_files(const std::vector<LineFile*>& files);
/// Checks that the name of each of `files` still names the file it
/// opened: run error `path_file_access_error` when one names nothing ("zelok.out was
/// removed or renamed during the run") or another file ("... was replaced
/// during the run"), whose written bytes are then under no name it knows.
void check_still_named(const std::vector<const LineFile*>& files);
/// True when `name` names a file (of any kind; a link is not followed).
bool names_a_file(const Text& name);
/// Removes the file that `file` was opened on, while it is open: exactly
/// that file, never one put in its place under its name since (true). False
/// when the name named another file, on a system that removes names: that
/// one keeps the name, or takes the name `spare` when yet another took the
/// name meanwhile (os::remove_opened_file). Its name is free for a new file
/// at once.
bool delete_file(const LineFile& file, const Text& spare);
/// The same for a file that has been renamed to `name` since it was opened.
bool delete_file(const LineFile& file, const Text& name, const Text& spare);
/// Gives the file that `file` was opened on the new name `to`, which must
/// name nothing (os::rename_opened_file); false when its name named
/// another file, which keeps it.
bool rename_opened(const LineFile& file, const Text& to);
/// Gives the file `from` the name `to`, which must name nothing: run error
/// 58 when it does, and nothing is replaced.
void rename_file(const Text& from, const Text& to);
/// How many LineFiles are open in the process: a check that no run leaves
/// one open behind it.
std::size_t open_file_count() noexcept;

}  // namespace zelok
