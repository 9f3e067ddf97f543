#pragma once
// Installs the settings sheets in the drivers that open them from ShowSetupDialog. Called once
// at start-up; the drivers know nothing of the user interface.
void RegisterSettingsSheets();
// Removes them again (the drivers then show no sheet).
void UnregisterSettingsSheets();
