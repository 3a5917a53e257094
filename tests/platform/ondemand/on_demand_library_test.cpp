// Libraries opened on their first call: a program linked with the platform layer has none of
// libcurl, PortAudio, libmpg123, LAME, libudev, GMime, the cipher library and libzip in it until
// it calls them, and the calls then reach the real library.
#define CURL_DISABLE_TYPECHECK
#include "platform/ondemand/on_demand_library.h"

#include <curl/curl.h>
#include <gmime/gmime.h>
#include <lame/lame.h>
#include <libudev.h>
#include <mpg123.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <portaudio.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using qx::platform::IsLibraryLoaded;

TEST(OnDemandLibrary, OpenedByTheFirstCallOnly) {
    // Both checks before either call: the test program itself needs neither library.
    ASSERT_FALSE(IsLibraryLoaded("libcurl.so.4"));
    ASSERT_FALSE(IsLibraryLoaded("libportaudio.so.2"));

    const std::string version = curl_version();
    EXPECT_EQ(version.rfind("libcurl/", 0), 0u) << version;
    EXPECT_TRUE(IsLibraryLoaded("libcurl.so.4"));
    // Options of every kind reach libcurl with their own type (long, pointer, size).
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(h, CURLOPT_URL, "ftp://127.0.0.1:1/"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(
                  h, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t n, void*) { return n; }),
              CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(h, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L),
              CURLE_UNKNOWN_OPTION);
    char* url = nullptr;
    EXPECT_EQ(curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "ftp://127.0.0.1:1/");
    curl_easy_cleanup(h);
    EXPECT_FALSE(IsLibraryLoaded("libportaudio.so.2"));

    EXPECT_GT(Pa_GetVersion(), 0);
    EXPECT_TRUE(IsLibraryLoaded("libportaudio.so.2"));
}

// Each library stays out until its first call, which loads it alone and reaches the real function.
TEST(OnDemandLibrary, AudioAndDeviceLibrariesOpenedByTheirFirstCall) {
    const char* const sonames[] = {"libmpg123.so.0", "libmp3lame.so.0", "libudev.so.1"};
    for (const char* so : sonames) ASSERT_FALSE(IsLibraryLoaded(so)) << so;
    const auto onlyLoaded = [&](size_t upTo) {
        for (size_t i = 0; i < std::size(sonames); ++i)
            EXPECT_EQ(IsLibraryLoaded(sonames[i]), i <= upTo) << sonames[i];
    };

    // libmpg123: a decoder handle through the renamed entry points (mpg123_param is mpg123_param2).
    int err = MPG123_ERR;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    ASSERT_NE(mh, nullptr) << mpg123_plain_strerror(err);
    EXPECT_EQ(mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0), MPG123_OK);
    EXPECT_EQ(mpg123_open_feed(mh), MPG123_OK);
    mpg123_frameinfo info{};
    EXPECT_NE(mpg123_info(mh, &info), MPG123_OK);  // nothing fed yet: no frame to describe
    const long* rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    EXPECT_GT(nrates, 0u);
    mpg123_delete(mh);
    onlyLoaded(0);

    // LAME: an encoder with parameters of each kind (int, enum, float) that accepts them.
    lame_global_flags* gf = lame_init();
    ASSERT_NE(gf, nullptr);
    EXPECT_EQ(lame_set_num_channels(gf, 1), 0);
    EXPECT_EQ(lame_set_mode(gf, MONO), 0);
    EXPECT_EQ(lame_set_VBR(gf, vbr_off), 0);
    EXPECT_EQ(lame_set_VBR_quality(gf, 4.0f), 0);
    EXPECT_EQ(lame_init_params(gf), 0);
    EXPECT_GT(lame_get_framesize(gf), 0);
    EXPECT_EQ(lame_close(gf), 0);
    onlyLoaded(1);

    // libudev: a context (no device access needed to make one).
    udev* u = udev_new();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(udev_unref(u), nullptr);
    onlyLoaded(2);
}

// GMime and the GObject functions its macros call (looked up through GMime's own handle).
TEST(OnDemandLibrary, GMimeOpenedByItsFirstCall) {
    ASSERT_FALSE(IsLibraryLoaded("libgmime-3.0.so.0"));
    ASSERT_FALSE(IsLibraryLoaded("libgobject-2.0.so.0"));
    g_mime_init();
    EXPECT_TRUE(IsLibraryLoaded("libgmime-3.0.so.0"));
    static const char kMessage[] = "Content-Type: text/html; charset=utf-8\r\n\r\n<p>x</p>\r\n";
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(kMessage, sizeof kMessage - 1);
    ASSERT_NE(stream, nullptr);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(msg, nullptr);
    GMimeObject* body = g_mime_message_get_mime_part(msg);
    EXPECT_TRUE(GMIME_IS_PART(body));
    EXPECT_FALSE(GMIME_IS_MULTIPART(body));
    EXPECT_STREQ(g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(body)), "html");
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(body, "charset"), "utf-8");
    g_object_unref(msg);
    g_object_unref(parser);
    g_object_unref(stream);
}

// The cipher library on the first digest; libzip (which needs the cipher library) on the first
// archive, whose reading then goes through libzip's own code.
TEST(OnDemandLibrary, CipherLibraryAndLibzipOpenedByTheirFirstCall) {
    // libcurl needs the cipher library too: once libcurl is in (an earlier test of this program),
    // so is the cipher library.
    if (!IsLibraryLoaded("libcurl.so.4")) {
        ASSERT_FALSE(IsLibraryLoaded("libcrypto.so.3"));
    }
    ASSERT_FALSE(IsLibraryLoaded("libzip.so.4"));

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_md5(), nullptr), 1);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) hex += "0123456789abcdef"[md[i] >> 4], hex += "0123456789abcdef"[md[i] & 15];
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    unsigned char secret[4] = {1, 2, 3, 4};
    OPENSSL_cleanse(secret, sizeof secret);
    EXPECT_EQ(secret[0] | secret[1] | secret[2] | secret[3], 0);
    EXPECT_TRUE(IsLibraryLoaded("libcrypto.so.3"));
    EXPECT_FALSE(IsLibraryLoaded("libzip.so.4"));

    int err = 0;
    EXPECT_EQ(zip_open("/nonexistent/qx-no-such.zip", ZIP_RDONLY, &err), nullptr);
    EXPECT_EQ(err, ZIP_ER_NOENT);
    EXPECT_TRUE(IsLibraryLoaded("libzip.so.4"));

    // An archive written and read back: the source callback's command bitmap (made here, not by
    // libzip: it takes a variable list) is what libzip expects of it.
    const std::string path = "/tmp/qx-on-demand-" + std::to_string(getpid()) + ".zip";
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                             ZIP_SOURCE_ERROR, -1),
              ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_OPEN) | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_READ) |
                  ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_CLOSE) | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_STAT) |
                  ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ERROR));
    struct TText {
        std::string text = "on demand";
        size_t at = 0;
    } src;
    const zip_source_callback cb = [](void* ud, void* data, zip_uint64_t n, zip_source_cmd_t cmd) -> zip_int64_t {
        auto* t = static_cast<TText*>(ud);
        switch (cmd) {
        case ZIP_SOURCE_OPEN: t->at = 0; return 0;
        case ZIP_SOURCE_READ: {
            const size_t k = std::min<size_t>(n, t->text.size() - t->at);
            std::copy_n(t->text.data() + t->at, k, static_cast<char*>(data));
            t->at += k;
            return static_cast<zip_int64_t>(k);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, n, nullptr);
            zip_stat_init(st);
            st->size = t->text.size();
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, -1);
        default: return -1;
        }
    };
    zip_source_t* s = zip_source_function(z, cb, &src);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(zip_file_add(z, "a.txt", s, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(z), 0);
    z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_get_num_entries(z, 0), 1);
    EXPECT_STREQ(zip_get_name(z, 0, 0), "a.txt");
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    EXPECT_EQ(zip_fread(f, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "on demand");
    zip_fclose(f);
    zip_discard(z);
    std::remove(path.c_str());
}

TEST(OnDemandLibrary, AMissingLibraryOrSymbolGivesNothing) {
    qx::platform::TOnDemandLibrary missing("libqx-no-such-library.so.7");
    EXPECT_EQ(missing.Symbol("anything"), nullptr);
    EXPECT_EQ(missing.Symbol("anything"), nullptr);  // asked again: still nothing, no second open
    EXPECT_EQ(qx::platform::CurlLibrary().Symbol("qx_no_such_function"), nullptr);
}

}  // namespace
