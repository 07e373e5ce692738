#pragma once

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

/// The check's line on the bearings of the service: what the drop-in
/// `drop_in` sets ZELOK_BEARINGS to, which the unit turns into --bearings
/// when it is yes. `problem` when it is neither yes nor no.
struct BearingsReport {
  bool problem = false;
  Text line;
};
BearingsReport bearings_report(const Text& drop_in);

/// Why the service, which runs as the owner of the exchange directory
/// `directory` and in its group, could not read the file `file` named
/// `name`, with the cure; empty when it can.
Text read_right_missing(const os::FileFacts& file, const os::FileFacts& directory, const Text& name);

}  // namespace zelok
