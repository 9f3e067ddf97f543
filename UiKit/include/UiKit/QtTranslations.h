#pragma once

namespace ui {

// Qt's own texts (standard buttons, file and colour dialogs) in Chinese when chinese is set,
// from Qt's translations; otherwise Qt's English. False when the translations are missing.
// The one place every program and library chooses them, as it chooses its own language.
bool installQtTranslations(bool chinese);

} // namespace ui
