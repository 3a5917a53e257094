#pragma once
// The offline exam pack's record of the examinee: the pack's settings and the examinee's data read
// at login, the authorisation and random codes, the per-subject lists, and the stand-alone
// add-time and rollback requests. One record per run: the run state (TRunState) owns it and hands
// it by reference to the writers named beside each group and to its readers.
#include <string>
#include <vector>

namespace qx {

struct TExamPackRecord {
    // Written by the pack's login (TExamPackLogin), read by the rest. The subject answered (CurIndex,
    // CurIndexText, CurOrderID and its TKFileName, ModuleID, ModuleName) is moved on by the waiting
    // step (TWaitExamCtrl) when the examinee's stored paper is of another subject.
    // "ExamPack.ini" [data]
    std::string task;
    int chcid = 0;
    int kmcount = 2;
    std::string module;
    int deltime = 0;
    std::string authcode;
    std::string adminpwd;  // deciphered invigilator password
    bool reexam = false;
    std::string examcode;

    // The examinee's file [data]
    int ExamLength = 60;
    std::string KChID;
    int KcID = 1;
    std::string StuName, Sex, certificateName, certificateNo;
    std::string TKFileName, TKKey;
    int questconfuse = 1;
    int previewmode = 0;
    int examtype = 0;
    std::string examtype2 = "2";
    std::string ModuleID, ModuleName, ExamProject;
    std::string BeiKaoFactor;
    std::string OrderID = "1";
    std::string OrderID2 = "0";
    std::string Paper = "0";
    int PaperOrderID = 0;
    int ExamMode = 1;
    int ExamPack = 0;  // 1 once answering started (also set by the pack's log, TExamPackLog)

    // Login
    std::string AuthCode;      // entered authorisation code
    std::string randomcode;    // shown on the login window
    std::string PermitCardID;  // admission number
    std::string RandomText1, RandomText2;
    std::vector<std::string> OrderIDList, TKFileNameList, ModuleIDList, ModuleNameList, PaperList;
    std::vector<std::string> PaperFlags;  // "1"/"0" per subject order 1..kmcount
    int StuPaperOrderID = 0;              // order id of the examinee's stored paper
    int CurIndex = 0;
    std::string CurIndexText = "0";
    std::string CurOrderID;
    std::string PackPath;  // the examinee's pack folder, with a final separator

    // Stand-alone add-time and rollback: the administrator's grant, written by the request window
    // (TfrmSingleExamRequest) or the interpretation view's rollback panel.
    int AddTimeSeconds = 0;
    std::string AddTimeRandomCode, AddTimeAuthCode, AddTimeReason;
    int RollbackSeconds = 0;
    std::string RollbackRandomCode, RollbackAuthCode, RollbackReason;
};
using TExamPack = TExamPackRecord;

}  // namespace qx
