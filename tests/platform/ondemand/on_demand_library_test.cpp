// Libraries opened on their first call: a program linked with the platform layer has none of
// libcurl, PortAudio, libmpg123, LAME, libudev and GMime in it until it calls them, and the calls
// then reach the real library.
#define CURL_DISABLE_TYPECHECK
#include "platform/ondemand/on_demand_library.h"

#include <curl/curl.h>
#include <gmime/gmime.h>
#include <lame/lame.h>
#include <libudev.h>
#include <mpg123.h>
#include <portaudio.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>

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

TEST(OnDemandLibrary, AMissingLibraryOrSymbolGivesNothing) {
    qx::platform::TOnDemandLibrary missing("libqx-no-such-library.so.7");
    EXPECT_EQ(missing.Symbol("anything"), nullptr);
    EXPECT_EQ(missing.Symbol("anything"), nullptr);  // asked again: still nothing, no second open
    EXPECT_EQ(qx::platform::CurlLibrary().Symbol("qx_no_such_function"), nullptr);
}

}  // namespace
