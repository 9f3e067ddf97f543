/*
 * Starts the Qt application and returns what RunGradmoor returns as the exit code.
 */
#include <QApplication>

#include "GradmoorApp.h"
#include "Platform/FileReplacement.h"

int main(int argc, char** argv)
{
    platform::FailWritesPastTheSizeLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gradmoor"));
    return RunGradmoor(argc, argv);
}
