// Holds the process's one network peer, made on first use, and stamps
// outgoing message streams with the network time.
#pragma once

#include "base/net/NetworkPeer.h"

#include <cstdint>
#include <memory>

class BitStream;

class NetworkManager {
public:
    // The message id that marks a time-stamped message.
    static constexpr uint8_t ID_TIMESTAMP = 25;

    // The first call makes the peer (occasional pings on); it is never
    // started or connected.
    static NetworkManager& getInstance();

    NetworkPeer* getPeer() { return peer_.get(); }

    // Rewrites a stream that holds just its 8-bit message id as the id 25,
    // the 32-bit network time and then that message id; anything else the
    // stream held is dropped. False, with the stream unchanged, when it
    // holds fewer than 8 bits.
    bool writeTimestamp(BitStream& stream);

private:
    NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    std::unique_ptr<NetworkPeer> peer_;
};
