#pragma once
// The installed CJK families the system's font names map to, in order of preference.
#include <array>

namespace qx {

inline constexpr std::array kSerifCjkFamilies = {"Noto Serif CJK SC", "AR PL UMing CN",
                                                 "AR PL SungtiL GB",  "Noto Sans CJK SC",
                                                 "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"};
inline constexpr std::array kSansCjkFamilies = {"Noto Sans CJK SC", "WenQuanYi Micro Hei",
                                                "WenQuanYi Zen Hei", "Noto Serif CJK SC"};

}  // namespace qx
