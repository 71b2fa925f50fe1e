/*
 * Builds the text of a failure report: a first line naming the exception class, module and site as
 * eight hex digits, then the message ending in a period, each line ended by CR LF, and a blank
 * line after.
 */
#include "app/failure_report.h"

#include "operations/console_texts.h"

namespace vork {
namespace {

constexpr std::size_t kReportLimit = 1024;

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  // Fills from the right, four bits per digit, so 0x2000B becomes "0002000B".
  for (int i = 7; i >= 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  }
  return text;
}

}  // namespace

std::string FormatFailureReport(std::string_view class_name, std::string_view module,
                                std::uint32_t site, std::string_view message) {
  std::string report;
  report.append(texts::kReportException).append(" ").append(class_name);
  report.append(" ").append(texts::kReportInModule).append(" ").append(module);
  report.append(" ").append(texts::kReportAt).append(" ").append(Hex8(site)).append(".\r\n");
  report.append(message);
  if (!message.empty() && !message.ends_with('.')) report.append(".");
  report.append("\r\n");
  // The cut comes before the final CR LF, so even a cut report still ends with a line end.
  if (report.size() > kReportLimit) report.resize(kReportLimit);
  report.append("\r\n");
  return report;
}

}  // namespace vork
