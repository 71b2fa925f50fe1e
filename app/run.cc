#include "app/run.h"

#include <new>
#include <string>
#include <string_view>

#include "app/banner.h"
#include "app/dispatch.h"
#include "app/failure_report.h"
#include "operations/build.h"
#include "operations/console_texts.h"
#include "operations/extract.h"
#include "operations/sites.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "platform/process.h"

namespace vork {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

int ExitStatusOf(Outcome outcome) {
  return outcome == Outcome::kDone ? kExitSuccess : kExitFailure;
}

int RunOperation(Operation operation) {
  switch (operation) {
    case Operation::kExtract: return ExitStatusOf(RunExtract());
    case Operation::kBuild: return ExitStatusOf(RunBuild());
    case Operation::kNone: break;
  }
  return kExitSuccess;
}

// Writes the report a line at a time, like every other console line.
void PrintFailureReport(std::string_view class_name, std::string_view module, Site site,
                        std::string_view message) {
  const std::string report = FormatFailureReport(class_name, module, site.code, message);
  std::string_view rest = report;
  while (!rest.empty()) {
    const auto line_end = rest.find("\r\n");
    const std::size_t length = line_end == std::string_view::npos ? rest.size() : line_end + 2;
    WriteConsoleQuietly(rest.substr(0, length));
    rest.remove_prefix(length);
  }
}

}  // namespace

int RunTool(int argc, char** argv) {
  return RunReportingFailures(argc, argv, [&] {
    PrepareProcess(sites::kPrepareProcess);
    PrintBanner();
    return RunOperation(ChooseOperation(FirstArgument(argc, argv)));
  });
}

int RunReportingFailures(int argc, char** argv, const std::function<int()>& run) {
  int status = kExitFailure;
  try {
    status = run();
  } catch (const EInOutError& failure) {
    PrintFailureReport(texts::kInOutErrorClass, ProgramFileName(argc, argv), failure.site,
                       MessageOf(failure));
  } catch (const EOutOfMemory& failure) {
    PrintFailureReport(texts::kOutOfMemoryClass, ProgramFileName(argc, argv), failure.site,
                       texts::kOutOfMemory);
  } catch (const std::bad_alloc&) {
    PrintFailureReport(texts::kOutOfMemoryClass, ProgramFileName(argc, argv), sites::kAnyAllocation,
                       texts::kOutOfMemory);
  } catch (const Interrupted&) {
    // Unwinding has removed the partial output; FinishProcess ends the process
    // as the system ends an interrupted program.
  } catch (...) {
    // Caught so that the stack unwinds and every guard removes what it must;
    // an exception leaving main would end the process without either.
    PrintFailureReport(texts::kInOutErrorClass, ProgramFileName(argc, argv),
                       sites::kUnexpectedFailure, texts::kUnexpectedFailure);
  }
  return FinishProcess(status);
}

}  // namespace vork
