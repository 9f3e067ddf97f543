#pragma once
// Real-window checks keep their pictures under the build's artefact folder, one per
// language: Chinese first, then English from the resource library beside the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>

#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"

namespace tarq_test {

inline QString ArtifactPath(const QString& name)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("TARQ_ARTIFACT_DIR"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// shoot("zh"), then shoot("en") with the English texts loaded; the language is restored.
template <typename Shoot>
void InBothLanguages(Shoot shoot)
{
    const int saved = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        shoot(language == 0 ? QStringLiteral("zh") : QStringLiteral("en"));
    }
    UnloadResourceLibrary();
    g_LanguageIndex = saved;
}

// Pixels of exactly that colour.
inline int CountPixels(const QImage& shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixel(x, y) == colour;
    return n;
}

} // namespace tarq_test
