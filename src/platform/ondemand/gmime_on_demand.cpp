// GMime's functions, opened on the first call (see on_demand_library.h). GMime brings GIO, GPGME
// and a dozen more libraries that nothing else in a run needs.
//
// The GObject functions that GMime's object macros call (unref, the checked cast and type test)
// are looked up through GMime's handle, which reaches the GObject library GMime itself uses. They
// are hidden: were a library of the program's own linked with GObject, it would otherwise call
// these forwarders and load GMime with it (the link then fails instead).
//
// When GMime cannot be opened no stream, parser or message is made, types are G_TYPE_INVALID, no
// object is of any type, and unreferencing does nothing.
#include "platform/ondemand/on_demand_library.h"

#include <gmime/gmime.h>

#define QX_GMIME(ret, name, params, args, failed) QX_ON_DEMAND(GMimeLibrary, ret, name, params, args, failed)

QX_GMIME(void, g_mime_init, (void), (), void())
QX_GMIME(GType, g_mime_multipart_get_type, (void), (), G_TYPE_INVALID)
QX_GMIME(GType, g_mime_part_get_type, (void), (), G_TYPE_INVALID)
QX_GMIME(GType, g_mime_stream_mem_get_type, (void), (), G_TYPE_INVALID)
QX_GMIME(GMimeStream*, g_mime_stream_mem_new, (void), (), nullptr)
QX_GMIME(GMimeStream*, g_mime_stream_mem_new_with_buffer, (const char* buffer, size_t len), (buffer, len),
         nullptr)
QX_GMIME(GByteArray*, g_mime_stream_mem_get_byte_array, (GMimeStreamMem * mem), (mem), nullptr)
QX_GMIME(GMimeParser*, g_mime_parser_new_with_stream, (GMimeStream * stream), (stream), nullptr)
QX_GMIME(GMimeMessage*, g_mime_parser_construct_message, (GMimeParser * parser, GMimeParserOptions* options),
         (parser, options), nullptr)
QX_GMIME(GMimeObject*, g_mime_message_get_mime_part, (GMimeMessage * message), (message), nullptr)
QX_GMIME(int, g_mime_multipart_get_count, (GMimeMultipart * multipart), (multipart), 0)
QX_GMIME(GMimeObject*, g_mime_multipart_get_part, (GMimeMultipart * multipart, int index), (multipart, index),
         nullptr)
QX_GMIME(GMimeContentType*, g_mime_object_get_content_type, (GMimeObject * object), (object), nullptr)
QX_GMIME(const char*, g_mime_object_get_content_type_parameter, (GMimeObject * object, const char* name),
         (object, name), nullptr)
QX_GMIME(const char*, g_mime_object_get_content_id, (GMimeObject * object), (object), nullptr)
QX_GMIME(const char*, g_mime_content_type_get_media_type, (GMimeContentType * type), (type), nullptr)
QX_GMIME(const char*, g_mime_content_type_get_media_subtype, (GMimeContentType * type), (type), nullptr)
QX_GMIME(GMimeContentType*, g_mime_content_type_parse, (GMimeParserOptions * options, const char* str),
         (options, str), nullptr)
QX_GMIME(const char*, g_mime_content_type_get_parameter, (GMimeContentType * type, const char* name),
         (type, name), nullptr)
QX_GMIME(GMimeDataWrapper*, g_mime_part_get_content, (GMimePart * part), (part), nullptr)
QX_GMIME(const char*, g_mime_part_get_content_location, (GMimePart * part), (part), nullptr)
QX_GMIME(GMimeContentEncoding, g_mime_part_get_content_encoding, (GMimePart * part), (part),
         GMIME_CONTENT_ENCODING_DEFAULT)
QX_GMIME(const char*, g_mime_content_encoding_to_string, (GMimeContentEncoding encoding), (encoding), nullptr)
QX_GMIME(ssize_t, g_mime_data_wrapper_write_to_stream, (GMimeDataWrapper * wrapper, GMimeStream* stream),
         (wrapper, stream), -1)

#define QX_GOBJECT(ret, name, params, args, failed) \
    QX_ON_DEMAND_WITH(__attribute__((visibility("hidden"))), GMimeLibrary, ret, name, params, args, failed)

QX_GOBJECT(void, g_object_unref, (gpointer object), (object), void())
QX_GOBJECT(GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * instance, GType type),
           (instance, type), nullptr)
QX_GOBJECT(gboolean, g_type_check_instance_is_a, (GTypeInstance * instance, GType type), (instance, type),
           FALSE)
