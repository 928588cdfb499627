// reelhaul-view-dump: builds a workspace from a named scenario of the view's tests and prints
// its View and Artwork JSON, one document per line; with --write, writes every scenario's
// golden files into a folder. Built with the tests, never installed.
//
//   reelhaul-view-dump --list
//   reelhaul-view-dump <scenario>
//   reelhaul-view-dump --write <folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "support/view_scenarios.h"
#include "view/artwork.h"
#include "view/view_builder.h"
#include "view/view_json.h"

namespace {

using reelhaul::testing::build_view_scenario;
using reelhaul::testing::view_scenario_names;

int usage() {
  std::cerr << "usage: reelhaul-view-dump --list | <scenario> | --write <folder>\n";
  return 2;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (std::string_view name : view_scenario_names()) std::cout << name << "\n";
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--write") {
    const std::string folder = argv[2];
    for (std::string_view name : view_scenario_names()) {
      auto scenario = build_view_scenario(name);
      if (!scenario) {
        std::cerr << "scenario " << name << " could not be built\n";
        return 1;
      }
      const std::string stem = folder + "/" + std::string(name);
      if (!write_file(stem + ".view.json",
                      reelhaul::write_view(reelhaul::build_view(scenario->workspace))) ||
          !write_file(stem + ".artwork.json",
                      reelhaul::write_artwork(reelhaul::build_artwork(scenario->workspace)))) {
        return 1;
      }
    }
    return 0;
  }
  if (argc != 2) return usage();
  auto scenario = build_view_scenario(argv[1]);
  if (!scenario) {
    std::cerr << "unknown scenario " << argv[1] << "; --list names them\n";
    return 2;
  }
  std::cout << reelhaul::write_view(reelhaul::build_view(scenario->workspace)) << "\n"
            << reelhaul::write_artwork(reelhaul::build_artwork(scenario->workspace)) << "\n";
  return 0;
}
