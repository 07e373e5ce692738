#include "server/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/run_error.h"
#include "server/header.h"
#include "server/run_state.h"
#include "system/line_file.h"
#include "system/os.h"

namespace zelok {

namespace {

/// The set-up of the package: the unit's files and the marks of its set-up.
constexpr const char* systemd_running_mark = "/run/systemd/system";
constexpr const char* packaged_unit = "/usr/lib/systemd/system/zelok.service";
/// Where systemctl edit zelok.service puts the call sign.
constexpr const char* call_sign_drop_in = "/etc/systemd/system/zelok.service.d/override.conf";
constexpr const char* path_unit_link = "/etc/systemd/system/paths.target.wants/zelok.path";

/// The lines of the check: what was seen, and the problems with their cures.
struct CheckReport {
  std::vector<Text> facts;
  std::vector<Text> problems;
};

Text mode_text(std::uint32_t permissions) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(permissions));
  return octal;
}

Text owner_text(const os::FileFacts& facts) {
  return "owner " + std::to_string(facts.owner) + ", group " + std::to_string(facts.group) + ", mode " +
         mode_text(facts.permissions);
}

/// The file `name` of the directory `directory`, as the check names it.
Text in_directory(const Text& directory, const char* name) {
  return directory == "." ? Text(name) : directory + "/" + name;
}

/// Whose bits of a file the system asks of the service, which runs as the
/// exchange directory's owner and in its group: the owner's of the owner,
/// the group's of a member of the file's group, the others' of everyone else.
enum class AskedBits { owner, group, others };

AskedBits asked_bits(const os::FileFacts& file, const os::FileFacts& directory) {
  if (file.owner == directory.owner) return AskedBits::owner;
  if (file.group == directory.group) return AskedBits::group;
  return AskedBits::others;
}

/// Whether the service has the right `right` (4 read, 2 write) to `file`.
bool service_has_right(const os::FileFacts& file, const os::FileFacts& directory, std::uint32_t right) {
  switch (asked_bits(file, directory)) {
    case AskedBits::owner:
      return (file.permissions & (right << 6)) != 0;
    case AskedBits::group:
      return (file.permissions & (right << 3)) != 0;
    case AskedBits::others:
      break;
  }
  return (file.permissions & right) != 0;
}

constexpr std::uint32_t read_right = 4;
constexpr std::uint32_t write_right = 2;

/// Why the service, the directory's owner in its group, could not write
/// `file`; empty when it can.
Text write_right_missing(const os::FileFacts& file, const os::FileFacts& directory, const Text& name) {
  if (service_has_right(file, directory, write_right)) return "";
  switch (asked_bits(file, directory)) {
    case AskedBits::owner:
      return "chmod u+w " + name;
    case AskedBits::group:
      return "chmod g+w " + name;
    case AskedBits::others:
      break;
  }
  return "chgrp " + std::to_string(directory.group) + " " + name + " && chmod g+rw " + name + ", or remove it";
}

}  // namespace

Text read_right_missing(const os::FileFacts& file, const os::FileFacts& directory, const Text& name) {
  if (service_has_right(file, directory, read_right)) return "";
  switch (asked_bits(file, directory)) {
    case AskedBits::owner:
      return "its owner, the service's user, cannot read it (chmod u+r " + name + ")";
    case AskedBits::group:
      return "the service cannot read it: its group has no read right (chmod g+r " + name + ")";
    case AskedBits::others:
      break;
  }
  return "the service cannot read it: its group is not the exchange directory's (chgrp " +
         std::to_string(directory.group) + " " + name + ", then chmod g+r " + name + ")";
}

namespace {

void check_exchange_directory(const Text& directory, const os::FileFacts& facts, CheckReport& report) {
  report.facts.push_back(directory + ": exchange directory, " + owner_text(facts));
  if ((facts.permissions & 0700) != 0700) {
    report.problems.push_back(directory + ": its owner, the service's user, cannot use it (chmod u+rwx " +
                              directory + ")");
  }
  if ((facts.permissions & 0070) != 0070) {
    report.problems.push_back(directory + ": its group, the mailbox's, cannot read and write it (chmod g+rwx " +
                              directory + ")");
  }
  if ((facts.permissions & 02000) == 0) {
    report.problems.push_back(directory + ": new files do not take its group, so the service may not read them (chmod g+s " +
                              directory + ")");
  }
  if ((facts.permissions & 0002) != 0) {
    report.problems.push_back(directory + ": anyone may write it (chmod o-w " + directory + ")");
  }
}

/// A waiting batch: its first lines, and whether a run would refuse it.
void check_batch_lines(const Text& name, CheckReport& report) {
  const std::unique_ptr<LineFile> batch = open_line_file(name, OpenMode::read);
  HeaderLines lines;
  bool refused = false;
  const bool whole = read_first_header(*batch, lines, refused);
  Text shown = "\"" + printable(lines.send_line) + "\"";
  if (whole || refused) shown += ", \"" + printable(lines.title_line) + "\"";
  report.facts.push_back(name + ": first lines " + shown);
  if (refused) {
    report.problems.push_back(name + ": a run refuses it, its lines end with LF, not CR LF (write it with CR LF "
                              "line ends, and put it in place again)");
  }
}

void check_exchange_file(const Text& name, bool batch, const os::FileFacts& directory, CheckReport& report) {
  const std::optional<os::FileFacts> facts = os::look_at(name, FileStep::open);
  if (!facts) {
    report.facts.push_back(name + ": none");
    return;
  }
  if (!facts->regular) {
    report.facts.push_back(name + ": " + owner_text(*facts));
    report.problems.push_back(name + ": it is " + (facts->link ? "a symbolic link" : "no regular file") +
                              ", which no run uses (remove it)");
    return;
  }
  report.facts.push_back(name + ": " + owner_text(*facts));
  if (batch) {
    if (const Text missing = read_right_missing(*facts, directory, name); !missing.empty()) {
      report.problems.push_back(name + ": " + missing);
      return;
    }
    check_batch_lines(name, report);
    return;
  }
  const Text unreadable = read_right_missing(*facts, directory, name);
  const Text unwritable = write_right_missing(*facts, directory, name);
  if (!unreadable.empty() || !unwritable.empty()) {
    report.problems.push_back(name + ": the service cannot write it (" + (unwritable.empty() ? unreadable : unwritable) +
                              ")");
  }
}

/// Whether the file `name` holds `text`; false when it cannot be read.
bool holds(const Text& name, const Text& text) {
  if (!os::look_at(name, FileStep::open)) return false;
  const std::unique_ptr<LineFile> file = open_line_file(name, OpenMode::read);
  Text line;
  while (!at_end(*file)) {
    read_line(*file, line);
    if (line.find(text) != Text::npos) return true;
  }
  return false;
}

/// The value that the last line of `name` setting `variable` gives it (up
/// to a blank or a quote), outside comments; none when no line does or the
/// file cannot be read. A drop-in's lines end with LF, which the line file
/// leaves inside what it reads: each is taken apart here.
std::optional<Text> setting_in(const Text& name, const Text& variable) {
  if (!os::look_at(name, FileStep::open)) return std::nullopt;
  const std::unique_ptr<LineFile> file = open_line_file(name, OpenMode::read);
  const Text assignment = variable + "=";
  std::optional<Text> value;
  Text read;
  while (!at_end(*file)) {
    read_line(*file, read);
    for (std::size_t begin = 0; begin <= read.size();) {
      const std::size_t end = std::min(read.find('\n', begin), read.size());
      const Text line = read.substr(begin, end - begin);
      begin = end + 1;
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == Text::npos || line[first] == '#' || line[first] == ';') continue;
      const std::size_t at = line.find(assignment);
      if (at == Text::npos || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '"' && line[at - 1] != '=')) continue;
      const std::size_t start = at + assignment.size();
      value = line.substr(start, line.find_first_of(" \t\"\r", start) - start);
    }
  }
  return value;
}

void check_units(CheckReport& report) {
  if (!os::look_at(systemd_running_mark, FileStep::open) || !os::look_at(packaged_unit, FileStep::open)) return;
  if (holds(call_sign_drop_in, "ZELOK_CALL=")) {
    report.facts.push_back("zelok.service: the call sign is set in " + Text(call_sign_drop_in));
  } else {
    report.problems.push_back("zelok.service: no call sign in " + Text(call_sign_drop_in) +
                              " (systemctl edit zelok.service: [Service] Environment=ZELOK_CALL=YOURCALL)");
  }
  const BearingsReport bearings = bearings_report(call_sign_drop_in);
  (bearings.problem ? report.problems : report.facts).push_back(bearings.line);
  if (os::look_at(path_unit_link, FileStep::open)) {
    report.facts.push_back("zelok.path: enabled");
  } else {
    report.problems.push_back("zelok.path: not enabled, no batch starts a run (systemctl enable --now zelok.path)");
  }
}

bool print_line(const Text& line) {
  const Text whole = line + "\n";
  return os::write_standard(StandardStream::output, whole.data(), whole.size());
}

}  // namespace

BearingsReport bearings_report(const Text& drop_in) {
  const std::optional<Text> value = setting_in(drop_in, "ZELOK_BEARINGS");
  if (value == "yes") return {false, "zelok.service: bearings on (ZELOK_BEARINGS=yes in " + drop_in + ")"};
  if (!value || value->empty() || *value == "no") {
    return {false, "zelok.service: bearings off (Environment=ZELOK_BEARINGS=yes in " + drop_in + " turns them on)"};
  }
  return {true, "zelok.service: ZELOK_BEARINGS=" + printable(*value) + " in " + drop_in +
                    " is neither yes nor no, and gives no bearings (set ZELOK_BEARINGS=yes or no)"};
}

int check_directory(const Text& directory) {
  CheckReport report;
  const std::optional<os::FileFacts> facts = os::look_at(directory, FileStep::open);
  if (!facts || !facts->directory) {
    report.problems.push_back(directory + ": " + (facts ? "no directory" : "no such directory") +
                              " (the package's set-up makes /var/spool/zelok; or name the exchange directory)");
  } else {
    check_exchange_directory(directory, *facts, report);
    check_exchange_file(in_directory(directory, request_file_name), true, *facts, report);
    check_exchange_file(in_directory(directory, spare_request_file_name), true, *facts, report);
    check_exchange_file(in_directory(directory, reply_file_name), false, *facts, report);
    check_exchange_file(in_directory(directory, log_file_name), false, *facts, report);
    if (os::look_at(in_directory(directory, refused_request_file_name), FileStep::open)) {
      report.facts.push_back(in_directory(directory, refused_request_file_name) +
                             ": a batch set aside, refused for what it holds (see zelok(1))");
    }
  }
  check_units(report);
  bool printed = true;
  for (const Text& fact : report.facts) printed = print_line(fact) && printed;
  for (const Text& problem : report.problems) printed = print_line("problem: " + problem) && printed;
  printed = print_line(report.problems.empty() ? "all is well"
                                               : std::to_string(report.problems.size()) +
                                                     (report.problems.size() == 1 ? " problem" : " problems")) &&
            printed;
  return report.problems.empty() && printed ? 0 : 1;
}

}  // namespace zelok
