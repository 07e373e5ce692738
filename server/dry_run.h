#pragma once

#include "server/reply.h"
#include "text/text.h"

namespace zelok {

/// "1 request" or "2 requests".
Text counted(long count, const char* one, const char* many);

/// Tells the operator of a dry run what the answers did, one line each on
/// standard error: "zelok: request 2 (from QX2DEF): " and what. A failed
/// write costs only its line.
void report(const AnswerNotes& notes);

}  // namespace zelok
