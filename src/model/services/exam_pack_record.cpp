/*
 * Gives all callers the same record, built on first call.
 */
#include "model/services/exam_pack_record.h"

namespace qx {

TExamPack& ExamPack() {
    static TExamPack pack;
    return pack;
}

}  // namespace qx
