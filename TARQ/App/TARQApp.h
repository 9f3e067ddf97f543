#pragma once
#include <QObject>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "App/Startup.h"

class CMainFrame;
class QWidget;

// The application object: start-up and shutdown on the UI thread, the language of the run,
// the single-instance guard, the replay keys and the restart after a device switch.
class CTARQApp : public QObject {
    Q_OBJECT
public:
    CTARQApp();
    ~CTARQApp() override;

    // True when the program runs on; false when it must end (second copy, no frame).
    bool InitInstance();
    // After the main window has closed. Always 1.
    int ExitInstance();

    // Enter and Space drive a replay; true when the key was one of them and acted.
    bool OnReplayKey(int key);
    // A key press that reached target: only the main window's own keys drive a replay, never
    // keys typed into a dialog or into a text field. True when it acted.
    bool OnKeyPress(const QWidget* target, int key);

    CMainFrame* MainFrame() const { return m_mainFrame.get(); }
    const std::filesystem::path& ProgramFolder() const { return m_programFolder; }

    std::string m_strVersion;
    int m_nLanguageIndex = 0;
    bool m_bResourceLibraryLoaded = false;
    std::thread::id m_mainThreadId;
    // The screen at start-up in device pixels, and whether it is the 2560 x 1600 one.
    int m_bLargeScreen = 0;
    int m_nDesktopWidth = 0;
    int m_nDesktopHeight = 0;
    QSize m_sizeChar;
    int m_nAppLook = 0;
    int m_bRestart = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DecideLanguageOfRun();
    void Restart();

    std::filesystem::path m_programFolder;
    CSingleInstanceLock m_instanceLock;
    CSingleInstanceLock::Claim m_claim = CSingleInstanceLock::Claim::Unguarded;
    std::unique_ptr<CMainFrame> m_mainFrame;
};

extern CTARQApp theApp;

// Core code reports to the user through this: a modal box on the UI thread, and from any
// other thread a box queued to it (a worker must never block on the user), behind what the
// worker posted to the UI thread before.
void ShowCoreMessage(const std::string& text);
