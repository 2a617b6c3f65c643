#include <cstdlib>

#include "platform/process_exit.h"

void end_process_now(int code) {
    std::quick_exit(code);
}
