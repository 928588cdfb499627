// Named workspaces for the view's golden files and the view-dump tool: each scenario sets the
// fields of a workspace, its sessions and controllers the way the workspace itself leaves them
// on a typical screen, with fixed ids, names and times, so that its View and Artwork JSON
// never change from run to run. The code-step scenario signs in against a fake central
// service on 127.0.0.1, which the scenario keeps running while it lives.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace reelhaul::testing {

class ViewScenario {
 public:
  virtual ~ViewScenario() = default;
  Workspace workspace;
};

// `size` bytes of one word, as a careless or hostile service may send a text: a right-to-left
// override, then letters each with two combining accents, then plain letters.
std::string long_word(std::size_t size);

// An empty workspace in English (screen SignIn, nothing listed) whose account client is signed
// in as `email`, or signed out without one; its client never makes a request.
std::unique_ptr<ViewScenario> blank_view_scenario(const std::optional<std::string>& email);

// "sign-in", "code-step", "list", "transfer", "refused", "received", "account", "long-texts".
const std::vector<std::string_view>& view_scenario_names();

// The scenario's workspace, or null for an unknown name. Sets the current language
// (English) as the workspace's language.
std::unique_ptr<ViewScenario> build_view_scenario(std::string_view name);

}  // namespace reelhaul::testing
