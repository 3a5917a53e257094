#pragma once
// Question kind codes and their display names.
#include <string>
#include <string_view>

namespace qx {

constexpr int CN_Qestion_SingleSelect = 1;
constexpr int CN_Qestion_MultiSelect = 2;
constexpr int CN_Qestion_Judge = 3;
constexpr int CN_Qestion_Fill = 4;
constexpr int CN_Qestion_Operate = 5;
constexpr int CN_Qestion_Operate2 = 6;
constexpr int CN_Qestion_Comprehensive = 7;
constexpr int CN_Qestion_Works = 8;
constexpr int CN_Qestion_Analysis = 9;
// Kind 10 (a composite with its own layout) has no named constant and no display name.

class TQuestionHelper {
public:
    // Display name of the kind given as text; empty for anything that is not 1..9.
    static std::string GetQuestionTypeName(std::string_view typeID);
};

}  // namespace qx
