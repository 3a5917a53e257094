// qxtool record: dump an answer record and check an examinee's result folder.
#include "base/convert.h"
#include "base/datetime.h"
#include "base/durable_file.h"
#include "command.h"
#include "files/answers/answer_constants.h"
#include "files/answers/answer_result.h"
#include "files/crypto/encrypt_factory.h"
#include "files/results/stu_rlt_file_verify.h"
#include "files/results/stu_rlt_file_verify_public.h"
#include "platform/storage/temp_files.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// Serves both commands: dump reads file, factor and noDigest, while verifyFolder reads factor and
// the remaining fields.
struct RecordArgs {
    std::string file, dir, factor, permit, key, ext, indexExt;
    bool noDigest = false;
    int order = 0;
};

void line(const std::string& name, const std::string& value) { std::cout << name << ": " << value << "\n"; }

// Takes the record apart twice. LoadFromBytes decides whether it is acceptable and fills r; then a
// deciphered copy is read directly for the trailer sizes and the header lengths. A rejected record
// prints its reason on the error stream and no fields at all.
int dump(const RecordArgs& a) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(a.file, ec)) {
        std::cerr << "error: no such file: " << a.file << "\n";
        return 1;
    }
    std::string bytes, error;
    if (!qx::ReadFileBytes(a.file, bytes, &error, qx::kAnswerRecordMaxBytes)) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    // A log of the dump's own, which says whether the digest is checked.
    qx::TAnswerLogState state;
    // This has to be set before LoadFromBytes runs, since the digest decision is taken during the
    // load.
    state.G_CheckBBYZ = !a.noDigest;
    qx::TAnswerResult r(state, a.factor);
    bool ok = r.LoadFromBytes(bytes);
    if (!ok) {
        std::cerr << "rejected: " << r.QX_LastErrMsg << "\n";
        return 1;
    }
    // EnOrDeStream changes its argument in place, so it gets a copy.
    std::string plain = bytes;
    qx::TAnswerResult::EnOrDeStream(plain);
    // The trailer is the last CN_AnswerTrailerFixed bytes. The subtraction is unsigned: a shorter
    // buffer would wrap round and make substr throw, so this step relies on the load above having
    // accepted the record. The view points into plain, which must not be altered while the reader
    // is in use.
    qx::TRecordReader trailer(std::string_view(plain).substr(plain.size() - qx::CN_AnswerTrailerFixed));
    uint32_t dataSize = 0;
    uint8_t digestLen = 0;
    // The reader moves forward with each call, so the order of these two reads follows the layout:
    // the 32-bit data size, then the 8-bit digest length.
    trailer.U32(dataSize);
    trailer.U8(digestLen);
    // A second reader starts at the front of the same buffer to get the header as stored. Its
    // lengths are printed near the end, beside what r made of the record.
    qx::TRecordReader hr(plain);
    qx::TAnswerInfo h;
    h.Read(hr);

    line("File", a.file);
    line("FileSize", std::to_string(bytes.size()));
    line("DataSize", std::to_string(dataSize));
    line("DigestLength", std::to_string(digestLen));
    // No check happens here. A record whose load failed has already returned, so "ok" rests on
    // LoadFromBytes having run with the digest check switched on.
    line("Digest", a.noDigest ? "not checked" : "ok");
    line("CmdType", std::to_string(r.FCmdType));
    line("Operation", std::to_string(r.FOperation));
    line("FileIndex", std::to_string(r.FFileIndex));
    line("ExamTime", std::to_string(r.FExamTime));
    line("OrderID", std::to_string(r.FOrderID));
    line("Flags", std::to_string(r.FFlags));
    line("WholeTimeLeft", std::to_string(r.FWholeTimeLeft));
    line("CurAnswerTime", qx::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", r.FCurAnswerTime) + " (" +
                              qx::FormatFloat(r.FCurAnswerTime, 10) + ")");
    line("LocalIp", r.FLocalIp);
    line("PermitcardId", r.FPermitcardId);
    line("CurQuestionId", r.FCurQuestionId);
    line("CurQuestionAnswer", r.FCurQuestionAnswer);
    line("CurRandomAnswer", r.FCurRandomAnswer);
    line("CurGroupId", r.FCurGroupId);
    line("AllGroupId", r.FAllGroupId);
    line("AnswerCount", std::to_string(r.AnswerCount()));
    line("Answers", r.GetAnswertStr());
    line("AnswerProgress", std::to_string(r.AnswerProgress()));
    line("GroupCount", std::to_string(r.GroupLeftTimeCount()));
    line("GroupLeftTime", r.GetGroupLeftTimeStr());
    line("GroupSampleLeftTime", r.GetGroupSampleLeftTimeStr());
    line("GroupLock", r.FGroupLock);
    line("QuestionMark", r.FQuestionMark);
    line("ScoreList", r.FScoreList);
    line("TotalScore", qx::FloatToStr(r.TotalScore()));
    line("Remark", r.FRemark);
    line("LogList", r.FLogList);
    line("QuestionIdLen2", std::to_string(h.QuestionIdLen2));
    line("LogList2Count", std::to_string(h.LogList2Len));
    line("LogList2Length", std::to_string(h.LogList2Length));
    // Tells a list that could not be read from one that is really empty: a header count of 3 with
    // no entries in r prints this line, a count of 0 does not.
    if (r.LogList2().empty() && h.LogList2Len > 0) line("LogList2", "unreadable");
    for (const auto& e : r.LogList2())
        std::cout << "  " << e.LogID << ":" << e.LogTime << ":" << qx::FormatFloat(e.LogDateTime, 10) << ":"
                  << e.LogQuestionID << ":" << qx::QX_GenAnswerStr(e.LogAnswer) << ":" << e.LogOperation
                  << ":" << e.LogLogListLen << ":" << e.LogLogList << "\n";
    return 0;
}

// The extensions the command line names (the defaults otherwise); the findings are printed, so
// nothing goes to a log.
qx::TAnswerFileSettings answerFileSettings(const RecordArgs& a) {
    qx::TAnswerFileSettings s;
    if (!a.ext.empty()) s.QuestFileExt = a.ext;
    if (!a.indexExt.empty()) s.QuestIndexFileExt = a.indexExt;
    return s;
}

// Runs the folder check, the recordings check and the code listing in turn, without stopping at a
// failed one, so a single run shows all the findings. The first two decide the exit code; the
// listing is information and never changes rc.
int verifyFolder(const RecordArgs& a, qx::platform::ITempFiles& tempFiles) {
    std::error_code ec;
    if (!std::filesystem::is_directory(a.dir, ec)) {
        std::cerr << "error: no such folder: " << a.dir << "\n";
        return 1;
    }
    qx::TEncryptFactory factory;
    const qx::TStuRltFileVerifyExt checker(factory, tempFiles, answerFileSettings(a));
    // As the key is not part of the checker, it must be set before StuPathIsValid, the first call
    // that may need the paper file.
    if (!a.key.empty()) qx::SetQuestFileKey(a.key);
    int rc = 0;
    std::string err;
    // The order is 0 unless --order is given. The text in err is printed when the check returns
    // false.
    if (checker.StuPathIsValid(a.factor, a.dir, a.permit, err, a.order)) {
        std::cout << "result folder: complete\n";
    } else {
        std::cout << "result folder: " << err << "\n";
        rc = 1;
    }
    std::vector<std::string> indexFiles;
    std::string findings;
    // This check is a static function and knows nothing of the checker, so the index extension is
    // taken from the checker's settings; that way --index-ext applies to both.
    if (qx::TAnswerResult::qx_VerifyFileQtxi(a.factor, a.dir, a.permit, checker.Settings().QuestIndexFileExt,
                                             &indexFiles, &findings)) {
        std::cout << "recordings: " << indexFiles.size()
                  << " index file(s), all recordings present and signed\n";
    } else {
        // The findings are not printed as they come but passed through QX_LastErrorMessage first.
        std::cout << "recordings:\n" << qx::TAnswerResult::QX_LastErrorMessage(findings) << "\n";
        rc = 1;
    }
    std::vector<std::string> codes;
    // The printed lines come from codes; the returned string is used just to see whether there was
    // anything to compute.
    std::string all = checker.GetAllVerifyCode(a.factor, a.dir, &codes);
    for (const auto& c : codes) std::cout << c << "\n";
    if (all.empty()) std::cout << "StuVerify: none (no paper file or no answer files)\n";
    return rc;
}

qxtool::Registrar reg("record", [](CLI::App& root, const qxtool::Services& services) {
    // One struct can serve both commands because require_subcommand(1) lets exactly one of them
    // run.
    auto args = std::make_shared<RecordArgs>();
    auto* record = root.add_subcommand("record", "Answer-record files and result folders");
    record->require_subcommand(1);

    auto* dump =
        record->add_subcommand("dump", "Print every field of an answer record, or why it is rejected");
    dump->add_option("FILE", args->file, "Answer-record file")->required();
    dump->add_option("--factor", args->factor, "Integrity factor of the session that wrote it");
    dump->add_flag("--no-digest", args->noDigest, "Check only the trailer sizes, not the digest");
    // The local variable dump hides the function of the same name. The leading :: looks it up from
    // the global scope, where names of the unnamed namespace are visible; without it the call
    // would not compile.
    dump->callback([args] { qxtool::setExitCode(::dump(*args)); });

    auto* verify = record->add_subcommand("verify", "Check an examinee's result folder and its recordings");
    verify->add_option("RESULT_DIR", args->dir, "The examinee's result folder")->required();
    verify->add_option("--permit", args->permit, "Admission number")->required();
    verify->add_option("--factor", args->factor, "Integrity factor of the session")->required();
    verify->add_option("--order", args->order, "Order number of the subject (paperNN file)");
    verify->add_option("--key", args->key, "Key of the paper file (the built-in one when not given)");
    verify->add_option("--ext", args->ext, "Extension of paper, answer and state files (.qtx)");
    verify->add_option("--index-ext", args->indexExt, "Extension of answer index files (.qtxi)");
    verify->callback([args, &services] { qxtool::setExitCode(verifyFolder(*args, services.tempFiles)); });
});

}  // namespace
