/*
 * Encodes and decodes the platform's length-prefixed frames. Each frame is a 4-byte big-endian
 * length, counting the type byte and body, followed by a one-byte frame type and its body. The
 * encoders append to a buffer the caller supplies. TFrameDecoder collects raw bytes through Append
 * and yields one whole frame per Next call, returning nothing until enough bytes have arrived. On
 * a malformed frame the decoder fails for good: it drops its buffer, ignores further input and
 * throws on every later Next.
 */
#include "MsgFrameCodec.h"

#include <cstring>

namespace hvlmsg {

namespace {

constexpr char HelloMagic[4] = {'H', 'V', 'L', 'M'};
// Magic, minimum version, maximum version and maximum frame size add up to 12 bytes.
constexpr std::size_t HelloBodySize = 4 + 2 + 2 + 4;
// The sequence number and one status byte.
constexpr std::size_t AckBodySize = 8 + 1;
// Sequence, code, two parameters, result, data type, priority, name length.
constexpr std::size_t MessageFixedSize = 8 + 4 + 4 + 4 + 4 + 1 + 1 + 1;

void PutU8(TByteBuffer& out, std::uint8_t value) { out.push_back(value); }

void PutU16(TByteBuffer& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(TByteBuffer& out, std::uint32_t value)
{
    // The most significant byte goes first, so 0x01020304 is written as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutU64(TByteBuffer& out, std::uint64_t value)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutBytes(TByteBuffer& out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Reads big-endian fields from one frame body; the caller has checked sizes.
class TBodyReader {
public:
    TBodyReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}

    // There are no bounds checks here; each caller verifies Remaining or the frame size first.
    std::uint8_t U8() { return FData[FPos++]; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::uint64_t U64() { return Unsigned(8); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::string Bytes(std::size_t size)
    {
        std::string text(reinterpret_cast<const char*>(FData + FPos), size);
        FPos += size;
        return text;
    }
    std::size_t Remaining() const { return FSize - FPos; }
    const std::uint8_t* Here() const { return FData + FPos; }

private:
    std::uint64_t Unsigned(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | FData[FPos++];
        return value;
    }

    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

} // namespace

void EncodeHello(const THelloFrame& hello, TByteBuffer& out)
{
    // The length counts the type byte, so a hello frame declares 13 and occupies 17 bytes in all.
    PutU32(out, static_cast<std::uint32_t>(1 + HelloBodySize));
    PutU8(out, static_cast<std::uint8_t>(TFrameType::Hello));
    PutBytes(out, HelloMagic, sizeof HelloMagic);
    PutU16(out, hello.MinVersion);
    PutU16(out, hello.MaxVersion);
    PutU32(out, hello.MaxFrameSize);
}

void EncodeAck(const TAckFrame& ack, TByteBuffer& out)
{
    PutU32(out, static_cast<std::uint32_t>(1 + AckBodySize));
    PutU8(out, static_cast<std::uint8_t>(TFrameType::Ack));
    PutU64(out, ack.Sequence);
    PutU8(out, static_cast<std::uint8_t>(ack.Status));
}

std::size_t MessageFrameLength(std::string_view queueName, std::size_t dataSize)
{
    // One type byte, 27 fixed bytes, then name and data: queue "SendNote" (8 bytes) with 100 data
    // bytes gives 136, not counting the length field.
    return 1 + MessageFixedSize + queueName.size() + dataSize;
}

void EncodeMessage(std::uint64_t sequence, std::string_view queueName, const TMessage& message,
                   TByteBuffer& out)
{
    // The name length must fit the single length byte written below, so it is checked here as
    // well.
    if (queueName.empty() || queueName.size() > MaxQueueNameSize)
        throw EMsgError("Queue name must be 1 to 255 bytes long");
    const std::size_t length = MessageFrameLength(queueName, message.Data.size());
    // Data too large for the 32-bit length field is rejected before anything is appended.
    if (length > UINT32_MAX)
        throw EMsgError("Message too large for one frame");
    out.reserve(out.size() + LengthFieldSize + length);
    PutU32(out, static_cast<std::uint32_t>(length));
    PutU8(out, static_cast<std::uint8_t>(TFrameType::Message));
    PutU64(out, sequence);
    PutU32(out, message.MsgCode);
    // Signed fields go out as their two's-complement bit patterns, and the decoder's I32 turns
    // them back.
    PutU32(out, static_cast<std::uint32_t>(message.Param1));
    PutU32(out, static_cast<std::uint32_t>(message.Param2));
    PutU32(out, static_cast<std::uint32_t>(message.Result));
    PutU8(out, message.DataType);
    PutU8(out, static_cast<std::uint8_t>(message.Priority));
    PutU8(out, static_cast<std::uint8_t>(queueName.size()));
    PutBytes(out, queueName.data(), queueName.size());
    PutBytes(out, message.Data.data(), message.Data.size());
}

TFrameDecoder::TFrameDecoder(std::uint32_t maxFrameSize) : FMaxFrameSize(maxFrameSize) {}

void TFrameDecoder::Append(const std::uint8_t* data, std::size_t size)
{
    // After a failure, input is discarded without notice; Next is where the failure surfaces.
    if (FFailed || size == 0)
        return;
    Compact();
    FBuffer.insert(FBuffer.end(), data, data + size);
}

void TFrameDecoder::Compact()
{
    // Drop consumed bytes once they make up most of the buffer, so that a
    // long stream of small frames does not grow it.
    if (FStart > 0 && FStart * 2 >= FBuffer.size()) {
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
        FStart = 0;
    }
}

void TFrameDecoder::ReleaseIdleMemory()
{
    constexpr std::size_t KeptCapacity = 64 * 1024;
    // This acts only when every buffered byte has been consumed, so a partial frame keeps the
    // buffer; capacity above 64 KiB is released by swapping with an empty vector.
    if (FStart != FBuffer.size())
        return;
    FStart = 0;
    if (FBuffer.capacity() > KeptCapacity)
        TByteBuffer().swap(FBuffer);
    else
        FBuffer.clear();
}

void TFrameDecoder::Fail(const std::string& reason)
{
    // Clearing before the throw frees the memory held for the bad stream; FFailed then makes
    // Append ignore input and Next throw.
    FFailed = true;
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    FStart = 0;
    throw EMalformedFrame(reason);
}

std::optional<TFrame> TFrameDecoder::Next()
{
    if (FFailed)
        throw EMalformedFrame("Decoder has already failed");
    if (BufferedBytes() < LengthFieldSize)
        return std::nullopt;

    TBodyReader header(FBuffer.data() + FStart, LengthFieldSize);
    const std::uint32_t length = header.U32();
    // A zero length could not hold the type byte, and an oversized length fails before its bytes
    // arrive, so the buffer never waits to hold such a frame.
    if (length == 0)
        Fail("Frame length 0");
    if (length > FMaxFrameSize)
        Fail("Frame length " + std::to_string(length) + " exceeds the maximum " +
             std::to_string(FMaxFrameSize));
    if (BufferedBytes() < LengthFieldSize + length)
        return std::nullopt;

    TBodyReader body(FBuffer.data() + FStart + LengthFieldSize, length);
    // The frame is marked consumed before its type is checked; any Fail below leaves the decoder
    // failed regardless.
    FStart += LengthFieldSize + length;
    const auto type = body.U8();

    switch (static_cast<TFrameType>(type)) {
    case TFrameType::Hello: {
        if (body.Remaining() != HelloBodySize)
            Fail("Hello frame of wrong size");
        if (std::memcmp(body.Here(), HelloMagic, sizeof HelloMagic) != 0)
            Fail("Hello frame without the protocol mark");
        // This skips the magic bytes already compared above.
        body.Bytes(sizeof HelloMagic);
        THelloFrame hello;
        hello.MinVersion = body.U16();
        hello.MaxVersion = body.U16();
        hello.MaxFrameSize = body.U32();
        if (hello.MinVersion == 0 || hello.MinVersion > hello.MaxVersion)
            Fail("Hello frame with an invalid version range");
        return hello;
    }
    case TFrameType::Ack: {
        if (body.Remaining() != AckBodySize)
            Fail("Acknowledgement frame of wrong size");
        TAckFrame ack;
        ack.Sequence = body.U64();
        const auto status = body.U8();
        // Status bytes above NoSuchQueue are rejected, so the cast below never sees such a value.
        if (status > static_cast<std::uint8_t>(TAckStatus::NoSuchQueue))
            Fail("Acknowledgement with unknown status " + std::to_string(status));
        ack.Status = static_cast<TAckStatus>(status);
        return ack;
    }
    case TFrameType::Message: {
        if (body.Remaining() < MessageFixedSize)
            Fail("Message frame shorter than its header");
        TMessageFrame frame;
        frame.Sequence = body.U64();
        frame.Message.MsgCode = body.U32();
        frame.Message.Param1 = body.I32();
        frame.Message.Param2 = body.I32();
        frame.Message.Result = body.I32();
        frame.Message.DataType = body.U8();
        frame.Message.Priority = static_cast<std::int8_t>(body.U8());
        const std::size_t nameSize = body.U8();
        // The name must be non-empty and fit in the bytes that follow; whatever remains, possibly
        // nothing, is the data.
        if (nameSize == 0 || nameSize > body.Remaining())
            Fail("Message frame with an invalid queue name length");
        frame.QueueName = body.Bytes(nameSize);
        frame.Message.Data = body.Bytes(body.Remaining());
        return frame;
    }
    }
    // This is reached for any type byte outside the three cases; Fail always throws, so no frame
    // is returned.
    Fail("Unknown frame type " + std::to_string(type));
}

} // namespace hvlmsg
