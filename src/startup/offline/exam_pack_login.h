#pragma once
// Logging in from an offline exam pack: the invigilator unlocks the packs beside the program with
// the authorisation code that belongs to the random code on the login window; then each
// examinee's pack is found (or extracted once), read into the pack record, checked against the
// certificate number, and its subject chosen. The window shows the texts and keeps itself open on
// false; GUI thread only.
#include "model/services/exam_pack_record.h"

#include <functional>
#include <string>
#include <vector>

namespace qx {

class TExamPackFiles;
struct TStuExamInfo;

struct TExamPackLoginDeps {
    TExamPackFiles* files = nullptr;  // required
    std::function<void(const std::string& text, int seconds)> showMsg;
    std::function<std::string(int length)> randomString;  // required: decimal digits of the given length
    // Unpacks the exam-affairs package through the splash (once per run); false: failed.
    std::function<bool()> unpackExamAffairs;
    // The exam-affairs database can be opened.
    std::function<bool()> hasKwAccess;
    // The stored "OrderID" of section "ExamPack" of the examinee's pack record; false: not
    // readable, true with an empty value: nothing stored.
    std::function<bool(const std::string& permitCardId, std::string& orderId)> readStoredOrderId;
    // Fills the session from the record once everything is checked (examinee, command-line
    // globals, data module, integrity factor, ...).
    std::function<void(const TExamPack& pack, TStuExamInfo& stu)> fillSession;
};

class TExamPackLogin {
public:
    // Draws the random code (four digits) for the run.
    TExamPackLogin(TExamPackLoginDeps deps, TExamPack& pack);

    const std::string& RandomCode() const { return m_pack.randomcode; }
    // The authorisation button: true when at least one pack carries a valid sign for the code.
    bool AuthClick(const std::string& code);
    bool Authorised() const { return !m_packs.empty(); }
    const std::vector<std::string>& Packs() const { return m_packs; }

    // The offline login: true when the examinee is logged in (the window closes with 1). certNo
    // is replaced by the pack's own text on success.
    bool Login(const std::string& permitCardId, std::string& certNo, TStuExamInfo& stu);

    // The logged-in examinee's pack folder and paper file.
    const std::string& PackPath() const { return m_packPath; }
    const std::string& PaperFile() const { return m_paperFile; }

private:
    bool refuse(const std::string& text);
    bool readPack(const std::string& permitCardId);

    TExamPackLoginDeps m_deps;
    TExamPack& m_pack;
    std::vector<std::string> m_packs;  // authorised packs, last listed first
    std::string m_packPath, m_paperFile;
    bool m_kwUnpacked = false;
};

}  // namespace qx
