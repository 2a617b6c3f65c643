#pragma once
// Ends the process at once with `code`: no static object is destroyed and no exit handler
// runs, so detached threads that still use process-wide objects cannot see them torn down.
// Output streams are not flushed here; the caller flushes what it wrote.
[[noreturn]] void end_process_now(int code);
