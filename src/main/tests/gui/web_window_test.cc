// The real web view under Xvfb, with a page that tries to leave, to open windows and to load
// from outside: it stays where it is, the security policy blocks what it must, its own style
// sheet applies, and the page interface carries commands, answers, errors and events.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/gtk_toolkit.h"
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
                     g_timeout_add_seconds(
                         kGiveUpSeconds,
                         +[](gpointer d) -> gboolean {
                           auto& pr = *static_cast<Probe*>(d);
                           pr.timed_out = true;
                           pr.toolkit->close_main_window();
                           return G_SOURCE_REMOVE;
                         },
                         data);
                   }),
                   &probe);
  char name[] = "web_window_test";
  char* argv[] = {name, nullptr};
  g_application_run(G_APPLICATION(app.get()), 1, argv);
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


// A numbered run of "ping" payloads, as the publisher sends Views: the page gets the changes
// where it holds their base, the whole payload where it does not, and the whole payload again
// when it cannot apply the changes it got.
struct RevisionProbe {
  Probe probe;
  ChangeEncoder encoder;
  int stage = 0;
};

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
                     g_timeout_add_seconds(
                         kGiveUpSeconds,
                         +[](gpointer d) -> gboolean {
                           auto& pr = static_cast<RevisionProbe*>(d)->probe;
                           pr.timed_out = true;
                           pr.toolkit->close_main_window();
                           return G_SOURCE_REMOVE;
                         },
                         data);
                   }),
                   &rp);
  char name[] = "web_window_test";
  char* argv[] = {name, nullptr};
  g_application_run(G_APPLICATION(app.get()), 1, argv);
  ASSERT_FALSE(rp.probe.timed_out) << "stage " << rp.stage << ", reports: " << report_names(rp.probe);
  EXPECT_EQ(details(rp.probe, "ping"),
            (std::vector<std::string>{kPing2, kPing3, kPing5, kPing6, kPing7}));
}

}  // namespace
}  // namespace reelhaul::gtk
