// One program per session: the pure steps as tables, then the claim between copies over a real
// bus daemon of the test's own, each copy a connection of its own.
#include "desktop/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "page_fixture.h"
#include "support/temp_dir.h"

namespace kivo::desktop {
namespace {

TEST(SingleInstance, ObjectPathFromTheIdentifier) {
  struct Case {
    const char* identifier;
    const char* path;
  };
  const Case cases[] = {
      {"com.dorvane.clipferry", "/com/dorvane/clipferry"},
      {"org.example.my-app", "/org/example/my_app"},
      {"org.example.App2", "/org/example/App2"},
  };
  for (const Case& c : cases) EXPECT_EQ(object_path(c.identifier), c.path) << c.identifier;
}

TEST(SingleInstance, LauncherTimeFromTheStartupId) {
  struct Case {
    const char* id;
    std::optional<std::uint32_t> time;
  };
  const Case cases[] = {
      {"gnome-shell/KivoDownloader/4321-0-host_TIME123456", 123456u},
      {"_TIME42", 42u},                         // GTK's own form, a time and nothing else
      {"a_TIME1_TIME77", 77u},                  // the last mark counts
      {"xfce4-panel-1234-host", std::nullopt},  // no time
      {"", std::nullopt},                       // no id
      {"launch_TIME", std::nullopt},            // a mark without digits
      {"launch_TIME0", std::nullopt},           // X's CurrentTime is no time
      {"launch_TIME12ab", std::nullopt},        // not a number
      {"launch_TIME-5", std::nullopt},          // nor a negative one
      {"launch_TIME4294967296", std::nullopt},  // beyond an X time
      {"launch_TIME4294967295", 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(startup_time(c.id), c.time) << c.id;
}

TEST(SingleInstance, StepAfterTheNameRequest) {
  struct Case {
    std::optional<std::uint32_t> reply;
    Step step;
  };
  const Case cases[] = {
      {1u, Step::kRun},  // this copy now owns the name
      {4u, Step::kRun},  // it owned it already
      {3u, Step::kAsk},  // another copy owns it
      {2u, Step::kRunAlone},
      {9u, Step::kRunAlone},
      {std::nullopt, Step::kRunAlone},  // the request failed
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_name_request(c.reply), c.step) << (c.reply ? int(*c.reply) : -1);
}

TEST(SingleInstance, StepAfterAskingTheOwner) {
  struct Case {
    std::optional<std::string_view> error;
    Step step;
  };
  const Case cases[] = {
      {std::nullopt, Step::kEnd},
      {kEndingError, Step::kWaitForEnd},
      {"org.freedesktop.DBus.Error.ServiceUnknown", Step::kClaimAgain},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", Step::kClaimAgain},
      {"org.freedesktop.DBus.Error.NoReply", Step::kClaimAgain},      // it ended while asked
      {"org.freedesktop.DBus.Error.UnknownMethod", Step::kRunAlone},  // not a copy of ours
      {"org.freedesktop.DBus.Error.UnknownObject", Step::kRunAlone},
      {"", Step::kRunAlone},  // no answer in time
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_asking(c.error), c.step) << (c.error ? *c.error : "(shown)");
}

// A session bus of the test's own and the copies' connections to it.
class Bus {
 public:
  Bus() {
    const std::string listen = "--address=unix:path=" + (dir_ / "bus").string();
    GError* error = nullptr;
    daemon_ = g_subprocess_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        &error, "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
        listen.c_str(), nullptr);
    if (!daemon_) {
      ADD_FAILURE() << "dbus-daemon: " << error->message;
      g_error_free(error);
      return;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (line) address_ = line;
    g_free(line);
    EXPECT_FALSE(address_.empty()) << "dbus-daemon printed no address";
    look_ = connect();
  }
  ~Bus() {
    for (GDBusConnection* c : connections_) {
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
    }
    if (daemon_) {
      g_subprocess_send_signal(daemon_, SIGTERM);
      g_subprocess_wait(daemon_, nullptr, nullptr);
      g_object_unref(daemon_);
    }
  }

  // A copy's own connection; null (a failure told) when the bus is not there.
  GDBusConnection* connect() {
    if (address_.empty()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!c) {
      ADD_FAILURE() << "connecting to the bus: " << error->message;
      g_error_free(error);
      return nullptr;
    }
    connections_.push_back(c);
    return c;
  }

  // The unique name of whoever owns `name`, "" when nobody does.
  std::string owner(const char* name) {
    if (!look_) return "";
    GVariant* reply = g_dbus_connection_call_sync(
        look_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (!reply) return "";
    const gchar* unique = nullptr;
    g_variant_get(reply, "(&s)", &unique);
    std::string text = unique;
    g_variant_unref(reply);
    return text;
  }

 private:
  test::TempDir dir_;
  GSubprocess* daemon_ = nullptr;
  std::string address_;
  std::vector<GDBusConnection*> connections_;
  GDBusConnection* look_ = nullptr;  // the test's own, which asks who owns a name
};

constexpr std::string_view kName = identity::kIdentifier;
constexpr auto kLongWait = std::chrono::seconds(60);

std::string unique_name(GDBusConnection* c) { return g_dbus_connection_get_unique_name(c); }

// A later start, claimed on its own thread while this one runs the main loop that the running
// copy answers on.
Claim claim_from_thread(GDBusConnection* bus, const LaterStart& mine,
                        std::chrono::milliseconds end_wait = kLongWait) {
  std::atomic<bool> done = false;
  Claim claim = Claim::kRun;
  std::thread start([&] {
    claim = claim_program(
        bus, kName, mine, [](const LaterStart&) { return true; }, end_wait);
    done = true;
  });
  EXPECT_TRUE(test::spin_until([&] { return done.load(); }, 120000)) << "the start never ended";
  start.join();
  return claim;
}

TEST(SingleInstance, LaterStartsAreHandedToTheFirstCopyWithTheirLauncherIds) {
  Bus bus;
  GDBusConnection *first = bus.connect(), *second = bus.connect(), *third = bus.connect();
  ASSERT_TRUE(first && second && third);
  std::vector<std::string> asked;
  auto record = [&](const LaterStart& start) {
    asked.push_back(start.startup_id);
    return true;
  };
  ASSERT_EQ(claim_program(first, kName, {"first_TIME1"}, record, kLongWait), Claim::kRun);
  EXPECT_EQ(bus.owner(kName.data()), unique_name(first));

  EXPECT_EQ(claim_from_thread(second, {"panel/KivoDownloader-2_TIME1234"}), Claim::kHandedOver);
  EXPECT_EQ(claim_from_thread(third, {}), Claim::kHandedOver);
  EXPECT_EQ(asked, (std::vector<std::string>{"panel/KivoDownloader-2_TIME1234", ""}));
  EXPECT_EQ(bus.owner(kName.data()), unique_name(first));
}

TEST(SingleInstance, StartWhileTheFirstCopyEndsRunsOnceItHasGone) {
  Bus bus;
  GDBusConnection *ending = bus.connect(), *later = bus.connect();
  ASSERT_TRUE(ending && later);
  int asked = 0;
  ASSERT_EQ(claim_program(
                ending, kName, {},
                [&](const LaterStart&) {
                  ++asked;
                  // The copy's process ends soon after: its connection goes, and its name.
                  g_idle_add(
                      [](gpointer c) {
                        g_dbus_connection_close_sync(G_DBUS_CONNECTION(c), nullptr, nullptr);
                        return G_SOURCE_REMOVE;
                      },
                      ending);
                  return false;
                },
                kLongWait),
            Claim::kRun);

  EXPECT_EQ(claim_from_thread(later, {}), Claim::kRun);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(bus.owner(kName.data()), unique_name(later));
}

TEST(SingleInstance, StartRunsAloneWhenTheOwnerCannotShowAWindow) {
  struct Case {
    const char* owner;
    // Takes the name on `bus` as such an owner would.
    void (*take)(GDBusConnection* bus);
  };
  const Case cases[] = {
      {"a program that is not a copy of this one",
       [](GDBusConnection* bus) {
         GVariant* reply = g_dbus_connection_call_sync(
             bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "RequestName", g_variant_new("(su)", kName.data(), 4u), G_VARIANT_TYPE("(u)"),
             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
         ASSERT_TRUE(reply);
         g_variant_unref(reply);
       }},
      {"a copy that stays ending",
       [](GDBusConnection* bus) {
         ASSERT_EQ(claim_program(
                       bus, kName, {}, [](const LaterStart&) { return false; }, kLongWait),
                   Claim::kRun);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    Bus bus;
    GDBusConnection *owner = bus.connect(), *later = bus.connect();
    ASSERT_TRUE(owner && later);
    c.take(owner);
    testing::internal::CaptureStderr();
    EXPECT_EQ(claim_from_thread(later, {}, std::chrono::milliseconds(300)), Claim::kRun);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("runs on its own"), std::string::npos) << said;
    EXPECT_EQ(bus.owner(kName.data()), unique_name(owner));
  }
}

}  // namespace
}  // namespace kivo::desktop
