/*
 * Turns the start-up settings into text, one "name=value" line each under a heading, and hands
 * that text to the sink the caller has set, or to standard output when there is none. It returns
 * true in either case.
 */
#include "startup/step_ctrl.h"

#include "startup/epaper.h"

#include <iostream>
#include <sstream>

namespace qx {

// Made on first use and shared by the whole process, so a sink set in report stays in force for
// later calls.
TGStepCtrl& TGStepCtrl::Instance() {
    static TGStepCtrl c;
    return c;
}

std::string QX_DescribeSettings(const TEPAPER& e) {
    std::ostringstream o;
    o << "CallType=" << e.sCallType << "\n"
      << "bEpaperMode=" << e.bEpaperMode << "\n"
      << "bEpaperMode2=" << e.bEpaperMode2 << "\n"
      << "bEpaperMode3=" << e.bEpaperMode3 << "\n"
      << "strTKFileName=" << e.strTKFileName << "\n"
      << "epaper_questconfuse=" << e.epaper_questconfuse << "\n"
      << "epaper_previewmode=" << e.epaper_previewmode << "\n"
      << "epaper_examtype=" << e.epaper_examtype << "\n"
      << "epaper_examtype2=" << e.epaper_examtype2 << "\n"
      << "epaper_ModuleID=" << e.epaper_ModuleID << "\n"
      << "epaper_ModuleName=" << e.epaper_ModuleName << "\n"
      << "epaper_ExamProject=" << e.epaper_ExamProject << "\n";
    return o.str();
}

bool TGStepCtrl::DoWork(const TEPAPER& epaper) {
    const std::string text = "start-up settings\n" + QX_DescribeSettings(epaper);
    // The sink receives the heading and the settings as one string with its line breaks, in a
    // single call.
    if (report) {
        report(text);
    } else {
        std::cout << text << std::flush;
    }
    return true;
}

}  // namespace qx
