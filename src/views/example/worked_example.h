#pragma once
// A part's worked example: the page the views and the main window show (one record for the whole
// run, which the run owns and hands to the main window and the question views, so the main window
// always shows the example asked for last), and the showing from a question view: the part's
// sample text is saved and unpacked by the session's saver into the private folder the main
// window provides, then the main window is asked to show the page.
// GUI thread only.
#include <functional>
#include <string>

#include "model/services/log_service.h"

class QObject;

namespace qx {

class IMessagePresenter;
class TPaper;
class TQuestion;
class TSessionState;

struct TWorkedExample {
    // Written by the view's showing (QX_ShowSDGSample); the main window reads the page.
    std::string sQuestionSampleFile;       // full path of the page last asked for
    std::string sQuestionGroupSampleDesc;  // the sample text (Base64 of a zip) of that part
    // The private folder the pages are unpacked into; the main window installs it (empty: none).
    std::function<std::string()> sampleFolder;
};

// folder + "sample.html" (a "/" added when missing); empty without a folder.
std::string QX_SamplePagePath(const std::string& folder);

enum class TSampleShow {
    NoQuestion,  // no current question, or not a sub-question or group with a worked example
    NoSample,    // the part has no sample text: nothing is written and nothing is posted
    NoFolder,    // no private folder to unpack into
    NotSaved,    // the saver refused it (it has shown its own message)
    Shown,       // the page is in place and WM_QX (1, 1) is posted to the main window
    Failed,      // an error, shown for 6 seconds
};

// The worked example of the current question's part (the part of its composite when it has
// one), from the session's paper. Only sub-questions and kind-10 groups offer one. A page left by
// an earlier showing is removed first, so a failed showing never passes an older example off as
// this one.
// example: the run's record (nullptr: the view was given none, so there is no folder); messages:
// where an error is shown; paper: the paper shown (nullptr: the session's).
TSampleShow QX_ShowSDGSample(TWorkedExample* example, TSessionState& session, IMessagePresenter& messages,
                             const TQuestion* current, QObject* mainWindow,
                             const ILogServicePtr& log = nullptr, const TPaper* paper = nullptr);

}  // namespace qx
