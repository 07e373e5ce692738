/*
 * Turns the names of the exchange directory's files into numbers and kinds, and writes the log's
 * lines. `set_aside_name` and `set_aside_number` are inverses for counts from 1 of at most 18
 * digits, and `set_aside_batches` passes each name of a directory through the second to pick and
 * order the batches. The log functions write through the run's `LineFile` and do nothing when
 * there is none.
 */
#include "server/run_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/os.h"

namespace zelok {

void write_log_request_line(const ReplyWriter& writer) {
  if (!writer.log) return;
  LineFile& log = *writer.log;
  const std::tm now = os::local_now();  // one reading: a date and time of the same second
  write_text(log, "SP ");
  write_text(log, writer.header.sender_call);
  write_text(log, " @ ");
  write_text(log, writer.header.reply_mailbox);
  write_text(log, "  ");
  write_text(log, date_text(now));
  write_text(log, " ");
  write_text(log, time_text(now));
  end_line(log);
}

void write_log_body_line(LineFile* log, const Text& line) {
  if (log == nullptr) return;
  write_text(*log, line);
  end_line(*log);
}

Text set_aside_name(long long number) {
  return number == 1 ? Text(refused_request_file_name)
                     : Text(refused_request_file_name) + "." + std::to_string(number);
}

long long set_aside_number(const Text& name) {
  const std::string_view base = refused_request_file_name;
  if (name == base) return 1;
  // The size test comes before the index, and it also refuses "zelok.in.refused." with nothing
  // after the dot, so `digits` has a first character below.
  if (!name.starts_with(base) || name.size() <= base.size() + 1 || name[base.size()] != '.') return 0;
  const std::string_view digits = std::string_view(name).substr(base.size() + 1);
  // The names that set_aside_name gives, and only those: no sign, no
  // leading zero, no 1, nothing past the largest count.
  if (digits.size() > 18 || digits.front() == '0' ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  // Eighteen digits stay below 10^18, which a `long long` holds, so the sum cannot overflow.
  long long number = 0;
  for (const char c : digits) number = number * 10 + (c - '0');
  return number >= 2 ? number : 0;
}

std::vector<Text> set_aside_batches(const Text& directory) {
  std::vector<std::pair<long long, Text>> numbered;
  for (const Text& name : os::names_in_directory(directory, FileStep::open)) {
    if (const long long number = set_aside_number(name); number != 0) numbered.emplace_back(number, name);
  }
  // Pairs compare by number first: .2 comes before .10, which the order of the texts would
  // reverse.
  std::ranges::sort(numbered);
  std::vector<Text> names;
  for (auto& entry : numbered) names.push_back(std::move(entry.second));
  return names;
}

bool is_own_name_of(const Text& name, const char* base) {
  const Text own = Text(base) + ".";
  return name.starts_with(own + "taken-") || name.starts_with(own + "deleted-");
}

bool is_check_name_of(const Text& name, const char* base) { return name.starts_with(Text(base) + ".open-"); }

bool is_mapped_name_of(const Text& name, const char* base) { return name.starts_with(Text(base) + ".mapped-"); }

}  // namespace zelok
