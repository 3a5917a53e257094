// PortAudio devices, playback and capture. PortAudio has no mixer: the master and input levels
// are gains applied to the samples, so the volume sliders work on every device.
#include <alsa/asoundlib.h>
#include <portaudio.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/audio/audio_backend.h"
#include "platform/audio/sound_server.h"
#include "platform/platform_log.h"

namespace qx::platform {

namespace {

constexpr const char* kSource = "audio";

// Scales n samples (not bytes or frames) in place. A gain of 0.999 or more leaves them untouched;
// callers keep gains within 0.0 .. 1.0, so the result fits 16 bits: 32767 at 0.5 gives 16383.5,
// rounded to 16384.
void applyGain(int16_t* s, size_t n, float gain) {
    if (gain >= 0.999f) return;
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(s[i] * gain));
}

// The ALSA device behind a PortAudio device, looked at now. PortAudio reads its device list once,
// when it starts; a sound server or card that went away since stays in that list, so each listing
// asks ALSA again. A device busy (with our own stream among others) is present.
struct AlsaLook {
    bool opens = false;
    bool viaServer = false;   // leads to the desktop's sound server
    bool streamMade = false;  // a stream could be set up on it (looked at only when asked)
};

// ALSA has no direct question for this, so the device's own description is dumped to a memory
// buffer and searched for the server's name. If the dump fails, the device counts as not leading
// to a server.
bool leadsToSoundServer(snd_pcm_t* pcm) {
    snd_output_t* out = nullptr;
    if (snd_output_buffer_open(&out) != 0) return false;
    bool server = false;
    if (snd_pcm_dump(pcm, out) == 0) {
        char* text = nullptr;
        const size_t n = snd_output_buffer_string(out, &text);
        // The text belongs to out and goes away with snd_output_close, so it is copied with its
        // length first.
        const std::string dump(text ? text : "", text ? n : 0);
        server = dump.find("PulseAudio") != std::string::npos || dump.find("PipeWire") != std::string::npos;
    }
    snd_output_close(out);
    return server;
}

// Opens the device briefly to learn whether it is there. "Card: Dev (hw:1,0)" is opened as
// "hw:1,0"; a name without that ending, such as "default", is passed to ALSA as it stands.
AlsaLook lookAtAlsaDevice(const std::string& paName, bool input, bool tryStream) {
    std::string name = paName;
    // A card's device is listed as "<card>: <device> (hw:X,Y)".
    if (const size_t open = name.rfind("(hw:"); open != std::string::npos && name.back() == ')')
        name = name.substr(open + 1, name.size() - open - 2);
    AlsaLook look;
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a device in use answers with an error at once instead of holding up
    // the listing until it is free.
    const int r = snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                               SND_PCM_NONBLOCK);
    if (r != 0) {
        // Busy still means present. viaServer stays false here, as there is no handle to describe.
        look.opens = r == -EBUSY || r == -EAGAIN;
        return look;
    }
    look.opens = true;
    look.viaServer = leadsToSoundServer(pcm);
    // The server's plugin makes its stream only here: with no sink left, this is refused.
    if (tryStream && look.viaServer)
        look.streamMade = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                             22050, 1, 500000) == 0;
    snd_pcm_close(pcm);
    return look;
}

// Gains set by the backend and read by the audio callbacks, hence atomic instead of under the
// backend's mutex. Each stream holds a shared_ptr to them, so they live as long as any stream that
// reads them.
struct Shared {
    std::atomic<float> masterGain{1.0f};
    std::atomic<float> inputGain{1.0f};
};

// Plays PCM held whole in memory. The PortAudio callback copies from m_pos onwards, and m_pos is
// what Play, Stop and SetPosition change to move about. PortAudio keeps the object's address, so
// the object must stay where it is once opened.
class PaPlayStream : public IAudioPlayStream {
public:
    PaPlayStream(std::shared_ptr<Shared> shared, DecodedAudio audio)
        : m_shared(std::move(shared)), m_audio(std::move(audio)) {}
    // The stream has to be closed before the members go, because the callback reads m_audio and
    // m_shared. m_stream is null when open() failed or was not called.
    ~PaPlayStream() override {
        if (m_stream) {
            Pa_AbortStream(m_stream);
            Pa_CloseStream(m_stream);
        }
    }

    // Must succeed before any of the playback calls, which use m_stream unchecked. device is a
    // PortAudio index that resolve() has accepted, not a position in our own list.
    bool open(int device, std::string& error) {
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = m_audio.channels;
        out.sampleFormat = paInt16;
        out.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
        PaError e = Pa_OpenStream(&m_stream, nullptr, &out, m_audio.sampleRate, paFramesPerBufferUnspecified,
                                  paNoFlag, &PaPlayStream::callback, this);
        if (e != paNoError) {
            // Keeps the destructor from closing a stream that was not opened.
            m_stream = nullptr;
            error = Pa_GetErrorText(e);
            return false;
        }
        return true;
    }

    bool Play(bool restart) override {
        if (restart) m_pos = 0;
        if (Pa_IsStreamActive(m_stream) == 1) return true;
        // A stream whose callback answered paComplete is inactive but not yet stopped, and
        // Pa_StartStream refuses it in that state.
        if (Pa_IsStreamStopped(m_stream) == 0) Pa_StopStream(m_stream);  // ran to its end
        if (m_pos >= Length()) m_pos = restart ? 0 : m_pos.load();
        return Pa_StartStream(m_stream) == paNoError;
    }
    bool Pause() override {
        if (Pa_IsStreamStopped(m_stream) == 1) return true;
        // Stopping, unlike aborting, lets the samples already handed over play out. m_pos is kept,
        // so Play(false) goes on from there.
        return Pa_StopStream(m_stream) == paNoError;
    }
    bool Stop() override {
        // Aborting drops what is still queued. The position is reset afterwards, when no callback
        // is left that could write its own value over the zero.
        if (Pa_IsStreamStopped(m_stream) == 0) Pa_AbortStream(m_stream);
        m_pos = 0;
        return true;
    }
    // PortAudio stays active while its last buffers drain, and after a block that ends exactly at
    // the end of the PCM. The position check reports the end in both cases.
    bool IsActive() override { return Pa_IsStreamActive(m_stream) == 1 && m_pos < Length(); }
    int64_t Length() override { return static_cast<int64_t>(m_audio.pcm.size()); }
    int64_t Position() override { return m_pos; }
    bool SetPosition(int64_t bytes) override {
        if (bytes < 0 || bytes > Length()) return false;
        const int64_t align = 2 * m_audio.channels;
        // Rounds down to a whole frame, so that left and right are not swapped and samples not
        // split: in stereo the frame is 4 bytes and 1003 becomes 1000.
        m_pos = bytes - bytes % align;
        return true;
    }
    int BytesPerSecond() override { return m_audio.sampleRate * m_audio.channels * 2; }
    bool GetVolume(float& v) override {
        v = m_volume;
        return true;
    }
    bool SetVolume(float v) override {
        m_volume = std::clamp(v, 0.0f, 1.0f);
        return true;
    }

private:
    // Runs on PortAudio's audio thread, so it takes no lock and allocates nothing. For 1024 stereo
    // frames want is 4096; with 1000 bytes left it copies 1000, fills 3096 with silence and ends
    // the stream.
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaPlayStream*>(user);
        const size_t want = frames * static_cast<size_t>(self->m_audio.channels) * 2;
        const int64_t pos = self->m_pos;
        const size_t have = pos < self->Length() ? static_cast<size_t>(self->Length() - pos) : 0;
        const size_t n = std::min(want, have);
        auto* out = static_cast<char*>(output);
        if (n) std::memcpy(out, self->m_audio.pcm.data() + pos, n);
        if (n < want) std::memset(out + n, 0, want - n);
        // The two volumes multiply: 0.5 on the stream and 0.5 on the master play at 0.25. The
        // silence after n needs no scaling.
        applyGain(reinterpret_cast<int16_t*>(out), n / 2, self->m_volume * self->m_shared->masterGain);
        self->m_pos = pos + static_cast<int64_t>(n);
        // PCM that ends exactly with a block still answers paContinue; the next call finds nothing
        // left, gives silence and completes.
        return n < want ? paComplete : paContinue;
    }

    std::shared_ptr<Shared> m_shared;
    DecodedAudio m_audio;
    PaStream* m_stream = nullptr;
    std::atomic<int64_t> m_pos{0};
    std::atomic<float> m_volume{1.0f};
};

// Records from one device and passes each block, scaled by the input gain, to the caller's
// callback on the audio thread.
class PaCapture : public IAudioCapture {
public:
    PaCapture(std::shared_ptr<Shared> shared, CaptureCallback cb, int channels)
        : m_shared(std::move(shared)), m_cb(std::move(cb)), m_channels(channels) {}
    ~PaCapture() override { Stop(); }

    // Opens and starts in one go. The callback may run before this returns, so whatever it uses
    // must be ready beforehand.
    bool open(int device, int rate, std::string& error) {
        PaStreamParameters in{};
        in.device = device;
        in.channelCount = m_channels;
        in.sampleFormat = paInt16;
        in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
        PaError e = Pa_OpenStream(&m_stream, &in, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                  &PaCapture::callback, this);
        if (e == paNoError) e = Pa_StartStream(m_stream);
        if (e != paNoError) {
            // The stream can be open here although starting it failed. It is closed at once, and
            // the null pointer makes the later Stop() do nothing.
            if (m_stream) Pa_CloseStream(m_stream);
            m_stream = nullptr;
            error = Pa_GetErrorText(e);
            return false;
        }
        return true;
    }

    // May be called repeatedly; the destructor calls it too. It waits for the audio thread, so the
    // callback ends a capture by answering false and not by calling this. The stream stays open
    // after such an answer until Stop() closes it.
    void Stop() override {
        if (!m_stream) return;
        // Closing waits for the callback in flight; none runs afterwards.
        Pa_AbortStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }

private:
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaCapture*>(user);
        // A block without data is skipped and the capture goes on.
        if (!input) return paContinue;
        const size_t n = frames * static_cast<size_t>(self->m_channels) * 2;
        const float gain = self->m_shared->inputGain;
        // At full gain PortAudio's own buffer is passed on without a copy; it is valid during the
        // call alone, so the callback must copy what it keeps.
        if (gain >= 0.999f) return self->m_cb(static_cast<const char*>(input), n) ? paContinue : paComplete;
        // The input buffer is read-only, so scaling needs a copy. m_scratch is a member so that
        // its memory is reused from block to block. A gain of 0 still delivers blocks, all silent,
        // and the recording keeps its length.
        self->m_scratch.assign(static_cast<const char*>(input), n);
        applyGain(reinterpret_cast<int16_t*>(self->m_scratch.data()), n / 2, gain);
        return self->m_cb(self->m_scratch.data(), n) ? paContinue : paComplete;
    }

    std::shared_ptr<Shared> m_shared;
    CaptureCallback m_cb;
    int m_channels;
    PaStream* m_stream = nullptr;
    std::string m_scratch;
};

}  // namespace

// State behind the backend. Its methods take no lock: the public methods hold mutex when they call
// them, and locking it again would deadlock. The gains in shared are read and set without it.
struct LinuxAudioBackend::State {
    std::mutex mutex;
    bool paReady = false;
    bool paFailed = false;
    std::string lastError;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    int outputDevice = -1;  // PortAudio index; -1 none
    int inputDevice = -1;
    bool outputInit = false;
    bool inputInit = false;
    CommandRunner sinkQuery;
    // The answer last logged; empty until the server is first asked, so the first answer is logged
    // as well.
    std::optional<SinkAnswer> lastSinks;

    // Starts PortAudio at the first need. A failure is remembered and not tried again for the life
    // of the backend, with its reason left in lastError.
    bool ready() {
        if (paReady) return true;
        if (paFailed) return false;
#if defined(__SANITIZE_ADDRESS__)
        // PortAudio probes every ALSA plugin; ALSA unloads them after the libraries they pull in
        // allocated in their initialisers, so the leak checker finds those blocks with no library
        // left to name in a suppression. Pa_Terminate frees what PortAudio itself keeps.
        __lsan::ScopedDisabler systemPlugins;
#endif
        PaError e = Pa_Initialize();
        if (e != paNoError) {
            paFailed = true;
            lastError = std::string("PortAudio: ") + Pa_GetErrorText(e);
            log(lt_Error, kSource, lastError);
            return false;
        }
        paReady = true;
        return true;
    }

    // Our device list position -> PortAudio index.
    std::vector<int> indexes(bool input) {
        std::vector<int> r;
        if (!ready()) return r;
        const int n = Pa_GetDeviceCount();
        // Keeps the devices that have channels in the wanted direction. If PortAudio has 0
        // (output), 1 (input) and 2 (both), the outputs are {0, 2} and the inputs {1, 2}, so
        // output 1 is PortAudio's 2.
        for (int i = 0; i < n; ++i) {
            const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
            if (d && (input ? d->maxInputChannels : d->maxOutputChannels) > 0) r.push_back(i);
        }
        return r;
    }

    std::vector<AudioDeviceInfo> list(bool input) {
        std::vector<AudioDeviceInfo> r;
        const auto idx = indexes(input);
        const int def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        std::optional<SinkAnswer> sinks;  // asked once a listing, when an output leads to the server
        for (size_t i = 0; i < idx.size(); ++i) {
            const PaDeviceInfo* d = Pa_GetDeviceInfo(idx[i]);
            const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
            // Devices of host APIs other than ALSA are listed as enabled without a look.
            bool reachable = true;
            if (api && api->type == paALSA) {
                AlsaLook look = lookAtAlsaDevice(d->name, input, false);
                reachable = look.opens;
                if (look.opens && look.viaServer && !input) {
                    if (!sinks) sinks = askSinks();
                    // pactl gave no answer, so the device is opened a second time, now with a
                    // trial stream whose success decides.
                    if (*sinks == SinkAnswer::Unknown) look = lookAtAlsaDevice(d->name, input, true);
                    reachable =
                        *sinks == SinkAnswer::Playable || (*sinks == SinkAnswer::Unknown && look.streamMade);
                }
            }
            // The index given out is the position in this list, which resolve() turns back into
            // PortAudio's.
            r.push_back({static_cast<int>(i), d->name, api ? api->name : "", idx[i] == def, reachable});
        }
        return r;
    }

    // The sound server's sinks; a change is logged once.
    SinkAnswer askSinks() {
        const SinkAnswer a = AskSoundServerSinks(sinkQuery);
        if (!lastSinks || *lastSinks != a)
            log(a == SinkAnswer::Playable ? lt_Info : lt_Warn, kSource,
                std::string("sound server: ") + SinkAnswerText(a));
        lastSinks = a;
        return a;
    }

    // Turns a position from list() into a PortAudio index, or -1 when there is none. A negative
    // device means the system default. PortAudio is started once and keeps its list, so a position
    // stays valid between listing and use.
    int resolve(int device, bool input) {
        if (!ready()) return -1;
        if (device < 0) {
            const int def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
            return def == paNoDevice ? -1 : def;
        }
        const auto idx = indexes(input);
        return device < static_cast<int>(idx.size()) ? idx[static_cast<size_t>(device)] : -1;
    }
};

LinuxAudioBackend::LinuxAudioBackend() : LinuxAudioBackend(RunSinkQuery) {}

LinuxAudioBackend::LinuxAudioBackend(CommandRunner soundServerQuery) : m(std::make_unique<State>()) {
    m->sinkQuery = std::move(soundServerQuery);
}

LinuxAudioBackend::~LinuxAudioBackend() {
    // Streams and captures must be gone by now: Pa_Terminate closes any still open, and their
    // destructors would then use dead handles.
    if (m->paReady) Pa_Terminate();
}

std::string LinuxAudioBackend::LastError() {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->lastError;
}

std::vector<AudioDeviceInfo> LinuxAudioBackend::OutputDevices() {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->list(false);
}

std::vector<AudioDeviceInfo> LinuxAudioBackend::InputDevices() {
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->list(true);
}

// Just records the device; nothing is opened until CreateStream. The rate is ignored because each
// stream opens at the rate of its own audio.
bool LinuxAudioBackend::InitOutput(int device, int) {
    std::lock_guard<std::mutex> lock(m->mutex);
    const int d = m->resolve(device, false);
    if (d < 0) {
        // When PortAudio itself did not start, its more telling message is kept.
        if (m->lastError.empty() || m->paReady) m->lastError = "no output device";
        return false;
    }
    m->outputDevice = d;
    m->outputInit = true;
    return true;
}

bool LinuxAudioBackend::SelectOutput(int device) {
    std::lock_guard<std::mutex> lock(m->mutex);
    const int d = m->resolve(device, false);
    if (d < 0) {
        m->lastError = "no such output device";
        return false;
    }
    // Applies to streams created from now on; those already open stay on their device.
    m->outputDevice = d;
    return true;
}

void LinuxAudioBackend::FreeOutput() {
    std::lock_guard<std::mutex> lock(m->mutex);
    // Blocks further CreateStream calls but leaves existing streams playing.
    m->outputInit = false;
}

float LinuxAudioBackend::GetMasterVolume() { return m->shared->masterGain; }

bool LinuxAudioBackend::SetMasterVolume(float volume) {
    // Heard from the next block on, in streams already playing too. A volume of 1.5 is held to
    // 1.0.
    m->shared->masterGain = std::clamp(volume, 0.0f, 1.0f);
    return true;
}

// Tries the bytes as WAV first and as MP3 otherwise. The mutex is held throughout, so the decoder
// can write its reason straight into lastError, and other calls that lock wait meanwhile.
std::unique_ptr<IAudioPlayStream> LinuxAudioBackend::CreateStream(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (!m->outputInit) {
        m->lastError = "output not initialised";
        return nullptr;
    }
    DecodedAudio audio;
    size_t off = 0, size = 0;
    if (ParseWav(bytes, audio, off, size)) {
        audio.pcm = bytes.substr(off, size);
    } else if (DecodeMp3Bytes(bytes, audio, &m->lastError) != DecodeResult::Ok) {
        return nullptr;
    }
    auto s = std::make_unique<PaPlayStream>(m->shared, std::move(audio));
    std::string error;
    if (!s->open(m->outputDevice, error)) {
        m->lastError = "open output: " + error;
        log(lt_Error, kSource, m->lastError);
        return nullptr;
    }
    return s;
}

bool LinuxAudioBackend::InitInput(int device) {
    std::lock_guard<std::mutex> lock(m->mutex);
    const int d = m->resolve(device, true);
    if (d < 0) {
        m->lastError = "no input device";
        return false;
    }
    m->inputDevice = d;
    m->inputInit = true;
    return true;
}

void LinuxAudioBackend::FreeInput() {
    std::lock_guard<std::mutex> lock(m->mutex);
    m->inputInit = false;
}

std::vector<AudioInputLine> LinuxAudioBackend::InputLines() {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (!m->inputInit) return {};
    const PaDeviceInfo* d = Pa_GetDeviceInfo(m->inputDevice);
    return {{d ? d->name : "input", false, m->shared->inputGain}};
}

bool LinuxAudioBackend::SetInputLine(int line, bool on, float volume) {
    if (line != 0) return false;
    // Switching off is a gain of 0, and the volume passed with it is not kept: switching on again
    // has to bring the level along. A running capture follows at its next block.
    m->shared->inputGain = on ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    return true;
}

std::unique_ptr<IAudioCapture> LinuxAudioBackend::StartCapture(int sampleRate, int channels,
                                                               CaptureCallback callback) {
    std::lock_guard<std::mutex> lock(m->mutex);
    if (!m->inputInit) {
        m->lastError = "input not initialised";
        return nullptr;
    }
    // On failure c is destroyed on return, and the callback with it.
    auto c = std::make_unique<PaCapture>(m->shared, std::move(callback), channels);
    std::string error;
    if (!c->open(m->inputDevice, sampleRate, error)) {
        m->lastError = "open input: " + error;
        log(lt_Error, kSource, m->lastError);
        return nullptr;
    }
    return c;
}

DecodeResult LinuxAudioBackend::DecodeMp3(const std::string& bytes, DecodedAudio& out) {
    // Decoding runs without the mutex, with the reason in a local string, so a long file does not
    // hold up other calls. The lock is taken just to store the error.
    std::string error;
    DecodeResult r = DecodeMp3Bytes(bytes, out, &error);
    if (r != DecodeResult::Ok) {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->lastError = error;
    }
    return r;
}

DecodeResult LinuxAudioBackend::DecodeMp3Append(const std::string& bytes, std::string& pcm,
                                                DecodedAudio& out) {
    // Same locking as DecodeMp3: a local error, stored under the mutex afterwards.
    std::string error;
    DecodeResult r = DecodeMp3AppendBytes(bytes, pcm, out, &error);
    if (r != DecodeResult::Ok) {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->lastError = error;
    }
    return r;
}

}  // namespace qx::platform
