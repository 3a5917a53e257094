// PortAudio's functions, opened on the first call (see on_demand_library.h). When PortAudio cannot
// be opened every call fails as PortAudio does without a working host: paNotInitialized, no
// device, no stream.
#include "platform/ondemand/on_demand_library.h"

#include <portaudio.h>

#define QX_PA(ret, name, params, args, failed) QX_ON_DEMAND(PortAudioLibrary, ret, name, params, args, failed)

QX_PA(int, Pa_GetVersion, (void), (), 0)
QX_PA(const char*, Pa_GetVersionText, (void), (), "PortAudio could not be loaded")
QX_PA(const PaVersionInfo*, Pa_GetVersionInfo, (void), (), nullptr)
QX_PA(const char*, Pa_GetErrorText, (PaError e), (e), "PortAudio could not be loaded")
QX_PA(PaError, Pa_Initialize, (void), (), paNotInitialized)
QX_PA(PaError, Pa_Terminate, (void), (), paNotInitialized)
QX_PA(PaHostApiIndex, Pa_GetHostApiCount, (void), (), paNotInitialized)
QX_PA(PaHostApiIndex, Pa_GetDefaultHostApi, (void), (), paNotInitialized)
QX_PA(const PaHostApiInfo*, Pa_GetHostApiInfo, (PaHostApiIndex i), (i), nullptr)
QX_PA(PaHostApiIndex, Pa_HostApiTypeIdToHostApiIndex, (PaHostApiTypeId t), (t), paNotInitialized)
QX_PA(PaDeviceIndex, Pa_HostApiDeviceIndexToDeviceIndex, (PaHostApiIndex h, int i), (h, i), paNotInitialized)
QX_PA(const PaHostErrorInfo*, Pa_GetLastHostErrorInfo, (void), (), nullptr)
QX_PA(PaDeviceIndex, Pa_GetDeviceCount, (void), (), paNotInitialized)
QX_PA(PaDeviceIndex, Pa_GetDefaultInputDevice, (void), (), paNoDevice)
QX_PA(PaDeviceIndex, Pa_GetDefaultOutputDevice, (void), (), paNoDevice)
QX_PA(const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex d), (d), nullptr)
QX_PA(PaError, Pa_IsFormatSupported,
      (const PaStreamParameters* in, const PaStreamParameters* out, double rate), (in, out, rate),
      paNotInitialized)
QX_PA(PaError, Pa_OpenStream,
      (PaStream * *s, const PaStreamParameters* in, const PaStreamParameters* out, double rate,
       unsigned long frames, PaStreamFlags flags, PaStreamCallback* cb, void* user),
      (s, in, out, rate, frames, flags, cb, user), paNotInitialized)
QX_PA(PaError, Pa_OpenDefaultStream,
      (PaStream * *s, int ins, int outs, PaSampleFormat f, double rate, unsigned long frames,
       PaStreamCallback* cb, void* user),
      (s, ins, outs, f, rate, frames, cb, user), paNotInitialized)
QX_PA(PaError, Pa_CloseStream, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_SetStreamFinishedCallback, (PaStream * s, PaStreamFinishedCallback* cb), (s, cb),
      paNotInitialized)
QX_PA(PaError, Pa_StartStream, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_StopStream, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_AbortStream, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_IsStreamStopped, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_IsStreamActive, (PaStream * s), (s), paNotInitialized)
QX_PA(const PaStreamInfo*, Pa_GetStreamInfo, (PaStream * s), (s), nullptr)
QX_PA(PaTime, Pa_GetStreamTime, (PaStream * s), (s), 0)
QX_PA(double, Pa_GetStreamCpuLoad, (PaStream * s), (s), 0)
QX_PA(PaError, Pa_ReadStream, (PaStream * s, void* b, unsigned long frames), (s, b, frames), paNotInitialized)
QX_PA(PaError, Pa_WriteStream, (PaStream * s, const void* b, unsigned long frames), (s, b, frames),
      paNotInitialized)
QX_PA(signed long, Pa_GetStreamReadAvailable, (PaStream * s), (s), paNotInitialized)
QX_PA(signed long, Pa_GetStreamWriteAvailable, (PaStream * s), (s), paNotInitialized)
QX_PA(PaError, Pa_GetSampleSize, (PaSampleFormat f), (f), paNotInitialized)
QX_PA(void, Pa_Sleep, (long ms), (ms), void())
