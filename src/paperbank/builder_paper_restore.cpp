// TBuilderPaper: restoring an examinee's earlier paper from the paper file. The file fixes which
// questions the examinee got and in which question and option order; every text comes from the
// bank again, and the bank's options are put in the order the stored letters name.
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "base/paths.h"
#include "files/answers/answer_file_rw.h"
#include "files/crypto/cipher_md5.h"
#include "model/config/ini_reader_writer.h"
#include "model/exam/paper.h"
#include "model/exam/paper_answer.h"
#include "model/exam/question.h"
#include "model/exam/question_type.h"
#include "model/exam/stu_paper.h"
#include "model/services/log_service.h"
#include "paperbank/bal_intf.h"
#include "paperbank/builder_paper.h"
#include "paperbank/data_set.h"

namespace qx {
namespace {

// Rebuilds an examinee's exam paper from a saved file and offers two checks to callers.
// GetPaperByPaperQtx reads the file into a TStuPaper, compares card number and question count,
// lets GetQuestionDetailInfo fill the questions from the bank, and then moves paper and answers
// out to the caller. A failure comes back as null or false with its reason in FLastErrMsg, which
// the methods of the class share. The restore deletes the file it was given, so VerifyAnswerfile,
// which hashes files on disk, has to run before it. PaperFlowQuestions works on a finished paper
// and flattens it into one list.
constexpr const char* kRestoreSource = "TBuilderPaper.GetPaperByAnswerFile";
constexpr const char* kDetailSource = "GetQuestionDetailInfo";

// An empty callback is allowed and makes this a no-op. Positions count toward 100 and rise through
// a restore: 5 for reading, 15 to 84 while questions are filled, 90 for the order, 100 at the end
// or on failure.
void Report(const TProgressFunc& progress, const std::string& info, int position) {
    if (!progress) return;
    bool cancle = false;  // a restore cannot be cancelled
    progress(info, position, 100, cancle);
}

// The stored letters name, in shown order, the bank position of each option ("A" the first).
// They must name every bank option exactly once: a letter outside the bank's options would
// select nothing, a repeated one would show an option twice and lose another.
bool LettersFitBank(const std::string& letters, size_t bankCount) {
    // Equal length, no repeats and no letter out of range together prove that each option is named
    // once. "CAB" with three options gives positions 2, 0, 1 and fits; "AAB" stops at the second
    // A. No letters with no options also fits.
    if (letters.size() != bankCount) return false;
    std::vector<bool> seen(bankCount, false);
    for (char c : letters) {
        // Tested before the cast, because a negative difference would wrap to a huge size_t.
        if (c < 'A') return false;
        const size_t pos = static_cast<size_t>(c - 'A');
        if (pos >= bankCount || seen[pos]) return false;
        seen[pos] = true;
    }
    return true;
}

// The bank's options in the order of the (checked) letters.
std::vector<std::string> OptionsByLetters(const std::string& letters, const std::vector<std::string>& bank) {
    // Indexes the bank without a range check, so call it after LettersFitBank has accepted the
    // same letters and options. With "CAB" and the bank options x, y, z the result is z, x, y.
    std::vector<std::string> options;
    options.reserve(letters.size());
    for (char c : letters) options.push_back(bank[static_cast<size_t>(c - 'A')]);
    return options;
}

// Gives the question as the class its kind calls for. A mismatch throws instead of returning null;
// during a restore the catch in GetPaperByPaperQtx turns that into a failed restore with this
// text.
template <class T>
T& As(TQuestion& q) {
    auto* t = dynamic_cast<T*>(&q);
    if (!t) throw std::runtime_error("试题" + q.QuestionKey() + "的类型与题型不符");
    return *t;
}

// What every kind takes over from the bank.
void CopyDisplay(TQuestion& to, const TQuestion& from) {
    to.ShowDirection = from.ShowDirection;
    to.InputDirection = from.InputDirection;
    to.QLabel = from.QLabel;
}

// The bank's question-type row of a question.
struct TQuestionTypeDec {
    std::string id;
    std::string desc;
    // Stays false, with id and desc empty, when the question has no row in the paper or its type
    // is not in the bank.
    bool visible = false;
};

}  // namespace

// Lists the questions class by class, in ClassifyList order and within a class in the order of its
// OrderList entry: indexes 2, 0 give question 2 before question 0. A class without an entry adds
// nothing. The pointers are borrowed from the paper and are valid only while it keeps those
// questions.
std::vector<TQuestion*> PaperFlowQuestions(const TPaper& paper) {
    std::vector<TQuestion*> flow;
    const int count = static_cast<int>(paper.QuestionList.size());
    for (const auto& classify : paper.ClassifyList) {
        if (!classify) continue;
        auto order = paper.OrderList.find(classify->ID);
        if (order == paper.OrderList.end()) continue;
        for (int index : order->second) {
            // The indexes are data kept apart from QuestionList, so one that is out of range or
            // points at an empty slot is passed over.
            if (index < 0 || index >= count || !paper.QuestionList[static_cast<size_t>(index)]) continue;
            TQuestion* q = paper.QuestionList[static_cast<size_t>(index)].get();
            // Both the type and the class must match for a question to be replaced by its
            // sub-questions. A TCompagesQuestion of another type goes into the list as one
            // question.
            auto* comp =
                q->QuestionType == CN_Qestion_Comprehensive ? dynamic_cast<TCompagesQuestion*>(q) : nullptr;
            if (!comp) {
                flow.push_back(q);
                continue;
            }
            for (auto& sub : comp->SubQuestionList)
                if (sub) flow.push_back(sub.get());
        }
    }
    return flow;
}

// ---- restore --------------------------------------------------------------------------------

std::unique_ptr<TPaper> TBuilderPaper::GetPaperByAnswerFile(const std::string& AnswerFile, const std::string&,
                                                            TStuExamInfo& stuInfo,
                                                            std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                            const TProgressFunc& ProgressFunc) {
    // The second argument is ignored. AnswerFile is deleted by the call below, so pass a copy that
    // can be spared.
    return GetPaperByPaperQtx(AnswerFile, stuInfo, PaperAnswer, ProgressFunc);
}

// Returns the paper and sets PaperAnswer on success; on failure returns null and empties
// PaperAnswer. The file is removed in both cases. Answers hold raw pointers to questions of the
// paper, so the caller should keep the two together.
std::unique_ptr<TPaper> TBuilderPaper::GetPaperByPaperQtx(const std::string& APaperQtxTmp,
                                                          TStuExamInfo& stuInfo,
                                                          std::unique_ptr<TPaperAnswer>& PaperAnswer,
                                                          const TProgressFunc& ProgressFunc) {
    FLastErrMsg.clear();
    WriteLog(FLog, lt_Debug, "GetPaperByPaperQtx", "GetPaperByFile (" + APaperQtxTmp + " )");
    std::unique_ptr<TPaper> paper;
    std::unique_ptr<TStuPaper> stuPaper;
    auto fail = [&](const std::string& text) {
        FLastErrMsg = text;
        WriteLog(FLog, lt_Error, kRestoreSource, text);
    };
    try {
        std::error_code ec;
        // A missing file is just logged here; the read below decides the outcome and sets the
        // message the caller sees.
        if (!std::filesystem::exists(APaperQtxTmp, ec))
            WriteLog(FLog, lt_Error, "GetPaperByPaperQtx",
                     "考生数据文件" + ExtractFileName(APaperQtxTmp) + "不存在");
        Report(ProgressFunc, "试卷恢复中...", 5);
        TAnswerFileReadWrite reader(FLog);
        reader.SetEncrypt(FEncrypt.get());
        // The order of the tests matters: stuPaper may be dereferenced once it is known to be set,
        // and the code after this branch relies on all three parts being there.
        if (!reader.ReadPaperQtx(APaperQtxTmp, stuPaper) || !stuPaper || !stuPaper->Paper() ||
            !stuPaper->StuInfo() || !stuPaper->PaperAnswer()) {
            FLastErrMsg = "从考生作答包中读取考生试卷信息失败";
        } else if (stuInfo.PermitCardID != stuPaper->StuInfo()->PermitCardID) {
            // Whose file it is comes first: another examinee's times must not reach the caller.
            fail("考生作答文件信息与当前考生的准考证信息不一致");
        } else {
            const TStuExamInfo& fileStu = *stuPaper->StuInfo();
            // These two times reach the caller before the remaining checks, so they stay changed
            // even when the restore fails later. The other fields follow in CopyToOther, once the
            // questions are complete.
            stuInfo.Set_LeftTime1(fileStu.LeftTime1());
            stuInfo.Set_DelTime(fileStu.DelTime());
            TPaper& restored = *stuPaper->Paper();
            const int fileCount = restored.QuestionCount();
            const int bankCount = GetQuestCountByPaperID(restored.PaperID);
            // Compared before any question is loaded: a file with 50 questions against 48 in the
            // bank ends here, with both numbers in the message.
            if (fileCount != bankCount) {
                fail("验证试卷题数:" + std::to_string(fileCount) +
                     "与题库中题数:" + std::to_string(bankCount) + "不一致");
            } else {
                Report(ProgressFunc, "正在恢复试题相关信息...", 15);
                if (GetQuestionDetailInfo(*stuPaper, ProgressFunc)) {
                    DoGetClassifyInfo(restored);
                    Report(ProgressFunc, "恢复原考试试题顺序...", 90);
                    restored.AnalysisPaper();
                    restored.ModuleName = GetModuleNameByModuleID(restored.ModuleID);
                    // Ownership of the answers moves out here and that of the paper two lines on.
                    // fileStu still belongs to stuPaper, so it has to be copied before stuPaper is
                    // released below.
                    PaperAnswer = stuPaper->TakePaperAnswer();
                    fileStu.CopyToOther(&stuInfo, false);
                    paper = stuPaper->TakePaper();
                    Report(ProgressFunc, "恢复考生试卷成功!", 100);
                }
            }
        }
    } catch (const std::exception& e) {
        // The paper may already have been taken when the last progress call throws. Dropping it
        // makes the failure branch below run and clear the answers too.
        paper.reset();
        fail(std::string("试卷恢复错误:") + e.what());
    }
    if (!paper) {
        PaperAnswer.reset();
        Report(ProgressFunc, FLastErrMsg, 100);
    }
    stuPaper.reset();
    std::error_code ec;
    // The error_code overload does not throw, so a file that cannot be deleted leaves the result
    // of the restore as it is.
    std::filesystem::remove(APaperQtxTmp, ec);
    return paper;
}

// Fills the questions of the paper in place, using a temporary bank copy of each. It stops at the
// first mismatch and leaves the paper partly filled, so after false or an exception the caller
// must discard it.
bool TBuilderPaper::GetQuestionDetailInfo(TStuPaper& stupaper, const TProgressFunc& ProgressFunc) {
    TPaper& paper = *stupaper.Paper();
    TPaperAnswer& answers = *stupaper.PaperAnswer();
    auto fail = [&](const std::string& text) {
        FLastErrMsg = text;
        WriteLog(FLog, lt_Error, kDetailSource, text);
        return false;
    };

    // The bank's rows of the paper by question id: question-type id and score of each question.
    struct TRow {
        std::string typeID;
        double score = 0.0;
    };
    // Read once for the whole paper, so each question needs just a map lookup. try_emplace keeps
    // the first row if an id repeats. Without a result set the map stays empty, and scores become
    // 0 and types blank.
    std::map<std::string, TRow> rows;
    if (auto detail = Bank().TK_GetPaperDetail(paper.PaperID)) {
        for (detail->First(); !detail->Eof(); detail->Next())
            rows.try_emplace(detail->FieldByName("Questionid").AsString(),
                             TRow{detail->FieldByName("questiontypeid").AsString(),
                                  detail->FieldByName("QueScore").AsFloat()});
    }

    auto GetQuestionTypeDec = [&](const std::string& questID) {
        TQuestionTypeDec dec;
        auto row = rows.find(questID);
        if (row == rows.end()) return dec;
        auto ds = Bank().TK_GetQuestionType(row->second.typeID);
        if (!ds || ds->IsEmpty()) return dec;
        ds->First();
        // Set after the type row is found, so an unknown type leaves the whole record blank and
        // not half filled.
        dec.id = row->second.typeID;
        dec.desc = Decipher(ds->FieldByName("questiontypedesc").AsString(), FTK_DataInfo.BaseKey);
        auto visible = ds->FindField("IsVisible");
        // A bank whose result has no IsVisible column counts as visible, unlike a type that is not
        // found at all.
        dec.visible = visible ? visible->AsBoolean() : true;
        return dec;
    };
    auto optionFail = [&](int kind, const std::string& id) {
        return fail("考生作答文件题型:" + std::to_string(kind) + " 中的试题:" + id + " 选项个数与题库不一致");
    };

    // A restored sub-question takes the bank sub-question's data and the parent's type.
    auto copySub = [&](TExternalQuestion& sub, const TExternalQuestion& bank, const TQuestion& parent) {
        sub.questiondescription = bank.questiondescription;
        sub.IsMustLearn = bank.IsMustLearn;
        sub.StandardAnswer = bank.StandardAnswer;
        sub.PaperQuesScore = bank.PaperQuesScore;
        sub.Score = bank.Score;
        CopyDisplay(sub, bank);
        // The type comes from the parent because the type lookup runs on the paper's rows by
        // question id, and is done once for the parent.
        sub.QuestionTypeID = parent.QuestionTypeID;
        sub.questiontypedesc = parent.questiontypedesc;
        sub.QuestionTypeDescIsVisible = parent.QuestionTypeDescIsVisible;
        // Must pass before OptionsByLetters indexes the bank. The texts above are already copied
        // by then, which does no harm as callers abandon the restore on false.
        if (!LettersFitBank(sub.OptionOrders, bank.Options.size())) return false;
        sub.Options = OptionsByLetters(sub.OptionOrders, bank.Options);
        sub.Choiceitemcount = bank.Choiceitemcount;
        return true;
    };

    const int n = static_cast<int>(paper.QuestionList.size());
    for (int i = 0; i < n; ++i) {
        TQuestion* quest = paper.QuestionList[static_cast<size_t>(i)].get();
        if (!quest) continue;
        const int kind = quest->QuestionType;
        const std::string id = quest->QuestionID;
        const TQuestionTypeDec dec = GetQuestionTypeDec(id);
        // Maps the loop onto 15 up to 84: with 20 questions, i = 10 gives 10 * 70 / 20 + 15 = 50.
        // An empty paper never gets here, so n is not zero.
        Report(ProgressFunc, "正在恢复试题相关信息...", i * 70 / n + 15);

        // The score of the bank's paper row: a restored paper counts as the built one did.
        auto row = rows.find(id);
        const double score = row == rows.end() ? 0.0 : row->second.score;
        std::unique_ptr<TQuestion> bank;
        LoadQuestionByKind(TLoadRoad::Restore, kind, id, score, "", bank);
        // The outcome is judged by the pointer alone: whatever kept the loader from giving a
        // question ends the restore.
        if (!bank)
            return fail("根据考生作答文件抽取题型:" + std::to_string(kind) + " 中的试题:" + id + " 失败");

        quest->questiondescription = bank->questiondescription;
        quest->Score = bank->Score;
        CopyDisplay(*quest, *bank);
        // These three come from the paper's row in the bank and not from the loaded question.
        quest->QuestionTypeID = dec.id;
        quest->questiontypedesc = dec.desc;
        quest->QuestionTypeDescIsVisible = dec.visible;
        // Kind 9 keeps the flag it already had. It has no case in the switch either, so the common
        // fields above are all it takes over.
        if (kind != 9) quest->IsMustLearn = bank->IsMustLearn;

        switch (kind) {
        case 1:
        case 2:
        case 3:
        case 4: {
            auto& to = As<TExternalQuestion>(*quest);
            auto& from = As<TExternalQuestion>(*bank);
            to.StandardAnswer = from.StandardAnswer;
            to.Choiceitemcount = from.Choiceitemcount;
            to.PaperQuesScore = from.PaperQuesScore;
            // Kinds 3 and 4 share the fields above, but their letters are not checked and their
            // Options are left untouched.
            if (kind == 1 || kind == 2) {
                if (!LettersFitBank(to.OptionOrders, from.Options.size())) return optionFail(kind, id);
                to.Options = OptionsByLetters(to.OptionOrders, from.Options);
            }
            break;
        }
        case 5:
        case 6: {
            auto& to = As<TOperationQuestion>(*quest);
            auto& from = As<TOperationQuestion>(*bank);
            to.GroupNo = from.GroupNo;
            to.OpType = from.OpType;
            to.OpTime = from.OpTime;
            to.QExamTime = from.QExamTime;
            to.QTypeKY = from.QTypeKY;
            to.QDescTime = from.QDescTime;
            to.QSoundPlayTime = from.QSoundPlayTime;
            to.QSoundFileName = from.QSoundFileName;
            to.QDuSoundHintTime = from.QDuSoundHintTime;
            break;
        }
        case 7: {
            auto& to = As<TCompagesQuestion>(*quest);
            auto& from = As<TCompagesQuestion>(*bank);
            // The list from the file is kept, with its order and its letters; the bank only fills
            // it in. Matching goes by both ids and not by position, so the bank may list its
            // sub-questions in another order.
            for (auto& sub : to.SubQuestionList) {
                if (!sub) continue;
                const TExternalQuestion* match = nullptr;
                for (const auto& b : from.SubQuestionList)
                    if (b && b->QuestionID == sub->QuestionID && b->subquestionid == sub->subquestionid) {
                        match = b.get();
                        break;
                    }
                if (!match)
                    return fail("根据考生作答文件抽取题型:" + std::to_string(kind) + " 中的试题:" + id +
                                " 中的小题失败");
                // Names the sub-question's own type and id, so the message points at the part that
                // failed and not at the parent.
                if (!copySub(*sub, *match, to)) return optionFail(sub->QuestionType, sub->subquestionid);
            }
            break;
        }
        case 8: {
            auto& to = As<TSubjectiveQuestion>(*quest);
            auto& from = As<TSubjectiveQuestion>(*bank);
            to.HaveMaterial = from.HaveMaterial;
            to.StdAnswer = from.StdAnswer;
            to.StuAnswerName = from.StuAnswerName;
            break;
        }
        case 10: {
            // The file keeps no sub-questions of this layout: they come from the bank, in its
            // order, each with a fresh empty answer.
            auto& to = As<TCompagesQuestion>(*quest);
            auto& from = As<TCompagesQuestion>(*bank);
            for (auto& old : to.SubQuestionList) {
                if (!old) continue;
                TQuestionAnswer* a = answers.FindAnswer(old->QuestionKey());
                // The clear() below destroys the old sub-questions, and an answer still pointing
                // at one would dangle. An answer linked to some other question is left alone.
                if (a && a->Question == old.get()) a->Question = nullptr;
            }
            to.SubQuestionList.clear();
            // Its entries are positions in SubQuestionList, so both lists have to be emptied and
            // refilled together.
            to.OrderList.clear();
            int k = 0;
            for (const auto& b : from.SubQuestionList) {
                if (!b) continue;
                auto sub = std::make_unique<TExternalQuestion>();
                sub->QuestionID = to.QuestionID;
                sub->subquestionid = b->subquestionid;
                sub->QuestionType = b->QuestionType;
                // The bank's own letters are used, since the file has none for this layout;
                // copySub below still checks them against the options.
                sub->OptionOrders = b->OptionOrders;
                // k counts the sub-questions placed, not the bank's slots: with an empty slot
                // between two bank entries the numbers are 0 and 1, which keeps them equal to the
                // positions in SubQuestionList.
                sub->SmallID = std::to_string(k);
                sub->ClassifyID = to.ClassifyID;
                // sub is empty after the move, so the rest of the step works through placed, which
                // stays owned by the parent question.
                TExternalQuestion* placed = to.AddSubQuestion(std::move(sub));
                to.OrderList.push_back(k);
                auto answer = std::make_unique<TQuestionAnswer>(placed->QuestionKey());
                answer->Question = placed;
                // A refusal is taken to mean that the answers already hold this key, for instance
                // one unlinked above. That answer is reused: it is linked to the new sub-question
                // and its old text is cleared.
                if (!answers.AddAnswer(std::move(answer))) {
                    TQuestionAnswer* held = answers.FindAnswer(placed->QuestionKey());
                    held->Question = placed;
                    held->StuAnswer.clear();
                }
                if (!copySub(*placed, *b, to)) return optionFail(placed->QuestionType, placed->subquestionid);
                ++k;
            }
            break;
        }
        default: break;
        }
    }
    return true;
}

// ---- checks offered to callers --------------------------------------------------------------

bool TBuilderPaper::VerifyAnswerfile(const std::string& AnswerFile, const std::string& verifyFile) {
    // Checks two files against the MD5 sums in the verify.ini that lies beside verifyFile:
    // PaperInfo for verifyFile itself and Answer for AnswerFile.
    static const char* kSource = "GetPaperByFile";
    auto fail = [&](const std::string& text) {
        FLastErrMsg = text;
        WriteLog(FLog, lt_Error, kSource, text);
        return false;
    };
    // Without a verification file there is nothing to compare, and that counts as passed.
    if (verifyFile.empty()) return true;
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(verifyFile, ec)) return fail("考生作答校验文件丢失");
        const std::string ini = ExtractFilePath(verifyFile) + "verify.ini";
        if (!std::filesystem::is_regular_file(ini, ec)) return fail("考生作答校验码文件丢失");
        TIniReaderWriter reader(FEncrypt.get());
        reader.LoadFile(ini);
        const std::string recorded = reader.ReadString("COMM", "PaperInfo", "");
        const std::string answer = reader.ReadString("COMM", "Answer", "");
        const std::string computed = MD5Print(MD5File(verifyFile));
        // Plain text comparison, so the recorded sum must be written just as MD5Print writes it,
        // including letter case. The log gets both sums, the caller a short message.
        if (computed != recorded) {
            WriteLog(FLog, lt_Error, kSource,
                     "验证文件：" + verifyFile + ",记录MD5值：" + recorded + ",实际MD5值：" + computed);
            return fail("考生作答文件1校验错误");
        }
        // The second sum is optional: with an empty or absent Answer entry the first comparison
        // alone decides.
        if (answer.empty() || answer == MD5Print(MD5File(AnswerFile))) return true;
        return fail("考生作答文件2校验错误");
    } catch (const std::exception& e) {
        return fail(e.what());  // an entry of verify.ini that does not decipher
    }
}

// Tells whether two restored papers are the same examinee's same paper, going by ids and counts.
// Texts, answers and question order are not compared, and a missing part on either side counts as
// different.
bool TBuilderPaper::VerifyStuPaper(const TStuPaper& stuPaper1, const TStuPaper& stuPaper2) {
    auto same = [&] {
        const TStuExamInfo* s1 = stuPaper1.StuInfo();
        const TStuExamInfo* s2 = stuPaper2.StuInfo();
        const TPaper* p1 = stuPaper1.Paper();
        const TPaper* p2 = stuPaper2.Paper();
        if (!s1 || !s2 || !p1 || !p2) return false;
        if (s1->PermitCardID != s2->PermitCardID || s1->ModuleID != s2->ModuleID ||
            s1->ExamSchedule != s2->ExamSchedule)
            return false;
        if (p1->ModuleID != p2->ModuleID || p1->PaperID != p2->PaperID || p1->ParamID != p2->ParamID ||
            p1->QuestionCount() != p2->QuestionCount())
            return false;
        // Looks up the first paper's keys among the second's: 1, 2, 3 against 3, 1, 2 passes,
        // while 1, 2, 4 fails at 4. Surplus questions in the second paper are not seen here and
        // are left to the count test above.
        std::set<std::string> keys;
        for (const auto& q : p2->QuestionList)
            if (q) keys.insert(q->QuestionKey());
        for (const auto& q : p1->QuestionList)
            if (q && !keys.count(q->QuestionKey())) return false;
        return true;
    };
    if (same()) return true;
    // One message covers every difference; which field differed is not recorded.
    FLastErrMsg = "考生试卷信息与校验文件不一致";
    WriteLog(FLog, lt_Error, "VerifyStuPaper", FLastErrMsg);
    return false;
}

}  // namespace qx
