#pragma once
#include <chrono>

struct ErrorEventRecord;

// What the core needs of the main window. The main frame implements it; tests use fakes.
// Both operations run on the user-interface thread, reached through the UI dispatcher.
class IMainWindowSink {
public:
    virtual ~IMainWindowSink() = default;
    // A record posted by a worker (message 1025): raise the event with the record's
    // values on g_ErrorEvent, then give the record back (CMy_ErrorEvent::RaisePosted
    // does both). record may be null.
    virtual void OnPostedRecord(int code, ErrorEventRecord* record) = 0;
    // Rebuild the settings document (message 1125); the sender reads it right after.
    virtual void OnSaveSettingsRequest() = 0;
};

// The installed main window, or nullptr before it exists and after it is destroyed.
IMainWindowSink* MainWindowSink();
void SetMainWindowSink(IMainWindowSink* sink);

// Runs OnSaveSettingsRequest on the UI thread and waits up to timeout (inline when called
// on the UI thread). False when there is no main window or it gave up.
bool SendSaveSettingsRequest(std::chrono::milliseconds timeout);
