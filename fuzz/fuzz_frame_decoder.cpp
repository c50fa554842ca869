// Feeds arbitrary bytes to the frame decoder in arbitrary chunks. Every
// frame it accepts must encode back to a frame that decodes the same, and
// nothing may crash, hang or grow beyond one maximum frame; giving memory
// back between chunks loses nothing.
#include "MsgFrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace hvlmsg;

namespace {

constexpr std::uint32_t FuzzMaxFrameSize = 64 * 1024;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

TByteBuffer Encode(const TFrame& frame)
{
    TByteBuffer bytes;
    if (const auto* hello = std::get_if<THelloFrame>(&frame))
        EncodeHello(*hello, bytes);
    else if (const auto* ack = std::get_if<TAckFrame>(&frame))
        EncodeAck(*ack, bytes);
    else {
        const auto& message = std::get<TMessageFrame>(frame);
        EncodeMessage(message.Sequence, message.QueueName, message.Message, bytes);
    }
    return bytes;
}

bool Same(const TFrame& a, const TFrame& b)
{
    return Encode(a) == Encode(b);
}

void CheckRoundTrip(const TFrame& frame)
{
    const TByteBuffer bytes = Encode(frame);
    TFrameDecoder decoder(FuzzMaxFrameSize);
    decoder.Append(bytes.data(), bytes.size());
    const auto again = decoder.Next();
    Require(again.has_value() && Same(frame, *again));
    Require(decoder.BufferedBytes() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, so that frames are split
    // across appends in every way.
    const std::size_t chunk = 1 + data[0];
    ++data;
    --size;

    TFrameDecoder decoder(FuzzMaxFrameSize);
    try {
        for (std::size_t at = 0; at < size; at += chunk) {
            decoder.Append(data + at, std::min(chunk, size - at));
            Require(decoder.BufferedBytes() <= 4 + FuzzMaxFrameSize + chunk);
            while (auto frame = decoder.Next())
                CheckRoundTrip(*frame);
            // A link gives memory back between reads; no waiting byte may go.
            const std::size_t waiting = decoder.BufferedBytes();
            decoder.ReleaseIdleMemory();
            Require(decoder.BufferedBytes() == waiting);
        }
    } catch (const EMalformedFrame&) {
        Require(decoder.BufferedBytes() == 0);
    }
    return 0;
}
