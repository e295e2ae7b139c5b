/*
 * Tests Shared and the status types around it: the offline snapshot a new Shared starts with, how
 * unix_seconds turns a clock time into whole seconds, the exact JSON that write_json appends, how
 * status_state ranks connection, setup and lock, and that PublishedStatus keeps a snapshot
 * together with its state and JSON. The last tests replace snapshots while other threads read, and
 * check that request_stop ends wait_for_stop whether it comes before or during the wait.
 */
#include "desktop/shared.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/joining_thread.hpp"

namespace pellamy::desktop {
namespace {

using namespace std::chrono_literals;

// applied is the largest unsigned 64-bit value, so the JSON writer must print it in full.
DesktopStatus unlocked_record() {
    return DesktopStatus{
        .version = "2.4.1",
        .initialized = true,
        .unlocked = true,
        .details = DesktopDetails{.vaults = 2,
                                  .providers = {Provider::OneDrive, Provider::GoogleDrive},
                                  .syncing = {Provider::OneDrive},
                                  .applied = 18446744073709551615U},
    };
}

TEST(Shared, StartsOfflineCheckedAtCreation) {
    // The two readings bracket create, so checked_at must fall between them.
    const auto before = unix_seconds(std::chrono::system_clock::now());
    const auto shared = Shared::create();
    const auto after = unix_seconds(std::chrono::system_clock::now());

    const auto current = shared->current();
    const StatusSnapshot& snapshot = current->snapshot;
    EXPECT_FALSE(snapshot.connected);
    EXPECT_FALSE(snapshot.service.has_value());
    EXPECT_GE(snapshot.checked_at, before);
    EXPECT_LE(snapshot.checked_at, after);
    EXPECT_EQ(snapshot.app_version, "0.1.3");
    EXPECT_EQ(snapshot.platform, "linux");
    EXPECT_FALSE(shared->stop_requested());
}

TEST(UnixSeconds, DropsFractionsAndClampsBeforeEpoch) {
    using std::chrono::system_clock;
    EXPECT_EQ(unix_seconds(system_clock::time_point{}), 0U);
    // Fractions are dropped: 1999 ms gives 1, not 2.
    EXPECT_EQ(unix_seconds(system_clock::time_point{1999ms}), 1U);
    // Times before the epoch clamp to 0 instead of going negative.
    EXPECT_EQ(unix_seconds(system_clock::time_point{-1ms}), 0U);
    EXPECT_EQ(unix_seconds(system_clock::time_point{-86400s}), 0U);
}

TEST(SnapshotJson, WritesMembersInOrderWithoutWhitespace) {
    std::string offline;
    write_json(StatusSnapshot::probed(std::nullopt, 1700000000), offline);
    EXPECT_EQ(offline, R"({"connected":false,"checked_at":1700000000,"app_version":"0.1.3",)"
                       R"("platform":"linux","service":null})");

    // write_json appends, so the prefix stays in front.
    std::string online = "prefix:";
    write_json(StatusSnapshot::probed(unlocked_record(), 7), online);
    // Members the record leaves unset, such as proxies, print as 0; providers print in their given
    // order as lowercase names.
    EXPECT_EQ(
        online,
        R"(prefix:{"connected":true,"checked_at":7,"app_version":"0.1.3","platform":"linux",)"
        R"("service":{"version":"2.4.1","initialized":true,"unlocked":true,"details":)"
        R"({"vaults":2,"proxies":0,"remote_sessions":0,"providers":["onedrive","google_drive"],)"
        R"("syncing":["onedrive"],"outbox_pending":0,"inbox_pending":0,)"
        R"("applied":18446744073709551615,"rejected":0,"dirty_vaults":0}}})");
}

TEST(PublishedStatus, CarriesTheReadingAndTheJsonOfItsSnapshot) {
    struct Case {
        const char* name;
        StatusSnapshot snapshot;
        StatusState state;
    };
    DesktopStatus locked = unlocked_record();
    locked.unlocked = false;
    DesktopStatus not_set_up = locked;
    not_set_up.initialized = false;
    // Setup means connected with initialized false; locked means initialized with unlocked false.
    const Case cases[] = {
        {"offline", StatusSnapshot::probed(std::nullopt, 3), StatusState::Offline},
        {"setup", StatusSnapshot::probed(not_set_up, 3), StatusState::SetupRequired},
        {"locked", StatusSnapshot::probed(locked, 3), StatusState::Locked},
        {"unlocked", StatusSnapshot::probed(unlocked_record(), 3), StatusState::Unlocked},
    };
    const auto shared = Shared::create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each replace rebuilds the published state and JSON from the new snapshot.
        shared->replace(c.snapshot);
        const auto current = shared->current();
        std::string json;
        write_json(c.snapshot, json);
        EXPECT_EQ(current->snapshot, c.snapshot);
        EXPECT_EQ(current->state, c.state);
        EXPECT_EQ(current->json, json);
    }
}

struct StateCase {
    bool connected;
    std::optional<DesktopStatus> service;
    StatusState state;
    std::string_view text;
};

TEST(StatusState, FirstMatchingRuleDecides) {
    const auto record = [](bool initialized, bool unlocked) {
        return DesktopStatus{.version = "1",
                             .initialized = initialized,
                             .unlocked = unlocked,
                             .details = DesktopDetails{}};
    };
    // Disconnected gives Offline even with an unlocked record; connected with no record gives
    // SetupRequired; initialized false outranks unlocked true.
    for (const StateCase& c : {
             StateCase{false, record(true, true), StatusState::Offline, "Daemon offline"},
             StateCase{false, std::nullopt, StatusState::Offline, "Daemon offline"},
             StateCase{true, std::nullopt, StatusState::SetupRequired, "Setup required"},
             StateCase{true, record(false, true), StatusState::SetupRequired, "Setup required"},
             StateCase{true, record(true, false), StatusState::Locked, "Vault locked"},
             StateCase{true, record(true, true), StatusState::Unlocked, "Vault unlocked"},
         }) {
        const StatusState state = status_state(c.connected, c.service);
        EXPECT_EQ(state, c.state) << c.text;
        EXPECT_EQ(state_text(state), c.text);
    }
}

TEST(Shared, ReadersSeeWholeSnapshotsDuringReplacement) {
    const auto shared = Shared::create();
    DesktopStatus big = unlocked_record();
    // A 4096-byte version and 64 syncing entries make each copy long enough that a torn
    // replacement would show.
    big.version.assign(4096, 'v');
    big.details->syncing.assign(64, Provider::GoogleDrive);
    const StatusSnapshot online = StatusSnapshot::probed(big, 1);
    const StatusSnapshot offline = StatusSnapshot::probed(std::nullopt, 2);

    shared->replace(offline);
    const std::string online_json = PublishedStatus{online}.json;
    const std::string offline_json = PublishedStatus{offline}.json;

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::vector<testing::JoiningThread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const auto seen = shared->current();
                // Any pairing of one snapshot with the other's JSON, or a partial value, counts as
                // mixed.
                const bool whole = (seen->snapshot == online && seen->json == online_json) ||
                                   (seen->snapshot == offline && seen->json == offline_json);
                if (!whole) {
                    mixed.fetch_add(1);
                }
            }
        });
    }
    // Alternates 20000 times while both readers loop.
    for (int i = 0; i < 20000; ++i) {
        shared->replace(i % 2 == 0 ? online : offline);
    }
    // done is set before the readers are cleared, so their loops can end.
    done = true;
    readers.clear();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(Shared, StopRequestedBeforeWaitEndsTheWaitAtOnce) {
    const auto shared = Shared::create();
    // Without a request, wait_for_stop returns false once its timeout passes.
    EXPECT_FALSE(shared->wait_for_stop(1ms));

    shared->request_stop();

    EXPECT_TRUE(shared->stop_requested());
    // An earlier request ends even an hour-long wait at once.
    EXPECT_TRUE(shared->wait_for_stop(1h));
}

TEST(Shared, StopRequestWakesAWaiter) {
    const auto shared = Shared::create();
    std::atomic<bool> woken{false};
    // The wait allows an hour; only request_stop lets the join below return promptly.
    testing::JoiningThread waiter{[&] { woken = shared->wait_for_stop(1h); }};

    shared->request_stop();
    waiter.join();

    EXPECT_TRUE(woken.load());
}

}  // namespace
}  // namespace pellamy::desktop
