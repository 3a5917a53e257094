#include "model/exam/question_type.h"

#include "base/convert.h"

namespace qx {

std::string TQuestionHelper::GetQuestionTypeName(std::string_view typeID) {
    switch (StrToIntDef(typeID, -1)) {
    case CN_Qestion_SingleSelect: return "单选题";
    case CN_Qestion_MultiSelect: return "多选题";
    case CN_Qestion_Judge: return "判断题";
    case CN_Qestion_Fill: return "填空题";
    case CN_Qestion_Operate: return "操作题";
    case CN_Qestion_Operate2: return "主观操作题";
    case CN_Qestion_Comprehensive: return "综合题";
    case CN_Qestion_Works: return "作品题";
    case CN_Qestion_Analysis: return "简答";
    default: return {};
    }
}

}  // namespace qx
