// libFuzzer target of what the exam-room link reads from the network: the datagram decoder
// (zlib stream or raw UTF-16LE), the frame decoder and the secret masking of log lines. The first
// byte picks the path: 0 the rest is frame text, 1 a compressed datagram, 2 a raw one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/core/comm_frame.h"
#include "link/core/datagram_codec.h"
#include "link/core/frame_secrets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string text;
    switch (data[0] % 3) {
    case 0: text = bytes; break;
    case 1:
        if (!qx::DecodeDatagram(bytes, true, text, 1u << 20)) return 0;
        break;
    default: qx::DecodeDatagram(bytes, false, text); break;
    }
    (void)qx::MaskFrameSecrets(text);
    (void)qx::DatagramLogInfo(text, false);
    int err = -1;
    auto frame = qx::TCommFrameHelper::DecodeFrame(text, err);
    if (err < 0 || err > 3) std::abort();
    if (!frame) return 0;
    if (frame->Get_DataLength() != qx::Utf16Length(qx::SplitFramePieces(text, '>')[6])) std::abort();
    // A decoded frame encodes again into a valid frame whatever its items hold.
    qx::TCommFrame again;
    qx::TCommFrameHelper::EncodeFrame(&again, frame->Get_Cmd(), frame->Get_OldCmd(), frame->Get_SEQ(),
                                      frame->Get_FrameTime(), &frame->Get_DataValues());
    if (!again.Get_IsValidFrame()) std::abort();
    (void)qx::DescribeFrameData(frame->Get_DataValues());
    return 0;
}
