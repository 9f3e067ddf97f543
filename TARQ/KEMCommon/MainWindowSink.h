#pragma once
#include <functional>

struct ErrorEventRecord;

// What the core needs of the main window, handed down from above: a record posted by a worker
// (message 1025) goes to this handler on the user-interface thread. The handler raises the
// event with the record's values on g_ErrorEvent, then gives the record back
// (CMy_ErrorEvent::RaisePosted does both). record may be null. The session installs it while
// a main window is attached; tests install fakes.
using PostedRecordHandler = std::function<void(int code, ErrorEventRecord* record)>;

// An empty handler removes the one installed.
void SetPostedRecordHandler(PostedRecordHandler handler);
bool HasPostedRecordHandler();
// Calls the installed handler; false, with nothing done, when there is none.
bool HandPostedRecord(int code, ErrorEventRecord* record);
