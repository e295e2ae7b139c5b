#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <optional>

namespace pellamy::desktop::web {

// The connections the server holds, at most `capacity` at once, each with the
// time by which its current step must be done. When the table is full, the
// connection idle longest is closed to make room for a new one; when none is
// idle, the new one is refused. Used on one thread only.
class ConnectionTable {
    using Clock = std::chrono::steady_clock;

    struct Record {
        boost::asio::ip::tcp::socket socket;
        std::optional<Clock::time_point> idle_since;
        Clock::time_point deadline = Clock::time_point::max();
        bool closed = false;
    };

public:
    // One held connection; leaving it takes the connection off the table.
    class Entry {
    public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        boost::asio::ip::tcp::socket& socket() { return record_->socket; }

        // Waiting for a request, or for the peer to close: may be closed to
        // make room from now on.
        void set_idle();
        // Working on a request: kept.
        void set_busy();
        // The current step must be done within `limit`, or the connection is
        // closed, which ends the operation in progress.
        void expire_after(std::chrono::milliseconds limit);

    private:
        friend class ConnectionTable;
        Entry(ConnectionTable& table, std::list<Record>::iterator record)
            : table_(&table), record_(record) {}

        ConnectionTable* table_;
        std::list<Record>::iterator record_;
    };

    explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // The entry of a new connection, idle until it says otherwise; none when
    // the table is full and no connection is idle (the socket is then closed).
    std::optional<Entry> admit(boost::asio::ip::tcp::socket socket);

    // Closes every connection whose deadline has passed.
    void close_expired();

    // No connection held, closed ones whose coroutines have not left included.
    bool empty() const { return records_.empty(); }

private:
    bool close_longest_idle();
    void close(Record& record);

    std::size_t capacity_;
    std::size_t open_ = 0;  // records not closed yet
    std::list<Record> records_;
};

}  // namespace pellamy::desktop::web
