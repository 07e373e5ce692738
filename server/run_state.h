#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "geo/distance.h"
#include "geo/locator.h"
#include "geo/origin_memo.h"
#include "system/line_file.h"
#include "text/text.h"

namespace zelok {

/// The kind of a body line: end_of_request is the closing line, free_text a
/// line of the free text before a request's first reference, passed over.
enum class LineKind { none = 0, target = 1, end_of_request = 2, reference = 3, free_text = 4 };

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
/// ones take the names zelok.in.refused.2 and on (`set_aside_name`).
inline constexpr const char* refused_request_file_name = "zelok.in.refused";
/// The exit status of a run whose batch was set aside, refused for what it
/// holds: told apart from a failed run (1), whose batch stays to be tried
/// again.
inline constexpr int set_aside_status = 3;
/// The name of the `number`th set-aside batch, from 1: zelok.in.refused,
/// zelok.in.refused.2, .3 and on, without end.
Text set_aside_name(long long number);
/// The number of the set-aside name `name`; 0 for any other name
/// (zelok.in.refused.1, .02 or .x are none).
long long set_aside_number(const Text& name);
/// The set-aside batches of the exchange directory `directory` (as
/// os::names_in_directory names them; links and other files that took
/// such a name among them), in the order of their numbers.
std::vector<Text> set_aside_batches(const Text& directory);
/// True when `name` is a name that a run gives `base` for a moment, to
/// remove it ("zelok.in.taken-PID", and on Windows "zelok.in.deleted-PID").
bool is_own_name_of(const Text& name, const char* base);
/// True when `name` is the name that a run gives the file to be written
/// `base` for a moment, to check it where nobody else changes it
/// ("zelok.log.open-PID").
bool is_check_name_of(const Text& name, const char* base);
/// True when `name` is the name that an answered batch takes on Windows
/// where another program maps it and its removal is refused
/// ("zelok.in.mapped-PID"): no run reads it.
bool is_mapped_name_of(const Text& name, const char* base);
/// A cycle's batch that is answered, its reply whole and on stable
/// storage, for the moment in which the reply takes the name that the
/// import reads: the next cycle finishes what a killed one left here.
inline constexpr const char* answered_request_file_name = "zelok.in.answered";
inline constexpr const char* reply_file_name = "zelok.out";
/// The name under which a cycle keeps an answered batch's reply until the
/// mailbox's import has taken it: no run writes it, so a reply kept there is
/// never overwritten.
inline constexpr const char* unimported_file_name = "zelok.unimported";
inline constexpr const char* log_file_name = "zelok.log";
/// The file that the lock of one run at a time takes where a directory
/// cannot be locked itself (Windows, os::lock_directory).
inline constexpr const char* lock_file_name = "zelok.lck";

/// The request file and where the reader is in it.
struct RequestReader {
  std::unique_ptr<LineFile> file;
  ReadPhase phase = ReadPhase::header;
};

/// What a request's header gives its reply: who sent it, and the mailbox
/// to which the reply goes.
struct RequestHeader {
  Text sender_call;
  Text reply_mailbox;
  /// False when the title line named no mailbox and the reply goes to the
  /// server's own call sign.
  bool mailbox_named = false;
};

/// What the operator chose of the replies' form. Off, every reply is as
/// it has always been.
struct ReplyForm {
  /// --bearings: each distance line ends with the initial great-circle
  /// bearing from the reference to the target.
  bool bearings = false;
};

/// The reply file and the log, with the header of the current request.
struct ReplyWriter {
  std::unique_ptr<LineFile> reply;
  std::unique_ptr<LineFile> log;  // none in a dry run
  Text own_call = default_own_call;
  ReplyForm form;
  RequestHeader header;
};

/// The current reference: its label in the distance lines, its position
/// and distance origin, and the count and the total of the current request.
struct ReferenceBlock {
  Text reference_text;
  GeoPoint reference_point;  // the last reference accepted in the run
  OriginMemo origin;
  /// The text of the last reference that gave a position (empty while none
  /// has): what a dry run tells of a rejected reference.
  Text accepted_reference;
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
  // Where the whole reply goes before the batch is deleted (a cycle); none
  // when empty.
  Text keep_reply_as;
  int request_number = 0;    // the current request, from 1
  int error_line_count = 0;  // error lines of the current request
  // What the service's summary of the run counts: the request lines
  // answered (header and body), the error lines, and the titles that
  // named no mailbox.
  long line_total = 0;
  long error_line_total = 0;
  int unnamed_mailbox_total = 0;
};

// The lines of the log: the request line of the request whose header
// `writer` holds, and a body line as it was read.
void write_log_request_line(const ReplyWriter& writer);
/// A body line as it was read, to the log if there is one.
void write_log_body_line(LineFile* log, const Text& line);

}  // namespace zelok
