#include <QApplication>

#include "GradmoorApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Gradmoor"));
    return RunGradmoor(argc, argv);
}
