/*
 * Tests the frame codec. Messages, hellos and acknowledgements are encoded into one
 * length-prefixed byte buffer and read back through a TFrameDecoder that is fed the bytes in
 * pieces of any size. The tests pin the exact byte layout of a message frame and the boundary of
 * the decoder's maximum frame size. They check that any malformed frame throws EMalformedFrame and
 * leaves nothing buffered, and that the encoder refuses queue names its one-byte length field
 * cannot carry.
 */
#include "MsgFrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hvlmsg;

namespace {

// Each int is cut to its low 8 bits, so a table can write bytes as 0xff or as characters.
TByteBuffer Bytes(std::initializer_list<int> values)
{
    TByteBuffer bytes;
    for (int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Feeds the bytes one chunk at a time, with a shorter last chunk; 10 bytes in chunks of 7 become
// appends of 7 and 3. After each append it drains every complete frame, so a frame split across
// chunks comes out once its last byte arrives.
std::vector<TFrame> DecodeAll(TFrameDecoder& decoder, const TByteBuffer& bytes, std::size_t chunk)
{
    std::vector<TFrame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        decoder.Append(bytes.data() + at, std::min(chunk, bytes.size() - at));
        while (auto frame = decoder.Next())
            frames.push_back(std::move(*frame));
    }
    return frames;
}

// The values sit at the edges of their types: the top bit is set in the code, Param1 is negative,
// Param2 is the largest int32 and Priority is -128. A sign or byte order error in any field
// therefore shows.
TMessage SampleMessage(std::string data)
{
    TMessage message;
    message.MsgCode = 0xFEDCBA98;
    message.Param1 = -7;
    message.Param2 = 2147483647;
    message.Result = 1;
    message.DataType = 0xAB;
    message.Priority = -128;
    message.Data = std::move(data);
    return message;
}

} // namespace

TEST(FrameCodec, MessagesSurviveEncodingWhateverTheirDataAndHowTheBytesArrive)
{
    // The payloads cover empty data, embedded zero bytes, and 70000 bytes, which is more than the
    // largest chunk, so one frame must span appends.
    const std::vector<std::string> payloads = {
        "", std::string(1, '\0'), std::string("a\0b\0", 4), std::string(70000, '\xff'), "plain text"};
    // A chunk of 1 splits every field, 7 falls across field boundaries, and 65536 hands over
    // several frames in one append.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        TByteBuffer wire;
        std::uint64_t sequence = 1;
        for (const auto& payload : payloads)
            EncodeMessage(sequence++, "SendNote", SampleMessage(payload), wire);
        TFrameDecoder decoder;
        const auto frames = DecodeAll(decoder, wire, chunk);
        ASSERT_EQ(frames.size(), payloads.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            const auto& frame = std::get<TMessageFrame>(frames[i]);
            EXPECT_EQ(frame.Sequence, i + 1);
            EXPECT_EQ(frame.QueueName, "SendNote");
            EXPECT_EQ(frame.Message.MsgCode, 0xFEDCBA98u);
            EXPECT_EQ(frame.Message.Param1, -7);
            EXPECT_EQ(frame.Message.Param2, 2147483647);
            EXPECT_EQ(frame.Message.Result, 1);
            EXPECT_EQ(frame.Message.DataType, 0xAB);
            EXPECT_EQ(frame.Message.Priority, -128);
            EXPECT_EQ(frame.Message.Data, payloads[i]) << "payload " << i;
        }
        // Once every frame is out, no leftover bytes stay buffered.
        EXPECT_EQ(decoder.BufferedBytes(), 0u);
    }
}

TEST(FrameCodec, HelloAndAcknowledgementSurviveEncoding)
{
    TByteBuffer wire;
    EncodeHello(THelloFrame{1, 3, 12345}, wire);
    EncodeAck(TAckFrame{0x0102030405060708ull, TAckStatus::NoSuchQueue}, wire);
    TFrameDecoder decoder;
    const auto frames = DecodeAll(decoder, wire, 3);
    ASSERT_EQ(frames.size(), 2u);
    const auto& hello = std::get<THelloFrame>(frames[0]);
    EXPECT_EQ(hello.MinVersion, 1);
    EXPECT_EQ(hello.MaxVersion, 3);
    EXPECT_EQ(hello.MaxFrameSize, 12345u);
    const auto& ack = std::get<TAckFrame>(frames[1]);
    EXPECT_EQ(ack.Sequence, 0x0102030405060708ull);
    EXPECT_EQ(ack.Status, TAckStatus::NoSuchQueue);
}

TEST(FrameCodec, WireLayoutIsTheDocumentedOne)
{
    TByteBuffer wire;
    TMessage message;
    message.MsgCode = 0x01020304;
    message.Param2 = 5;
    message.Result = 1;
    message.Priority = 75;
    message.Data = "hi";
    EncodeMessage(9, "Q", message, wire);
    // The length counts only the bytes after itself: 1 type + 8 sequence + 4 × 4 fields + 1 data
    // type + 1 priority + 1 queue length + 1 queue byte + 2 data = 31. Fields are big-endian, and
    // the zeros for the first parameter and data type are the defaults of TMessage.
    const TByteBuffer expected = Bytes({0, 0, 0, 31,                 // length
                                        2,                           // type: message
                                        0, 0, 0, 0, 0, 0, 0, 9,      // sequence
                                        1, 2, 3, 4,                  // code
                                        0, 0, 0, 0,                  // first parameter
                                        0, 0, 0, 5,                  // second parameter
                                        0, 0, 0, 1,                  // result
                                        0,                           // data type
                                        75,                          // priority
                                        1, 'Q',                      // queue name
                                        'h', 'i'});                  // data
    EXPECT_EQ(wire, expected);
    // MessageFrameLength predicts the same 31 without encoding anything.
    EXPECT_EQ(MessageFrameLength("Q", 2), 31u);
}

TEST(FrameCodec, MalformedFramesAreRejectedWithoutBufferingThem)
{
    struct TCase {
        const char* Name;
        TByteBuffer Bytes;
    };
    // 1024 is 0x400, so the length bytes 0, 0, 4, 1 below give 1025, one over the limit.
    const std::uint32_t max = 1024;
    // A length of 0 or one above the maximum is refused from the length field alone, with no wait
    // for a body. A hello must be 13 bytes starting with its mark, and an ack must be 10 bytes:
    // type, 8 sequence bytes, status. The shortest message is 28 bytes with a one-byte queue
    // length, which may not be 0 or point beyond the frame.
    const std::vector<TCase> cases = {
        {"length 0", Bytes({0, 0, 0, 0})},
        {"length 2^32-1", Bytes({0xff, 0xff, 0xff, 0xff, 2})},
        {"length just over the maximum", Bytes({0, 0, 0x04, 0x01, 2})},
        {"unknown type", Bytes({0, 0, 0, 1, 9})},
        {"hello of wrong size", Bytes({0, 0, 0, 5, 1, 'H', 'V', 'L', 'M'})},
        {"hello without mark", Bytes({0, 0, 0, 13, 1, 'X', 'V', 'L', 'M', 0, 1, 0, 1, 0, 0, 1, 0})},
        {"hello with empty version range", Bytes({0, 0, 0, 13, 1, 'H', 'V', 'L', 'M', 0, 2, 0, 1, 0, 0, 1, 0})},
        {"ack of wrong size", Bytes({0, 0, 0, 2, 3, 0})},
        {"ack with unknown status", Bytes({0, 0, 0, 10, 3, 0, 0, 0, 0, 0, 0, 0, 1, 7})},
        {"message shorter than its header", Bytes({0, 0, 0, 3, 2, 0, 0})},
        {"message with empty queue name",
         Bytes({0, 0, 0, 28, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"message whose queue name runs past the frame",
         Bytes({0, 0, 0, 29, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 'Q'})},
    };
    for (const auto& testCase : cases) {
        // A fresh decoder for each case, since a decoder that failed keeps failing.
        TFrameDecoder decoder(max);
        decoder.Append(testCase.Bytes.data(), testCase.Bytes.size());
        EXPECT_THROW(decoder.Next(), EMalformedFrame) << testCase.Name;
        // The bad frame is dropped, not kept waiting for more bytes.
        EXPECT_EQ(decoder.BufferedBytes(), 0u) << testCase.Name;
        // Once failed, it stays failed.
        EXPECT_THROW(decoder.Next(), EMalformedFrame) << testCase.Name;
    }
}

TEST(FrameCodec, FrameOfExactlyTheMaximumIsAcceptedAndPartialFramesWait)
{
    const std::uint32_t max = 100;
    // 100 − MessageFrameLength("Q", 0) = 100 − 29 = 71 data bytes, so the frame is exactly 100
    // bytes and the wire holds 104.
    const std::string data(max - MessageFrameLength("Q", 0), 'x');
    TByteBuffer wire;
    EncodeMessage(1, "Q", SampleMessage(data), wire);
    ASSERT_EQ(wire.size(), LengthFieldSize + max);

    TFrameDecoder decoder(max);
    // Missing only its last byte, the frame yields nothing and throws nothing; the single byte
    // appended next completes it.
    decoder.Append(wire.data(), wire.size() - 1);
    EXPECT_FALSE(decoder.Next().has_value());
    decoder.Append(wire.data() + wire.size() - 1, 1);
    const auto frame = decoder.Next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(std::get<TMessageFrame>(*frame).Message.Data, data);
}

TEST(FrameCodec, EncoderRefusesQueueNamesTheFrameCannotCarry)
{
    TByteBuffer wire;
    // The one-byte queue length field holds 1 to 255, so an empty name and a 256-character name
    // throw, while 255 characters encode.
    EXPECT_THROW(EncodeMessage(1, "", TMessage{}, wire), EMsgError);
    EXPECT_THROW(EncodeMessage(1, std::string(256, 'q'), TMessage{}, wire), EMsgError);
    EXPECT_NO_THROW(EncodeMessage(1, std::string(255, 'q'), TMessage{}, wire));
}
