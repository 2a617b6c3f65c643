// The dashboard's screen: what it shows and where; the session buttons' state machine and the
// last-screenshot line have files of their own.
#include "session/dashboard_ui.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui_bridge.h"
#include "login/loginController.h"
#include "login/login_ui.h"
#include "platform/data_protection.h"
#include "tracking/upload_notice.h"

namespace {

constexpr int kSessionButtonChars = 10;
constexpr int kButtonPaddingPx = 4;
constexpr int kTaskChars = 45;
constexpr int kTaskLines = 3;
constexpr int kTaskPaddingPx = 5;

// The task note's area: its preferred width is 45 average characters plus padding and the
// scroll bar, so it shrinks in a narrow window instead of being cut off.
class TaskTextEdit final : public QPlainTextEdit {
  public:
    QSize sizeHint() const override {
        const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return {
            width_of_chars(font(), kTaskChars) + 2 * kTaskPaddingPx + scroll_bar + 2 * frameWidth(),
            minimumHeight()};
    }
};

QLabel* make_label(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);  // texts from the service are never markup
    return label;
}

QLabel* make_value_label(const std::optional<std::string>& value, const QFont& font) {
    return make_label(QString::fromStdString(value.value_or(std::string())), font);
}

QPushButton* make_button(const QString& text, const char* background, const char* foreground,
                         std::optional<int> width_chars) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                       "padding: %3px; }")
            .arg(QLatin1String(background), QLatin1String(foreground))
            .arg(kButtonPaddingPx));
    if (width_chars) {
        button->setFixedWidth(width_of_chars(button->font(), *width_chars) + 2 * kButtonPaddingPx);
    }
    return button;
}

QFont segoe(int points, bool bold = false) {
    return segoe_ui_font(points, bold);
}

// What cannot be tracked on this desktop: wrapped in the free space above Logout, and
// selectable so that the command it may name can be copied.
QLabel* make_coverage_label(const QString& line) {
    QLabel* label = make_label(line, segoe(8));
    label->setObjectName(QStringLiteral("desktop_coverage_label"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setContentsMargins(10, 0, 10, 0);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

DashboardUI::DashboardUI(LoginController& controller, SessionLoops& loops, Clock& clock,
                         DesktopCoverage coverage)
    : _controller(controller),
      _loops(loops),
      _clock(clock),
      _coverage(coverage),
      _db(controller.db_path(), DEFAULT_BUSY_TIMEOUT),
      _ws_controller(controller.service(), controller.db_path(), clock) {
    _render_dashboard();
}

void DashboardUI::_render_dashboard() {
    const std::optional<DbRow> row = _db.fetch_one(
        "SELECT id, name, email, company_id, active_token, toddays_worked_time, "
        "toddays_active_time, toddays_inactive_time, task_note FROM employee ORDER BY id DESC "
        "LIMIT 1");
    if (!row) {
        _controller.ui().show_error("Error", "No employee found!");
        return;
    }
    const DbRow& values = *row;
    _emp_id = as_int(values[0]).value_or(0);
    _emp_name = as_text(values[1]).value_or(std::string());
    _emp_email = as_text(values[2]).value_or(std::string());
    _company_id = as_int(values[3]).value_or(0);
    if (const std::optional<std::string> stored = as_text(values[4])) {
        Result<std::string> plain = _controller.protection().unprotect(*stored);
        // A token that cannot be unprotected (another user's key, an altered row) is kept as
        // no token: the dashboard still shows, and the service refuses Start with its own
        // message, which tells the user to sign in again. Nothing about the token is printed.
        if (plain)
            _active_token = std::move(*plain);
    }
    _toddays_worked_time = as_text(values[5]);
    _toddays_active_time = as_text(values[6]);
    _toddays_inactive_time = as_text(values[7]);
    _task_note = as_text(values[8]);
    _build_screen();
}

void DashboardUI::_build_screen() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Employee block.
    outer->addSpacing(10);
    outer->addWidget(make_label(QString::fromStdString(_emp_name), segoe(14, true)), 0,
                     Qt::AlignHCenter);
    outer->addWidget(make_label(QString::fromStdString(_emp_email), segoe(11)), 0,
                     Qt::AlignHCenter);
    outer->addSpacing(10);

    // Timer block: the timer, and Start and Stop of which exactly one is shown. A hidden
    // widget in a box layout takes no space, so the shown one sits centred.
    outer->addSpacing(5);
    _timer_label = make_label(QStringLiteral("00:00:00"), arial_font(24));
    _timer_label->setObjectName(QStringLiteral("timer_label"));
    outer->addWidget(_timer_label, 0, Qt::AlignHCenter);
    _start_btn = make_button(QStringLiteral("Start"), "#28a745", "white", kSessionButtonChars);
    _start_btn->setObjectName(QStringLiteral("start_btn"));
    _stop_btn = make_button(QStringLiteral("Stop"), "#dc3545", "white", kSessionButtonChars);
    _stop_btn->setObjectName(QStringLiteral("stop_btn"));
    _stop_btn->hide();
    connect(_start_btn, &QPushButton::clicked, this, [this] { start_session(); });
    connect(_stop_btn, &QPushButton::clicked, this, [this] { stop_session(); });
    auto* buttons = new QWidget;
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(10, 0, 10, 0);
    button_row->setSpacing(20);  // 10 right of the first cell and 10 left of the second
    button_row->addWidget(_start_btn);
    button_row->addWidget(_stop_btn);
    outer->addWidget(buttons, 0, Qt::AlignHCenter);
    outer->addSpacing(5);

    // Separator.
    auto* separator_row = new QVBoxLayout;
    separator_row->setContentsMargins(20, 5, 20, 5);
    separator_row->addWidget(make_separator());
    outer->addLayout(separator_row);

    // Today's summary.
    auto* summary = new QGridLayout;
    summary->setContentsMargins(10, 0, 10, 0);
    summary->setSpacing(0);
    summary->setColumnStretch(0, 1);
    summary->setColumnStretch(1, 1);
    QLabel* heading = make_label(QStringLiteral("Today's summary"), segoe(10, true));
    heading->setContentsMargins(0, 3, 0, 3);
    summary->addWidget(heading, 0, 0, 1, 2, Qt::AlignLeft);
    _total_worked_label = make_value_label(_toddays_worked_time, segoe(9, true));
    _total_worked_label->setObjectName(QStringLiteral("total_worked_label"));
    _active_label = make_value_label(_toddays_active_time, segoe(9));
    _active_label->setObjectName(QStringLiteral("active_label"));
    _inactive_label = make_value_label(_toddays_inactive_time, segoe(9));
    _inactive_label->setObjectName(QStringLiteral("inactive_label"));
    const std::pair<const char*, QLabel*> rows[] = {{"Total worked:", _total_worked_label},
                                                    {"Active time:", _active_label},
                                                    {"Inactive:", _inactive_label}};
    int row_index = 1;
    for (const auto& [caption, value] : rows) {
        summary->addWidget(make_label(QString::fromLatin1(caption), segoe(9)), row_index, 0,
                           Qt::AlignLeft);
        summary->addWidget(value, row_index, 1, Qt::AlignRight);
        ++row_index;
    }
    outer->addLayout(summary);

    // Task block: the note only when it is not blank, shown whole and untrimmed.
    _task_frame = new QWidget;
    _task_frame->setObjectName(QStringLiteral("task_frame"));
    auto* task_area = new QVBoxLayout(_task_frame);
    task_area->setContentsMargins(6, 4, 6, 4);
    task_area->setSpacing(0);
    const QString note = QString::fromStdString(_task_note.value_or(std::string()));
    if (!note.trimmed().isEmpty()) {
        QLabel* tasks = make_label(QStringLiteral("Tasks"), segoe(10, true));
        tasks->setObjectName(QStringLiteral("tasks_heading"));
        task_area->addWidget(tasks, 0, Qt::AlignLeft);
        task_area->addSpacing(2);
        auto* text = new TaskTextEdit;
        text->setObjectName(QStringLiteral("task_text"));
        text->setFont(segoe(9));
        text->setFrameShape(QFrame::NoFrame);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->setWordWrapMode(QTextOption::WordWrap);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->document()->setDocumentMargin(kTaskPaddingPx);
        text->setFixedHeight(kTaskLines * QFontMetrics(text->font()).lineSpacing() +
                             2 * kTaskPaddingPx);
        text->setPlainText(note);
        text->setReadOnly(true);
        task_area->addWidget(text, 0, Qt::AlignLeft);
    }
    auto* task_row = new QVBoxLayout;
    task_row->setContentsMargins(2, 4, 2, 4);
    task_row->addWidget(_task_frame);
    outer->addLayout(task_row);

    // Bottom stack: the space left stays empty above Logout and the footer.
    outer->addStretch(1);
    if (const std::string line = desktop_coverage_line(_coverage); !line.empty())
        outer->addWidget(make_coverage_label(QString::fromStdString(line)));
    // The activity uploads' error line: what holds them back, while something does.
    _upload_error_label = make_label(QString(), segoe(8));
    _upload_error_label->setObjectName(QStringLiteral("upload_error_label"));
    _upload_error_label->setWordWrap(true);
    _upload_error_label->setAlignment(Qt::AlignHCenter);
    _upload_error_label->setContentsMargins(10, 0, 10, 0);
    _upload_error_label->setStyleSheet(QStringLiteral("color: #DC3545;"));
    _upload_error_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _upload_error_label->hide();
    outer->addWidget(_upload_error_label);
    outer->addWidget(_build_last_screenshot_line(), 0, Qt::AlignHCenter);
    auto* logout_btn = make_button(QStringLiteral("Logout"), "red", "white", std::nullopt);
    logout_btn->setObjectName(QStringLiteral("logout_btn"));
    connect(logout_btn, &QPushButton::clicked, this, [this] { logout(); });
    outer->addSpacing(5);
    outer->addWidget(logout_btn, 0, Qt::AlignHCenter);
    outer->addSpacing(20);
    outer->addWidget(make_company_footer(), 0, Qt::AlignHCenter);
    outer->addSpacing(15);

    _tick = new QTimer(this);
    _tick->setSingleShot(true);
    connect(_tick, &QTimer::timeout, this, [this] { update_timer(); });
    _screenshot_watch = new QTimer(this);
    connect(_screenshot_watch, &QTimer::timeout, this, [this] {
        _show_last_screenshot();
        _show_upload_notice();
    });
    _screenshot_watch->start(kTickMs);
}

void DashboardUI::_show_upload_notice() {
    const QString notice = QString::fromStdString(activity_upload_notice().text());
    if (notice == _upload_error_label->text())
        return;
    _upload_error_label->setText(notice);
    _upload_error_label->setVisible(!notice.isEmpty());
}
