#pragma once

#include <functional>

namespace vork {

/// One whole run: banner, dispatch, the chosen operation, and the failure
/// report if anything fails. Returns the exit status.
int RunTool(int argc, char** argv);

/// Runs `run`, which returns the exit status. Every
/// exception it throws ends in the failure report and status 1, once
/// unwinding has run every cleanup guard on the way; one nothing foresaw (a
/// fault in vork itself) is reported as "Unexpected failure". Returns the
/// status to end with.
int RunReportingFailures(int argc, char** argv, const std::function<int()>& run);

}  // namespace vork
