#pragma once
// Screenshots of location views in real windows: the screen area of a window (3D scenes draw
// outside Qt's own painting) and the pixels that carry something.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/ProgramFolder.h"

namespace locview_test {

inline QString ArtifactPath(const char* file)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    const QDir dir(QString::fromLocal8Bit(artifacts));
    QDir().mkpath(dir.path());
    return dir.filePath(QString::fromUtf8(file));
}

// Saves the screen area of the window and reads it back (null when that failed).
inline QImage Shot(QWidget& window, const char* file)
{
    const QString path = ArtifactPath(file);
    const QRect r = window.frameGeometry();
    if (QProcess::execute("import", {"-window", "root", "-crop",
                                     QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                                     path}) != 0)
        return {};
    return QImage(path);
}

// Saves the screen area of the window and counts the pixels that are neither white nor the
// window's plain background.
inline int ShotInk(QWidget& window, const char* file, QColor plain)
{
    const QImage image = Shot(window, file);
    if (image.isNull())
        return -1;
    int ink = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            ink += c != plain && c != QColor(Qt::white) ? 1 : 0;
        }
    return ink;
}

// The graphs load their font and textures from the program folder, which a recording session
// makes afresh: it is given the build's media.
inline void LinkBuildMedia()
{
    const char* bin = std::getenv("TARQ_BIN_DIR");
    if (bin == nullptr)
        return;
    const std::filesystem::path media = platform::ProgramFolder() / "media";
    std::error_code error;
    if (!std::filesystem::exists(media, error))
        std::filesystem::create_directory_symlink(std::filesystem::path(bin) / "media", media, error);
}

} // namespace locview_test
