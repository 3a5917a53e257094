#pragma once
// Opening the main exam window from the waiting window without knowing its class: the window
// comes from the window factory (kind "mainform"), takes the read deduction through its property
// "AgreeDelTime", is prepared by its invokable Init() and shown; it stays alive here (frmmain).
#include <QPointer>

class QDialog;

namespace qx {

class TWindowFactory;

inline constexpr const char* kMainFormKind = "mainform";

// The factory the opener asks (not owned; nullptr: none).
void QX_SetMainWindowFactory(TWindowFactory* factory);
// Made, given the deduction, initialised and shown; false when no such window can be made or its
// Init() answered false.
bool QX_OpenMainWindow(int agreeDelTime);
// The main window once opened (nullptr before).
QDialog* QX_MainWindow();
// Frees the main window (end of the run, tests).
void QX_FreeMainWindow();

}  // namespace qx
