#pragma once

#include <cstdint>

#include "system/os.h"
#include "text/text.h"

namespace zelok {

/// What `zelok --check [DIR]` tells the operator of the exchange directory
/// `directory`, looking only (no file is created, changed or deleted): the
/// directory's owner, group and mode, each exchange file's owner and mode
/// and whether the service, which runs as the directory's owner and in its
/// group, can use it, a waiting batch's first lines and whether a run would
/// refuse it, and where systemd runs the package's units, whether the call
/// sign is set, whether the replies give bearings, and zelok.path enabled. One line per fact on standard
/// output, then one line per problem with its cure. Gives the exit status:
/// 0 when all is well, 1 when a problem was found.
int check_directory(const Text& directory);

/// The check's line on the bearings of the service: what its environment
/// as systemd has it (`environment`, "ZELOK_CALL=X ZELOK_BEARINGS=yes")
/// sets ZELOK_BEARINGS to, which the unit turns into --bearings when it is
/// yes. `problem` when it is neither yes nor no.
struct BearingsReport {
  bool problem = false;
  Text line;
};
BearingsReport bearings_report(const Text& environment);

/// Who the service runs as: its user and group, by number and by name.
struct ServiceAccount {
  std::uint64_t user = 0;
  std::uint64_t group = 0;
  Text user_name;
  Text group_name;
};

/// The service as a mailbox that runs zelok itself has it: the owner and
/// the group of its exchange directory `directory`.
ServiceAccount account_of_directory(const os::FileFacts& directory);

/// Why the service `service` could not read the file `file` named `name`,
/// with the cure; empty when it can.
Text read_right_missing(const os::FileFacts& file, const ServiceAccount& service, const Text& name);

}  // namespace zelok
