#pragma once
// Folders and files the run no longer needs, removed beside the GUI thread. Each is moved out of
// its place at once (a rename) and deleted by a background thread: on a file system that discards
// freed blocks at once every removed file waits on the disk, a few milliseconds each.
#include <string>

namespace qx {

// Moves path into trashFolder under a name of its own and deletes it there in the background.
// When the move is not possible (another file system, no such folder) path is removed here, as
// before. Either way path no longer exists when this returns, unless it could not be removed.
void QX_RemoveLater(const std::string& path, const std::string& trashFolder);

// Waits until every removal asked for so far is done (also done when the program ends).
void QX_WaitForRemovals();

}  // namespace qx
