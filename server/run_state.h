#pragma once

#include <memory>

#include "geo/distance.h"
#include "geo/origin_memo.h"
#include "geo/locator.h"
#include "primitives/line_file.h"
#include "primitives/text.h"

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
inline constexpr const char* reply_file_name = "zelok.out";
inline constexpr const char* log_file_name = "zelok.log";

/// All that one run knows, from its start to its end.
struct RunState {
  Text own_call = default_own_call;
  std::unique_ptr<LineFile> request_file;
  std::unique_ptr<LineFile> reply_file;
  std::unique_ptr<LineFile> log_file;  // none in a dry run, which keeps no log
  ReadPhase phase = ReadPhase::header;
  LineKind line_kind = LineKind::none;
  Text current_line;
  Text sender_call;
  Text reply_mailbox;
  Text reference_text;  // label of the current reference in distance lines
  GeoPoint reference_point;
  // reference_point prepared for the distances from it.
  OriginMemo reference_origin;
  GeoPoint target_point;
  int reference_count = 0;
  float block_total_km = 0.0f;  // summed in single precision
  // What a dry run tells the operator of each request, on standard error.
  bool report_requests = false;
  int request_number = 0;    // the current request, from 1
  int error_line_count = 0;  // error lines of the current request
};

// The lines of the reply file and the log. Each is written piece by piece,
// one system write per piece, and finished with the line end.
void write_send_line(RunState& state);
void write_title_line(RunState& state);
void write_rule_line(RunState& state);
void write_total_line(RunState& state);
void write_empty_line(RunState& state);
void write_reference_line(RunState& state);
/// The distance line for the current target, showing `distance_km`.
void write_distance_line(RunState& state, float distance_km);
void write_error_line(RunState& state);
void write_signature_line(RunState& state);
void write_closing_line(RunState& state);
void write_log_request_line(RunState& state);
void write_log_body_line(RunState& state);

}  // namespace zelok
