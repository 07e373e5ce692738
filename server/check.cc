#include "server/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
/// The drop-ins of the service and the path unit's enable link, read where
/// systemctl cannot be asked (a user whom no D-Bus serves).
constexpr const char* drop_in_directory = "/etc/systemd/system/zelok.service.d";
constexpr const char* path_unit_link = "/etc/systemd/system/paths.target.wants/zelok.path";
/// The package's system user and group, where systemd cannot be asked.
constexpr const char* packaged_sysusers = "/usr/lib/sysusers.d/zelok.conf";
/// The package's exchange directory, which systemd-tmpfiles sets up.
constexpr const char* packaged_directory = "/var/spool/zelok";
/// Below this, a run may not finish its reply and its log.
constexpr std::uint64_t least_free_bytes = 1024 * 1024;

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

/// The lines of the system's file `name` (line feeds end them), whole;
/// none when there is no such file.
std::vector<Text> system_file_lines(const Text& name) {
  std::vector<Text> lines;
  if (!os::look_at(name, FileStep::open)) return lines;
  struct Closing {
    os::Handle handle;
    ~Closing() { os::close_file(handle); }
  } const file{os::open_file(name, OpenMode::read).handle};
  Text bytes;
  char buffer[4096];
  while (const std::size_t got = os::read_some(file.handle, name, buffer, sizeof buffer)) bytes.append(buffer, got);
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

/// The name that the system's account file `file` (/etc/passwd or
/// /etc/group) gives the number `number`, or the number itself; read as a
/// file, so that a statically linked program needs no name service.
Text account_name(const char* file, std::uint64_t number) {
  for (const Text& line : system_file_lines(file)) {
    const auto first = line.find(':');
    const auto second = first == Text::npos ? Text::npos : line.find(':', first + 1);
    const auto third = second == Text::npos ? Text::npos : line.find(':', second + 1);
    if (third == Text::npos) continue;
    if (line.substr(second + 1, third - second - 1) == std::to_string(number)) return line.substr(0, first);
  }
  return std::to_string(number);
}

/// The number of the account `name` in `file`; none when it has none.
std::optional<std::uint64_t> account_number(const char* file, const Text& name) {
  for (const Text& line : system_file_lines(file)) {
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') continue;
    const auto second = line.find(':', name.size() + 1);
    if (second == Text::npos) continue;
    const Text number = line.substr(second + 1, line.find(':', second + 1) - second - 1);
    if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != Text::npos) continue;
    return std::stoull(number);
  }
  return std::nullopt;
}

constexpr const char* user_file = "/etc/passwd";
constexpr const char* group_file = "/etc/group";

Text owner_text(const os::FileFacts& facts) {
  if (!os::posix_file_modes()) return (facts.permissions & 0200) != 0 ? "writable" : "read-only";
  return "owner " + account_name(user_file, facts.owner) + ", group " + account_name(group_file, facts.group) +
         ", mode " + mode_text(facts.permissions);
}

/// The file `name` of the directory `directory`, as the check names it.
Text in_directory(const Text& directory, const char* name) {
  return directory == "." ? Text(name) : directory + "/" + name;
}

/// Whose bits of a file the system asks of the service: the owner's of its
/// user, the group's of a member of the file's group, the others' of
/// everyone else.
enum class AskedBits { owner, group, others };

AskedBits asked_bits(const os::FileFacts& file, const ServiceAccount& service) {
  if (file.owner == service.user) return AskedBits::owner;
  if (file.group == service.group) return AskedBits::group;
  return AskedBits::others;
}

/// Whether the service has the right `right` (4 read, 2 write, 1 search)
/// to `file`. Windows has no such modes: a read-only file is the one right
/// it takes away.
bool service_has_right(const os::FileFacts& file, const ServiceAccount& service, std::uint32_t right) {
  if (!os::posix_file_modes()) return right != 2 || (file.permissions & 0200) != 0;
  switch (asked_bits(file, service)) {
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

/// Why the service could not write `file`; empty when it can.
Text write_right_missing(const os::FileFacts& file, const ServiceAccount& service, const Text& name) {
  if (service_has_right(file, service, write_right)) return "";
  if (!os::posix_file_modes()) return "it is read-only: attrib -r " + name;
  switch (asked_bits(file, service)) {
    case AskedBits::owner:
      return "chmod u+w " + name;
    case AskedBits::group:
      return "chmod g+w " + name;
    case AskedBits::others:
      break;
  }
  return "chgrp " + service.group_name + " " + name + " && chmod g+rw " + name + ", or remove it";
}

}  // namespace

ServiceAccount account_of_directory(const os::FileFacts& directory) {
  return {directory.owner, directory.group, account_name(user_file, directory.owner),
          account_name(group_file, directory.group)};
}

Text read_right_missing(const os::FileFacts& file, const ServiceAccount& service, const Text& name) {
  if (service_has_right(file, service, read_right)) return "";
  switch (asked_bits(file, service)) {
    case AskedBits::owner:
      return "its owner, the service's user, cannot read it (chmod u+r " + name + ")";
    case AskedBits::group:
      return "the service cannot read it: its group has no read right (chmod g+r " + name + ")";
    case AskedBits::others:
      break;
  }
  return "the service cannot read it: its group is not the exchange directory's (chgrp " + service.group_name + " " +
         name + ", then chmod g+r " + name + ")";
}

namespace {

/// Whether a run of the service would be judged by systemd's unit: the
/// package's units are there and systemd runs them.
bool systemd_runs_the_package() {
  return os::posix_file_modes() && os::look_at(systemd_running_mark, FileStep::open) &&
         os::look_at(packaged_unit, FileStep::open);
}

/// One property of zelok.service (or of `unit`) as systemd gives it; none
/// when systemctl cannot be asked.
std::optional<Text> unit_property(const char* unit, const char* property) {
  std::optional<Text> value = os::program_output({"systemctl", "show", "-P", property, unit});
  if (value) {
    while (!value->empty() && (value->back() == '\n' || value->back() == ' ')) value->pop_back();
  }
  return value;
}

/// The user named in the package's sysusers file ("u zelok ..."); empty
/// when there is none.
Text sysusers_user() {
  for (const Text& line : system_file_lines(packaged_sysusers)) {
    if (line.size() > 2 && line[0] == 'u' && line[1] == ' ') {
      const auto start = line.find_first_not_of(' ', 2);
      if (start == Text::npos) continue;
      return line.substr(start, line.find(' ', start) - start);
    }
  }
  return "";
}

/// Who the service runs as: the unit's User= and Group= (systemd's own
/// word), else the package's sysusers file, by name; where neither is there
/// (an exchange directory of a mailbox that runs zelok itself), the
/// directory's owner and group.
ServiceAccount service_account(const os::FileFacts& directory, CheckReport& report) {
  if (!os::posix_file_modes()) return account_of_directory(directory);
  Text user;
  Text group;
  Text source;
  if (systemd_runs_the_package()) {
    user = unit_property("zelok.service", "User").value_or("");
    group = unit_property("zelok.service", "Group").value_or("");
    source = "zelok.service's User= and Group=";
  }
  if (user.empty()) {
    user = sysusers_user();
    source = packaged_sysusers;
  }
  if (user.empty()) return account_of_directory(directory);
  if (group.empty()) group = user;
  const std::optional<std::uint64_t> user_number = account_number(user_file, user);
  const std::optional<std::uint64_t> group_number = account_number(group_file, group);
  if (!user_number || !group_number) {
    report.problems.push_back("the service's user " + user + " or its group " + group +
                              " does not exist (systemd-sysusers zelok.conf makes them)");
    return account_of_directory(directory);
  }
  report.facts.push_back("the service runs as user " + user + ", group " + group + " (" + source + ")");
  return {*user_number, *group_number, user, group};
}

/// The cure of an exchange directory whose owner, group or mode the
/// service cannot use: the package's own set-up for its directory.
Text directory_cure(const Text& directory, const ServiceAccount& service, const Text& plain) {
  if (os::look_at(packaged_directory, FileStep::open)) {
    const std::optional<os::FileFacts> packaged = os::look_at(packaged_directory, FileStep::open);
    const std::optional<os::FileFacts> named = os::look_at(directory, FileStep::open);
    if (packaged && named && packaged->identity == named->identity) return "systemd-tmpfiles --create zelok.conf";
  }
  (void)service;
  return plain;
}

void check_exchange_directory(const Text& directory, const os::FileFacts& facts, const ServiceAccount& service,
                              CheckReport& report) {
  report.facts.push_back(directory + ": exchange directory, " + owner_text(facts));
  if (!os::posix_file_modes()) {
    // Windows: the folder's access control list, against the user who
    // checks, who is the task's user as docs/windows.md sets it up.
    if (os::may_change_files_in(directory) == false) {
      report.problems.push_back(directory + ": this user may not make and remove files in it (icacls " + directory +
                                " /grant %USERNAME%:(OI)(CI)M, as the folder's owner or an administrator)");
    }
    return;
  }
  if (!service_has_right(facts, service, 7) || !service_has_right(facts, service, 2) ||
      !service_has_right(facts, service, 1)) {
    report.problems.push_back(
        directory + ": the service's user " + service.user_name + " cannot use it (" +
        directory_cure(directory, service,
                       "chown " + service.user_name + ":" + service.group_name + " " + directory + " && chmod 2770 " +
                           directory) +
        ")");
  }
  if (facts.group != service.group) {
    report.problems.push_back(directory + ": its group is not the service's group " + service.group_name +
                              ", which the mailbox shares (" +
                              directory_cure(directory, service, "chgrp " + service.group_name + " " + directory) +
                              ")");
  }
  if ((facts.permissions & 0070) != 0070) {
    report.problems.push_back(directory + ": its group, the mailbox's, cannot read and write it (" +
                              directory_cure(directory, service, "chmod g+rwx " + directory) + ")");
  }
  if ((facts.permissions & 02000) == 0) {
    report.problems.push_back(directory + ": new files do not take its group, so the service may not read them (" +
                              directory_cure(directory, service, "chmod g+s " + directory) + ")");
  }
  if ((facts.permissions & 0002) != 0) {
    report.problems.push_back(directory + ": anyone may write it (" +
                              directory_cure(directory, service, "chmod o-w " + directory) + ")");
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

void check_exchange_file(const Text& name, bool batch, const ServiceAccount& service, CheckReport& report) {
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
    if (const Text missing = read_right_missing(*facts, service, name); !missing.empty()) {
      report.problems.push_back(name + ": " + missing);
      return;
    }
    check_batch_lines(name, report);
    return;
  }
  const Text unreadable = read_right_missing(*facts, service, name);
  const Text unwritable = write_right_missing(*facts, service, name);
  if (!unreadable.empty() || !unwritable.empty()) {
    report.problems.push_back(name + ": the service cannot write it (" + (unwritable.empty() ? unreadable : unwritable) +
                              ")");
  }
}

/// What a name of the exchange directory that no mailbox writes is, with
/// what becomes of it; empty for any other name.
Text left_behind(const Text& name) {
  if (name == unimported_file_name) {
    return "a reply that the import has not taken (the next zelok --cycle imports it first; the round's line "
           "says why the import failed)";
  }
  if (name == answered_request_file_name || is_own_name_of(name, answered_request_file_name)) {
    return "a cycle's answered batch, left by a round that was killed (the next run or round removes it once its "
           "reply is kept)";
  }
  for (const char* base : {request_file_name, spare_request_file_name, unimported_file_name}) {
    if (is_own_name_of(name, base)) {
      return "left by a run that was killed while it removed it (the next run gives it back or removes it)";
    }
  }
  for (const char* base : {reply_file_name, log_file_name}) {
    if (is_check_name_of(name, base)) {
      return Text("left by a run that was killed while it checked ") + base +
             " (the next run gives it its name back when the name is free)";
    }
  }
  if (is_mapped_name_of(name, request_file_name)) {
    return "an answered batch that another program had mapped, which no run reads (delete it once that program "
           "has let it go)";
  }
  return "";
}

void check_directory_state(const Text& directory, CheckReport& report) {
  if (os::look_at(directory, FileStep::open)) {
    std::vector<Text> names = os::names_in_directory(directory, FileStep::open);
    std::sort(names.begin(), names.end());
    for (const Text& name : names) {
      if (const Text what = left_behind(name); !what.empty()) {
        report.problems.push_back(in_directory(directory, name.c_str()) + ": " + what);
      }
    }
  }
  for (const Text& name : set_aside_batches(directory)) {
    report.problems.push_back(in_directory(directory, name.c_str()) +
                              ": a batch set aside, refused for what it holds, which waits to be mended and put "
                              "back (zelok -C " + directory + " --requeue " + name +
                              " --crlf, once its line ends are the one fault)");
  }
  if (os::lock_held(directory, lock_file_name)) {
    const std::optional<Text> named = os::lock_holder(directory);
    const Text holder = named                    ? *named + " holds it"
                        : os::posix_file_modes() ? "fuser -v " + directory + " names the process that holds it"
                                                 : "Resource Monitor's associated handles of " +
                                                       in_directory(directory, lock_file_name) +
                                                       " name the program that holds it";
    report.problems.push_back(directory + ": a run or --put-batch holds its lock now, and every other waits for it "
                              "(if it does not end, " + holder + ")");
  }
  if (const std::optional<std::uint64_t> free = os::free_bytes(directory); free && *free < least_free_bytes) {
    report.problems.push_back(directory + ": its file system is full (" + std::to_string(*free) +
                              " bytes free): a run cannot write its reply and log (df " + directory +
                              " shows it; free some space)");
  }
}

/// The value that systemd's environment line of the service gives
/// `variable`, its last word for it (up to a blank); none when it gives
/// none.
std::optional<Text> environment_value(const Text& environment, const Text& variable) {
  const Text words = " " + environment;
  const auto at = words.rfind(" " + variable + "=");
  if (at == Text::npos) return std::nullopt;
  const auto value = at + variable.size() + 2;
  return words.substr(value, words.find(' ', value) - value);
}

/// Whether systemd's environment line of the service ("A=1 ZELOK_CALL=X")
/// gives ZELOK_CALL a value.
bool call_sign_in(const Text& environment) {
  const std::optional<Text> call = environment_value(environment, "ZELOK_CALL");
  return call && !call->empty();
}

/// The service's environment as its drop-ins give it, read in systemd's
/// order (by name); each Environment= line adds to it, an empty one
/// empties it.
Text drop_in_environment() {
  if (!os::look_at(drop_in_directory, FileStep::open)) return "";
  std::vector<Text> names = os::names_in_directory(drop_in_directory, FileStep::open);
  std::sort(names.begin(), names.end());
  Text environment;
  for (const Text& name : names) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".conf") != 0) continue;
    for (const Text& line : system_file_lines(Text(drop_in_directory) + "/" + name)) {
      if (line.compare(0, 12, "Environment=") != 0) continue;
      const Text value = line.substr(12);
      environment = value.empty() ? Text() : environment + " " + value;
    }
  }
  return environment;
}

/// The units as systemd runs them: the call sign in the service's
/// environment, whichever drop-in sets it; the service not failed; the path
/// unit and the timer enabled and running.
void check_units(CheckReport& report) {
  if (!systemd_runs_the_package()) return;
  const std::optional<Text> asked = unit_property("zelok.service", "Environment");
  if (!asked) {
    // No systemctl for this user: the drop-ins and the enable link as files.
    const Text environment = drop_in_environment();
    const BearingsReport bearings = bearings_report(environment);
    (bearings.problem ? report.problems : report.facts).push_back(bearings.line);
    if (call_sign_in(environment)) {
      report.facts.push_back("zelok.service: the call sign is set in " + Text(drop_in_directory));
    } else {
      report.problems.push_back("zelok.service: no call sign in " + Text(drop_in_directory) +
                                " (systemctl edit zelok.service: [Service] Environment=ZELOK_CALL=YOURCALL)");
    }
    if (os::look_at(path_unit_link, FileStep::open)) {
      report.facts.push_back("zelok.path: enabled");
    } else {
      report.problems.push_back("zelok.path: not enabled, no batch starts a run (systemctl enable --now zelok.path)");
    }
    return;
  }
  const BearingsReport bearings = bearings_report(*asked);
  (bearings.problem ? report.problems : report.facts).push_back(bearings.line);
  if (call_sign_in(*asked)) {
    report.facts.push_back("zelok.service: the call sign is set");
  } else {
    report.problems.push_back(
        "zelok.service: no call sign (systemctl edit zelok.service: [Service] Environment=ZELOK_CALL=YOURCALL)");
  }
  if (unit_property("zelok.service", "ActiveState").value_or("") == "failed") {
    report.problems.push_back(
        "zelok.service: failed, its batch waits (journalctl -u zelok.service -p err -n 5 names the cause; once it "
        "is put right, systemctl start --no-block zelok.service tries now)");
  }
  for (const char* unit : {"zelok.path", "zelok-retry.timer"}) {
    const Text state = unit_property(unit, "UnitFileState").value_or("");
    const Text active = unit_property(unit, "ActiveState").value_or("");
    if (state != "enabled") {
      report.problems.push_back(Text(unit) + ": not enabled, no batch starts a run (systemctl enable --now zelok.path)");
    } else if (active != "active") {
      report.problems.push_back(Text(unit) + ": enabled but " + (active.empty() ? Text("not running") : active) +
                                ", no batch starts a run (systemctl start " + unit + ")");
    } else {
      report.facts.push_back(Text(unit) + ": enabled");
    }
  }
}

bool print_line(const Text& line) {
  const Text whole = line + "\n";
  return os::write_standard(StandardStream::output, whole.data(), whole.size());
}

}  // namespace

BearingsReport bearings_report(const Text& environment) {
  const std::optional<Text> value = environment_value(environment, "ZELOK_BEARINGS");
  if (value == "yes") return {false, "zelok.service: bearings on (ZELOK_BEARINGS=yes)"};
  if (!value || value->empty() || *value == "no") {
    return {false, "zelok.service: bearings off (Environment=ZELOK_BEARINGS=yes beside the call sign turns them on)"};
  }
  return {true, "zelok.service: ZELOK_BEARINGS=" + printable(*value) +
                    " is neither yes nor no, and gives no bearings (set ZELOK_BEARINGS=yes or no)"};
}

int check_directory(const Text& directory) {
  CheckReport report;
  const std::optional<os::FileFacts> facts = os::look_at(directory, FileStep::open);
  if (!facts || !facts->directory) {
    report.problems.push_back(directory + ": " + (facts ? "no directory" : "no such directory") +
                              " (the package's set-up makes /var/spool/zelok; or name the exchange directory)");
  } else {
    const ServiceAccount service = service_account(*facts, report);
    check_exchange_directory(directory, *facts, service, report);
    check_exchange_file(in_directory(directory, request_file_name), true, service, report);
    check_exchange_file(in_directory(directory, spare_request_file_name), true, service, report);
    check_exchange_file(in_directory(directory, reply_file_name), false, service, report);
    check_exchange_file(in_directory(directory, log_file_name), false, service, report);
    check_directory_state(directory, report);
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
