// Built only by the test core.no_qt_in_core, which expects this to fail: the core library's
// include paths and links must not reach Qt.
#include <QObject>
