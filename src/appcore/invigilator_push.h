#pragma once
// What one push of the invigilator machine carries to the main exam window.
#include <string>

namespace qx {

// The values of one invigilator push (and of the acknowledgements 121 and 122), carried by its
// message: two pushes that arrive together are each handled with their own values.
struct TInvigilatorPush {
    int frameCmd = 0;  // the frame the message stands for (304: a collection)
    int addTime = 0;  // 305, 308
    std::string addTimeCode;
    int refreshType = 0;  // 306
    std::string hintMsg;
    int unlockGroupId = -1;  // 308
    std::string unlockGroupName;
    std::string verifyCode2;  // the code echoed by 121 and 122
    std::string verifyCode1;  // the code of the report 121 or 122 answers
};

}  // namespace qx
