#include "desktop/web/connection_table.hpp"

#include <utility>

namespace pellamy::desktop::web {

ConnectionTable::Entry::Entry(Entry&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), record_(other.record_) {}

ConnectionTable::Entry::~Entry() {
    if (table_ == nullptr) {
        return;
    }
    if (!record_->closed) {
        --table_->open_;
    }
    table_->records_.erase(record_);
}

void ConnectionTable::Entry::set_idle() {
    record_->idle_since = Clock::now();
}

void ConnectionTable::Entry::set_busy() {
    record_->idle_since.reset();
}

void ConnectionTable::Entry::expire_after(std::chrono::milliseconds limit) {
    record_->deadline = Clock::now() + limit;
}

std::optional<ConnectionTable::Entry> ConnectionTable::admit(boost::asio::ip::tcp::socket socket) {
    if (open_ >= capacity_ && !close_longest_idle()) {
        return std::nullopt;
    }
    records_.push_back(Record{std::move(socket), Clock::now()});
    ++open_;
    return Entry{*this, std::prev(records_.end())};
}

void ConnectionTable::close_expired() {
    const auto now = Clock::now();
    for (Record& record : records_) {
        if (!record.closed && record.deadline <= now) {
            close(record);
        }
    }
}

bool ConnectionTable::close_longest_idle() {
    auto longest = records_.end();
    for (auto record = records_.begin(); record != records_.end(); ++record) {
        if (!record->closed && record->idle_since &&
            (longest == records_.end() || *record->idle_since < *longest->idle_since)) {
            longest = record;
        }
    }
    if (longest == records_.end()) {
        return false;
    }
    close(*longest);
    return true;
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
