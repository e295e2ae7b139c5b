#include "desktop/web/connection_table.hpp"

#include <utility>

namespace pellamy::desktop::web {

ConnectionTable::Entry::Entry(Entry&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), record_(other.record_) {}

ConnectionTable::Entry::~Entry() {
    if (table_ == nullptr) {
        return;
    }
    if (!record_->evicted) {
        --table_->held_;
    }
    table_->records_.erase(record_);
}

void ConnectionTable::Entry::set_idle() {
    record_->idle_since = std::chrono::steady_clock::now();
}

void ConnectionTable::Entry::set_busy() {
    record_->idle_since.reset();
}

std::optional<ConnectionTable::Entry> ConnectionTable::admit(boost::asio::ip::tcp::socket socket) {
    if (held_ >= capacity_ && !evict_longest_idle()) {
        return std::nullopt;
    }
    records_.push_back(
        Record{boost::beast::tcp_stream{std::move(socket)}, std::chrono::steady_clock::now()});
    ++held_;
    return Entry{*this, std::prev(records_.end())};
}

bool ConnectionTable::evict_longest_idle() {
    auto longest = records_.end();
    for (auto record = records_.begin(); record != records_.end(); ++record) {
        if (!record->evicted && record->idle_since &&
            (longest == records_.end() || *record->idle_since < *longest->idle_since)) {
            longest = record;
        }
    }
    if (longest == records_.end()) {
        return false;
    }
    // Closing frees the descriptor now; its coroutine sees the end and leaves.
    longest->evicted = true;
    --held_;
    longest->stream.close();
    return true;
}

}  // namespace pellamy::desktop::web
