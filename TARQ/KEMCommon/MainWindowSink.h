#pragma once

struct ErrorEventRecord;

// What the core needs of the main window. The main frame implements it; tests use fakes.
// It runs on the user-interface thread, reached through the UI dispatcher.
class IMainWindowSink {
public:
    virtual ~IMainWindowSink() = default;
    // A record posted by a worker (message 1025): raise the event with the record's
    // values on g_ErrorEvent, then give the record back (CMy_ErrorEvent::RaisePosted
    // does both). record may be null.
    virtual void OnPostedRecord(int code, ErrorEventRecord* record) = 0;
};

// The installed main window, or nullptr before it exists and after it is destroyed.
IMainWindowSink* MainWindowSink();
void SetMainWindowSink(IMainWindowSink* sink);
