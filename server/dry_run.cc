#include "server/dry_run.h"

#include <string>

#include "system/os.h"

namespace zelok {

namespace {

/// What a note says, after the request it is about.
Text what_it_says(const AnswerNote& note) {
  switch (note.kind) {
    case AnswerNote::Kind::title_names_no_mailbox:
      return "the title line \"" + printable(note.text) + "\" names no mailbox: the reply goes to " +
             printable(note.instead);
    case AnswerNote::Kind::reference_gives_no_position: {
      // The reply shows the position of the last reference that gave one,
      // and the targets are measured from there.
      const Text from = note.instead.empty()
                            ? Text("latitude 0, longitude 0: no reference before it gave a position")
                            : note.instead + ", the last reference that gave a position";
      return "the reference \"" + printable(note.text) + "\" gives no position: its distances are measured from " +
             printable(from);
    }
    case AnswerNote::Kind::error_lines:
      break;
  }
  return counted(note.error_lines, "line", "lines") + " answered with an error line";
}

}  // namespace

Text counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void report(const AnswerNotes& notes) {
  for (const AnswerNote& note : notes) {
    const Text sender = note.sender_call.empty() ? "no sender" : "from " + printable(note.sender_call);
    const Text line =
        "zelok: request " + std::to_string(note.request_number) + " (" + sender + "): " + what_it_says(note) + "\n";
    os::write_standard(StandardStream::error, line.data(), line.size());
  }
}

}  // namespace zelok
