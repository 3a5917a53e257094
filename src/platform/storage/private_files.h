#pragma once
// What the client writes (answer records, state and paper files, logs, unpacked packages, their
// folders) is the examinee's alone: files are created 0600 and folders 0700 by every writer, the
// libraries' and the programs the client starts included, with no moment in which others may read.
namespace qx::platform {

// Sets the process's file-creation mask to 077. Returns the mask it replaced.
unsigned KeepNewFilesPrivate();

// The process's file-creation mask, read without changing it (umask() would, for a moment, for
// every thread); 077 when it cannot be read.
unsigned CurrentFileCreationMask();

}  // namespace qx::platform
