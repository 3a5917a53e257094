// LAME's functions, opened on the first call (see on_demand_library.h). When LAME cannot be opened
// no encoder is made (lame_init gives nothing) and every other call fails with -1.
#include "platform/ondemand/on_demand_library.h"

#include <lame/lame.h>

#define QX_LAME(ret, name, params, args, failed) QX_ON_DEMAND(LameLibrary, ret, name, params, args, failed)
#define QX_LAME_SET(name, type) QX_LAME(int, name, (lame_global_flags * f, type v), (f, v), -1)

QX_LAME(lame_global_flags*, lame_init, (void), (), nullptr)
QX_LAME(int, lame_init_params, (lame_global_flags * f), (f), -1)
QX_LAME(int, lame_close, (lame_global_flags * f), (f), -1)
QX_LAME(int, lame_encode_buffer,
        (lame_global_flags * f, const short int* left, const short int* right, const int samples,
         unsigned char* mp3, const int mp3Size),
        (f, left, right, samples, mp3, mp3Size), -1)
QX_LAME(int, lame_encode_flush, (lame_global_flags * f, unsigned char* mp3, int size), (f, mp3, size), -1)
QX_LAME(int, lame_get_bWriteVbrTag, (const lame_global_flags* f), (f), 0)
QX_LAME(int, lame_get_framesize, (const lame_global_flags* f), (f), 0)
QX_LAME(size_t, lame_get_lametag_frame, (const lame_global_flags* f, unsigned char* buffer, size_t size),
        (f, buffer, size), 0)
QX_LAME_SET(lame_set_VBR, vbr_mode)
QX_LAME_SET(lame_set_VBR_max_bitrate_kbps, int)
QX_LAME_SET(lame_set_VBR_quality, float)
QX_LAME_SET(lame_set_bWriteVbrTag, int)
QX_LAME_SET(lame_set_brate, int)
QX_LAME_SET(lame_set_copyright, int)
QX_LAME_SET(lame_set_emphasis, int)
QX_LAME_SET(lame_set_error_protection, int)
QX_LAME_SET(lame_set_extension, int)
QX_LAME_SET(lame_set_in_samplerate, int)
QX_LAME_SET(lame_set_mode, MPEG_mode)
QX_LAME_SET(lame_set_num_channels, int)
QX_LAME_SET(lame_set_original, int)
QX_LAME_SET(lame_set_out_samplerate, int)
QX_LAME_SET(lame_set_quality, int)
