#pragma once

#include <memory>

#include "geo/distance.h"
#include "geo/locator.h"
#include "geo/origin_memo.h"
#include "system/line_file.h"
#include "text/text.h"

namespace zelok {

/// The kind of the body line last read: end_of_request is the closing line.
enum class LineKind { none = 0, target = 1, end_of_request = 2, reference = 3 };

/// Where the reader is in the batch: before a request's two header lines,
/// in the free text before its first reference (passed over), or in its
/// body, up to its closing line.
enum class ReadPhase { header, free_text, body };

/// The server's call sign when the command line gives none.
inline constexpr const char* default_own_call = "QX1ABC";

/// The exchange directory, the one the server is started in, and its files.
inline constexpr const char* exchange_directory_name = ".";
inline constexpr const char* request_file_name = "zelok.in";
/// A batch put in place under the request file's name while a run was
/// deleting that file, when yet another had taken the name by the time it
/// could go back: it is older than what zelok.in holds, and the next run
/// answers it first.
inline constexpr const char* spare_request_file_name = "zelok.in.next";
/// A batch refused for what it holds (its lines end with LF), set aside
/// by a run of the service so that the next batch is answered; further
/// ones take the names zelok.in.refused.2 and on.
inline constexpr const char* refused_request_file_name = "zelok.in.refused";
inline constexpr const char* reply_file_name = "zelok.out";
inline constexpr const char* log_file_name = "zelok.log";
/// The file that the lock of one run at a time takes where a directory
/// cannot be locked itself (Windows, os::lock_directory).
inline constexpr const char* lock_file_name = "zelok.lck";

/// The request file and what the reader made of the line it read last.
struct RequestReader {
  std::unique_ptr<LineFile> file;
  /// The log, to which every body line goes as it was read; none in a dry
  /// run, which keeps no log. The writer owns it.
  LineFile* log = nullptr;
  ReadPhase phase = ReadPhase::header;
  LineKind line_kind = LineKind::none;
  Text current_line;  // blank-free and upper case, once classified
  GeoPoint reference_point;  // the last reference accepted in the run
  GeoPoint target_point;
  /// Whether the reference line last read gave a position, and the text of
  /// the last one that did (empty while none has): what a dry run tells of
  /// a rejected reference.
  bool reference_accepted = false;
  Text accepted_reference;
};

/// The reply file and the log, with what their lines show of the current
/// request beside the line read.
struct ReplyWriter {
  std::unique_ptr<LineFile> reply;
  std::unique_ptr<LineFile> log;  // none in a dry run
  Text own_call = default_own_call;
  Text sender_call;
  Text reply_mailbox;
};

/// The block of the current reference: its label in the distance lines, its
/// distance origin, and the total of its distances.
struct ReferenceBlock {
  Text reference_text;
  OriginMemo origin;
  int reference_count = 0;   // references of the current request
  float total_km = 0.0f;     // summed in single precision
};

/// All that one run knows, from its start to its end.
struct RunState {
  RequestReader reader;
  ReplyWriter writer;
  ReferenceBlock block;
  // What a dry run tells the operator of each request, on standard error.
  bool report_requests = false;
  // A batch refused for what it holds is set aside (a run of the service).
  bool set_aside_refused = false;
  int request_number = 0;    // the current request, from 1
  int error_line_count = 0;  // error lines of the current request
  // What the service's summary of the run counts: the request lines
  // answered (header and body), the error lines, and the titles that
  // named no mailbox.
  long line_total = 0;
  long error_line_total = 0;
  int unnamed_mailbox_total = 0;
};

// The lines of the reply file and the log, each from what it shows. Each
// is written piece by piece, one system write per piece, and finished with
// the line end.
void write_send_line(const ReplyWriter& writer);
void write_title_line(const ReplyWriter& writer);
void write_rule_line(LineFile& reply);
void write_total_line(LineFile& reply, float total_km);
void write_empty_line(LineFile& reply);
/// The reference line for the reference text `text` at `point`.
void write_reference_line(LineFile& reply, const Text& text, const GeoPoint& point);
/// The distance line from the reference `reference` to the target `target`.
void write_distance_line(LineFile& reply, const Text& reference, const Text& target, float distance_km);
void write_error_line(LineFile& reply, const Text& line);
void write_signature_line(const ReplyWriter& writer);
void write_closing_line(LineFile& reply);
void write_log_request_line(const ReplyWriter& writer);
/// A body line as it was read, to the log if there is one.
void write_log_body_line(LineFile* log, const Text& line);

}  // namespace zelok
