// The peer holder lives until process exit as a function-local static.
#include "base/net/NetworkManager.h"

#include "base/net/BitStream.h"
#include "base/net/NetworkTime.h"

NetworkManager::NetworkManager() : peer_(new NetworkPeer())
{
    peer_->setOccasionalPing(true);
    // The peer's first use does not pin the calling thread to a processor:
    // on Linux every thread started later (the GL driver's, the mixer's,
    // physics') would inherit the mask.
}

NetworkManager& NetworkManager::getInstance()
{
    static NetworkManager instance;
    return instance;
}

bool NetworkManager::writeTimestamp(BitStream& stream)
{
    stream.resetReadPointer();
    uint8_t messageId;
    if (!stream.readUInt8(messageId))
        return false;
    stream.reset();
    stream.writeUInt8(ID_TIMESTAMP);
    stream.writeUInt32(NetworkTime::getTime());
    stream.writeUInt8(messageId);
    return true;
}
