// The real web view under Xvfb, with a page that tries to leave, to open windows and to load
// from outside: it stays where it is, the security policy blocks what it must, its own style
// sheet applies, and the page interface carries commands, answers, errors and events.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/gtk_toolkit.h"
#include "gtk/heap_scavenger.h"
#include "shell/view_changes.h"

namespace reelhaul::gtk {
namespace {

struct Probe {
  std::shared_ptr<GtkToolkit> toolkit;
  std::vector<std::pair<std::string, std::string>> reports;
  std::vector<std::string> commands;
  bool done = false;
  bool timed_out = false;
};

Probe& probe_of(Probe& probe) {
  return probe;
}

CommandOutcome on_command(Probe& probe, std::string_view name, const Json& args) {
  probe.commands.emplace_back(name);
  if (name == "report") {
    const std::string what = args.value("what", "");
    probe.reports.emplace_back(what, args.value("detail", ""));
    if (what == "still-here") probe.done = true;
    return {CommandOutcome::Kind::Answer, "null"};
  }
  if (name == "echo") return {CommandOutcome::Kind::Answer, write_json(args)};
  if (name == "refuse")
    return {CommandOutcome::Kind::Error, "invalid args `x` for command `refuse`: no"};
  return {CommandOutcome::Kind::NotHandled, {}};
}

std::vector<std::string> details(const Probe& probe, const std::string& what) {
  std::vector<std::string> out;
  for (const auto& [w, d] : probe.reports) {
    if (w == what) out.push_back(d);
  }
  return out;
}

// A large payload with what the way to the page must carry intact: accents, a line
// separator, a character beyond the basic plane, an end tag, and a byte that is not UTF-8
// (which arrives mended).
std::string large_ping() {
  return R"({"large":")" + std::string(300'000, 'x') +
         "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x8e\xac</script>\xff\"}";
}

// A busy machine may take seconds for what is otherwise instant: the window stays open until
// every report the page owes has come, however long that takes within this limit.
constexpr unsigned kGiveUpSeconds = 90;

// The application of one test, released however the test ends (a failed assertion returns
// early).
struct AppRelease {
  void operator()(GtkApplication* app) const { g_object_unref(app); }
};
using AppHandle = std::unique_ptr<GtkApplication, AppRelease>;

AppHandle new_probe_app() {
  return AppHandle(gtk_application_new("org.reelhaul.probe", G_APPLICATION_NON_UNIQUE));
}

// Removes, when a test ends, the timers it left on the main context (a test that timed out
// leaves its polls running): the next test's main loop would call them with a probe that is
// gone.
struct PendingTimers {
  gpointer data;
  ~PendingTimers() {
    while (g_source_remove_by_user_data(data)) {
    }
  }
};

// Closes the window of the probe at `data` (the timers' user data, see PendingTimers) once
// kGiveUpSeconds have passed, marking the test as timed out.
template <typename T>
void give_up_in_time(T* data) {
  g_timeout_add_seconds(
      kGiveUpSeconds,
      +[](gpointer d) -> gboolean {
        auto& probe = probe_of(*static_cast<T*>(d));
        probe.timed_out = true;
        probe.toolkit->close_main_window();
        return G_SOURCE_REMOVE;
      },
      data);
}

void run_probe_app(GtkApplication* app) {
  char name[] = "web_window_test";
  char* argv[] = {name, nullptr};
  g_application_run(G_APPLICATION(app), 1, argv);
}

// What came back, for a failure message: each report's name, in order.
std::string report_names(const Probe& probe) {
  std::string out;
  for (const auto& [what, detail] : probe.reports) out += (out.empty() ? "" : " ") + what;
  return out;
}

bool has_all_reports(const Probe& probe) {
  const auto blocked = details(probe, "csp");
  auto was_blocked = [&blocked](const char* uri) {
    return std::find(blocked.begin(), blocked.end(), uri) != blocked.end();
  };
  return details(probe, "ping").size() >= 3 && was_blocked("http://127.0.0.1:9/data.json") &&
         was_blocked("http://127.0.0.1:9/poster.png");
}

// Polls until the event sent after the load has come back to the program, then leaves the
// page one more round trip, in which a listener that was stopped would still report.
gboolean wait_for_last_reports(gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  if (!has_all_reports(probe)) return G_SOURCE_CONTINUE;
  g_timeout_add(
      500,
      +[](gpointer d) -> gboolean {
        static_cast<Probe*>(d)->toolkit->close_main_window();
        return G_SOURCE_REMOVE;
      },
      data);
  return G_SOURCE_REMOVE;
}

TEST(WebWindow, PageStaysAndCanReachOnlyTheProgram) {
  Probe probe;
  AppHandle app = new_probe_app();  // released before the probe, as the window's owner
  PendingTimers timers{&probe};
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto& p = *static_cast<Probe*>(data);
                     p.toolkit = GtkToolkit::create(GTK_APPLICATION(a));
                     MainWindowOptions options;
                     options.on_command = [&p](std::string_view name, const Json& args) {
                       return on_command(p, name, args);
                     };
                     ASSERT_TRUE(p.toolkit->create_main_window(std::move(options)));
                     // Sent before the page has loaded: held back, and only the newest kept.
                     p.toolkit->emit("ping", R"({"n":1})");
                     p.toolkit->emit("ping", R"({"n":2})");
                     g_timeout_add(
                         100,
                         +[](gpointer d) -> gboolean {
                           auto& pr = *static_cast<Probe*>(d);
                           if (!pr.done) return G_SOURCE_CONTINUE;
                           pr.toolkit->emit("ping", R"({"after":"load","text":"\u00e9<&>"})");
                           // The same text again changes nothing: the page skips it.
                           pr.toolkit->emit("ping", R"({"after":"load","text":"\u00e9<&>"})");
                           pr.toolkit->emit("ping", large_ping());
                           g_timeout_add(50, wait_for_last_reports, d);
                           return G_SOURCE_REMOVE;
                         },
                         data);
                     give_up_in_time(&p);
                   }),
                   &probe);
  run_probe_app(app.get());
  ASSERT_FALSE(probe.timed_out) << "the page did not send all its reports in time; reports: "
                                << report_names(probe);

  EXPECT_EQ(details(probe, "inline"), std::vector<std::string>{"blocked"});
  // The page's own style sheet applies (served with its type, under the page's policy).
  EXPECT_EQ(details(probe, "style"), std::vector<std::string>{"rgb(1, 2, 3)"});
  EXPECT_EQ(details(probe, "open"), std::vector<std::string>{"null"});
  EXPECT_EQ(details(probe, "unknown"),
            std::vector<std::string>{"true:Command no_such_command not found"});
  EXPECT_EQ(details(probe, "refused"),
            std::vector<std::string>{"true:invalid args `x` for command `refuse`: no"});
  // Plain JSON only: the function inside the arguments is dropped, not left pending.
  EXPECT_EQ(details(probe, "echo"), std::vector<std::string>{R"({"list":[1,"é",null]})"});
  EXPECT_EQ(details(probe, "still-here"),
            std::vector<std::string>{"reelhaul-app://page/index.html"});
  EXPECT_EQ(details(probe, "part"), (std::vector<std::string>{"loaded", "failed:true"}));
  EXPECT_TRUE(details(probe, "stopped-listener").empty());
  const auto pings = details(probe, "ping");
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(pings[0], R"({"n":2})");
  EXPECT_EQ(pings[1], R"({"after":"load","text":"é<&>"})");
  EXPECT_EQ(pings[2], R"({"large":")" + std::string(300'000, 'x') +
                          "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x8e\xac</script>\xef\xbf\xbd\"}");
  const auto blocked = details(probe, "csp");
  // (The inline script's own violation happens before the page can listen; "inline" above
  // shows that it was blocked.)
  for (const char* uri : {"http://127.0.0.1:9/data.json", "http://127.0.0.1:9/poster.png"}) {
    EXPECT_NE(std::find(blocked.begin(), blocked.end(), uri), blocked.end())
        << uri << " was not blocked";
  }
}

#ifdef REELHAUL_WEB_PROCESS_MODULES
// What the allocator's two figures read in another process (see gtk/heap_scavenger.h).
struct ScavengerFigures {
  std::int64_t unused_for = 0;
  double period = 0;
};

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// The web processes started below this one (WebKit may start them through a helper).
std::vector<pid_t> descendant_web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command.rfind("WebKitWebProces", 0) != 0) continue;
    for (std::optional<pid_t> up = parent_of(pid); up && *up > 1; up = parent_of(*up)) {
      if (*up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Where the file `library` is mapped in `pid` (its first mapping), and whether that process
// has mapped a file whose name holds `module`.
struct Mappings {
  std::uintptr_t library_base = 0;
  bool module = false;
};

Mappings mappings_of(pid_t pid, const std::string& library, const std::string& module) {
  Mappings m;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(module) != std::string::npos) m.module = true;
    if (m.library_base == 0 && line.size() > library.size() &&
        line.compare(line.size() - library.size(), library.size(), library) == 0) {
      m.library_base = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    }
  }
  return m;
}

// Reads the two figures in `pid` at the same offsets into the allocator's library as in this
// process, where that library is the same file.
std::optional<ScavengerFigures> scavenger_figures_of(pid_t pid) {
  void* unused_for = dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta");
  void* period = dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds");
  Dl_info info{};
  if (unused_for == nullptr || period == nullptr || dladdr(unused_for, &info) == 0)
    return std::nullopt;
  const std::string library = std::filesystem::canonical(info.dli_fname);
  const auto theirs = mappings_of(pid, library, "reelhaul-web-process");
  if (theirs.library_base == 0 || !theirs.module) return std::nullopt;
  const auto ours = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return std::nullopt;
  ScavengerFigures f;
  const bool read =
      pread(mem, &f.unused_for, 8,
            off_t(theirs.library_base + (std::uintptr_t(unused_for) - ours))) == 8 &&
      pread(mem, &f.period, 8, off_t(theirs.library_base + (std::uintptr_t(period) - ours))) == 8;
  close(mem);
  if (!read) return std::nullopt;
  return f;
}

constexpr std::int64_t kRelaxedUnusedFor = 2'000'000'000;
constexpr double kRelaxedPeriod = 1000.0;

bool relaxed(const ScavengerFigures& f) {
  return f.unused_for == kRelaxedUnusedFor && f.period == kRelaxedPeriod;
}

CommandOutcome answer_nothing(std::string_view, const Json&) {
  return {CommandOutcome::Kind::Answer, "null"};
}

struct ModuleProbe {
  std::shared_ptr<GtkToolkit> toolkit;
  // The last figures read in a web process that had mapped the module.
  std::optional<ScavengerFigures> figures;
  bool timed_out = false;
};

ModuleProbe& probe_of(ModuleProbe& probe) {
  return probe;
}

// WebKit's allocator, in this process and in the window's web process, keeps freed memory
// across the window's frames: the program relaxes its own, and the module it names to WebKit
// relaxes the web process's. Against another build of WebKit whose allocator differs, this
// fails, so that the frames' lost saving is noticed.
TEST(WebWindow, AllocatorKeepsFreedMemoryAcrossFramesInBothProcesses) {
  const ScavengerPace here = relax_heap_scavenger();
  EXPECT_TRUE(here == ScavengerPace::Relaxed || here == ScavengerPace::AlreadySet);
  EXPECT_EQ(relax_heap_scavenger(), ScavengerPace::AlreadySet);

  ModuleProbe probe;
  AppHandle app = new_probe_app();  // released before the probe, as the window's owner
  PendingTimers timers{&probe};
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto& p = *static_cast<ModuleProbe*>(data);
                     p.toolkit = GtkToolkit::create(GTK_APPLICATION(a));
                     MainWindowOptions options;
                     options.on_command = answer_nothing;
                     options.web_process_modules = REELHAUL_WEB_PROCESS_MODULES;
                     ASSERT_TRUE(p.toolkit->create_main_window(std::move(options)));
                     g_timeout_add(
                         100,
                         +[](gpointer d) -> gboolean {
                           auto& pr = *static_cast<ModuleProbe*>(d);
                           // The module is mapped just before WebKit calls it: read until
                           // its change shows.
                           for (pid_t web : descendant_web_processes()) {
                             const auto figures = scavenger_figures_of(web);
                             if (!figures) continue;
                             pr.figures = figures;
                             if (!relaxed(*figures)) continue;
                             pr.toolkit->close_main_window();
                             return G_SOURCE_REMOVE;
                           }
                           return G_SOURCE_CONTINUE;
                         },
                         data);
                     give_up_in_time(&p);
                   }),
                   &probe);
  run_probe_app(app.get());
  ASSERT_TRUE(probe.figures) << "no web process below this one mapped the module";
  EXPECT_FALSE(probe.timed_out);
  EXPECT_EQ(probe.figures->unused_for, kRelaxedUnusedFor);
  EXPECT_EQ(probe.figures->period, kRelaxedPeriod);
}

// A numbered run of "ping" payloads with a long list of rows, encoded as the publisher encodes
// the program's Views: a long list's new rows travel held, in pieces.
struct LongProbe {
  Probe probe;
  ListedViewEncoder encoder;
  std::vector<std::string> expected;  // what the page reports, in order
  // A payload the page may skip: one that a newer payload replaces when it comes before the page
  // hands it on. On a busy machine the page can hand it on first, which is as right.
  std::vector<std::string> may_skip;
  int stage = 0;
  gint64 stage_began = 0;  // monotonic, microseconds
  bool collected_in_time = false;
};

// How soon after the page lets the long list go its rows must be collected.
constexpr gint64 kCollectedWithinUs = 8'000'000;

// Whether the script engine's full collection on demand is there (the web process loads the
// same library as this one). Without it the web process can only bring the engine's next
// collection forward, and a page that goes quiet may collect nothing for minutes: the rows are
// then not expected to go within the time above.
bool collects_on_demand() {
  return dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging") != nullptr;
}

Probe& probe_of(LongProbe& lp) {
  return lp.probe;
}

// What the probe page reports of a payload longer than a megabyte (FNV-1a of its text).
std::string long_report(const std::string& text) {
  std::uint32_t h = 0x811c9dc5;
  for (unsigned char c : text) h = (h ^ c) * 0x01000193;
  return "long " + std::to_string(text.size()) + " " + std::to_string(h);
}

// Ping `n` with `count` rows of about 300 bytes, titled `title`; `emit` false: encoded but
// never handed over (a publication replaced before the main loop ran it). `shown`: the page
// reports it (a newer payload that comes before the page has handed it on replaces it).
void long_ping(LongProbe& lp, std::uint64_t n, std::size_t count, const std::string& title,
               bool emit = true, bool shown = true) {
  std::string json = "{\"n\":" + std::to_string(n) + ",\"rows\":";
  WrittenList list{.key = "rows", .begin = json.size()};
  json += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) json += ',';
    const std::string row = "{\"id\":\"r" + std::to_string(i) + "\",\"t\":\"" + title +
                            std::string(280, 'x') + "\"}";
    list.elements.emplace_back(json.size(), row.size());
    list.tokens.push_back(std::hash<std::string>{}(row));
    json += row;
  }
  json += ']';
  list.end = json.size();
  json += '}';
  auto out = lp.encoder.next(json, {list});
  ASSERT_TRUE(out);
  if (!emit) return;
  Revision r{.number = n, .whole = out->whole, .held_changes = out->held_changes,
             .held_whole = out->held_whole};
  if (out->changes) {
    r.base = n - 1;
    r.changes = *out->changes;
  }
  (shown ? lp.expected : lp.may_skip)
      .push_back(json.size() > 1'000'000 ? long_report(json) : json);
  lp.probe.toolkit->emit_revision("ping", r);
}

// What the page reported, less the payloads it may have skipped.
std::vector<std::string> long_reports(const LongProbe& lp) {
  std::vector<std::string> pings = details(lp.probe, "ping");
  std::erase_if(pings, [&lp](const std::string& report) {
    return std::find(lp.may_skip.begin(), lp.may_skip.end(), report) != lp.may_skip.end();
  });
  return pings;
}

gboolean next_long_stage(gpointer data) {
  auto& lp = *static_cast<LongProbe*>(data);
  const auto pings = long_reports(lp);
  if (lp.stage == 0 && lp.probe.done) {
    lp.stage = 1;
    // 4.5 MB of new rows, in pieces; the payload after it, with a figure changed, waits
    // behind them however soon it comes, and the page shows the newest.
    long_ping(lp, 2, 15'000, "A", true, false);
    long_ping(lp, 3, 15'000, "A");
  } else if (lp.stage == 1 && pings.size() >= 2) {
    lp.stage = 2;
    lp.stage_began = g_get_monotonic_time();
    long_ping(lp, 4, 1, "A");  // the long list let go
  } else if (lp.stage == 2 && g_get_monotonic_time() - lp.stage_began > kCollectedWithinUs &&
             collects_on_demand()) {
    lp.probe.toolkit->close_main_window();  // not collected in time
    return G_SOURCE_REMOVE;
  } else if (lp.stage == 2 && (!details(lp.probe, "collected").empty() ||
                               g_get_monotonic_time() - lp.stage_began > kCollectedWithinUs)) {
    lp.collected_in_time = !details(lp.probe, "collected").empty();
    lp.stage = 3;
    // A long View that cannot travel as changes (5 never reached the window) goes whole, its
    // rows held all the same.
    long_ping(lp, 5, 15'000, "B", false);
    long_ping(lp, 6, 15'000, "C");
  } else if (lp.stage == 3 && pings.size() >= 4) {
    lp.probe.toolkit->close_main_window();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// A long payload reaches the page whole and in order, in pieces that leave the window its
// frames; once the page has let it go, nothing keeps its rows, and they are collected within
// seconds (the program asks the web process to collect then).
TEST(WebWindow, ALongPayloadTravelsInPiecesAndIsCollectedOnceLetGo) {
  LongProbe lp;
  AppHandle app = new_probe_app();  // released before the probe, as the window's owner
  PendingTimers timers{&lp};
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto& l = *static_cast<LongProbe*>(data);
                     l.probe.toolkit = GtkToolkit::create(GTK_APPLICATION(a));
                     MainWindowOptions options;
                     options.on_command = [&l](std::string_view name, const Json& args) {
                       return on_command(l.probe, name, args);
                     };
                     options.web_process_modules = REELHAUL_WEB_PROCESS_MODULES;
                     ASSERT_TRUE(l.probe.toolkit->create_main_window(std::move(options)));
                     long_ping(l, 1, 1, "A");
                     g_timeout_add(50, next_long_stage, data);
                     give_up_in_time(&l);
                   }),
                   &lp);
  run_probe_app(app.get());
  ASSERT_FALSE(lp.probe.timed_out) << "stage " << lp.stage << ", reports: " << report_names(lp.probe);
  if (collects_on_demand()) {
    ASSERT_TRUE(lp.collected_in_time) << "the rows let go were not collected within "
                                      << kCollectedWithinUs / 1'000'000 << " s";
  }
  EXPECT_EQ(long_reports(lp), lp.expected);
}
#endif

// A numbered run of "ping" payloads, as the publisher sends Views: the page gets the changes
// where it holds their base, the whole payload where it does not, and the whole payload again
// when it cannot apply the changes it got or build a whole one from its held pieces.
struct RevisionProbe {
  Probe probe;
  ChangeEncoder encoder;
  int stage = 0;
};

Probe& probe_of(RevisionProbe& rp) {
  return rp.probe;
}

Revision ping_revision(RevisionProbe& rp, std::uint64_t number, std::string json,
                       std::optional<std::string> changes = std::nullopt) {
  Revision r{.number = number, .whole = std::make_shared<const std::string>(std::move(json))};
  auto encoded = rp.encoder.next(r.whole);
  if (changes || encoded) {
    r.base = number - 1;
    r.changes = changes ? *changes : *encoded;
  }
  return r;
}

constexpr const char* kPing2 = R"({"n":2,"rows":[{"id":"a"},{"id":"b"}]})";
constexpr const char* kPing3 = R"({"n":3,"rows":[{"id":"a"},{"id":"b"},{"id":"c"}]})";
constexpr const char* kPing5 = R"({"n":5,"rows":[{"id":"e"}]})";
constexpr const char* kPing6 = R"({"n":6,"rows":[{"id":"f"}]})";
constexpr const char* kPing7 = R"({"n":7,"rows":[{"id":"f"},{"id":"g"}]})";
constexpr const char* kPing8 = R"({"n":8,"rows":[{"id":"h"},{"id":"i"},{"id":"j"}]})";
constexpr const char* kPing9 = R"({"n":9,"rows":[{"id":"h"},{"id":"i"},{"id":"j"},{"id":"k"}]})";

// Payload 8 whole with its rows held, of which one never reaches the page (the changes take
// three, two came): the page cannot build it, and keeps showing 7 unless it is sent again.
Revision held_ping8_missing_a_row(RevisionProbe& rp) {
  Revision r = ping_revision(rp, 8, kPing8);
  r.base.reset();
  r.changes.clear();
  auto held = std::make_shared<HeldPayload>();
  held->text = std::make_shared<const std::string>(R"({"id":"h"},{"id":"i"})");
  held->head = R"({"view":{"n":8,"rows":null},"lists":{"rows":[{"held":3}]}})";
  held->held = {std::string_view(*held->text).substr(0, 10), std::string_view(*held->text).substr(11)};
  r.held_whole = std::move(held);
  return r;
}

gboolean next_revision_stage(gpointer data) {
  auto& rp = *static_cast<RevisionProbe*>(data);
  const auto pings = details(rp.probe, "ping");
  if (rp.stage == 0 && rp.probe.done) {
    rp.stage = 1;
    rp.probe.toolkit->emit_revision("ping", ping_revision(rp, 3, kPing3));
    // 4 never reached the window (a newer publication replaced it): 5 goes whole.
    rp.probe.toolkit->emit_revision("ping", ping_revision(rp, 5, kPing5, "{}"));
    // Changes that do not fit what the page holds: refused, then sent whole.
    rp.probe.toolkit->emit_revision(
        "ping", ping_revision(rp, 6, kPing6, R"({"view":{"n":6,"rows":null},"lists":{"rows":[[7,1]]}})"));
  } else if (rp.stage == 1 && pings.size() >= 4) {
    rp.stage = 2;
    rp.probe.toolkit->emit_revision("ping", ping_revision(rp, 7, kPing7));
  } else if (rp.stage == 2 && pings.size() >= 5) {
    rp.stage = 3;
    rp.probe.toolkit->emit_revision("ping", held_ping8_missing_a_row(rp));
  } else if (rp.stage == 3 && pings.size() >= 6) {
    rp.stage = 4;
    // As changes against 8: the page holds it now.
    rp.probe.toolkit->emit_revision("ping", ping_revision(rp, 9, kPing9));
  } else if (rp.stage == 4 && pings.size() >= 7) {
    rp.probe.toolkit->close_main_window();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

TEST(WebWindow, NumberedPayloadsTravelAsChangesWhereThePageHoldsTheirBase) {
  RevisionProbe rp;
  AppHandle app = new_probe_app();  // released before the probe, as the window's owner
  PendingTimers timers{&rp};
  g_signal_connect(app.get(), "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto& r = *static_cast<RevisionProbe*>(data);
                     r.probe.toolkit = GtkToolkit::create(GTK_APPLICATION(a));
                     MainWindowOptions options;
                     options.on_command = [&r](std::string_view name, const Json& args) {
                       return on_command(r.probe, name, args);
                     };
                     ASSERT_TRUE(r.probe.toolkit->create_main_window(std::move(options)));
                     // Before the page has loaded: held back, the newest kept and sent whole.
                     r.probe.toolkit->emit_revision(
                         "ping", ping_revision(r, 1, R"({"n":1,"rows":[{"id":"a"}]})"));
                     r.probe.toolkit->emit_revision("ping", ping_revision(r, 2, kPing2));
                     g_timeout_add(50, next_revision_stage, data);
                     give_up_in_time(&r);
                   }),
                   &rp);
  run_probe_app(app.get());
  ASSERT_FALSE(rp.probe.timed_out) << "stage " << rp.stage << ", reports: " << report_names(rp.probe);
  EXPECT_EQ(details(rp.probe, "ping"),
            (std::vector<std::string>{kPing2, kPing3, kPing5, kPing6, kPing7, kPing8, kPing9}));
}

}  // namespace
}  // namespace reelhaul::gtk
