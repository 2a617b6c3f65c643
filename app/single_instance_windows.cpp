// Windows: the pipe of platform/windows/instance_pipe.h, whose thread hands each request to the
// UI loop. A pipe of the name that is not this user's tracker in this session (another user's,
// made first on a shared machine) is said on the diagnostic output and passed over: it can
// neither keep this tracker from starting nor hear what its starts say.
#include <QMetaObject>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "core/config.h"
#include "core/diagnostics.h"
#include "platform/windows/instance_pipe.h"

namespace {

std::vector<std::wstring> pipe_names(const QString& base) {
    return instance_pipe_names(base.toStdWString());
}

void report_strangers(const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names)
        print_diagnostic("Single instance:", QString::fromStdWString(name).toStdString() +
                                                 " is another program's pipe, not this "
                                                 "user's tracker; passed over");
}

}  // namespace

struct SingleInstance::Server {
    // Declared first, destroyed last: the pipe's thread has ended before the calls it posted
    // lose their context (and with it are dropped).
    QObject context;
    std::unique_ptr<InstancePipeServer> pipe;
};

QString SingleInstance::default_server_name() {
    // Made unique per user and per session by the pipe's names.
    return QString::fromUtf8(config::APP_NAME);
}

SingleInstance::SingleInstance(QString server_name) : _server_name(std::move(server_name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::activate_running_instance() {
    const InstanceReply reply =
        send_instance_request(pipe_names(_server_name), InstanceRequest::activate);
    report_strangers(reply.strangers);
    return reply.reached;
}

SingleInstance::ListenResult SingleInstance::listen(std::function<void()> on_activate,
                                                    std::function<void()> on_quit) {
    _on_activate = std::move(on_activate);
    _on_quit = std::move(on_quit);
    _server = std::make_unique<Server>();
    QObject* context = &_server->context;
    auto started = InstancePipeServer::start(
        pipe_names(_server_name), [this, context](InstanceRequest request) {
            QMetaObject::invokeMethod(
                context,
                [this, request] {
                    const auto& handler =
                        request == InstanceRequest::quit ? _on_quit : _on_activate;
                    if (handler)
                        handler();
                },
                Qt::QueuedConnection);
        });
    report_strangers(started.strangers);
    switch (started.outcome) {
        case InstancePipeServer::Outcome::listening:
            _server->pipe = std::move(started.server);
            return ListenResult::listening;
        case InstancePipeServer::Outcome::another_instance:
            return ListenResult::another_instance;
        case InstancePipeServer::Outcome::failed:
            break;
    }
    print_diagnostic("Single instance:", "no pipe for later starts (Windows error " +
                                             std::to_string(started.error) +
                                             "); this tracker runs without one");
    return ListenResult::failed;
}
