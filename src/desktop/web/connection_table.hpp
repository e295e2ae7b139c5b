#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <list>

namespace pellamy::desktop::web {

// The connections the server holds, at most `capacity` open at once. Each one
// is either waiting for a request (idle: reading a head is waiting too) or
// working on one (busy: answering, until the answer is written), and must be
// done with its current step by its deadline. Used on one thread only.
//
// No peer holds a slot for ever, and a newcomer always gets in: a wait ends by
// its deadline, a connection's work is bounded in total (a step's deadline
// never lies beyond that budget), and when the table is full the newcomer
// closes, in this order,
//   1. the connection waiting longest, once it has waited `idle_grace`;
//   2. else the one that has worked longest in total;
//   3. else the one waiting longest.
// The grace lets a connection's request arrive and be read before the
// connection counts as idle, so that one newcomer does not close another.
class ConnectionTable {
    using Clock = std::chrono::steady_clock;

    struct Record {
        boost::asio::ip::tcp::socket socket;
        Clock::time_point since;  // start of the current wait or work
        bool idle = true;
        Clock::duration worked{};  // busy time before the current step
        Clock::time_point deadline = Clock::time_point::max();
        bool closed = false;
    };

public:
    struct Limits {
        std::size_t capacity;
        Clock::duration busy_total;
        Clock::duration idle_grace;
    };

    // One held connection; leaving it takes the connection off the table.
    class Entry {
    public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        boost::asio::ip::tcp::socket& socket() { return record_->socket; }

        // Waiting for a request, or for the peer to close.
        void set_idle();
        // Working on a request.
        void set_busy();
        // The current step must be done within `limit`, and while busy within
        // what is left of the work budget, or the connection is closed, which
        // ends the operation in progress.
        void expire_after(std::chrono::milliseconds limit);
        // What is left of the work budget.
        Clock::duration busy_left() const;

    private:
        friend class ConnectionTable;
        Entry(ConnectionTable& table, std::list<Record>::iterator record)
            : table_(&table), record_(record) {}

        ConnectionTable* table_;
        std::list<Record>::iterator record_;
    };

    explicit ConnectionTable(const Limits& limits) : limits_(limits) {}
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // The entry of a new connection, idle from now; when the table is full,
    // another connection is closed first.
    Entry admit(boost::asio::ip::tcp::socket socket);

    // Closes one open connection, chosen as for a newcomer, to free its
    // descriptor; false when none is open.
    bool make_room();

    // Closes every connection whose deadline has passed.
    void close_expired();

    // No connection held, closed ones whose coroutines have not left included.
    bool empty() const { return records_.empty(); }

private:
    void close(Record& record);

    Limits limits_;
    std::size_t open_ = 0;  // records not closed yet
    std::list<Record> records_;
};

}  // namespace pellamy::desktop::web
