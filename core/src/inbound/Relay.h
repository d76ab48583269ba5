#pragma once

// The relay of a connection once its way out is set up: both directions side by side, through
// splice pipes to plain upstreams and through buffers of the connection's own to the others
// (the pumps of MixedListener::State, in Relay.cpp).

#include <boost/asio/awaitable.hpp>

namespace tarnvik {

// The two directions of a relay. The one that ends second need not pass its end on with a
// shutdown: both sockets are closed right after, and closing sends the same end of stream.
struct Halves {
    int ended = 0;
    bool endIsLast() { return ++ended == 2; }
};

// Runs both directions of a relay at once and returns when both have ended.
boost::asio::awaitable<void> bothDirections(boost::asio::awaitable<void> first, boost::asio::awaitable<void> second);

} // namespace tarnvik
