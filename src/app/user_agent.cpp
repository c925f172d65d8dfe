/*
 * Swaps the first parenthesised platform token of the engine's user agent for the Windows one,
 * keeping the text before and after it unchanged.
 */
#include "app/user_agent.h"

namespace orvex::app {

std::string windows_user_agent(std::string_view engine) {
  constexpr std::string_view windows = "(Windows NT 10.0; Win64; x64)";
  auto open = engine.find('(');
  auto close = open == std::string_view::npos ? open : engine.find(')', open);
  // Without a "(" followed later by a ")", a fixed Windows user agent is returned instead.
  if (close == std::string_view::npos) {
    return "Mozilla/5.0 " + std::string(windows) + " AppleWebKit/605.1.15 (KHTML, like Gecko)";
  }
  return std::string(engine.substr(0, open)) + std::string(windows) + std::string(engine.substr(close + 1));
}

}  // namespace orvex::app
