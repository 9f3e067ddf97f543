#pragma once

// How an open file is shared with the other opens of it, in this process and in others, as
// the program's recordings need it: a reader that allows only reading beside it is refused
// a file someone writes, and a writer that allows nothing beside it a file someone holds.
// Only opens that take their part here count; a file opened without it is not seen.
//
// Kept with open file description locks on single bytes far past any file's end (they
// neither change the file nor stop its reads and writes): one byte each for "opened for
// reading", "opened for writing", "denies reading" and "denies writing". A lock lives with
// the descriptor's open file description and goes with its last close, also when the process
// dies. Two opens that take their parts at the same moment may both be refused, never both
// let in.
namespace platform {

enum FileAccess { kFileRead = 1, kFileWrite = 2 };
enum FileShareMode { kShareNone = 0, kShareRead = 1, kShareWrite = 2 };

// Takes fd's part in its file's sharing: opened for access, allowing share beside it. fd must
// be open for reading. False, with errno EBUSY and no part taken, when another open of the
// file conflicts; a file system that keeps no such locks lets every open in.
bool TakeFileShare(int fd, int access, int share);

} // namespace platform
