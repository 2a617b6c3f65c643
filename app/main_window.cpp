#include "app/main_window.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QPixmap>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/hide_to_tray.h"
#include "core/config.h"

MainWindow::MainWindow() {
    setWindowTitle(config::APP_TITLE);
    setFixedSize(config::APP_WIDTH, config::APP_HEIGHT);  // RESIZEABLE is false both ways
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void MainWindow::clear_content() {
    // Deferred deletion: the screen being replaced may be the one whose handler is running.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // The hide-to-tray notice belongs to the window too, though it is a window of its own.
    close_tray_notices();
}

void MainWindow::set_content(QWidget* frame) {
    layout()->addWidget(frame);
    // Only once the frame is in the window, whose focus it is.
    if (frame->focusPolicy() != Qt::NoFocus)
        frame->setFocus();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_close_handler) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    _close_handler();
}

void load_window_icon(MainWindow& window, const QString& icon_path) {
    QImageReader reader(icon_path);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error("cannot load the window icon " + icon_path.toStdString() + ": " +
                                 reader.errorString().toStdString());
    }
    window.setWindowIcon(QIcon(QPixmap::fromImage(image)));
}
