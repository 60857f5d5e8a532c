// korvalen-icon SIZE OUT.png: writes the program icon drawn at SIZE pixels.
// The build runs it to make the icons it installs, so it needs no display.
#include "Artwork.h"

#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const QStringList arguments = QGuiApplication::arguments();
    bool sizeOk = false;
    const int size = arguments.size() == 3 ? arguments[1].toInt(&sizeOk) : 0;
    if (!sizeOk || size < 1 || size > 4096) {
        std::fprintf(stderr, "usage: korvalen-icon SIZE OUT.png (SIZE from 1 to 4096)\n");
        return 2;
    }
    const QString out = arguments[2];
    if (!app::ProgramIcon(size).save(out, "PNG")) {
        std::fprintf(stderr, "korvalen-icon: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
