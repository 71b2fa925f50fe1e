#pragma once
// The process itself: its command line, its own file name, the user's
// interrupt, and how it ends.

#include <string>

#include "platform/failure.h"

namespace vork {

/// Makes the process ready for a run: a write that fails is reported as a
/// failure rather than ending the process, and the user's interrupt (unless
/// the process was started to ignore it) makes the next file or console
/// call throw Interrupted. Fails at `site` where the system refuses.
void PrepareProcess(Site site);

/// The first argument the process was started with, "" when there is none.
/// `argc` and `argv` are main's; a port whose system hands over the command
/// line as one text splits that text itself.
std::string FirstArgument(int argc, char** argv);

/// The file name, without directory, of the running program; where the
/// system cannot tell, the last component of `argv[0]`.
std::string ProgramFileName(int argc, char** argv);

/// The status to return from main. After the user's interrupt, the process
/// ends as the platform ends an interrupted program instead, and this does
/// not return.
int FinishProcess(int exit_status);

}  // namespace vork
