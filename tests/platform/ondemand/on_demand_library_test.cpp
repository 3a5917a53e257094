// Libraries opened on their first call: a program linked with the platform layer has neither
// libcurl nor PortAudio in it until it calls them, and the calls then reach the real library.
#define CURL_DISABLE_TYPECHECK
#include "platform/ondemand/on_demand_library.h"

#include <curl/curl.h>
#include <portaudio.h>

#include <gtest/gtest.h>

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

TEST(OnDemandLibrary, AMissingLibraryOrSymbolGivesNothing) {
    qx::platform::TOnDemandLibrary missing("libqx-no-such-library.so.7");
    EXPECT_EQ(missing.Symbol("anything"), nullptr);
    EXPECT_EQ(missing.Symbol("anything"), nullptr);  // asked again: still nothing, no second open
    EXPECT_EQ(qx::platform::CurlLibrary().Symbol("qx_no_such_function"), nullptr);
}

}  // namespace
