#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <optional>

namespace pellamy::desktop::web {

// The connections the server holds, at most `capacity` at once. When the
// table is full, the connection idle longest is closed to make room for a new
// one; when none is idle, the new one is refused. Used on one thread only.
class ConnectionTable {
    struct Record {
        boost::beast::tcp_stream stream;
        std::optional<std::chrono::steady_clock::time_point> idle_since;
        bool evicted = false;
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

        boost::beast::tcp_stream& stream() { return record_->stream; }

        // Waiting for a request, or for the peer to close: may be closed to
        // make room from now on.
        void set_idle();
        // Working on a request: kept.
        void set_busy();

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

private:
    bool evict_longest_idle();

    std::size_t capacity_;
    std::size_t held_ = 0;  // records not evicted
    std::list<Record> records_;
};

}  // namespace pellamy::desktop::web
