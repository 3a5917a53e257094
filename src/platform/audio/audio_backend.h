#pragma once
// Sound devices: playback streams from memory, capture with a callback, input lines and volumes,
// and MP3 decoding. The Linux implementation speaks PortAudio and libmpg123; the fake plays
// nothing, records what it is asked and feeds capture from memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qx::platform {

// Version of this interface; the engine refuses a backend of another version.
constexpr int kAudioBackendVersion = 0x0205;

struct AudioDeviceInfo {
    int index = 0;
    std::string name;
    std::string driver;
    bool isDefault = false;
    bool enabled = true;  // can play (or record) now: listed devices may have gone since
};

// One input line (microphone, line in) of the recording device.
struct AudioInputLine {
    std::string name;
    bool off = false;    // switched off
    float level = 1.0f;  // 0.0 .. 1.0
};

// PCM as interleaved little-endian 16-bit samples.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;
    int bitrate = 0;  // bits per second of the source (0 when unknown)
    bool vbr = false;
    std::string pcm;
};

enum class DecodeResult { Ok, NotValid, Failed };

// A stream being played. Positions and lengths are bytes of the decoded PCM.
class IAudioPlayStream {
public:
    virtual ~IAudioPlayStream() = default;
    virtual bool Play(bool restart) = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    // Playing now (false when paused, stopped or run to its end).
    virtual bool IsActive() = 0;
    virtual int64_t Length() = 0;
    // -1 when it cannot be read.
    virtual int64_t Position() = 0;
    virtual bool SetPosition(int64_t bytes) = 0;
    virtual int BytesPerSecond() = 0;
    virtual bool GetVolume(float& volume) = 0;
    virtual bool SetVolume(float volume) = 0;
};

// A capture under way; the callback runs on the audio thread with each block of samples and
// answers false to stop.
class IAudioCapture {
public:
    virtual ~IAudioCapture() = default;
    // Stops and joins the audio thread; the callback is not called after it returns.
    virtual void Stop() = 0;
};

using CaptureCallback = std::function<bool(const char* data, size_t bytes)>;

class IAudioBackend {
public:
    virtual ~IAudioBackend() = default;
    virtual int Version() = 0;
    // The reason of the last refusal ("" when none).
    virtual std::string LastError() = 0;

    virtual std::vector<AudioDeviceInfo> OutputDevices() = 0;
    virtual std::vector<AudioDeviceInfo> InputDevices() = 0;

    // Output side: device -1 is the default one.
    virtual bool InitOutput(int device, int sampleRate) = 0;
    virtual bool SelectOutput(int device) = 0;
    virtual void FreeOutput() = 0;
    // Master output volume 0.0 .. 1.0; -1 when it cannot be read.
    virtual float GetMasterVolume() = 0;
    virtual bool SetMasterVolume(float volume) = 0;
    // A stream over a WAV or MP3 held in memory (the bytes are copied); none with LastError set.
    virtual std::unique_ptr<IAudioPlayStream> CreateStream(const std::string& bytes) = 0;

    // Recording side: device -1 is the default one.
    virtual bool InitInput(int device) = 0;
    virtual void FreeInput() = 0;
    virtual std::vector<AudioInputLine> InputLines() = 0;
    virtual bool SetInputLine(int line, bool on, float volume) = 0;
    virtual std::unique_ptr<IAudioCapture> StartCapture(int sampleRate, int channels,
                                                        CaptureCallback callback) = 0;

    virtual DecodeResult DecodeMp3(const std::string& bytes, DecodedAudio& out) = 0;
    // Decodes bytes and appends the samples to pcm, which may hold other files' samples already:
    // joining files then needs no buffer per file and no second copy. out gets the format, its
    // pcm left empty; pcm is as it was unless the result is Ok. This default decodes through
    // DecodeMp3 and appends.
    virtual DecodeResult DecodeMp3Append(const std::string& bytes, std::string& pcm, DecodedAudio& out);
};

// An audio file of a paper is read whole into memory: one past this size is refused.
inline constexpr uint64_t kAudioFileMaxBytes = 256ull << 20;
// Decoded samples held in memory for one stream at most (about 1 h 40 min of 44.1 kHz stereo);
// a decode that would pass it fails.
inline constexpr size_t kDecodedPcmMaxBytes = size_t{1} << 30;

// libmpg123: decodes MP3 bytes to 16-bit PCM.
DecodeResult DecodeMp3Bytes(std::string_view bytes, DecodedAudio& out, std::string* error = nullptr);

// Receives decoded samples a frame at a time, as the decoder leaves them: a caller that writes
// them out or joins several files needs no buffer of its own per file.
class IPcmSink {
public:
    virtual ~IPcmSink() = default;
    // Once, before the first samples: the stream's format (pcm empty) and the decoder's estimate
    // of the whole stream's PCM bytes (0 when unknown). False stops the decoding (Failed).
    virtual bool Begin(const DecodedAudio& format, size_t estimatedBytes) = 0;
    virtual bool Add(const char* data, size_t size) = 0;
};

// DecodeMp3Bytes appending to pcm (see IAudioBackend::DecodeMp3Append).
DecodeResult DecodeMp3AppendBytes(std::string_view bytes, std::string& pcm, DecodedAudio& out,
                                  std::string* error = nullptr);

// DecodeMp3Bytes with the samples handed to sink instead of collected; format gets everything
// but the samples. The results are those of DecodeMp3Bytes; Failed also when the sink refused.
DecodeResult DecodeMp3ToSink(std::string_view bytes, IPcmSink& sink, DecodedAudio& format,
                             std::string* error = nullptr);

// A WAV held in memory: its format and the byte range of its samples. False when not a PCM WAV.
bool ParseWav(const std::string& bytes, DecodedAudio& format, size_t& dataOffset, size_t& dataSize);

// An output that leads to the desktop's sound server is listed as enabled only while the server has
// a sink to play into (asked through pactl; a stream is tried on the device when pactl gives no
// answer): a server whose sink was unloaded, or whose only sink is its dummy output, plays to nobody.
class LinuxAudioBackend : public IAudioBackend {
public:
    LinuxAudioBackend();
    // soundServerQuery runs pactl (the default: RunSinkQuery).
    explicit LinuxAudioBackend(
        std::function<int(const std::vector<std::string>&, std::string&)> soundServerQuery);
    ~LinuxAudioBackend() override;
    int Version() override { return kAudioBackendVersion; }
    std::string LastError() override;
    std::vector<AudioDeviceInfo> OutputDevices() override;
    std::vector<AudioDeviceInfo> InputDevices() override;
    bool InitOutput(int device, int sampleRate) override;
    bool SelectOutput(int device) override;
    void FreeOutput() override;
    float GetMasterVolume() override;
    bool SetMasterVolume(float volume) override;
    std::unique_ptr<IAudioPlayStream> CreateStream(const std::string& bytes) override;
    bool InitInput(int device) override;
    void FreeInput() override;
    std::vector<AudioInputLine> InputLines() override;
    bool SetInputLine(int line, bool on, float volume) override;
    std::unique_ptr<IAudioCapture> StartCapture(int sampleRate, int channels,
                                                CaptureCallback callback) override;
    DecodeResult DecodeMp3(const std::string& bytes, DecodedAudio& out) override;
    DecodeResult DecodeMp3Append(const std::string& bytes, std::string& pcm, DecodedAudio& out) override;

private:
    struct State;
    std::unique_ptr<State> m;
};

// Plays nothing in real time: a stream's position moves only when a test says so. Capture
// delivers what Feed() is given, on the caller's thread or on a thread of the fake's own.
class FakeAudioBackend : public IAudioBackend {
public:
    class Stream;

    int Version() override { return version; }
    std::string LastError() override { return lastError; }
    std::vector<AudioDeviceInfo> OutputDevices() override { return outputs; }
    std::vector<AudioDeviceInfo> InputDevices() override { return inputs; }
    bool InitOutput(int device, int sampleRate) override;
    bool SelectOutput(int device) override;
    void FreeOutput() override;
    float GetMasterVolume() override { return masterVolume; }
    bool SetMasterVolume(float volume) override;
    std::unique_ptr<IAudioPlayStream> CreateStream(const std::string& bytes) override;
    bool InitInput(int device) override;
    void FreeInput() override;
    std::vector<AudioInputLine> InputLines() override { return lines; }
    bool SetInputLine(int line, bool on, float volume) override;
    std::unique_ptr<IAudioCapture> StartCapture(int sampleRate, int channels,
                                                CaptureCallback callback) override;
    DecodeResult DecodeMp3(const std::string& bytes, DecodedAudio& out) override;
    DecodeResult DecodeMp3Append(const std::string& bytes, std::string& pcm, DecodedAudio& out) override;

    // Hands PCM to the running capture as the audio thread would; false when none runs or it
    // asked to stop.
    bool Feed(const std::string& pcm, size_t blockBytes = 4410);
    bool Capturing();
    // The stream made last (none before the first).
    Stream* lastStream = nullptr;

    int version = kAudioBackendVersion;
    std::string lastError;
    std::vector<AudioDeviceInfo> outputs{{0, "No sound", "", false, false},
                                         {1, "Speakers", "fake", true, true}};
    std::vector<AudioDeviceInfo> inputs{{0, "Microphone", "fake", true, true}};
    std::vector<AudioInputLine> lines{{"Line in", true, 0.5f}, {"Microphone", false, 0.5f}};
    float masterVolume = 0.5f;
    bool failInitOutput = false;
    bool failInitInput = false;
    bool failCreateStream = false;
    bool failStartCapture = false;
    bool failSetInputLine = false;
    // Decoding answers this when set, else libmpg123 decodes.
    std::function<DecodeResult(const std::string&, DecodedAudio&)> decodeOverride;

    std::vector<std::string> calls;
    bool outputInited = false;
    bool inputInited = false;
    int selectedOutput = -1;

private:
    std::mutex m_mutex;
    CaptureCallback m_callback;
    bool m_capturing = false;
    friend class FakeCapture;
};

class FakeAudioBackend::Stream : public IAudioPlayStream {
public:
    Stream(FakeAudioBackend* owner, DecodedAudio audio) : owner(owner), audio(std::move(audio)) {}
    ~Stream() override {
        if (owner && owner->lastStream == this) owner->lastStream = nullptr;
    }
    bool Play(bool restart) override;
    bool Pause() override;
    bool Stop() override;
    bool IsActive() override { return playing; }
    int64_t Length() override { return static_cast<int64_t>(audio.pcm.size()); }
    int64_t Position() override { return failPosition ? -1 : position; }
    bool SetPosition(int64_t bytes) override;
    int BytesPerSecond() override { return audio.sampleRate * audio.channels * 2; }
    bool GetVolume(float& v) override {
        v = volume;
        return true;
    }
    bool SetVolume(float v) override {
        volume = v;
        return true;
    }
    // Moves the position on as playback would; ends (not active) at the end.
    void Advance(int64_t bytes);

    FakeAudioBackend* owner;
    DecodedAudio audio;
    int64_t position = 0;
    bool playing = false;
    bool failPlay = false;
    bool failPosition = false;
    float volume = 1.0f;
    std::vector<std::string> calls;
};

// The process-wide backend (LinuxAudioBackend unless a test installs another; not owned).
IAudioBackend& AudioBackend();
void SetAudioBackend(IAudioBackend* backend);

}  // namespace qx::platform
