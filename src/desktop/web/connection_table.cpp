/*
 * Keeps the table's records in a list that entries point into, so each coroutine's iterator stays
 * valid while other records come and go. Entries move their record between idle and busy, adding
 * busy time to worked, and set deadlines that close_expired enforces. admit and make_room keep the
 * open count within capacity. An entry's destructor removes its record whether or not it was
 * closed.
 */
#include "desktop/web/connection_table.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace pellamy::desktop::web {

ConnectionTable::Entry::Entry(Entry&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), record_(other.record_) {}

ConnectionTable::Entry::~Entry() {
    if (table_ == nullptr) {
        return;
    }
    // close already subtracted a closed record from open_, so only a record still open is counted
    // down here.
    if (!record_->closed) {
        --table_->open_;
    }
    table_->records_.erase(record_);
}

void ConnectionTable::Entry::set_idle() {
    const auto now = Clock::now();
    if (!record_->idle) {
        record_->worked += now - record_->since;
    }
    record_->idle = true;
    record_->since = now;
}

void ConnectionTable::Entry::set_busy() {
    record_->idle = false;
    record_->since = Clock::now();
}

void ConnectionTable::Entry::expire_after(std::chrono::milliseconds limit) {
    const auto now = Clock::now();
    record_->deadline = now + limit;
    if (!record_->idle) {
        // Example: with 3 s of work budget left, expire_after of 10 s yields a deadline 3 s from
        // now.
        record_->deadline = std::min(record_->deadline, now + busy_left());
    }
}

ConnectionTable::Clock::duration ConnectionTable::Entry::busy_left() const {
    const auto current = record_->idle ? Clock::duration{} : Clock::now() - record_->since;
    return table_->limits_.busy_total - record_->worked - current;
}

ConnectionTable::Entry ConnectionTable::admit(boost::asio::ip::tcp::socket socket) {
    if (open_ >= limits_.capacity) {
        make_room();
    }
    records_.push_back(Record{std::move(socket), Clock::now()});
    ++open_;
    return Entry{*this, std::prev(records_.end())};
}

bool ConnectionTable::make_room() {
    // The order of the class comment as a key: the greatest goes.
    const auto now = Clock::now();
    // Tuples compare by tier first: idle past its grace is 2, busy is 1, idle within grace is 0.
    // Within a tier the longer time wins, which for busy records is total work including the
    // current step.
    const auto key = [&](const Record& record) {
        const auto current = now - record.since;
        if (!record.idle) {
            return std::tuple{1, record.worked + current};
        }
        return std::tuple{current >= limits_.idle_grace ? 2 : 0, current};
    };
    Record* chosen = nullptr;
    decltype(key(records_.front())) chosen_key{};
    for (Record& record : records_) {
        if (record.closed) {
            continue;
        }
        if (const auto record_key = key(record); chosen == nullptr || record_key > chosen_key) {
            chosen = &record;
            chosen_key = record_key;
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    close(*chosen);
    return true;
}

void ConnectionTable::close_expired() {
    const auto now = Clock::now();
    for (Record& record : records_) {
        if (!record.closed && record.deadline <= now) {
            close(record);
        }
    }
}

// Frees the descriptor now; the connection's coroutine sees its operation end
// and leaves, taking the record with it.
void ConnectionTable::close(Record& record) {
    record.closed = true;
    --open_;
    boost::system::error_code ignored;
    record.socket.close(ignored);
}

}  // namespace pellamy::desktop::web
