// A second start of the program as far as the single-instance guard goes: tells the instance
// listening on argv[1] to show its window. Exit code 0: it was told; 3: no instance answered.
#include <QCoreApplication>

#include "app/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    return instance.activate_running_instance() ? 0 : 3;
}
