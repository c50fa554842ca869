// The wire framing of the messaging platform (docs/PROTOCOL.md): encoders
// that append whole frames to a byte buffer, and an incremental decoder.
// Neither does any I/O, so both can be driven by a fuzzer.
#pragma once

#include "MsgMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hvlmsg {

inline constexpr std::uint16_t ProtocolVersion = 1;
inline constexpr std::uint32_t DefaultMaxFrameSize = 64u * 1024u * 1024u;
inline constexpr std::size_t LengthFieldSize = 4;
inline constexpr std::size_t MaxQueueNameSize = 255;

enum class TFrameType : std::uint8_t { Hello = 1, Message = 2, Ack = 3 };
enum class TAckStatus : std::uint8_t { Accepted = 0, NoSuchQueue = 1 };

struct THelloFrame {
    std::uint16_t MinVersion = ProtocolVersion;
    std::uint16_t MaxVersion = ProtocolVersion;
    std::uint32_t MaxFrameSize = DefaultMaxFrameSize;  // what the sender accepts
};

struct TMessageFrame {
    std::uint64_t Sequence = 0;
    std::string QueueName;
    TMessage Message;
};

struct TAckFrame {
    std::uint64_t Sequence = 0;
    TAckStatus Status = TAckStatus::Accepted;
};

using TFrame = std::variant<THelloFrame, TMessageFrame, TAckFrame>;

class EMalformedFrame : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TByteBuffer = std::vector<std::uint8_t>;

void EncodeHello(const THelloFrame& hello, TByteBuffer& out);
void EncodeAck(const TAckFrame& ack, TByteBuffer& out);
// The queue name must be 1 to 255 bytes (EMsgError otherwise).
void EncodeMessage(std::uint64_t sequence, std::string_view queueName, const TMessage& message,
                   TByteBuffer& out);

// Value of the length field of a message frame (everything after the field).
std::size_t MessageFrameLength(std::string_view queueName, std::size_t dataSize);

// Takes bytes as they arrive and hands out whole frames. A frame whose
// length field is 0 or above the maximum is rejected as soon as the field
// is complete, so the buffer never holds more than one maximum frame plus
// the last appended chunk. After a malformed frame the decoder stays failed.
class TFrameDecoder {
public:
    explicit TFrameDecoder(std::uint32_t maxFrameSize = DefaultMaxFrameSize);

    void Append(const std::uint8_t* data, std::size_t size);
    // The next whole frame, or nothing while more bytes are needed.
    // Throws EMalformedFrame.
    std::optional<TFrame> Next();

    // Gives a large buffer back once everything in it is decoded, so an
    // idle link does not keep the memory of its biggest frame.
    void ReleaseIdleMemory();

    std::size_t BufferedBytes() const { return FBuffer.size() - FStart; }
    std::uint32_t MaxFrameSize() const { return FMaxFrameSize; }

private:
    [[noreturn]] void Fail(const std::string& reason);
    void Compact();

    std::uint32_t FMaxFrameSize;
    TByteBuffer FBuffer;
    std::size_t FStart = 0;
    bool FFailed = false;
};

} // namespace hvlmsg
