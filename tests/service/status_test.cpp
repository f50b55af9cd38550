/*
 * Checks the status's plain data functions by value, with no service, server or clock: the JSON
 * text written for a whole status, the rule that decides which cause of waiting is shown, and the
 * turning of API and engine errors into a code with a detail. The JSON is compared as one string,
 * so key order, spacing and nulls all count, and a field added, moved or renamed in the writer
 * breaks these expectations. The pending cases run note_pending and clear_pending on a fresh
 * status each time, so no case depends on another.
 */
#include "service/status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/write.hpp"
#include "service/sign_in.hpp"

using namespace orvel;
using namespace orvel::service;

// Fields without a value are written as null and an empty install list as [], so every key is
// present even in a nearly empty status.
TEST(StatusJson, SignedOutWithNothingFound) {
  Status s;
  s.device_name = "pc";
  EXPECT_EQ(status_to_json(s),
            R"({"signed_in":false,"user":null,"profile":null,"needs_profile":false,)"
            R"("device_name":"pc","paused":false,"working":false,"client_open":false,)"
            R"("installs":[],"last_run":null,"signed_out":false,"activity":null,)"
            R"("pending":false,"next_run":null,"pending_from":null})");
  // Signed_out is a flag of its own: signed_in was false already, and only this key differs
  // between the two texts.
  s.signed_out = true;
  s.sequence = 99;  // not part of the JSON
  EXPECT_EQ(status_to_json(s),
            R"({"signed_in":false,"user":null,"profile":null,"needs_profile":false,)"
            R"("device_name":"pc","paused":false,"working":false,"client_open":false,)"
            R"("installs":[],"last_run":null,"signed_out":true,"activity":null,)"
            R"("pending":false,"next_run":null,"pending_from":null})");
}

TEST(StatusJson, SignedInWithResults) {
  Status s;
  s.signed_in = true;
  s.user = "Ana";
  // A negative id has to keep its sign in the JSON.
  s.profile = ProfileRef{-4, "Casa"};
  s.device_name = "pc";
  s.paused = true;
  s.working = true;
  s.client_open = true;
  Install live;
  live.channel = client::Channel::Live;
  live.root = "/games/Orvel";
  live.version = "1.2";
  live.last = engine::Outcome::needs_choice(8, 1700, std::nullopt);
  // The same outcome sits in both fields and is written out twice, under "last" and under
  // "needs_choice".
  live.needs_choice = live.last;
  engine::ShotsSummary shots;
  shots.sent = 2;
  shots.rejected = {{"size", 1}};
  live.shots = shots;
  // This install has an error and no result, so its version, last and shots come out as null, and
  // it stays second as in the vector.
  Install test;
  test.channel = client::Channel::Test;
  test.root = "/games/OrvelExternal";
  test.error = UiError{"no_client", ""};
  s.installs = {live, test};
  s.last_run = 1750000000;
  s.activity = engine::Activity{"files", 1, 3, 512};
  // Sets pending and pending_from together; next_run is separate and is set by hand.
  note_pending(s, PendingFrom::Undo);
  s.next_run = 1750000600;
  EXPECT_EQ(
      status_to_json(s),
      R"({"signed_in":true,"user":"Ana","profile":{"id":-4,"name":"Casa"},"needs_profile":false,)"
      R"("device_name":"pc","paused":true,"working":true,"client_open":true,"installs":[)"
      R"({"channel":"live","root":"/games/Orvel","version":"1.2",)"
      R"("last":{"outcome":"needs_choice","version":8,"created_at":1700,"from":null},)"
      R"("shots":{"sent":2,"rejected":{"size":1},"full":false,"off":false,"later":false,"skipped":0},)"
      R"("needs_choice":{"outcome":"needs_choice","version":8,"created_at":1700,"from":null},)"
      R"("error":null,"recovery":null},)"
      R"({"channel":"test","root":"/games/OrvelExternal","version":null,"last":null,"shots":null,)"
      R"("needs_choice":null,"error":{"code":"no_client","detail":""},"recovery":null}],)"
      R"("last_run":1750000000,"signed_out":false,)"
      R"("activity":{"what":"files","done":1,"total":3,"bytes":512},)"
      R"("pending":true,"next_run":1750000600,"pending_from":"undo"})");
}

// What waits: a change seen in the folders outweighs the program's own
// writes, whichever came first; of those, the newest names it. Noting what
// the status already says changes nothing, so nothing need be published.
TEST(StatusPending, WhatWaitsAsThingsComeIn) {
  using P = PendingFrom;
  struct Case {
    std::vector<P> noted;
    P shown;
    // What the last note_pending call returns: true when it altered the status. Undo then Change
    // gives true, as Change takes over; Change then Undo gives false, as Change stays.
    bool last_changed;
  };
  const Case cases[] = {
      {{P::Change}, P::Change, true},           {{P::Undo}, P::Undo, true},
      {{P::Market}, P::Market, true},           {{P::Undo, P::Change}, P::Change, true},
      {{P::Change, P::Undo}, P::Change, false}, {{P::Change, P::Market}, P::Change, false},
      {{P::Undo, P::Market}, P::Market, true},  {{P::Market, P::Undo}, P::Undo, true},
      {{P::Undo, P::Undo}, P::Undo, false},
  };
  for (const auto& c : cases) {
    Status s;
    bool changed = false;
    // Each call overwrites the result, so only the last one is compared.
    for (P from : c.noted) changed = note_pending(s, from);
    // Labels a failure by the first cause alone, which several cases share; the list must not be
    // empty.
    const std::string what(pending_from_word(c.noted.front()));
    EXPECT_TRUE(s.pending) << what;
    EXPECT_EQ(s.pending_from, c.shown) << what;
    EXPECT_EQ(changed, c.last_changed) << what;
    clear_pending(s);
    EXPECT_FALSE(s.pending);
    EXPECT_FALSE(s.pending_from);
  }
}

TEST(UiErrors, FromServerAndEngineErrors) {
  // The HTTP status is not carried over: only the code and the detail reach the result.
  EXPECT_EQ(api_error_to_ui(api::ApiError::http("name_taken", "taken", 409)),
            (UiError{"name_taken", "taken"}));
  EXPECT_EQ(api_error_to_ui(api::ApiError::http("unauthorized", "", 401)),
            (UiError{"unauthorized", ""}));
  EXPECT_EQ(api_error_to_ui(api::ApiError::network("HTTP 503")), (UiError{"network", "HTTP 503"}));
  EXPECT_EQ(api_error_to_ui(api::ApiError::timeout("tempo esgotado: 5 ms")),
            (UiError{"timeout", "tempo esgotado: 5 ms"}));
  EXPECT_EQ(api_error_to_ui(api::ApiError::decode("sem id")), (UiError{"decode", "sem id"}));
  EXPECT_EQ(error_text(engine::EngineError(client::CoreError::client_running())),
            (UiError{"client_running", ""}));
  // A mismatch is reported under the general code "local", with the file's path leading the
  // detail.
  EXPECT_EQ(error_text(engine::EngineError(client::CoreError::mismatch("minimap/a.bin"))),
            (UiError{"local", "minimap/a.bin: o conteúdo não confere com o backup"}));
  // An API error wrapped in an engine error keeps its own code and detail.
  EXPECT_EQ(error_text(engine::EngineError(api::ApiError::http("rate_limited", "d", 429))),
            (UiError{"rate_limited", "d"}));
  // The page words this one itself, from the two numbers.
  EXPECT_EQ(error_text(engine::EngineError(client::CoreError::too_many_files(70'000, 64'480))),
            (UiError{"too_many_files", "70000/64480"}));
  EXPECT_EQ(json::write(ui_error_to_value({"a", "b"})), R"({"code":"a","detail":"b"})");
  EXPECT_EQ(json::write(sign_in_reply_to_value({"ana", true})),
            R"({"user":"ana","needs_profile":true})");
}
