/*
 * Prints the fixed banner (title, credit, a blank line, usage and both switches), each as its own
 * console line tagged with the banner site.
 */
#include "app/banner.h"

#include <string_view>

#include "operations/console_texts.h"
#include "operations/sites.h"
#include "platform/console.h"

namespace vork {

void PrintBanner() {
  static constexpr std::string_view kLines[] = {
      texts::kBannerTitle, texts::kBannerCredit,        "",
      texts::kBannerUsage, texts::kBannerExtractSwitch, texts::kBannerBuildSwitch,
  };
  for (const std::string_view line : kLines) WriteConsoleLine(line, sites::kBannerLine);
}

}  // namespace vork
