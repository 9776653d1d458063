// The Stream script methods over the engine's bit streams.
#include "script/StreamScriptFunctions.h"

#include "base/log/Log.h"
#include "base/net/BitStream.h"
#include "base/net/NetworkManager.h"
#include "base/util/Entity.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptStream.h"

#include <cstring>
#include <string>

namespace {

const int MAX_FIELD_BITS = 32;
// The largest text a string field's 16-bit length can give.
const size_t MAX_STRING_BYTES = 65535;

BitStream* outgoing(void* object)
{
    ScriptStream* stream = dynamic_cast<ScriptStream*>(static_cast<Entity*>(object));
    return stream != nullptr ? stream->getOutgoing() : nullptr;
}

BitStream* incoming(void* object)
{
    ScriptStream* stream = dynamic_cast<ScriptStream*>(static_cast<Entity*>(object));
    return stream != nullptr ? stream->getIncoming() : nullptr;
}

// A field width from a script: above 32 counts as 32, and a negative width
// as 0, so no read or write ever reaches outside the streams.
unsigned fieldBits(const ScriptValue& value)
{
    int bits = value.type_ == SV_INT ? value.value_.int_ : 0;
    if (bits < 0) {
        return 0;
    }
    return static_cast<unsigned>(bits > MAX_FIELD_BITS ? MAX_FIELD_BITS : bits);
}

void writeLowBits(void* object, const ScriptValue& value, unsigned bits)
{
    BitStream* stream = outgoing(object);
    if (stream != nullptr && value.type_ == SV_INT && bits > 0) {
        stream->writeUnsigned(static_cast<uint32_t>(value.value_.int_), bits);
    }
}

// Reads bits and hands back the value sign-extended from its top bit when
// asked; the result stays empty when too few bits are left.
void readField(void* object, ScriptCallFrame& frame, unsigned bits, bool isSigned)
{
    BitStream* stream = incoming(object);
    uint32_t value = 0;
    if (stream == nullptr || bits == 0 || !stream->readUnsigned(value, bits)) {
        return;
    }
    if (isSigned && bits < 32 && (value & (1u << (bits - 1))) != 0) {
        value |= ~((1u << bits) - 1);
    }
    int32_t result;
    std::memcpy(&result, &value, sizeof(result));
    frame.result(0).setInt(result);
}

}  // namespace

void StreamScriptFunctions::writeTimestamp(void* object, ScriptCallFrame&)
{
    BitStream* stream = outgoing(object);
    if (stream == nullptr) {
        return;
    }
    NetworkManager& network = NetworkManager::getInstance();
    // Only a stream that holds just its 8-bit message id can take the stamp
    // in front of it.
    if (stream->getNumberOfBitsUsed() == 8) {
        network.writeTimestamp(*stream);
    } else {
        Log::getInstance() << "Warning: streamWriteTimestamp only is allowed to becalled before any other write calls\n";
    }
}

void StreamScriptFunctions::writeBool(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = outgoing(object);
    if (stream != nullptr && frame.arg(0).type_ == SV_BOOL) {
        stream->writeBool(frame.arg(0).value_.bool_);
    }
}

void StreamScriptFunctions::writeInt8(void* object, ScriptCallFrame& frame)
{
    writeLowBits(object, frame.arg(0), 8);
}

void StreamScriptFunctions::writeInt16(void* object, ScriptCallFrame& frame)
{
    writeLowBits(object, frame.arg(0), 16);
}

void StreamScriptFunctions::writeInt32(void* object, ScriptCallFrame& frame)
{
    writeLowBits(object, frame.arg(0), 32);
}

void StreamScriptFunctions::writeIntN(void* object, ScriptCallFrame& frame)
{
    writeLowBits(object, frame.arg(0), fieldBits(frame.arg(1)));
}

void StreamScriptFunctions::writeFloat32(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = outgoing(object);
    if (stream != nullptr && frame.arg(0).isNumber()) {
        stream->writeFloat32(frame.arg(0).getFloat());
    }
}

void StreamScriptFunctions::writeString(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = outgoing(object);
    const char* text = frame.arg(0).getString();
    if (stream == nullptr || text == nullptr) {
        return;
    }
    // The field's length is 16 bits: a longer text would go out cut to its
    // length modulo 65536 and be read back as another text, so none of it
    // is written.
    const size_t length = std::strlen(text);
    if (length > MAX_STRING_BYTES) {
        Log::getInstance() << "Error: streamWriteString refused for stream " << static_cast<Entity*>(object)->getId()
                           << " (" << static_cast<Entity*>(object)->getName() << "): a text of " << static_cast<unsigned int>(length)
                           << " bytes is longer than the " << static_cast<unsigned int>(MAX_STRING_BYTES)
                           << " a stream field holds; nothing is written\n";
        return;
    }
    stream->writeString(text);
}

void StreamScriptFunctions::readBool(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    bool value = false;
    if (stream != nullptr && stream->readBool(value)) {
        frame.result(0).setBool(value);
    }
}

void StreamScriptFunctions::readInt8(void* object, ScriptCallFrame& frame)
{
    readField(object, frame, 8, true);
}

void StreamScriptFunctions::readUInt8(void* object, ScriptCallFrame& frame)
{
    readField(object, frame, 8, false);
}

void StreamScriptFunctions::readInt16(void* object, ScriptCallFrame& frame)
{
    readField(object, frame, 16, true);
}

void StreamScriptFunctions::readInt32(void* object, ScriptCallFrame& frame)
{
    readField(object, frame, 32, true);
}

void StreamScriptFunctions::readIntN(void* object, ScriptCallFrame& frame)
{
    readField(object, frame, fieldBits(frame.arg(0)), false);
}

void StreamScriptFunctions::readFloat32(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    float value = 0.0f;
    if (stream != nullptr && stream->readFloat32(value)) {
        frame.result(0).setFloat(value);
    }
}

void StreamScriptFunctions::readString(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    std::string text;
    if (stream == nullptr || !stream->readString(text)) {
        return;
    }
    char* owned = new char[text.size() + 1];
    std::memcpy(owned, text.c_str(), text.size() + 1);
    frame.result(0).setOwnedString(owned);
}

void StreamScriptFunctions::getNumOfUnreadBits(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    if (stream != nullptr) {
        frame.result(0).setInt(static_cast<int32_t>(stream->getNumberOfUnreadBits()));
    }
}

void StreamScriptFunctions::getReadOffset(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    if (stream != nullptr) {
        frame.result(0).setInt(static_cast<int32_t>(stream->getReadOffset()));
    }
}

void StreamScriptFunctions::setReadOffset(void* object, ScriptCallFrame& frame)
{
    BitStream* stream = incoming(object);
    if (stream == nullptr || frame.arg(0).type_ != SV_INT) {
        return;
    }
    // Kept within the written bits, so the offset never points past them.
    int32_t offset = frame.arg(0).value_.int_;
    size_t written = stream->getNumberOfBitsUsed();
    size_t clamped = offset < 0 ? 0 : static_cast<size_t>(offset);
    stream->setReadOffset(clamped > written ? written : clamped);
}
