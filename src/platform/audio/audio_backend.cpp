/*
 * Holds a WAV header parser, the default way to append decoded MP3 samples, a fake audio backend
 * that touches no device, and the process-wide choice of backend. The fake logs calls, keeps flags
 * and positions in memory and refuses operations when its fail flags are set. Its playback needs
 * InitOutput before CreateStream, and its capture needs InitInput before StartCapture, after which
 * Feed plays the part of the audio thread. The capture state lies in the backend itself, shared
 * with the capture handle under m_mutex.
 */
#include "platform/audio/audio_backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qx::platform {

namespace {

// The caller must make sure that four bytes exist at this offset. Each goes through unsigned char,
// because a negative char would spread its sign over the higher bytes.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}

}  // namespace

// Walks the chunks until it meets the samples, skipping those it does not know. The fmt chunk must
// come before data. On false, format may already be partly filled.
bool ParseWav(const std::string& b, DecodedAudio& format, size_t& dataOffset, size_t& dataSize) {
    // 44 bytes are the 12 of the RIFF header, 8 + 16 for a fmt chunk and 8 for the data chunk's
    // header.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    size_t at = 12;
    bool haveFmt = false;
    while (at + 8 <= b.size()) {
        const std::string id = b.substr(at, 4);
        const uint64_t len = le32(b, at + 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            if (len < 16 || body + 16 > b.size()) return false;
            if (le16(b, body) != 1) return false;  // PCM only
            format.channels = le16(b, body + 2);
            format.sampleRate = static_cast<int>(le32(b, body + 4));
            format.bitsPerSample = le16(b, body + 14);
            haveFmt = true;
        } else if (id == "data") {
            if (!haveFmt) return false;
            // A length past the end is cut to the bytes present, so a truncated file still yields
            // the samples it has.
            dataOffset = body;
            // A header still being written says 0: the samples run to the end.
            dataSize = (len == 0 || body + len > b.size()) ? b.size() - body : static_cast<size_t>(len);
            return format.channels > 0 && format.sampleRate > 0 && format.bitsPerSample == 16;
        }
        // Chunks are padded to an even length: a body at 20 with length 5 is followed by the next
        // chunk at 26.
        at = body + static_cast<size_t>(len) + (len & 1);
    }
    return false;
}

// ---- fake ----

namespace {

// Whatever ParseWav refuses, an 8-bit WAV included, is then tried as MP3.
bool decodeAny(FakeAudioBackend& fake, const std::string& bytes, DecodedAudio& out) {
    size_t off = 0, size = 0;
    if (ParseWav(bytes, out, off, size)) {
        out.pcm = bytes.substr(off, size);
        return true;
    }
    return fake.DecodeMp3(bytes, out) == DecodeResult::Ok;
}

}  // namespace

class FakeCapture : public IAudioCapture {
public:
    explicit FakeCapture(FakeAudioBackend& fake) : m_fake(fake) {}
    ~FakeCapture() override { Stop(); }
    void Stop() override {
        // Waits for a block that Feed is delivering. The callback itself must not call Stop, since
        // Feed holds this mutex on the same thread and std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(m_fake.m_mutex);
        m_fake.m_capturing = false;
        m_fake.m_callback = nullptr;
    }

private:
    // Not owned; the backend must outlive this handle, whose destructor still locks its mutex. The
    // handle keeps no state of its own, so stopping it ends whatever capture the backend has
    // running.
    FakeAudioBackend& m_fake;
};

bool FakeAudioBackend::InitOutput(int device, int sampleRate) {
    // Logged before the failure check, so refused attempts show up in calls too.
    calls.push_back("InitOutput(" + std::to_string(device) + "," + std::to_string(sampleRate) + ")");
    if (failInitOutput) {
        lastError = "no output device";
        return false;
    }
    outputInited = true;
    return true;
}

bool FakeAudioBackend::SelectOutput(int device) {
    calls.push_back("SelectOutput(" + std::to_string(device) + ")");
    selectedOutput = device;
    return true;
}

void FakeAudioBackend::FreeOutput() {
    calls.push_back("FreeOutput");
    outputInited = false;
}

bool FakeAudioBackend::SetMasterVolume(float volume) {
    masterVolume = volume;
    return true;
}

std::unique_ptr<IAudioPlayStream> FakeAudioBackend::CreateStream(const std::string& bytes) {
    calls.push_back("CreateStream");
    DecodedAudio audio;
    // The bytes are decoded only if the output is initialised and no failure is requested.
    if (failCreateStream || !outputInited || !decodeAny(*this, bytes, audio)) {
        lastError = "cannot make a stream";
        return nullptr;
    }
    auto s = std::make_unique<Stream>(this, std::move(audio));
    // A plain pointer to an object the caller owns; it is valid only while the caller keeps the
    // stream.
    lastStream = s.get();
    return s;
}

bool FakeAudioBackend::InitInput(int device) {
    calls.push_back("InitInput(" + std::to_string(device) + ")");
    if (failInitInput) {
        lastError = "no input device";
        return false;
    }
    inputInited = true;
    return true;
}

void FakeAudioBackend::FreeInput() {
    calls.push_back("FreeInput");
    inputInited = false;
}

bool FakeAudioBackend::SetInputLine(int line, bool on, float volume) {
    if (failSetInputLine || line < 0 || line >= static_cast<int>(lines.size())) return false;
    // The line stores the opposite of on, and the level is stored even when the line is switched
    // off.
    lines[static_cast<size_t>(line)].off = !on;
    lines[static_cast<size_t>(line)].level = volume;
    return true;
}

std::unique_ptr<IAudioCapture> FakeAudioBackend::StartCapture(int sampleRate, int channels,
                                                              CaptureCallback callback) {
    calls.push_back("StartCapture(" + std::to_string(sampleRate) + "," + std::to_string(channels) + ")");
    if (failStartCapture || !inputInited) {
        lastError = "capture refused";
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second start replaces the callback of the first.
    m_callback = std::move(callback);
    m_capturing = true;
    return std::make_unique<FakeCapture>(*this);
}

DecodeResult FakeAudioBackend::DecodeMp3(const std::string& bytes, DecodedAudio& out) {
    if (decodeOverride) return decodeOverride(bytes, out);
    return DecodeMp3Bytes(bytes, out, &lastError);
}

DecodeResult FakeAudioBackend::DecodeMp3Append(const std::string& bytes, std::string& pcm,
                                               DecodedAudio& out) {
    // The base version calls the virtual DecodeMp3 and so reaches decodeOverride; the direct
    // decoder below would bypass it.
    if (decodeOverride) return IAudioBackend::DecodeMp3Append(bytes, pcm, out);
    return DecodeMp3AppendBytes(bytes, pcm, out, &lastError);
}

DecodeResult IAudioBackend::DecodeMp3Append(const std::string& bytes, std::string& pcm, DecodedAudio& out) {
    const DecodeResult r = DecodeMp3(bytes, out);
    if (r == DecodeResult::Ok) {
        // With nothing collected yet, a swap takes over the samples without copying them.
        if (pcm.empty()) pcm.swap(out.pcm);
        else pcm.append(out.pcm);
    }
    // On return the samples are in pcm alone and out carries just the format. After a failure pcm
    // is as it was before.
    out.pcm.clear();
    return r;
}

bool FakeAudioBackend::Feed(const std::string& pcm, size_t blockBytes) {
    // The lock is held across the callback as a real audio thread holds its stream: Stop()
    // waits for a block under way.
    std::lock_guard<std::mutex> lock(m_mutex);
    // blockBytes must be above 0, or at would never advance. 10 bytes in blocks of 4 are delivered
    // as 4, 4 and 2.
    for (size_t at = 0; at < pcm.size(); at += blockBytes) {
        if (!m_capturing || !m_callback) return false;
        const size_t n = std::min(blockBytes, pcm.size() - at);
        // A callback that returns false ends the capture, and the rest of pcm is not delivered.
        if (!m_callback(pcm.data() + at, n)) {
            m_capturing = false;
            return false;
        }
    }
    return m_capturing;
}

bool FakeAudioBackend::Capturing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capturing;
}

bool FakeAudioBackend::Stream::Play(bool restart) {
    calls.push_back(restart ? "Play(restart)" : "Play");
    if (failPlay) return false;
    // Without restart, playing goes on from the current position.
    if (restart) position = 0;
    playing = true;
    return true;
}

bool FakeAudioBackend::Stream::Pause() {
    calls.push_back("Pause");
    playing = false;
    return true;
}

bool FakeAudioBackend::Stream::Stop() {
    calls.push_back("Stop");
    // The position is kept; only Play with restart or SetPosition moves it back.
    playing = false;
    return true;
}

bool FakeAudioBackend::Stream::SetPosition(int64_t bytes) {
    calls.push_back("SetPosition(" + std::to_string(bytes) + ")");
    // The end itself is a valid position, so 0 up to and including Length() is accepted.
    if (bytes < 0 || bytes > Length()) return false;
    position = bytes;
    return true;
}

// Stands in for time passing, whether or not the stream is playing. With a length of 100 and a
// position of 90, advancing by 20 stops at 100 and ends playback.
void FakeAudioBackend::Stream::Advance(int64_t bytes) {
    position = std::min<int64_t>(Length(), position + bytes);
    if (position >= Length()) playing = false;
}

namespace {
// Null selects the built-in Linux backend. The pointer is atomic, so one thread may switch it
// while others read it.
std::atomic<IAudioBackend*> g_backend{nullptr};
}

IAudioBackend& AudioBackend() {
    static LinuxAudioBackend linuxBackend;
    IAudioBackend* b = g_backend.load();
    return b ? *b : linuxBackend;
}

// The backend is not owned and must outlive its use; null brings the Linux one back. References
// obtained from AudioBackend earlier still point to the previous backend.
void SetAudioBackend(IAudioBackend* backend) { g_backend = backend; }

}  // namespace qx::platform
