/*
 * Checks how hot keys are packed into codes, how taken combinations are found, and what the
 * keyboard hook does with a key. A code holds the key in its low bits and the modifiers above it;
 * the scan asks a callback about such codes, and keyHookDecision compares a pressed key with a
 * stored list of them. The functions are called directly with made-up input, so no hook is
 * installed and no real key is needed.
 */
#include "platform/input/hot_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qx::platform {
namespace {

// Shift is bit 0x2000, Ctrl 0x4000, Alt 0x8000 and Win 0x10000 in a code. Ctrl+Alt+K is therefore
// 0x4000 + 0x8000 + 0x4B = 0xC04B.
TEST(HotKeyCodeTest, CodeAndFlagsConvertBothWays) {
    struct Case {
        uint32_t flags, key, code;
    } cases[] = {
        {0, 'K', 'K'},
        {MOD_CONTROL | MOD_ALT, 'K', 0x4000 | 0x8000 | 'K'},
        {MOD_SHIFT, vk::F12, 0x2000 | vk::F12},
        {MOD_WIN | MOD_SHIFT | MOD_CONTROL | MOD_ALT, 'D', 0x10000 | 0x2000 | 0x4000 | 0x8000 | 'D'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetHotKey(c.flags, c.key), c.code);
        uint32_t key = 0, flags = 0;
        // SeparateHotKey gives the key first, while GetHotKey takes the flags first. Both are
        // uint32_t, so swapped arguments would still compile.
        SeparateHotKey(c.code, key, flags);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(HotKeyScanTest, TriesEveryCombinationInModifierOrder) {
    std::vector<uint32_t> order = HotKeyScanOrder();
    // There are 16 sets of modifiers with keys 8 to 230 in each, 223 keys, so 3568 codes. Key k of
    // set b stands at 223 * b + k - 8; the set without modifiers comes last.
    ASSERT_EQ(order.size(), 16u * 223u);
    EXPECT_EQ(order.front(), GetHotKey(MOD_WIN, 8));
    EXPECT_EQ(order[222], GetHotKey(MOD_WIN, 230));
    EXPECT_EQ(order[223], GetHotKey(MOD_WIN | MOD_SHIFT, 8));
    EXPECT_EQ(order.back(), 230u);
}

TEST(HotKeyScanTest, KeepsTakenCombinationsAndAtMostTheFirstThousand) {
    const uint32_t ctrlAltK = GetHotKey(MOD_CONTROL | MOD_ALT, 'K');
    std::vector<uint32_t> found = scanhotkeys([&](const std::vector<uint32_t>& codes) {
        std::vector<bool> taken(codes.size());
        for (size_t i = 0; i < codes.size(); ++i) taken[i] = codes[i] == ctrlAltK;
        return taken;
    });
    EXPECT_EQ(found, std::vector<uint32_t>{ctrlAltK});

    std::vector<uint32_t> all =
        scanhotkeys([](const std::vector<uint32_t>& codes) { return std::vector<bool>(codes.size(), true); });
    ASSERT_EQ(all.size(), kMaxHotKeys);
    std::vector<uint32_t> order = HotKeyScanOrder();
    // This form of std::equal reads as many elements from order as all holds, so order must not be
    // the shorter one.
    EXPECT_TRUE(std::equal(all.begin(), all.end(), order.begin()));

    // An answer shorter than the question counts the rest as free.
    EXPECT_TRUE(scanhotkeys([](const std::vector<uint32_t>&) { return std::vector<bool>{}; }).empty());
}

TEST(KeyDecisionTest, FixedRulesStoredCodesAndPosting) {
    // The fields are filled by position, in the order Ctrl, Alt, Shift, Win; reordering them in
    // ModifierSnapshot would compile and change the cases.
    const ModifierSnapshot none, ctrl{true, false, false, false}, alt{false, true, false, false},
        ctrlAlt{true, true, false, false}, shift{false, false, true, false}, win{false, false, false, true};
    const std::vector<uint32_t> noCodes;
    const std::vector<uint32_t> ctrlAltK{GetHotKey(MOD_CONTROL | MOD_ALT, 'K')};
    const std::vector<uint32_t> plainF5{GetHotKey(0, vk::F4 + 1)};
    using D = KeyDecision;
    // A stored code matches when the modifiers it names are held, and extra ones do not matter:
    // plain F5 also matches Shift+F5, but Ctrl+K lacks the Alt of Ctrl+Alt+K. Swallowing applies
    // to key-down and key-up alike, whereas the key-up of Ctrl+F10 is not posted.
    struct Case {
        const char* what;
        int key;
        bool down;
        ModifierSnapshot mods;
        const std::vector<uint32_t>* codes;
        D expected;
    } cases[] = {
        {"ordinary typing", 'A', true, none, &noCodes, D::Pass},
        {"Tab moves focus inside the client", vk::Tab, true, none, &noCodes, D::Pass},
        {"Shift+Tab moves focus back", vk::Tab, true, shift, &noCodes, D::Pass},
        {"Alt+Tab would switch away", vk::Tab, true, alt, &noCodes, D::Swallow},
        {"Win+Tab would switch away", vk::Tab, true, win, &noCodes, D::Swallow},
        {"Alt alone, no stored codes", vk::Menu, true, alt, &noCodes, D::Swallow},
        {"left Alt", vk::LMenu, true, none, &noCodes, D::Swallow},
        {"right Alt", vk::RMenu, false, none, &noCodes, D::Swallow},
        {"left Windows key", vk::LWin, true, none, &noCodes, D::Swallow},
        {"right Windows key", vk::RWin, true, none, &noCodes, D::Swallow},
        {"Applications key", vk::Apps, true, none, &noCodes, D::Swallow},
        {"Ctrl+A", 'A', true, ctrl, &noCodes, D::Swallow},
        {"Ctrl+P", 'P', true, ctrl, &noCodes, D::Swallow},
        {"Ctrl+C passes", 'C', true, ctrl, &noCodes, D::Pass},
        {"Ctrl+F12 is posted", vk::F12, true, ctrl, &noCodes, D::SwallowAndPost},
        {"Ctrl+F10 key-up posts nothing", vk::F10, false, ctrl, &noCodes, D::Swallow},
        {"F12 alone passes", vk::F12, true, none, &noCodes, D::Pass},
        {"Ctrl+F9 is no rule", vk::F9, true, ctrl, &noCodes, D::Pass},
        {"stored Ctrl+Alt+K", 'K', true, ctrlAlt, &ctrlAltK, D::Swallow},
        {"stored Ctrl+Alt+K, key-up", 'K', false, ctrlAlt, &ctrlAltK, D::Swallow},
        {"K alone passes", 'K', true, none, &ctrlAltK, D::Pass},
        {"Ctrl+K without Alt passes", 'K', true, ctrl, &ctrlAltK, D::Pass},
        {"stored plain F5 is swallowed and posted", vk::F4 + 1, true, none, &plainF5, D::SwallowAndPost},
        {"stored F5 with extra Shift still matches", vk::F4 + 1, true, shift, &plainF5, D::SwallowAndPost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyHookDecision({c.key, c.down}, c.mods, *c.codes), c.expected) << c.what;
    EXPECT_EQ(HotKeyParam(ctrl), 17);
    EXPECT_EQ(HotKeyParam(alt), 0);
}

}  // namespace
}  // namespace qx::platform
