#pragma once

namespace zelok {

/// One batch: answers every request of zelok.in into zelok.out, extends
/// zelok.log, and deletes zelok.in once all of it is read and the replies
/// and the log are on stable storage. The whole run holds the exchange
/// directory's lock, so runs in one directory never overlap. The arguments
/// after the program's name are the server's own call sign, taken as they
/// stand. Gives the exit status: 0 at a normal end, 1 when a run error ended
/// the run (the request file then stays).
int run_server(int argc, const char* const* argv);

struct RunState;
/// Writes the reply lines for the body line just read, as its `line_kind`
/// says, and keeps the block total; a target's distance is worked out here.
void answer_body_line(RunState& state);

}  // namespace zelok
