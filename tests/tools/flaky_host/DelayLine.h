#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace corvane::flakyhost {

// What one direction of a relayed connection does next, and from when.
struct Piece {
    enum class Kind {
        Data,
        Stall,        // stop sending for `stallFor`, or for good
        EndOfStream,  // the source ended: half-close toward the destination
        Cut,          // close the whole connection in order
        Reset,        // close the whole connection with a reset
    };
    std::chrono::steady_clock::time_point due;
    Kind kind = Kind::Data;
    std::string bytes{};
    std::size_t sent = 0;
    std::optional<std::chrono::milliseconds> stallFor{};
};

// One direction of a connection as a line with latency: every piece is stamped with the time
// it may leave, so reading goes on while earlier pieces wait and the delay never caps the
// throughput.
class DelayLine {
  public:
    void push(Piece piece) {
        queued_ += piece.bytes.size();
        pieces_.push_back(std::move(piece));
    }
    bool empty() const { return pieces_.empty(); }
    Piece& front() { return pieces_.front(); }
    void pop() {
        queued_ -= pieces_.front().bytes.size();
        pieces_.pop_front();
    }
    void clear() {
        pieces_.clear();
        queued_ = 0;
    }
    // Bytes waiting, sent ones of the front piece included.
    std::size_t queuedBytes() const { return queued_; }

  private:
    std::deque<Piece> pieces_;
    std::size_t queued_ = 0;
};

}  // namespace corvane::flakyhost
