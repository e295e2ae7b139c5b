/*
 * Table-driven test of StopWatch::observe, which takes a connected flag, the probe's timestamp and
 * a clock time and returns a Say: nothing, tell, tell_in_place or withdraw. In the cases, a stop
 * is told only once the disconnect has held through two more probes. A probe counts as new
 * whenever its value differs from the last, even when it goes back. Repeated readings of the same
 * probe add nothing, and a link that is down from the start is never told. A return after a tell
 * is withdrawn once. A second stop within a minute is told in place, and one a minute or more
 * later is told afresh.
 */
#include "desktop/native/tray/stop_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellamy::desktop::native::tray {
namespace {

using Say = StopWatch::Say;
using std::chrono::seconds;

// One reading of the status by the loop: seconds into the run, whether
// connected, and the time of the probe it shows.
struct Reading {
    int at;
    bool connected;
    // Only a change in this value marks a new probe: in "gone and held", the disconnect at 102 is
    // told at 106, and the repeat readings of 102 and 104 count for nothing.
    std::uint64_t probe;
};

struct Case {
    const char* name;
    std::vector<Reading> readings;
    // One expected Say per reading, compared as a whole sequence.
    std::vector<Say> said;  // what each reading says, in order
};

// Readings on the loop's one-second tick; a probe's status is read twice or
// more, as the monitor probes every two seconds or so.
const std::vector<Case> cases{
    {"offline from the start, never told",
     {{0, false, 100}, {1, false, 101}, {3, false, 103}, {5, false, 105}, {7, false, 107}},
     {Say::nothing, Say::nothing, Say::nothing, Say::nothing, Say::nothing}},
    {"gone for one probe, then back",
     {{0, true, 100}, {2, false, 102}, {3, false, 102}, {4, true, 104}},
     {Say::nothing, Say::nothing, Say::nothing, Say::nothing}},
    {"gone for two probes, then back",
     {{0, true, 100}, {2, false, 102}, {4, false, 104}, {6, true, 106}},
     {Say::nothing, Say::nothing, Say::nothing, Say::nothing}},
    {"gone and held: told at the second probe after, whatever the readings between",
     {{0, true, 100},
      {2, false, 102},
      {3, false, 102},
      {4, false, 104},
      {5, false, 104},
      {6, false, 106},
      {8, false, 108},
      {30, false, 130}},
     {Say::nothing, Say::nothing, Say::nothing, Say::nothing, Say::nothing, Say::tell, Say::nothing,
      Say::nothing}},
    {"back after being told: withdrawn once, not told so",
     {{0, true, 100},
      {2, false, 102},
      {4, false, 104},
      {6, false, 106},
      {8, true, 108},
      {10, true, 110}},
     {Say::nothing, Say::nothing, Say::nothing, Say::tell, Say::withdraw, Say::nothing}},
    {"changes between the connected states say nothing",
     {{0, true, 100}, {2, true, 102}, {4, true, 104}},
     {Say::nothing, Say::nothing, Say::nothing}},
    {"a probe's time that goes back still counts as a new probe",
     {{0, true, 100}, {2, false, 102}, {4, false, 90}, {6, false, 91}},
     {Say::nothing, Say::nothing, Say::nothing, Say::tell}},
    {"two flaps within a minute: the second notice replaces the first",
     {{0, true, 100},
      {2, false, 102},
      {4, false, 104},
      {6, false, 106},
      {8, true, 108},
      {40, false, 140},
      {42, false, 142},
      {44, false, 144},
      {46, true, 146}},
     {Say::nothing, Say::nothing, Say::nothing, Say::tell, Say::withdraw, Say::nothing,
      Say::nothing, Say::tell_in_place, Say::withdraw}},
    {"stopping again a minute after coming back is a new stop",
     {{0, true, 100},
      {2, false, 102},
      {4, false, 104},
      {6, false, 106},
      {8, true, 108},
      {68, false, 168},
      {70, false, 170},
      {72, false, 172}},
     {Say::nothing, Say::nothing, Say::nothing, Say::tell, Say::withdraw, Say::nothing,
      Say::nothing, Say::tell}},
    {"a short absence between flaps does not restart the minute",
     {{0, true, 100},
      {2, false, 102},
      {4, false, 104},
      {6, false, 106},
      {8, true, 108},
      {20, false, 120},
      {22, true, 122},
      {50, false, 150},
      {52, false, 152},
      {54, false, 154}},
     {Say::nothing, Say::nothing, Say::nothing, Say::tell, Say::withdraw, Say::nothing,
      Say::nothing, Say::nothing, Say::nothing, Say::tell_in_place}},
};

// Each case gets a fresh StopWatch so no state crosses cases, and each reading's time is the
// shared start plus its `at` seconds.
TEST(StopWatch, TellsOnceAStopHasHeldForTwoMoreProbes) {
    const auto start = StopWatch::Clock::now();
    for (const auto& [name, readings, said] : cases) {
        StopWatch watch;
        std::vector<Say> got;
        for (const auto& [at, connected, probe] : readings) {
            got.push_back(watch.observe(connected, probe, start + seconds{at}));
        }
        EXPECT_EQ(got, said) << name;
    }
}

}  // namespace
}  // namespace pellamy::desktop::native::tray
