// The frames between the engine and a compile worker: a header (magic,
// format version, payload length) and a payload of 32-bit words and
// length-prefixed strings. Every read is checked against the bytes that
// are really there: a worker's reply is untrusted input like any file.
#pragma once

#include "platform/cg/CgCompileJob.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace CgWireFormat {

constexpr uint32_t MAGIC = 0x5743524f; // "ORCW"
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_SIZE = 12;
// No source or reply the engine deals in comes near this.
constexpr uint32_t MAX_PAYLOAD = 64u * 1024u * 1024u;
constexpr uint32_t MAX_PARAMETERS = 1u << 16;

// A whole frame (header and payload).
std::string encodeRequest(uint64_t id, const CgCompileRequest& request);
std::string encodeReply(uint64_t id, const CgCompileResult& result);
// The frame a worker sends once, before it reads a request: it has loaded
// and set its compiler up. A worker that ends (or sends anything else)
// before it has not started, whatever it was sent.
std::string encodeReady();

enum HeaderStatus { HEADER_INCOMPLETE, HEADER_OK, HEADER_BAD };
// Reads the header at the start of bytes: the payload length, or why not.
HeaderStatus readHeader(const char* bytes, size_t size, uint32_t& payloadLength);

// Payload decoders: false for any payload that does not hold exactly one
// well-formed message.
bool decodeRequest(const char* payload, size_t size, uint64_t& id, CgCompileRequest& request);
bool decodeReply(const char* payload, size_t size, uint64_t& id, CgCompileResult& result);
bool decodeReady(const char* payload, size_t size);

} // namespace CgWireFormat
