#pragma once
// Which event loop the program's threads run. Qt's GLib-based loop wakes itself with a system
// call for every event posted to it, and building a window posts several per widget (a long
// paper in one view posts tens of thousands); Qt's own loop wakes once until the events are
// taken. Nothing in the program needs GLib's loop: GMime is used without it, D-Bus through Qt.
namespace qx::platform {

// Qt's own event loop for every thread made from here on. Call before the application object is
// made and before any thread starts. An environment that already says QT_NO_GLIB (set empty:
// GLib's loop) keeps its word.
void UseQtsOwnEventLoop();

// True when UseQtsOwnEventLoop put the setting into an environment that had none: it is this
// program's own, and the programs it starts (an office program for an operation question) get
// the environment without it, as this program got it.
bool EventLoopSetHere();

}  // namespace qx::platform
